#pragma once
// FFTW's planner is not thread-safe and its threads are set up once per process: every plan is
// made and destroyed under one lock, and the threads are released only while no plan exists.
#include <fftw3.h>

#include <mutex>

namespace qelvar::Clarifix {

class FftwPlanner {
public:
    // Holds the planner lock; the first guard after start or CleanUp sets up FFTW's threads.
    class Guard {
    public:
        Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        std::lock_guard<std::mutex> m_lock;
    };

    // Under a Guard: a plan of an n x n complex transform on the given thread count (null when
    // FFTW refuses), and its release.
    static fftw_plan Plan(int n, fftw_complex* in, fftw_complex* out, int sign, int threads);
    static void Destroy(fftw_plan plan);
    // Releases FFTW's threads when no plan is alive; the next Guard sets them up again.
    static void CleanUp();
    static int LivePlans();
};

}  // namespace qelvar::Clarifix
