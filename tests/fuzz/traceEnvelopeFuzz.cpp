// Fuzz target: traceEnvelope(segments, columns, samples, channel, gain, offset)
// through the embedded host, checked against the envelope loop written out
// literally below (see fuzzSupport.h for the properties).
#include "fuzzSupport.h"
#include "traceEnvelope/traceEnvelopeErrors.h"

namespace {

using fuzzing::at;
using fuzzing::Model;
using fuzzing::Outcome;

const fuzzing::PluginInfo kInfo = {
    "traceEnvelope",
    6,
    fuzzing::mnemonicsOf(traceEnvelope::kErrors),
    false};

using fuzzing::fits32;

Outcome oracle(Model& m) {
    Outcome o;
    if (m.in.size() < 6) throw fuzzing::OutsideArray{"fewer than six inputs"};
    for (size_t k = 0; k < 6; ++k)
        if (!m.in[k].present || !m.in[k].realDouble) throw fuzzing::OutsideArray{"input not a real double array"};
    Model::Input &buf = m.in[0], &cols = m.in[1], &samples = m.in[2], &chan = m.in[3], &gainIn = m.in[4],
                 &offIn = m.in[5];

    const int32_t n = fuzzing::low32Bits(cols.n);
    const int32_t rows = fuzzing::low32Bits(buf.m);

    // The preconditions, as the caller must meet them.
    bool meets = rows >= 4 && chan.numel() >= 1;
    const int32_t K = fuzzing::trunc32(static_cast<double>(rows) * 0.25, "channel count");
    if (meets) {
        const double ch = chan.p[0] - 1.0;
        meets = fits32(ch) && static_cast<int32_t>(ch) >= 0 && static_cast<int32_t>(ch) <= K - 1;
    }
    for (size_t k = 1; k < 6; ++k) meets = meets && !m.shared(0, k);
    if (meets && n > 0) {
        meets = cols.numel() >= static_cast<size_t>(n) && samples.numel() >= static_cast<size_t>(n) &&
                gainIn.numel() >= 1 && offIn.numel() >= 1;
        const int32_t h = static_cast<int32_t>(chan.p[0] - 1.0);
        for (int32_t i = 0; meets && i < n; ++i) {
            const double c = cols.p[i];
            meets = std::isfinite(c) && fits32(c);
            if (meets) {
                const int64_t k = (static_cast<int64_t>(static_cast<int32_t>(c)) - 1) * K + h;
                meets = k >= 0 && 4 * k + 4 <= static_cast<int64_t>(buf.numel());
            }
        }
    }
    o.meetsPreconditions = meets;

    // The loop, step by step.
    const int32_t h = fuzzing::trunc32(at(chan, 0, "channel number") - 1.0, "channel index");
    if (n <= 0) return o;
    const double gain = at(gainIn, 0, "gain"), offset = at(offIn, 0, "offset");
    auto rec = [&](int32_t c) { return (static_cast<int64_t>(c) - 1) * K + h; };
    int32_t cur = 0, prev = 0;
    double lo = 0, hi = 0;
    auto close = [&]() {
        at(buf, 4 * rec(cur) + 1, "record y1") = lo;
        at(buf, 4 * rec(cur) + 3, "record y2") = hi;
        if (static_cast<int64_t>(prev) + 1 < cur) {
            // With fewer than 4 buffer rows every column maps to one record,
            // so a wild column span would stay in bounds for billions of
            // steps; only safety is checked then.
            if (static_cast<int64_t>(cur) - prev > (int64_t{1} << 22)) throw fuzzing::TooCostly{};
            for (int32_t j = prev + 1; j <= cur - 1; ++j) {
                const double num = static_cast<double>(j) - static_cast<double>(prev);
                const double den = static_cast<double>(cur) - static_cast<double>(prev);
                const double t = num / den;
                const double w = 1.0 - t;
                const double a1 = w * at(buf, 4 * rec(prev) + 1, "previous record");
                const double b1 = t * at(buf, 4 * rec(cur) + 1, "current record");
                at(buf, 4 * rec(j) + 1, "interpolated record") = a1 + b1;
                const double a2 = w * at(buf, 4 * rec(prev) + 3, "previous record");
                const double b2 = t * at(buf, 4 * rec(cur) + 3, "current record");
                at(buf, 4 * rec(j) + 3, "interpolated record") = a2 + b2;
            }
        }
    };
    for (int32_t i = 0; i < n; ++i) {
        const double col = at(cols, i, "column list");
        const double product = at(samples, i, "sample list") * gain;
        const double v = product + offset;
        if (i == 0) {
            cur = fuzzing::trunc32(col, "column value");
            prev = cur;
            lo = v;
            hi = v;
        }
        if (!(col == static_cast<double>(cur))) {
            close();
            prev = cur;
            cur = fuzzing::trunc32(col, "column value");
            lo = v;
            hi = v;
        }
        if (lo > v) lo = v;
        if (v > hi) hi = v;
    }
    close();
    return o;
}

}  // namespace

PLUGIN_FUZZ_TARGET(kInfo, oracle)
