// Ratios measured in one run: a console reporter that remembers each
// benchmark's time per iteration, and a main() that prints the ratios of
// named pairs after the runs.
//
//   BENCH_RATIOS_MAIN({{"BM_kernel/64", "BM_copy/64", "kernel / copy"}, ...})
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench_support {

struct Ratio {
    std::string numerator;    // benchmark name as printed
    std::string denominator;
    std::string label;
};

class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

inline int runWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios) {
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios (time / time, one run):\n");
    for (const Ratio& r : ratios) {
        auto a = reporter.times.find(r.numerator), b = reporter.times.find(r.denominator);
        if (a == reporter.times.end() || b == reporter.times.end() || b->second <= 0) {
            std::printf("  %-55s  (not run)\n", r.label.c_str());
            continue;
        }
        std::printf("  %-55s  %6.2fx\n", r.label.c_str(), a->second / b->second);
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench_support

#define BENCH_RATIOS_MAIN(...)                                                  \
    int main(int argc, char** argv) {                                           \
        return bench_support::runWithRatios(argc, argv, __VA_ARGS__);           \
    }
