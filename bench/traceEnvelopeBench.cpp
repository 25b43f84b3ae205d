// traceEnvelope: the kernel with its column check, the plain literal loop,
// the whole plug-in call through the embedded host, and reading the two
// input arrays (the memory-bandwidth yardstick), on 4M samples over 1000
// screen columns.
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "benchSupport.h"
#include "mexHost.h"
#include "tests/traceEnvelopeLiteral.h"
#include "traceEnvelope/traceEnvelopeKernel.h"

const bool kDispatchShown = [] {
    benchmark::AddCustomContext("traceEnvelope dispatch",
                                plugin::instructionSetName(traceEnvelope::chooseVariant()));
    return true;
}();

namespace {

constexpr int kColumns = 1000;

struct Data {
    std::vector<double> cols, samples, buffer;
    int n;
};

const Data& data(int n) {
    static std::map<int, Data> cache;
    Data& d = cache[n];
    if (d.cols.empty()) {
        d.n = n;
        d.cols.resize(n);
        d.samples.resize(n);
        std::mt19937_64 rng(7);
        std::normal_distribution<double> noise(0.0, 1.0);
        for (int i = 0; i < n; ++i) {
            d.cols[i] = 1.0 + std::floor(static_cast<double>(i) * kColumns / n);
            d.samples[i] = std::sin(i * 1e-3) + 0.1 * noise(rng);
        }
        d.buffer.assign(4 * kColumns, 0.0);
    }
    return d;
}

// The loop as literally described: record index worked out per access.
void literal(double* buf, int K, int h, const double* cols, const double* s, int n, double gain, double offset) {
    traceEnvelope_literal::envelope(buf, K, h, cols, s, n, gain, offset);
}

// The kernel with its column check, with at most the instruction set `wanted`
// (the label names the one that ran).
void kernelWith(benchmark::State& state, plugin::InstructionSet wanted) {
    const Data& d = data(static_cast<int>(state.range(0)));
    std::vector<double> buf = d.buffer;
    plugin::InstructionSet ran = plugin::InstructionSet::Scalar;
    for (auto _ : state) {
        const int32_t bad = traceEnvelope::runWith(wanted, buf.data(), buf.size(), 1, 0, d.cols.data(),
                                                   d.samples.data(), d.n, 2.0, 0.5, &ran);
        if (bad != traceEnvelope::kAllPassed) state.SkipWithError("a column value failed the check");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * d.n * 16);
    state.SetLabel(plugin::instructionSetName(ran));
}

void BM_kernel(benchmark::State& state) { kernelWith(state, plugin::InstructionSet::Avx512); }
void BM_kernelSse2(benchmark::State& state) { kernelWith(state, plugin::InstructionSet::Sse2); }

void BM_literal(benchmark::State& state) {
    const Data& d = data(static_cast<int>(state.range(0)));
    std::vector<double> buf = d.buffer;
    for (auto _ : state) {
        literal(buf.data(), 1, 0, d.cols.data(), d.samples.data(), d.n, 2.0, 0.5);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * d.n * 16);
}

void BM_plugin(benchmark::State& state) {
    const Data& d = data(static_cast<int>(state.range(0)));
    static mexhost::Plugin plugin(std::string(PLUGIN_DIR) + "/traceEnvelope" + PLUGIN_SUFFIX);
    mexhost::Array buffer = mexhost::Array::zeros(4, kColumns);
    mexhost::Array cols = mexhost::Array::row(d.cols), samples = mexhost::Array::row(d.samples);
    mexhost::Array ch = mexhost::Array::scalar(1), gain = mexhost::Array::scalar(2), off = mexhost::Array::scalar(0.5);
    for (auto _ : state) {
        mexhost::CallResult r = plugin.call(0, {&buffer, &cols, &samples, &ch, &gain, &off});
        if (r.rejected) state.SkipWithError(r.message.c_str());
    }
    state.SetBytesProcessed(state.iterations() * d.n * 16);
}

// Reads both inputs once, folding their bits with OR in four independent
// accumulators (no add chain), as integers so the loop vectorises: the time
// any single pass over the samples must at least take.
void BM_readInputs(benchmark::State& state) {
    const Data& d = data(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        uint64_t acc[4] = {0, 0, 0, 0};
        const uint64_t* a = reinterpret_cast<const uint64_t*>(d.cols.data());
        const uint64_t* b = reinterpret_cast<const uint64_t*>(d.samples.data());
        for (int i = 0; i + 4 <= d.n; i += 4)
            for (int l = 0; l < 4; ++l) acc[l] |= a[i + l] | b[i + l];
        benchmark::DoNotOptimize(acc);
    }
    state.SetBytesProcessed(state.iterations() * d.n * 16);
}

constexpr int kBig = 1 << 22;      // 4M samples, out of cache
constexpr int kStream = 1 << 16;   // 65536 samples, a display block

}  // namespace

BENCHMARK(BM_kernel)->Arg(kBig)->Arg(kStream)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_kernelSse2)->Arg(kBig)->Arg(kStream)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_literal)->Arg(kBig)->Arg(kStream)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_plugin)->Arg(kBig)->Arg(kStream)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_readInputs)->Arg(kBig)->Arg(kStream)->Unit(benchmark::kMicrosecond);

BENCH_RATIOS_MAIN({
    {"BM_kernel/4194304", "BM_readInputs/4194304", "kernel+check / read inputs (4M samples, 1000 columns)", 1.5},
    {"BM_kernel/65536", "BM_readInputs/65536", "kernel+check / read inputs (64K samples, in cache)", 2.0},
    {"BM_kernelSse2/4194304", "BM_readInputs/4194304", "sse2 kernel+check / read inputs (4M samples)"},
    {"BM_kernelSse2/65536", "BM_readInputs/65536", "sse2 kernel+check / read inputs (64K samples)"},
    {"BM_plugin/4194304", "BM_readInputs/4194304", "plug-in call / read inputs (4M samples)"},
    {"BM_literal/4194304", "BM_kernel/4194304", "literal loop / kernel+check (4M samples)"},
    {"BM_literal/65536", "BM_kernel/65536", "literal loop / kernel+check (65536 samples)"},
})
