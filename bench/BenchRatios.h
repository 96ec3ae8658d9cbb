#pragma once
// A benchmark main that prints, after the usual table, each measured work beside its ceiling or
// anchor of the same run, as the time ratio (work / ceiling) and the speed ratio (its inverse).
// Names are Google Benchmark's run names; with repetitions the medians are compared. A pair
// whose runs did not both happen is skipped.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace benchratio {

struct Pair {
    std::string work;
    std::string ceiling;
    // The times to compare: real time unless the pair names CPU time, for both sides or, with
    // ceilingCpu, for the ceiling alone.
    bool cpu = false;
    std::optional<bool> ceilingCpu;
};

class CollectingReporter : public benchmark::ConsoleReporter {
public:
    CollectingReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            // With repetitions the median stands for the run; otherwise the one iteration run.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            Times& t = times_[run.run_name.str()];
            if (t.median && !median) continue;
            const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
            t.real = run.GetAdjustedRealTime() / unit;
            t.cpu = run.GetAdjustedCPUTime() / unit;
            t.median = median;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios(const std::vector<Pair>& pairs) const {
        bool header = false;
        for (const Pair& p : pairs) {
            auto w = times_.find(p.work);
            auto c = times_.find(p.ceiling);
            if (w == times_.end() || c == times_.end()) continue;
            const bool ceilingCpu = p.ceilingCpu.value_or(p.cpu);
            const double work = p.cpu ? w->second.cpu : w->second.real;
            const double ceiling = ceilingCpu ? c->second.cpu : c->second.real;
            if (work <= 0) continue;
            if (!header)
                std::printf(
                    "\nagainst the ceiling of this run (time: work / ceiling, speed: ceiling / work):\n");
            header = true;
            std::printf("  %-34s %s vs %-30s %s: time %5.2f  speed %5.2f\n", p.work.c_str(),
                        p.cpu ? "cpu " : "real", p.ceiling.c_str(), ceilingCpu ? "cpu " : "real",
                        work / ceiling, ceiling / work);
        }
    }

private:
    struct Times {
        double real = 0, cpu = 0;
        bool median = false;
    };
    std::map<std::string, Times> times_;
};

inline int Main(int argc, char** argv, const std::vector<Pair>& pairs) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios(pairs);
    benchmark::Shutdown();
    return 0;
}

}  // namespace benchratio
