// Ratios measured in one run (processor time, which other programs sharing
// the machine disturb less than wall time): a console reporter that remembers each
// benchmark's time per iteration, and a main() that prints the ratios of
// named pairs after the runs, each beside its goal when it has one.
//
//   BENCH_RATIOS_MAIN({{"BM_kernel/64", "BM_copy/64", "kernel / copy", 2.0}, ...})
//
// A ratio with a scale multiplies time/time by it (e.g. 1000.0 / 1024 to
// compare times per sample of blocks of 1024 and 1000 rows).
#pragma once

#include <benchmark/benchmark.h>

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

class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                times[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

// The processor's model name and nominal clock (GHz, 0 when unknown), from
// /proc/cpuinfo where there is one.
struct Processor {
    std::string model = "unknown processor";
    double ghz = 0;
};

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
    std::printf("\nRatios (time / time, one run; processor: %s):\n", cpu.model.c_str());
    for (const Ratio& r : ratios) {
        auto a = reporter.times.find(r.numerator), b = reporter.times.find(r.denominator);
        if (a == reporter.times.end() || b == reporter.times.end() || b->second <= 0) {
            std::printf("  %-66s  (not run)\n", r.label.c_str());
            continue;
        }
        const double ratio = r.scale * a->second / b->second;
        if (r.goal > 0)
            std::printf("  %-66s  %6.2fx  goal <= %.2fx  %s\n", r.label.c_str(), ratio, r.goal,
                        ratio <= r.goal ? "met" : "MISSED");
        else
            std::printf("  %-66s  %6.2fx\n", r.label.c_str(), ratio);
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench_support

#define BENCH_RATIOS_MAIN(...)                                                  \
    int main(int argc, char** argv) {                                           \
        return bench_support::runWithRatios(argc, argv, __VA_ARGS__);           \
    }
