// recurStream kernel: the fast path (histories in registers, channels in
// SIMD lanes, instruction set chosen at run time), each instruction set
// forced in turn, and the literal loop, against creating a zero-filled
// output through the host and copying the block into it (what any
// implementation must at least do); out of cache also against zero-filling
// and copying into an output whose pages exist. Each benchmark calls the kernel on one
// block of R rows x C channels of order N, again and again with the
// histories carried, as a display stream does.
//
//   BM_stream/<path>/R/C/N     ns_sample: time per sample and channel;
//                              bound_ns: the arithmetic bound beside it
//
// The arithmetic bound: a sample-channel of order N needs 2N+1 multiplies
// and 2N additions or subtractions (a0 = 1 here: no division), each rounded
// on its own; with two multiply pipes of the variant's full vector width,
// that is (2N+1) / 2 / lanes cycles at the core's clock, measured when the
// program starts (printed as "clock").
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "benchSupport.h"
#include "mexHost.h"
#include "recurStream/recurStreamKernel.h"

namespace {

using plugin::InstructionSet;

enum class Path { Fast, Avx512, Avx2, Sse2, Literal, CreateCopy, FillCopy };

// A stable filter of order N with a0 = 1 (sum of |a_k| below 1), so the
// outputs neither grow nor fade into subnormals on noise input.
void filterOf(int N, std::vector<double>& b, std::vector<double>& a) {
    b.assign(N + 1, 0.0);
    a.assign(N + 1, 0.0);
    a[0] = 1.0;
    for (int k = 0; k <= N; ++k) b[k] = 1.0 / (k + 2);
    for (int k = 1; k <= N; ++k) a[k] = (k % 2 ? -0.4 : 0.3) / k / N;
}

// The core's clock: measured, else as /proc/cpuinfo names it.
double clockGhz() {
    static const double ghz = [] {
        const double measured = bench_support::measuredGhz();
        return measured > 0 ? measured : bench_support::processor().ghz;
    }();
    return ghz;
}

double boundNs(int N, InstructionSet set) {
    const double ghz = clockGhz();
    if (ghz <= 0) return 0;
    return (2.0 * N + 1) / 2.0 / recurStream::lanesOf(set) / ghz;
}

void BM_stream(benchmark::State& state, Path path) {
    const int32_t R = static_cast<int32_t>(state.range(0)), C = static_cast<int32_t>(state.range(1)),
                  N = static_cast<int32_t>(state.range(2));
    std::vector<double> b, a;
    filterOf(N, b, a);
    const size_t size = static_cast<size_t>(R) * C;
    std::vector<double> x(size), out(size), yh(static_cast<size_t>(N) * C, 0.0), xh(yh.size(), 0.0);
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> u(-1, 1);
    for (double& v : x) v = u(rng);
    const InstructionSet wanted = path == Path::Avx2   ? InstructionSet::Avx2
                                  : path == Path::Sse2 ? InstructionSet::Sse2
                                                       : InstructionSet::Avx512;
    InstructionSet ran = InstructionSet::Portable;
    for (auto _ : state) {
        switch (path) {
            case Path::Literal:
                recurStream::literal(b.data(), a.data(), x.data(), out.data(), yh.data(), xh.data(), N, R, C);
                break;
            case Path::FillCopy:
                // The same bytes as create+copy into an output that already
                // has its pages: a fresh output as large as the block out of
                // cache costs its page faults, which would hide the kernel.
                std::memset(out.data(), 0, size * sizeof(double));
                std::memcpy(out.data(), x.data(), size * sizeof(double));
                break;
            case Path::CreateCopy: {
                mexhost::Array o = mexhost::Array::zeros(R, C);
                std::memcpy(o.data(), x.data(), size * sizeof(double));
                benchmark::DoNotOptimize(o.data());
                break;
            }
            default:
                ran = recurStream::fastWith(wanted, b.data(), a.data(), x.data(), out.data(), yh.data(), xh.data(),
                                            N, R, C);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_sample"] = benchmark::Counter(static_cast<double>(size) * 1e-9,
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
    if (path != Path::Literal && path != Path::CreateCopy && path != Path::FillCopy) {
        state.counters["bound_ns"] = boundNs(N, ran);
        state.SetLabel(plugin::instructionSetName(ran));
    }
}

const bool kDispatchShown = [] {
    benchmark::AddCustomContext("recurStream dispatch", plugin::instructionSetName(recurStream::chooseVariant()));
    char clock[64];
    std::snprintf(clock, sizeof clock, "%.2f GHz (measured; /proc/cpuinfo: %.2f GHz)", clockGhz(),
                  bench_support::processor().ghz);
    benchmark::AddCustomContext("clock", clock);
    return true;
}();

}  // namespace

// Block heights (64 channels, N = 4), in cache, and 64 x 65536 out of cache.
BENCHMARK_CAPTURE(BM_stream, fast, Path::Fast)
    ->Args({256, 64, 4})->Args({1000, 64, 4})->Args({1024, 64, 4})->Args({4096, 64, 4})->Args({65536, 64, 4});
BENCHMARK_CAPTURE(BM_stream, literal, Path::Literal)
    ->Args({256, 64, 4})->Args({1000, 64, 4})->Args({1024, 64, 4})->Args({4096, 64, 4})->Args({65536, 64, 4});
BENCHMARK_CAPTURE(BM_stream, createCopy, Path::CreateCopy)
    ->Args({256, 64, 4})->Args({1000, 64, 4})->Args({1024, 64, 4})->Args({4096, 64, 4})->Args({65536, 64, 4})
    ->Args({1024, 1, 4})->Args({1024, 8, 4})->Args({1024, 256, 4});
BENCHMARK_CAPTURE(BM_stream, fillCopy, Path::FillCopy)->Args({65536, 64, 4});
// Channel counts and orders, blocks of 1024 rows.
BENCHMARK_CAPTURE(BM_stream, fast, Path::Fast)
    ->Args({1024, 1, 4})->Args({1024, 8, 4})->Args({1024, 256, 4})
    ->Args({1024, 64, 1})->Args({1024, 64, 2})->Args({1024, 64, 8})->Args({1024, 64, 16});
// Each instruction set forced (a set the processor lacks runs a narrower one;
// the label names what ran).
BENCHMARK_CAPTURE(BM_stream, avx2, Path::Avx2)->Args({1024, 64, 4});
BENCHMARK_CAPTURE(BM_stream, sse2, Path::Sse2)->Args({1024, 64, 4});

BENCH_RATIOS_MAIN({
    {"BM_stream/fast/1024/64/4", "BM_stream/createCopy/1024/64/4",
     "64 ch, blocks of 1024, N=4, in cache: fast / create+copy", 2.0},
    {"BM_stream/fast/1024/64/4", "BM_stream/fast/1000/64/4",
     "per sample, 1024 rows / 1000 rows: fast", 1.1, 1000.0 / 1024.0},
    {"BM_stream/literal/1024/64/4", "BM_stream/literal/1000/64/4",
     "per sample, 1024 rows / 1000 rows: literal loop", 1.1, 1000.0 / 1024.0},
    {"BM_stream/fast/65536/64/4", "BM_stream/fillCopy/65536/64/4",
     "64 ch x 65536, N=4, out of cache: fast / (zero-fill + copy)", 1.3},
    {"BM_stream/fast/65536/64/4", "BM_stream/createCopy/65536/64/4",
     "64 ch x 65536: fast / create+copy (a fresh 32 MB output's page faults)"},
    {"BM_stream/avx2/1024/64/4", "BM_stream/createCopy/1024/64/4",
     "64 ch, blocks of 1024, N=4: avx2 / create+copy"},
    {"BM_stream/sse2/1024/64/4", "BM_stream/createCopy/1024/64/4",
     "64 ch, blocks of 1024, N=4: sse2 / create+copy"},
    {"BM_stream/literal/1024/64/4", "BM_stream/fast/1024/64/4", "64 ch, blocks of 1024, N=4: literal / fast"},
    {"BM_stream/fast/256/64/4", "BM_stream/createCopy/256/64/4", "64 ch, blocks of 256: fast / create+copy"},
    {"BM_stream/fast/4096/64/4", "BM_stream/createCopy/4096/64/4", "64 ch, blocks of 4096: fast / create+copy"},
    {"BM_stream/fast/1024/1/4", "BM_stream/createCopy/1024/1/4", "1 ch, blocks of 1024: fast / create+copy"},
    {"BM_stream/fast/1024/8/4", "BM_stream/createCopy/1024/8/4", "8 ch, blocks of 1024: fast / create+copy"},
    {"BM_stream/fast/1024/256/4", "BM_stream/createCopy/1024/256/4", "256 ch, blocks of 1024: fast / create+copy"},
    // Orders 1 and 2, the least arithmetic: order 1 is mostly what every
    // order pays for the transposes, the tile buffer and the output stores;
    // the N=4 in-cache row less this one is what order 4's further
    // arithmetic costs.
    {"BM_stream/fast/1024/64/1", "BM_stream/createCopy/1024/64/4", "64 ch, blocks of 1024, N=1: fast / create+copy"},
    {"BM_stream/fast/1024/64/2", "BM_stream/createCopy/1024/64/4", "64 ch, blocks of 1024, N=2: fast / create+copy"},
    {"BM_stream/fast/1024/64/8", "BM_stream/fast/1024/64/4", "64 ch, blocks of 1024: order 8 / order 4"},
    {"BM_stream/fast/1024/64/16", "BM_stream/fast/1024/64/8", "64 ch, blocks of 1024: order 16 / order 8"},
})
