// Ratios measured in one run of the program (processor time, which other
// programs sharing the machine disturb less than wall time): a console
// reporter that remembers every repetition's time per iteration of each
// benchmark, and a main() that prints the ratios of named pairs after the
// runs, each beside its goal when it has one.
//
//   BENCH_RATIOS_MAIN({{"BM_kernel/64", "BM_copy/64", "kernel / copy", 2.0}, ...})
//
// A ratio with a scale multiplies time/time by it (e.g. 1000.0 / 1024 to
// compare times per sample of blocks of 1024 and 1000 rows).
//
// Run with --benchmark_repetitions=N (and
// --benchmark_enable_random_interleaving=true, so that the repetitions of
// all benchmarks are shuffled together and a slow spell of the machine hits
// numerator and denominator alike): each ratio is then the ratio of the two
// medians over the repetitions, printed with the ratio of the two fastest
// repetitions beside it, and the goal is judged on the medians.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/dispatch.h"

namespace bench_support {

struct Ratio {
    std::string numerator;  // benchmark name as printed
    std::string denominator;
    std::string label;
    double goal = 0;  // the ratio should stay at or below this; 0: none
    double scale = 1;
};

// Times are kept in seconds per iteration, whatever unit each benchmark
// prints in, keyed by the benchmark's name as printed (without any
// aggregate's suffix).
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    // With repetitions, only each benchmark's median and coefficient of
    // variation are printed.
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times[run.run_name.str()].push_back(run.GetAdjustedCPUTime() /
                                                    benchmark::GetTimeUnitMultiplier(run.time_unit));
            const bool repeated = run.run_type == Run::RT_Iteration && run.repetitions > 1;
            const bool summary = run.aggregate_name == "median" || run.aggregate_name == "cv";
            if (!repeated && (run.run_type == Run::RT_Iteration || summary)) shown.push_back(run);
        }
        if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
    }
    std::map<std::string, std::vector<double>> times;
};

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

inline double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// The processor's model name and nominal clock (GHz, 0 when unknown), from
// /proc/cpuinfo where there is one.
struct Processor {
    std::string model = "unknown processor";
    double ghz = 0;  // /proc/cpuinfo's "cpu MHz": in a virtual machine often the nominal clock
};

// The core's clock while it runs, measured: the fastest of five timings of
// a chain of dependent integer additions, one per cycle on every x86
// processor. 0 elsewhere. A virtual machine's /proc/cpuinfo may name a
// clock far from the one the core runs at (2.1 against 3.4 GHz measured here).
inline double measuredGhz() {
#if defined(__x86_64__) || defined(__i386__)
    const long rounds = 20000000;  // 8 additions each
    double best = 0;
    for (int t = 0; t < 5; ++t) {
        unsigned long v = 0;
        const auto t0 = std::chrono::steady_clock::now();
        for (long r = 0; r < rounds; ++r)
            asm volatile("add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
                         "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0"
                         : "+r"(v));
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s > 0) best = std::max(best, 8.0 * static_cast<double>(rounds) / s / 1e9);
    }
    return best;
#else
    return 0;
#endif
}

inline Processor processor() {
    Processor p;
    if (std::FILE* f = std::fopen("/proc/cpuinfo", "r")) {
        char line[512];
        bool haveModel = false;
        while (std::fgets(line, sizeof line, f)) {
            const char* colon = std::strchr(line, ':');
            if (!colon) continue;
            std::string value(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
            while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
            if (!haveModel && std::strncmp(line, "model name", 10) == 0) {
                p.model = value;
                haveModel = true;
            } else if (p.ghz == 0 && std::strncmp(line, "cpu MHz", 7) == 0) {
                p.ghz = std::atof(value.c_str()) / 1000.0;
            }
        }
        std::fclose(f);
    }
    return p;
}

inline int runWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios) {
    benchmark::Initialize(&argc, argv);
    const Processor cpu = processor();
    benchmark::AddCustomContext("processor", cpu.model);
    std::string sets;
    for (plugin::InstructionSet s : plugin::kInstructionSets)
        if (plugin::processorHas(s)) sets += std::string(sets.empty() ? "" : " ") + plugin::instructionSetName(s);
    benchmark::AddCustomContext("instruction sets", sets);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    size_t repetitions = 0;
    for (const auto& entry : reporter.times) repetitions = std::max(repetitions, entry.second.size());
    if (repetitions > 1)
        std::printf("\nRatios (time / time, medians of %zu repetitions, the fastest repetitions' ratio in brackets; "
                    "processor: %s):\n",
                    repetitions, cpu.model.c_str());
    else
        std::printf("\nRatios (time / time, one run; processor: %s):\n", cpu.model.c_str());
    for (const Ratio& r : ratios) {
        auto a = reporter.times.find(r.numerator), b = reporter.times.find(r.denominator);
        if (a == reporter.times.end() || b == reporter.times.end() || median(b->second) <= 0) {
            std::printf("  %-66s  (not run)\n", r.label.c_str());
            continue;
        }
        const double ratio = r.scale * median(a->second) / median(b->second);
        char best[32] = "";
        if (repetitions > 1) std::snprintf(best, sizeof best, " [%.2fx]", r.scale * fastest(a->second) / fastest(b->second));
        if (r.goal > 0)
            std::printf("  %-66s  %6.2fx%s  goal <= %.2fx  %s\n", r.label.c_str(), ratio, best, r.goal,
                        ratio <= r.goal ? "met" : "MISSED");
        else
            std::printf("  %-66s  %6.2fx%s\n", r.label.c_str(), ratio, best);
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench_support

#define BENCH_RATIOS_MAIN(...)                                                  \
    int main(int argc, char** argv) {                                           \
        return bench_support::runWithRatios(argc, argv, __VA_ARGS__);           \
    }
