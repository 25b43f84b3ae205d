// Stroke glyph writer: the loop behind strokeGlyphs, over plain pointers.
//
// Each stroke number in the list picks a segment record (x1, y1, x2, y2) from
// the stroke table; the stroke is shifted by the position, scaled and offset,
// and written as segment record k, with one colour written to both endpoints
// of colour record k. k = trunc(i + counter), the sum converted as a whole.
// Afterwards the counter becomes n + counter, so the next call appends.
//
// No host calls, no allocation; the gateway has checked every index with
// the helpers below before anything is written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/numeric.h"

// Every product and every sum is rounded on its own.
#include "common/exactArithmeticBegin.h"

namespace strokeGlyphs {

// Record index of stroke i for a fill counter value: the double sum i + counter
// truncated toward zero. False when the sum is NaN, infinite or outside the
// signed 32-bit range.
inline bool recordIndex(int32_t i, double counter, int32_t& k) {
    const double sum = static_cast<double>(i) + counter;
    if (!plugin::fitsInt32(sum)) return false;
    k = plugin::trunc32(sum);
    return true;
}

// The first list entry (from 0) that does not name one of the strokes 1 to
// `strokes` after truncation (NaN and infinities never do), or -1.
inline int32_t firstBadStroke(const double* list, int32_t n, size_t strokes) {
    for (int32_t i = 0; i < n; ++i) {
        const double v = list[i];
        if (!plugin::fitsInt32(v)) return i;
        const int32_t f = plugin::trunc32(v);
        if (f < 1 || static_cast<size_t>(f) > strokes) return i;
    }
    return -1;
}

// The first stroke (from 0) whose record index falls outside records 0 to
// records-1, or -1.
inline int32_t firstBadRecord(int32_t n, double counter, size_t records) {
    for (int32_t i = 0; i < n; ++i) {
        int32_t k = 0;
        if (!recordIndex(i, counter, k) || k < 0 || static_cast<size_t>(k) >= records) return i;
    }
    return -1;
}

// x in stroke units to buffer units: ((p + x) - 1) * sx + ox, each step
// rounded on its own in this order.
inline double placeX(double x, double p, double sx, double ox) {
    double t = p + x;
    t = t - 1.0;
    t = t * sx;
    return t + ox;
}

// y in stroke units to buffer units: y * sy + oy.
inline double placeY(double y, double sy, double oy) {
    const double t = y * sy;
    return t + oy;
}

// The whole call. scale, offset, position and colour are read only when
// n >= 1 (they may be empty otherwise); the counter is read once, before the
// strokes, and written once, after them.
inline void run(double* segments, double* colours, double* counter, const double* table, const double* list,
                int32_t n, const double* scale, const double* offset, const double* position,
                const double* colour) {
    const double start = counter[0];
    if (n > 0) {
        const double sx = scale[0], sy = scale[1];
        const double ox = offset[0], oy = offset[1];
        const double p = position[0];
        const double c0 = colour[0], c1 = colour[1], c2 = colour[2];
        for (int32_t i = 0; i < n; ++i) {
            const int32_t f = plugin::trunc32(list[i]);
            int32_t k = 0;
            recordIndex(i, start, k);
            const double* stroke = table + 4 * static_cast<ptrdiff_t>(f - 1);
            double* seg = segments + 4 * static_cast<ptrdiff_t>(k);
            seg[0] = placeX(stroke[0], p, sx, ox);
            seg[1] = placeY(stroke[1], sy, oy);
            seg[2] = placeX(stroke[2], p, sx, ox);
            seg[3] = placeY(stroke[3], sy, oy);
            double* rgb = colours + 6 * static_cast<ptrdiff_t>(k);
            rgb[0] = c0;
            rgb[1] = c1;
            rgb[2] = c2;
            rgb[3] = c0;
            rgb[4] = c1;
            rgb[5] = c2;
        }
    }
    counter[0] = static_cast<double>(n) + start;
}

}  // namespace strokeGlyphs

#include "common/exactArithmeticEnd.h"
