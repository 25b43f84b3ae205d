// Fuzz target: y = recurStream(b, a, x, outputHistory, inputHistory) through
// the embedded host, checked against the direct form I loop written out
// literally below. Inputs may share storage (the histories with each other,
// with the coefficients or with the block): the literal loop then runs on
// storage shared the same way, reading every value at the step that uses it.
#include "fuzzSupport.h"
#include "recurStream/recurStreamErrors.h"

namespace {

using fuzzing::at;
using fuzzing::Model;
using fuzzing::Outcome;

const fuzzing::PluginInfo kInfo = {
    "recurStream",
    5,
    fuzzing::mnemonicsOf(recurStream::kErrors),
    true};

Outcome oracle(Model& m) {
    Outcome o;
    if (m.in.size() < 5) throw fuzzing::OutsideArray{"fewer than five inputs"};
    for (size_t k = 0; k < 5; ++k)
        if (!m.in[k].present || !m.in[k].realDouble) throw fuzzing::OutsideArray{"input not a real double array"};
    Model::Input &b = m.in[0], &a = m.in[1], &x = m.in[2], &oh = m.in[3], &ih = m.in[4];
    const int32_t N = fuzzing::low32Bits(oh.m);
    const int32_t R = fuzzing::low32Bits(x.m);
    const int32_t C = fuzzing::low32Bits(x.n);

    o.meetsPreconditions = N >= 1 && b.numel() >= static_cast<size_t>(N) + 1 &&
                           a.numel() >= static_cast<size_t>(N) + 1 && oh.n >= static_cast<size_t>(C) &&
                           ih.numel() >= static_cast<size_t>(N) * static_cast<size_t>(C);

    if (R < 0 || C < 0) throw fuzzing::OutsideArray{"negative output size"};
    o.hasOutput = true;
    o.outRows = static_cast<size_t>(R);
    o.outCols = static_cast<size_t>(C);
    o.out.assign(o.outRows * o.outCols, 0.0);
    for (int32_t i = 0; i < R; ++i)
        for (int32_t j = 0; j < C; ++j) {
            const int64_t e = i + static_cast<int64_t>(j) * R;
            const int64_t h = static_cast<int64_t>(j) * N;
            const double xi = at(x, e, "sample block");
            double y = at(b, 0, "numerator") * xi;
            for (int32_t k = 0; k < N; ++k) {
                const double t = at(b, k + 1, "numerator") * at(ih, h + k, "input history");
                y = y + t;
            }
            for (int32_t k = 0; k < N; ++k) {
                const double t = at(a, k + 1, "denominator") * at(oh, h + k, "output history");
                y = y - t;
            }
            const double a0 = at(a, 0, "denominator");
            if (!(a0 == 1.0)) y = y / a0;
            o.out[static_cast<size_t>(e)] = y;
            for (int32_t k = N - 1; k >= 1; --k) {
                at(ih, h + k, "input history") = at(ih, h + k - 1, "input history");
                at(oh, h + k, "output history") = at(oh, h + k - 1, "output history");
            }
            at(ih, h, "input history") = at(x, e, "sample block");
            at(oh, h, "output history") = y;
        }
    return o;
}

}  // namespace

PLUGIN_FUZZ_TARGET(kInfo, oracle)
