// recurStream kernel: the fast path (histories in registers, channels in
// SIMD lanes, instruction set chosen at run time) against the literal loop
// and against a plain copy of the block, for
//   - 64 channels x 65536 samples, order 4 (one call);
//   - 1 channel x 4M samples, order 4 (one call: bound by the recursion);
//   - 16 channels streamed in blocks of 1024 samples, order 4.
// Ratios are printed at the end.
#include <cstring>
#include <random>
#include <vector>

#include "benchSupport.h"
#include "recurStream/recurStreamKernel.h"

namespace {

constexpr int kOrder = 4;

// A stable order-4 filter with a0 != 1, so every step divides (the harder case).
const double kB[kOrder + 1] = {0.0625, 0.25, 0.375, 0.25, 0.0625};
const double kA[kOrder + 1] = {1.25, -0.5, 0.25, -0.125, 0.0625};
// The same with a0 = 1: no division.
const double kA1[kOrder + 1] = {1.0, -0.4, 0.2, -0.1, 0.05};

struct Block {
    int32_t R, C;
    std::vector<double> x, out, yh, xh;
    Block(int32_t rows, int32_t cols)
        : R(rows), C(cols), x(static_cast<size_t>(rows) * cols), out(x.size()), yh(static_cast<size_t>(kOrder) * cols),
          xh(yh.size()) {
        std::mt19937_64 rng(12345);
        std::uniform_real_distribution<double> u(-1, 1);
        for (double& v : x) v = u(rng);
    }
};

enum class Path { Fast, FastA0One, Avx2, Sse2, Literal, Copy };

void filterOnce(Path path, Block& b, const double* x, double* out, int32_t R) {
    switch (path) {
        case Path::Fast:
            recurStream::fast(kB, kA, x, out, b.yh.data(), b.xh.data(), kOrder, R, b.C);
            break;
        case Path::FastA0One:
            recurStream::fast(kB, kA1, x, out, b.yh.data(), b.xh.data(), kOrder, R, b.C);
            break;
        case Path::Avx2:
            recurStream::fastWith(recurStream::Variant::Avx2, kB, kA, x, out, b.yh.data(), b.xh.data(), kOrder, R,
                                  b.C);
            break;
        case Path::Sse2:
            recurStream::fastWith(recurStream::Variant::Baseline, kB, kA, x, out, b.yh.data(), b.xh.data(), kOrder,
                                  R, b.C);
            break;
        case Path::Literal:
            recurStream::literal(kB, kA, x, out, b.yh.data(), b.xh.data(), kOrder, R, b.C);
            break;
        case Path::Copy:
            std::memcpy(out, x, static_cast<size_t>(R) * b.C * sizeof(double));
            break;
    }
}

// One call over the whole block.
void BM_block(benchmark::State& state, Path path, int32_t rows, int32_t cols) {
    Block b(rows, cols);
    for (auto _ : state) {
        filterOnce(path, b, b.x.data(), b.out.data(), b.R);
        benchmark::DoNotOptimize(b.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rows) * cols);
    if (path == Path::Fast) state.SetLabel(recurStream::variantName(recurStream::chooseVariant()));
}

// 16 channels, 64 consecutive blocks of 1024 samples, histories carried.
void BM_stream(benchmark::State& state, Path path) {
    constexpr int32_t kBlockRows = 1024, kBlocks = 64, kChannels = 16;
    Block b(kBlockRows * kBlocks, kChannels);  // kBlocks column-major blocks, one after another
    const size_t blockSize = static_cast<size_t>(kBlockRows) * kChannels;
    for (auto _ : state) {
        for (int32_t k = 0; k < kBlocks; ++k)
            filterOnce(path, b, b.x.data() + k * blockSize, b.out.data() + k * blockSize, kBlockRows);
        benchmark::DoNotOptimize(b.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kBlockRows) * kBlocks * kChannels);
    if (path == Path::Fast) state.SetLabel(recurStream::variantName(recurStream::chooseVariant()));
}

const bool kDispatchShown = [] {
    benchmark::AddCustomContext("recurStream dispatch", recurStream::variantName(recurStream::chooseVariant()));
    return true;
}();

}  // namespace

BENCHMARK_CAPTURE(BM_block, fast_64ch, Path::Fast, 65536, 64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_block, fast_a0one_64ch, Path::FastA0One, 65536, 64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_block, avx2_64ch, Path::Avx2, 65536, 64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_block, sse2_64ch, Path::Sse2, 65536, 64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_block, literal_64ch, Path::Literal, 65536, 64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_block, copy_64ch, Path::Copy, 65536, 64)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_block, fast_1ch, Path::Fast, 4 << 20, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_block, literal_1ch, Path::Literal, 4 << 20, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_block, copy_1ch, Path::Copy, 4 << 20, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_stream, fast_16ch, Path::Fast)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_stream, literal_16ch, Path::Literal)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_stream, copy_16ch, Path::Copy)->Unit(benchmark::kMillisecond);

BENCH_RATIOS_MAIN({
    {"BM_block/fast_64ch", "BM_block/copy_64ch", "64 ch x 65536, N=4: fast / copy"},
    {"BM_block/literal_64ch", "BM_block/fast_64ch", "64 ch x 65536, N=4: literal / fast"},
    {"BM_block/fast_a0one_64ch", "BM_block/copy_64ch", "64 ch x 65536, N=4, a0 = 1: fast / copy"},
    {"BM_block/avx2_64ch", "BM_block/copy_64ch", "64 ch x 65536, N=4: avx2 / copy"},
    {"BM_block/sse2_64ch", "BM_block/copy_64ch", "64 ch x 65536, N=4: sse2 / copy"},
    {"BM_block/fast_1ch", "BM_block/copy_1ch", "1 ch x 4M, N=4: fast / copy"},
    {"BM_block/literal_1ch", "BM_block/fast_1ch", "1 ch x 4M, N=4: literal / fast"},
    {"BM_stream/fast_16ch", "BM_stream/copy_16ch", "16 ch, blocks of 1024, N=4: fast / copy"},
    {"BM_stream/literal_16ch", "BM_stream/fast_16ch", "16 ch, blocks of 1024, N=4: literal / fast"},
})
