// Fuzz target: traceEnvelope(segments, columns, samples, channel, gain, offset)
// through the embedded host, checked against the literal envelope loop of the
// tests (tests/traceEnvelopeLiteral.h), run here with every access checked
// (see fuzzSupport.h for the properties).
#include "fuzzSupport.h"
#include "tests/traceEnvelopeLiteral.h"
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

// The literal loop's arrays, each access bounds-checked and each conversion
// range-checked (an access outside an array, or a conversion out of range,
// ends the run as one the plug-in must have refused).
struct Checked {
    Model::Input &buf, &cols, &samples;
    double& element(int64_t e, const char* what) { return at(buf, e, what); }
    double column(int32_t i) { return at(cols, i, "column list"); }
    double sample(int32_t i) { return at(samples, i, "sample list"); }
    int32_t trunc(double v, const char* what) { return fuzzing::trunc32(v, what); }
    // With fewer than 4 buffer rows every column maps to one record, so a wild
    // column span would stay in bounds for billions of steps; only safety is
    // checked then.
    void interpolating(int64_t span) {
        if (span > (int64_t{1} << 22)) throw fuzzing::TooCostly{};
    }
};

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

    // The loop, step by step (tests/traceEnvelopeLiteral.h), every access
    // and conversion checked.
    const int32_t h = fuzzing::trunc32(at(chan, 0, "channel number") - 1.0, "channel index");
    if (n <= 0) return o;
    const double gain = at(gainIn, 0, "gain"), offset = at(offIn, 0, "offset");
    Checked mem{buf, cols, samples};
    traceEnvelope_literal::envelope(mem, K, h, n, gain, offset);
    return o;
}

}  // namespace

PLUGIN_FUZZ_TARGET(kInfo, oracle)
