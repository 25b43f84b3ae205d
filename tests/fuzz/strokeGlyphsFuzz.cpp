// Fuzz target: strokeGlyphs(segments, colours, counter, table, list, scale,
// offset, position, colour) through the embedded host, checked against the
// stroke loop written out literally below (see fuzzSupport.h).
#include "fuzzSupport.h"
#include "strokeGlyphs/strokeGlyphsErrors.h"

namespace {

using fuzzing::at;
using fuzzing::Model;
using fuzzing::Outcome;

const fuzzing::PluginInfo kInfo = {
    "strokeGlyphs",
    9,
    fuzzing::mnemonicsOf(strokeGlyphs::kErrors),
    false};

using fuzzing::fits32;

// Settles the preconditions first, while the inputs still hold the caller's values, then runs the
// loop in place on the model's arrays. The results stay in the segment, colour and counter inputs,
// so no output is set.
Outcome oracle(Model& m) {
    Outcome o;
    if (m.in.size() < 9) throw fuzzing::OutsideArray{"fewer than nine inputs"};
    for (size_t k = 0; k < 9; ++k)
        if (!m.in[k].present || !m.in[k].realDouble) throw fuzzing::OutsideArray{"input not a real double array"};
    Model::Input &seg = m.in[0], &rgb = m.in[1], &counter = m.in[2], &table = m.in[3], &list = m.in[4],
                 &scale = m.in[5], &offset = m.in[6], &position = m.in[7], &colour = m.in[8];
    const int32_t n = fuzzing::low32Bits(list.n);

    // The preconditions, as the caller must meet them.
    bool meets = list.n < 2147483648u && counter.numel() >= 1;
    // Inputs 0 to 2 are the ones written, so none of them may share storage with another input,
    // nor with each other.
    for (size_t w = 0; w < 3; ++w)
        for (size_t k = 0; k < 9; ++k)
            if (k != w) meets = meets && !m.shared(w, k);
    if (meets && n > 0) {
        meets = list.numel() >= static_cast<size_t>(n) && scale.numel() >= 2 && offset.numel() >= 2 &&
                position.numel() >= 1 && colour.numel() >= 3;
        const size_t strokes = table.numel() / 4;
        // A record needs four segment values and six colour values, so the shorter buffer sets the
        // limit: 12 of each give min(3, 2) = 2 records.
        const size_t records = std::min(seg.numel() / 4, rgb.numel() / 6);
        for (int32_t i = 0; meets && i < n; ++i) {
            const double f = list.p[i];
            // The range test comes before the casts because converting an out-of-range double to
            // int32_t is undefined.
            meets = fits32(f) && static_cast<int32_t>(f) >= 1 && static_cast<size_t>(static_cast<int32_t>(f)) <= strokes;
            const double sum = static_cast<double>(i) + counter.p[0];
            meets = meets && fits32(sum) && static_cast<int32_t>(sum) >= 0 &&
                    static_cast<size_t>(static_cast<int32_t>(sum)) < records;
        }
    }
    o.meetsPreconditions = meets;

    // The loop, step by step.
    for (int32_t i = 0; i < n; ++i) {
        // List and counter are read again at each step, since with shared storage an earlier write
        // may have changed them.
        const int32_t f = fuzzing::trunc32(at(list, i, "stroke list"), "stroke number");
        const double sum = static_cast<double>(i) + at(counter, 0, "fill counter");
        const int32_t k = fuzzing::trunc32(sum, "record index");
        // Stroke numbers count from 1, so stroke 3 starts at element 8.
        const int64_t s = 4 * (static_cast<int64_t>(f) - 1);
        const double p = at(position, 0, "position");
        for (int e = 0; e < 4; ++e) {
            const double v = at(table, s + e, "stroke table");
            double r;
            // Only elements 0 and 2 move with the position: position 10, value 3, scale 2 and
            // offset 5 give (10 + 3 - 1) * 2 + 5 = 29.
            if (e % 2 == 0) {
                double t = p + v;
                t = t - 1.0;
                t = t * at(scale, 0, "scale");
                r = t + at(offset, 0, "offset");
            } else {
                const double t = v * at(scale, 1, "scale");
                r = t + at(offset, 1, "offset");
            }
            at(seg, 4 * static_cast<int64_t>(k) + e, "segment buffer") = r;
        }
        for (int e = 0; e < 6; ++e)
            at(rgb, 6 * static_cast<int64_t>(k) + e, "colour buffer") = at(colour, e % 3, "colour");
    }
    // Reached even when n is 0, so the counter must have an element. A fraction is kept: 2.5 after
    // three strokes becomes 5.5.
    double& c = at(counter, 0, "fill counter");
    c = static_cast<double>(n) + c;
    return o;
}

}  // namespace

PLUGIN_FUZZ_TARGET(kInfo, oracle)
