// What a second thread adds on this machine to work bound by the vector
// arithmetic pipes alone: independent chains of multiply-then-add on vectors
// of doubles (24 of 8 lanes with AVX-512, 12 of 4 with AVX2: more chains than
// the operations' latency needs, all in registers, no memory touched), run
// on one thread and then on two at once. Two threads on separate cores do
// twice the work in the same time (2.00x); two threads of one core share its
// pipes and do about as much as one (about 1x). The overview bench prints it
// beside its own thread ratio.
//
//   coreScaling   prints "ratio instructionset": the work per second of two
//                 threads over that of one, each the best of 3 runs
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "common/dispatch.h"

namespace {

#if PLUGIN_X86
__attribute__((target("avx512f"))) double chainsAvx512(long n) {
    __m512d a[24];
    for (int k = 0; k < 24; ++k) a[k] = _mm512_set1_pd(1 + k * 1e-3);
    const __m512d m = _mm512_set1_pd(0.9999999), c = _mm512_set1_pd(1e-9);
    for (long i = 0; i < n; ++i)
        for (int k = 0; k < 24; ++k) a[k] = _mm512_add_pd(_mm512_mul_pd(a[k], m), c);
    double t[8], s = 0;
    for (int k = 0; k < 24; ++k) {
        _mm512_storeu_pd(t, a[k]);
        s += t[0] + t[7];
    }
    return s;
}

__attribute__((target("avx2"))) double chainsAvx2(long n) {
    __m256d a[12];
    for (int k = 0; k < 12; ++k) a[k] = _mm256_set1_pd(1 + k * 1e-3);
    const __m256d m = _mm256_set1_pd(0.9999999), c = _mm256_set1_pd(1e-9);
    for (long i = 0; i < n; ++i)
        for (int k = 0; k < 12; ++k) a[k] = _mm256_add_pd(_mm256_mul_pd(a[k], m), c);
    double t[4], s = 0;
    for (int k = 0; k < 12; ++k) {
        _mm256_storeu_pd(t, a[k]);
        s += t[0] + t[1] + t[2] + t[3];
    }
    return s;
}
#endif

double chainsPortable(long n) {
    double a[8];
    for (int k = 0; k < 8; ++k) a[k] = 1 + k * 1e-3;
    for (long i = 0; i < n; ++i)
        for (int k = 0; k < 8; ++k) a[k] = a[k] * 0.9999999 + 1e-9;
    return a[0] + a[7];
}

// Seconds for `threads` threads each running f(n), the best of 3.
double seconds(double (*f)(long), long n, int threads) {
    double best = 1e300;
    for (int r = 0; r < 3; ++r) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> pool;
        std::vector<double> sink(threads);
        for (int t = 0; t < threads; ++t) pool.emplace_back([&, t] { sink[t] = f(n); });
        for (std::thread& p : pool) p.join();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (s < best) best = s;
        if (sink[0] == 12345.0) std::printf(" ");  // keeps the work
    }
    return best;
}

}  // namespace

int main() {
    double (*f)(long) = chainsPortable;
    const char* set = "portable";
    long n = 20000000;
#if PLUGIN_X86
    if (plugin::processorHas(plugin::InstructionSet::Avx512)) {
        f = chainsAvx512;
        set = "avx512f";
    } else if (plugin::processorHas(plugin::InstructionSet::Avx2)) {
        f = chainsAvx2;
        set = "avx2";
        n = 40000000;
    }
#endif
    const double one = seconds(f, n, 1), two = seconds(f, n, 2);
    std::printf("%.2f %s\n", 2 * one / two, set);
    return 0;
}
