#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target: tests/fuzz/corpus/<name>/.

Each seed is one call in the byte format that tests/fuzz/fuzzSupport.h
decodes: a few valid calls (the documented examples and edge cases) and a few
that must be rejected. Run from anywhere: python3 tests/fuzz/makeCorpus.py
"""
import math
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
NAN = float("nan")
INF = float("inf")


def value(v):
    if math.isfinite(v) and v == int(v):
        i = int(v)
        if 0 <= i < 0x40 and math.copysign(1.0, v) > 0:
            return bytes([i])
        if -32 <= i <= -1:
            return bytes([0x3F - i])
    return bytes([0xF0]) + struct.pack("<d", v)


def dim(d):
    assert 0 <= d <= 12
    return bytes([d])


class Call:
    def __init__(self, count=None, nominal=None, nlhs=0):
        self.out = bytearray()
        self.out += bytes([0 if count is None else 0xF0 | count])
        self.out += bytes([nlhs])
        self.bases = []  # eligible view bases: inputs with own non-empty real double storage
        self.k = 0

    def real(self, rows, cols, values=None):
        values = [0.0] * (rows * cols) if values is None else values
        assert len(values) == rows * cols
        self.out += bytes([0]) + dim(rows) + dim(cols)
        for v in values:
            self.out += value(float(v))
        if rows * cols > 0:
            self.bases.append(self.k)
        self.k += 1
        return self

    def row(self, values):
        return self.real(1, len(values), values)

    def scalar(self, v):
        return self.real(1, 1, [v])

    def view(self, base, offset, rows, cols):
        self.out += bytes([26, self.bases.index(base), offset]) + dim(rows) + dim(cols)
        self.k += 1
        return self

    def other(self, kind, rows, cols):
        # kind: 28 another class, 29 complex, 30 sparse
        self.out += bytes([kind]) + dim(rows) + dim(cols)
        if kind == 28:
            self.out += bytes([1])  # int32
        self.k += 1
        return self

    def null(self):
        self.out += bytes([31])
        self.k += 1
        return self

    def data(self):
        return bytes(self.out)


def trace_envelope():
    seeds = {}
    buf = [0.0] * 28
    c = Call().real(4, 7, buf).row([1, 1, 5, 5, 7]).row([-2, 6, 14, 30, 2]).scalar(1).scalar(0.5).scalar(1)
    seeds["worked-example"] = c.data()
    seeds["non-whole-column"] = (Call().real(4, 6, [0.0] * 24).row([3, 3.5, 4]).row([1, 5, 2]).scalar(1)
                                 .scalar(1).scalar(0).data())
    seeds["column-going-left"] = (Call().real(4, 8, [0.0] * 32).row([5, 5, 3, 3, 7]).row([1, 2, 3, 4, 5])
                                  .scalar(1).scalar(1).scalar(0).data())
    seeds["six-rows-two-channels"] = (Call().real(8, 3, list(range(24))).row([1, 3]).row([4, NAN]).scalar(1.9)
                                      .scalar(-0.0).scalar(0).data())
    seeds["empty-list"] = Call().real(4, 3).real(1, 0).real(1, 0).scalar(1).real(0, 0).real(0, 0).data()
    seeds["reject-column-past-end"] = (Call().real(4, 5).row([1, 2, 6]).row([1, 2, 3]).scalar(1).scalar(1)
                                       .scalar(0).data())
    seeds["reject-shared-samples"] = (Call().real(8, 5).row([1, 2, 3]).view(0, 4, 1, 3).scalar(1).scalar(1)
                                      .scalar(0).data())
    seeds["reject-channel-nan"] = (Call().real(8, 5).row([1, 2, 3]).row([1, 2, 3]).scalar(NAN).scalar(1)
                                   .scalar(0).data())
    seeds["reject-complex"] = (Call().real(4, 5).row([1, 2]).other(29, 1, 2).scalar(1).scalar(1).scalar(0).data())
    return seeds


def unweave():
    # One target runs each seed as unweave and as unweaveMapped: every seed
    # carries a position map, which unweave ignores.

    def base(levels=(1, 2), markers=(0, 2, 0, 3, 0, 0), B=3, W=4, data=None, rows=6, cols=2):
        data = list(range(6)) + list(range(10, 16)) if data is None else data
        c = Call().real(rows, cols, data).real(len(markers), 1, list(markers)).scalar(B).scalar(W).row(list(levels))
        return c

    def finish(c, m=(3, 1, 2)):
        return c.row(list(m)).data()

    seeds = {}
    seeds["worked-example"] = finish(base())
    seeds["fraction-level"] = finish(Call().real(4, 1, [0, 1, 2, 3]).real(4, 1, [0, 1, 0, 1]).scalar(2).scalar(8)
                                     .row([2.5]), (1, 2))
    seeds["selects-no-column-then-aligns"] = finish(Call().real(4, 1, [0, 1, 2, 3]).real(4, 1, [0, 3, 3, 0])
                                                    .scalar(2).scalar(4).row([2]), (2, 1))
    seeds["nan-weight"] = finish(base(W=NAN))
    seeds["negative-weight"] = finish(Call().real(4, 1, [0, 1, 2, 3]).real(4, 1, [0, 1, 0, 1]).scalar(2)
                                      .scalar(-2).row([1]), (1, 2))
    seeds["remainder-single-level"] = finish(Call().real(7, 1, list(range(7))).real(7, 1, [3, 0, 0, 3, 0, 0, 9])
                                             .scalar(3).scalar(4).row([1]))
    seeds["reject-frame-length-fraction"] = finish(base(B=1.5))
    seeds["reject-marker-short"] = finish(base(markers=(0, 2, 0)))
    seeds["reject-shared-marker"] = finish(Call().real(6, 2, list(range(12))).view(0, 0, 6, 1).scalar(3)
                                           .scalar(4).row([1, 2]))
    # A map element above 0 whose difference with 1 rounds to -1 names no
    # column of the group; it is rejected (found by this fuzzer).
    seeds["reject-map-tiny"] = finish(base(), (1e-17, 1, 2))
    seeds["map-fractions"] = finish(base(), (0.5, 2.9, 3.5))
    return seeds


def recur_stream():
    seeds = {}
    seeds["order-two"] = (Call(nlhs=1).row([0.5, 0.25, 0.125]).row([1, -0.5, 0.25]).real(4, 2, [1, 2, 3, 4, 5, 6, 7, 8])
                          .real(2, 2, [0, 0, 0, 0]).real(2, 2, [0, 0, 0, 0]).data())
    seeds["a0-not-one"] = (Call(nlhs=1).row([1, 1]).row([2, 0.5]).real(3, 1, [1, -1, 2]).real(1, 1, [0.5])
                           .real(1, 1, [0.25]).data())
    seeds["nan-a0-inf-sample"] = (Call(nlhs=1).row([1, 0]).row([NAN, 0]).real(2, 1, [INF, 1]).real(1, 1, [0])
                                  .real(1, 1, [0]).data())
    seeds["shared-histories"] = (Call(nlhs=1).row([1, 0.5, 0.25]).row([1, 0.5, 0.25]).real(3, 1, [1, 2, 3])
                                 .real(2, 1, [1, 2]).view(3, 0, 2, 1).data())
    seeds["history-is-coefficients"] = (Call(nlhs=1).real(1, 4, [1, 0.5, 0.25, 0.125]).view(0, 0, 1, 2)
                                        .real(5, 1, [1, 2, 3, 4, 5]).view(0, 2, 1, 2).view(0, 1, 1, 2).data())
    seeds["empty-block"] = (Call(nlhs=1).row([1, 0]).row([1, 0]).real(0, 3).real(1, 3, [1, 2, 3])
                            .real(1, 3, [4, 5, 6]).data())
    seeds["reject-order-zero"] = (Call(nlhs=1).row([1]).row([1]).real(2, 1, [1, 2]).real(0, 1).real(0, 1).data())
    seeds["reject-history-short"] = (Call(nlhs=1).row([1, 0, 0]).row([1, 0, 0]).real(2, 3, [1] * 6)
                                     .real(2, 3, [0] * 6).real(2, 2, [0] * 4).data())
    return seeds


def stroke_glyphs():
    def call(counter=0, table=None, strokes=(3,), seg_cols=2, rgb_cols=2, position=2):
        table = [0] * 8 + [0.25, 0, 0.75, 1] if table is None else table
        return (Call().real(4, seg_cols).real(6, rgb_cols).scalar(counter).real(4, len(table) // 4, table)
                .row(list(strokes)).row([10, 20]).row([5, 100]).scalar(position).row([0.5, 0.25, 1]))

    seeds = {}
    seeds["worked-example"] = call().data()
    seeds["fractional-counter"] = call(counter=2.5, strokes=(1, 2, 3), seg_cols=5, rgb_cols=5).data()
    seeds["negative-half-counter"] = call(counter=-0.5, strokes=(2.9, 1), seg_cols=1, rgb_cols=1).data()
    seeds["empty-list"] = (Call().real(0, 0).real(0, 0).scalar(4).real(0, 0).real(1, 0).real(0, 0).real(0, 0)
                           .real(0, 0).real(0, 0).data())
    seeds["reject-stroke-zero"] = call(strokes=(0,)).data()
    seeds["reject-record-past-end"] = call(counter=2).data()
    seeds["reject-counter-in-table"] = (Call().real(4, 2).real(6, 2).scalar(0).real(4, 3, [0] * 12)
                                        .row([1]).row([1, 1]).row([0, 0]).scalar(1).view(3, 0, 1, 3).data())
    return seeds


def buffer_location():
    return {
        "matrix": Call(nlhs=1).real(2, 3, [1, 2, 3, 4, 5, 6]).data(),
        "empty": Call(nlhs=1).real(0, 0).data(),
        "int32": Call(nlhs=1).other(28, 2, 2).data(),
        "view": Call(nlhs=1, count=2).real(3, 3, [0] * 9).view(0, 4, 1, 1).data(),
        "reject-no-input": Call(nlhs=1, count=0).data(),
        "reject-null": Call(nlhs=1).null().data(),
    }


TARGETS = {
    "traceEnvelope": trace_envelope,
    "unweave": unweave,
    "recurStream": recur_stream,
    "strokeGlyphs": stroke_glyphs,
    "bufferLocation": buffer_location,
}


def main():
    for name, make in TARGETS.items():
        folder = os.path.join(HERE, "corpus", name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for seed, data in make().items():
            with open(os.path.join(folder, seed), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
