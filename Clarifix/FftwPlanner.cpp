/*
 * Keeps FFTW's thread setup and a count of living plans under one mutex, which Guard holds for its
 * lifetime while the caller makes or destroys plans.
 */
#include "FftwPlanner.h"

namespace qelvar::Clarifix {

namespace {

std::mutex g_lock;
bool g_threadsReady = false;  // under g_lock
int g_livePlans = 0;          // under g_lock

}  // namespace

FftwPlanner::Guard::Guard() : m_lock(g_lock) {
    if (!g_threadsReady) g_threadsReady = fftw_init_threads() != 0;
}

fftw_plan FftwPlanner::Plan(int n, fftw_complex* in, fftw_complex* out, int sign, int threads) {
    if (g_threadsReady) fftw_plan_with_nthreads(threads);
    fftw_plan plan = fftw_plan_dft_2d(n, n, in, out, sign, FFTW_ESTIMATE);
    if (plan) ++g_livePlans;
    return plan;
}

void FftwPlanner::Destroy(fftw_plan plan) {
    if (!plan) return;
    fftw_destroy_plan(plan);
    --g_livePlans;
}

void FftwPlanner::CleanUp() {
    // The mutex is not recursive, so neither this nor LivePlans may be called by a thread that
    // holds a Guard.
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_threadsReady || g_livePlans != 0) return;
    fftw_cleanup_threads();
    g_threadsReady = false;
}

int FftwPlanner::LivePlans() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_livePlans;
}

}  // namespace qelvar::Clarifix
