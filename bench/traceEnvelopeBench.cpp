// traceEnvelope: the kernel with its column check, the plain literal loop,
// the whole plug-in call through the embedded host, and reading the two
// input arrays (the memory-bandwidth yardstick), on 4M and 64K samples over
// 1000 screen columns, and on the live scope's calls: 1000 samples over 640
// columns, one or two samples a column.
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "benchSupport.h"
#include "mexHost.h"
#include "tests/traceEnvelopeLiteral.h"
#include "traceEnvelope/traceEnvelopeKernel.h"

// The lambda runs while globals are initialised, before main() starts the benchmarks, so the
// kernel's chosen variant is already among the context lines by then. The bool only gives the call
// something to initialise.
const bool kDispatchShown = [] {
    benchmark::AddCustomContext("traceEnvelope dispatch",
                                plugin::instructionSetName(traceEnvelope::chooseVariant()));
    return true;
}();

namespace {

constexpr int kColumns = 1000;
constexpr int kScopeColumns = 640;  // the live scope's screen columns

// Input for one (n, columns) pair: cols and samples hold n values each, and buffer is a zeroed
// starting state that the benchmarks copy and leave unwritten.
struct Data {
    std::vector<double> cols, samples, buffer;
    int n;
};

// n samples spread evenly over `columns` columns.
const Data& data(int n, int columns = kColumns) {
    // Entries of a std::map stay where they are as others are added, so references handed out
    // earlier remain valid.
    static std::map<std::pair<int, int>, Data> cache;
    Data& d = cache[{n, columns}];
    // operator[] has just made an empty entry if the pair is new; empty cols is the sign that it
    // still has to be filled.
    if (d.cols.empty()) {
        d.n = n;
        d.cols.resize(n);
        d.samples.resize(n);
        // A fixed seed gives the same noise each time, so benchmarks of the same size work on
        // equal data.
        std::mt19937_64 rng(7);
        std::normal_distribution<double> noise(0.0, 1.0);
        for (int i = 0; i < n; ++i) {
            // Columns count from 1 and never decrease. With n = 1000 and 640 columns, i = 0 and 1
            // give 1, i = 2 and 3 give 2, i = 4 gives 3 and i = 999 gives 640. The cast comes
            // before the product because 4194304 * 1000 does not fit a 32-bit int.
            d.cols[i] = 1.0 + std::floor(static_cast<double>(i) * columns / n);
            d.samples[i] = std::sin(i * 1e-3) + 0.1 * noise(rng);
        }
        // Four doubles a column, the same size as the 4 x kColumns array that BM_plugin passes.
        d.buffer.assign(4 * columns, 0.0);
    }
    return d;
}

// The loop as literally described: record index worked out per access.
void literal(double* buf, int K, int h, const double* cols, const double* s, int n, double gain, double offset) {
    traceEnvelope_literal::envelope(buf, K, h, cols, s, n, gain, offset);
}

// The kernel with its column check, with at most the instruction set `wanted`
// (the label names the one that ran).
void kernelWith(benchmark::State& state, plugin::InstructionSet wanted, int columns = kColumns) {
    const Data& d = data(static_cast<int>(state.range(0)), columns);
    // A private copy, made outside the timed loop, keeps the cached Data unchanged. It is not
    // reset between iterations: each call starts from what the previous one left.
    std::vector<double> buf = d.buffer;
    plugin::InstructionSet ran = plugin::InstructionSet::Portable;
    for (auto _ : state) {
        // The 1, 0, gain 2.0 and offset 0.5 are also what literalWith passes, so that kernel and
        // literal loop are timed on the same job.
        const int32_t bad = traceEnvelope::runWith(wanted, buf.data(), buf.size(), 1, 0, d.cols.data(),
                                                   d.samples.data(), d.n, 2.0, 0.5, &ran);
        // A run marked with an error adds no time to the reporter's record; if no repetition
        // succeeds, its ratios print as not run.
        if (bad != traceEnvelope::kAllPassed) state.SkipWithError("a column value failed the check");
        benchmark::ClobberMemory();
    }
    // 16 bytes are the two doubles read per sample, one column and one value. Each benchmark here
    // counts them alike, so their byte rates compare directly.
    state.SetBytesProcessed(state.iterations() * d.n * 16);
    state.SetLabel(plugin::instructionSetName(ran));
}

void BM_kernel(benchmark::State& state) { kernelWith(state, plugin::InstructionSet::Avx512); }
void BM_kernelAvx2(benchmark::State& state) { kernelWith(state, plugin::InstructionSet::Avx2); }
void BM_kernelSse2(benchmark::State& state) { kernelWith(state, plugin::InstructionSet::Sse2); }
void BM_kernelScope(benchmark::State& state) { kernelWith(state, plugin::InstructionSet::Avx512, kScopeColumns); }
void BM_kernelScopeAvx2(benchmark::State& state) {
    kernelWith(state, plugin::InstructionSet::Avx2, kScopeColumns);
}

void literalWith(benchmark::State& state, int columns) {
    const Data& d = data(static_cast<int>(state.range(0)), columns);
    std::vector<double> buf = d.buffer;
    for (auto _ : state) {
        literal(buf.data(), 1, 0, d.cols.data(), d.samples.data(), d.n, 2.0, 0.5);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * d.n * 16);
}

void BM_literal(benchmark::State& state) { literalWith(state, kColumns); }
void BM_literalScope(benchmark::State& state) { literalWith(state, kScopeColumns); }

void BM_plugin(benchmark::State& state) {
    const Data& d = data(static_cast<int>(state.range(0)));
    // Static, so the plug-in is loaded once, before the first timed loop, although the library
    // enters this function several times.
    static mexhost::Plugin plugin(std::string(PLUGIN_DIR) + "/traceEnvelope" + PLUGIN_SUFFIX);
    mexhost::Array buffer = mexhost::Array::zeros(4, kColumns);
    // The arrays are built once ahead of the loop, which leaves their creation out of the measured
    // call.
    mexhost::Array cols = mexhost::Array::row(d.cols), samples = mexhost::Array::row(d.samples);
    mexhost::Array ch = mexhost::Array::scalar(1), gain = mexhost::Array::scalar(2), off = mexhost::Array::scalar(0.5);
    for (auto _ : state) {
        mexhost::CallResult r = plugin.call(0, {&buffer, &cols, &samples, &ch, &gain, &off});
        if (r.rejected) state.SkipWithError(r.message.c_str());
    }
    state.SetBytesProcessed(state.iterations() * d.n * 16);
}

// Reads both inputs once, folding their bits with OR in four independent
// accumulators (no add chain), as integers so the loop vectorises, with the
// widest vectors the processor has: the time any single pass over the
// samples must at least take.
// Vectors of V, four accumulators held in registers.
typedef uint64_t Bits512 __attribute__((vector_size(64)));
typedef uint64_t Bits256 __attribute__((vector_size(32)));
typedef uint64_t Bits128 __attribute__((vector_size(16)));

// V sets the vector width. Forced inlining matters: the body is then compiled with the target
// attribute of its caller, which is what lets the wide vectors become single registers.
template <class V>
inline __attribute__((always_inline)) uint64_t orFold(const uint64_t* a, const uint64_t* b, int n) {
    constexpr int kBytes = sizeof(V), kLanes = kBytes / 8;
    V acc0 = {}, acc1 = {}, acc2 = {}, acc3 = {};
    int i = 0;
    // Each step takes 4 * kLanes values from both arrays. With Bits512 that is 32, so n = 1000
    // makes 31 steps up to 992 and leaves 8 to the scalar loop below; 65536 and 4194304 leave
    // none.
    for (; i + 4 * kLanes <= n; i += 4 * kLanes) {
        V v[8];
        for (int k = 0; k < 4; ++k) {
            // memcpy loads without assuming alignment, since a vector of doubles need not start on
            // a boundary of V. v[0..3] come from a and v[4..7] from b.
            std::memcpy(&v[k], a + i + k * kLanes, kBytes);
            std::memcpy(&v[4 + k], b + i + k * kLanes, kBytes);
        }
        acc0 |= v[0] | v[4];
        acc1 |= v[1] | v[5];
        acc2 |= v[2] | v[6];
        acc3 |= v[3] | v[7];
    }
    const V acc = acc0 | acc1 | acc2 | acc3;
    uint64_t all = 0;
    for (int l = 0; l < kLanes; ++l) all |= acc[l];
    for (; i < n; ++i) all |= a[i] | b[i];
    return all;
}

// May be called only on a processor with AVX-512; readInputsWith tests for it first.
__attribute__((target("avx512f"))) uint64_t orFoldAvx512(const uint64_t* a, const uint64_t* b, int n) {
    return orFold<Bits512>(a, b, n);
}
__attribute__((target("avx2"))) uint64_t orFoldAvx2(const uint64_t* a, const uint64_t* b, int n) {
    return orFold<Bits256>(a, b, n);
}
uint64_t orFoldPlain(const uint64_t* a, const uint64_t* b, int n) { return orFold<Bits128>(a, b, n); }

void readInputsWith(benchmark::State& state, int columns) {
    const Data& d = data(static_cast<int>(state.range(0)), columns);
    const uint64_t* a = reinterpret_cast<const uint64_t*>(d.cols.data());
    const uint64_t* b = reinterpret_cast<const uint64_t*>(d.samples.data());
    const bool avx512 = plugin::processorHas(plugin::InstructionSet::Avx512),
               avx2 = plugin::processorHas(plugin::InstructionSet::Avx2);
    for (auto _ : state) {
        uint64_t all = avx512 ? orFoldAvx512(a, b, d.n) : avx2 ? orFoldAvx2(a, b, d.n) : orFoldPlain(a, b, d.n);
        // Nothing else uses the result, so without this the compiler could drop the whole fold.
        benchmark::DoNotOptimize(all);
    }
    state.SetLabel(avx512 ? "avx512f" : avx2 ? "avx2" : "sse2");
    state.SetBytesProcessed(state.iterations() * d.n * 16);
}

void BM_readInputs(benchmark::State& state) { readInputsWith(state, kColumns); }
void BM_readInputsScope(benchmark::State& state) { readInputsWith(state, kScopeColumns); }

// The two inputs together take 64 MiB at this size, against 1 MiB at kStream.
constexpr int kBig = 1 << 22;      // 4M samples, out of cache
constexpr int kStream = 1 << 16;   // 65536 samples, a display block
constexpr int kScope = 1000;       // the live scope's frames per call

}  // namespace

// The argument becomes part of the printed name, as in BM_kernel/4194304, and the ratio table
// looks names up by that exact text: change a size here and there together. The unit affects only
// the display, as ratios use seconds.
BENCHMARK(BM_kernel)->Arg(kBig)->Arg(kStream)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_kernelAvx2)->Arg(kBig)->Arg(kStream)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_kernelSse2)->Arg(kBig)->Arg(kStream)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_kernelScope)->Arg(kScope)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_kernelScopeAvx2)->Arg(kScope)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_literalScope)->Arg(kScope)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_readInputsScope)->Arg(kScope)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_literal)->Arg(kBig)->Arg(kStream)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_plugin)->Arg(kBig)->Arg(kStream)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_readInputs)->Arg(kBig)->Arg(kStream)->Unit(benchmark::kMicrosecond);

// Rows without a fourth value have no goal and print no verdict. In the literal loop rows the
// kernel is the denominator, so 3.00x there means the kernel is three times as fast.
BENCH_RATIOS_MAIN({
    {"BM_kernel/4194304", "BM_readInputs/4194304", "kernel+check / read inputs (4M samples, 1000 columns)", 1.5},
    {"BM_kernel/65536", "BM_readInputs/65536", "kernel+check / read inputs (64K samples, in cache)", 2.0},
    {"BM_kernelAvx2/4194304", "BM_readInputs/4194304", "avx2 kernel+check / read inputs (4M samples)"},
    {"BM_kernelAvx2/65536", "BM_readInputs/65536", "avx2 kernel+check / read inputs (64K samples)"},
    {"BM_kernelSse2/4194304", "BM_readInputs/4194304", "sse2 kernel+check / read inputs (4M samples)"},
    {"BM_kernelSse2/65536", "BM_readInputs/65536", "sse2 kernel+check / read inputs (64K samples)"},
    {"BM_plugin/4194304", "BM_readInputs/4194304", "plug-in call / read inputs (4M samples)"},
    {"BM_literal/4194304", "BM_kernel/4194304", "literal loop / kernel+check (4M samples)"},
    {"BM_literal/65536", "BM_kernel/65536", "literal loop / kernel+check (65536 samples)"},
    {"BM_kernelScope/1000", "BM_readInputsScope/1000", "kernel+check / read inputs (1000 samples over 640 columns)"},
    {"BM_kernelScopeAvx2/1000", "BM_readInputsScope/1000", "avx2 kernel+check / read inputs (1000 over 640)"},
    {"BM_literalScope/1000", "BM_kernelScope/1000", "literal loop / kernel+check (1000 samples over 640)"},
})
