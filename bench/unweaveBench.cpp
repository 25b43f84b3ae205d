// unweave: the demultiplexer kernel beside a plain literal loop and beside
// the least any implementation must do (zero-fill the output and copy the
// selected data into it), on 8 data columns of B = 8 interleaved sub-channels
// (64 output columns), 8192 frames, levels 1 .. 8.
//
//   build-*/bench/unweaveBench            (prints the ratios at the end)
//
// Every variant starts by zero-filling the same preallocated output, as the
// host's creation of output 1 does. The markers carry one large value per
// frame (1e300, which the weights cannot change) at a phase that moves every
// 64 frames, so every call sees the same markers and some frames are
// rescanned.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "benchSupport.h"
#include "mexHost.h"
#include "tests/unweaveLiteral.h"
#include "unweave/unweaveKernel.h"

namespace {

constexpr int kB = 8;
constexpr int kFrames = 8192;
constexpr int kColumns = 8;
constexpr int kRows = kB * kFrames;

struct Setup {
    std::vector<double> data = std::vector<double>(static_cast<size_t>(kRows) * kColumns);
    std::vector<double> markers = std::vector<double>(kRows, 0.0);
    std::vector<double> levels;
    std::vector<double> out = std::vector<double>(static_cast<size_t>(kFrames) * kColumns * kB);
    Setup() {
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<double>(i % 9973) * 0.5;
        for (int k = 0; k < kFrames; ++k) markers[static_cast<size_t>(k) * kB + (k / 64) % kB] = 1e300;
        for (int j = 0; j < kColumns; ++j) levels.push_back(j + 1);
    }
    unweave::Frames frames() {
        return unweave::Frames{data.data(), kRows, markers.data(), kB, kFrames, 1.0, levels.data(), kColumns, kColumns};
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

// The loop as described, level after level over all frames (no map).
void literalLoop(const double* data, int M, double* mk, double B, double W, const double* levels, int n,
                 double* out) {
    unweave_literal::demultiplex(data, M, mk, B, W, levels, n, nullptr, out);
}

void zeroFill(std::vector<double>& out) { std::memset(out.data(), 0, out.size() * sizeof(double)); }

// Checks once that the kernel and the literal loop agree on these inputs.
bool agree() {
    Setup& s = setup();
    std::vector<double> a(s.out.size(), 0.0), b(s.out.size(), 0.0);
    std::vector<double> m1 = s.markers, m2 = s.markers;
    unweave::Frames f = s.frames();
    f.markers = m1.data();
    unweave::demultiplex(f, a.data(), unweave::IdentityMap{});
    literalLoop(s.data.data(), kRows, m2.data(), kB, 1.0, s.levels.data(), kColumns, b.data());
    return std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0 &&
           std::memcmp(m1.data(), m2.data(), m1.size() * sizeof(double)) == 0 && m1 == s.markers;
}

void BM_copy(benchmark::State& state) {
    Setup& s = setup();
    if (!agree()) state.SkipWithError("kernel and literal loop disagree on the benchmark inputs");
    for (auto _ : state) {
        zeroFill(s.out);
        std::memcpy(s.out.data(), s.data.data(), s.data.size() * sizeof(double));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.data.size() * 2 * sizeof(double)));
}

// Zero-fill and move every selected sample to where it lands with no
// rotation: the same transposing copy without any marker work.
void BM_transposeCopy(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        zeroFill(s.out);
        for (int g = 0; g < kColumns; ++g) {
            const double* col = s.data.data() + static_cast<size_t>(g) * kRows;
            double* group = s.out.data() + static_cast<size_t>(g) * kB * kFrames;
            for (int k = 0; k < kFrames; ++k)
                for (int j = 0; j < kB; ++j) group[static_cast<size_t>(j) * kFrames + k] = col[k * kB + j];
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.data.size() * 2 * sizeof(double)));
}

void BM_kernel(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        zeroFill(s.out);
        unweave::demultiplex(s.frames(), s.out.data(), unweave::IdentityMap{});
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.data.size() * 2 * sizeof(double)));
}

// The kernel held to AVX2 (what processors without AVX-512 run).
void BM_kernelAvx2(benchmark::State& state) {
    Setup& s = setup();
    if (!plugin::processorHas(plugin::InstructionSet::Avx2)) state.SkipWithError("this processor lacks avx2");
    for (auto _ : state) {
        zeroFill(s.out);
        unweave::demultiplexWith(plugin::InstructionSet::Avx2, s.frames(), s.out.data(), unweave::IdentityMap{});
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.data.size() * 2 * sizeof(double)));
}

// The same call through unweaveMapped's path, with a permutation map
// (positions reversed): the map should cost little beyond unweave.
void BM_kernelMapped(benchmark::State& state) {
    Setup& s = setup();
    std::vector<double> map(kB);
    for (int q = 0; q < kB; ++q) map[q] = static_cast<double>(kB - q);
    for (auto _ : state) {
        zeroFill(s.out);
        unweave::demultiplex(s.frames(), s.out.data(), unweave::PositionMap{map.data()});
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.data.size() * 2 * sizeof(double)));
}

void BM_literal(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        zeroFill(s.out);
        literalLoop(s.data.data(), kRows, s.markers.data(), kB, 1.0, s.levels.data(), kColumns, s.out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(s.data.size() * 2 * sizeof(double)));
}

// The whole plug-in call through the embedded host (host output creation,
// checks, kernel).
void BM_plugin(benchmark::State& state) {
    Setup& s = setup();
    using mexhost::Array;
    Array data = Array::matrix(kRows, kColumns, s.data), markers = Array::row(s.markers);
    Array b = Array::scalar(kB), w = Array::scalar(1.0), levels = Array::row(s.levels);
    const mexhost::Plugin plugin(std::string(PLUGIN_DIR) + "/unweave" + PLUGIN_SUFFIX);
    for (auto _ : state) {
        mexhost::CallResult r = plugin.call(1, {&data, &markers, &b, &w, &levels});
        if (r.rejected) state.SkipWithError(r.message.c_str());
        benchmark::DoNotOptimize(r.outputs[0].data());
    }
}

// The same with a plain copy into a host-made output, for the ratio.
void BM_hostCopy(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        mexhost::Array out = mexhost::Array::zeros(kFrames, static_cast<size_t>(kColumns) * kB);
        std::memcpy(out.data(), s.data.data(), s.data.size() * sizeof(double));
        benchmark::DoNotOptimize(out.data());
    }
}

}  // namespace

BENCHMARK(BM_copy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_transposeCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_kernel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_kernelAvx2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_kernelMapped)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_literal)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_hostCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_plugin)->Unit(benchmark::kMicrosecond);

const bool kDispatchShown = [] {
    benchmark::AddCustomContext("unweave dispatch", plugin::instructionSetName(unweave::chooseVariant()));
    return true;
}();

BENCH_RATIOS_MAIN({{"BM_kernel", "BM_transposeCopy", "kernel / (zero-fill + transposing copy)", 1.15},
                   {"BM_kernelMapped", "BM_kernel", "mapped (permutation) / unmapped kernel", 1.2},
                   {"BM_kernelAvx2", "BM_transposeCopy", "avx2 kernel / (zero-fill + transposing copy)"},
                   {"BM_literal", "BM_transposeCopy", "literal loop / (zero-fill + transposing copy)"},
                   {"BM_kernel", "BM_copy", "kernel / (zero-fill + contiguous copy)"},
                   {"BM_kernel", "BM_literal", "kernel / literal loop"},
                   {"BM_plugin", "BM_hostCopy", "plug-in call / (host output + copy)"}})
