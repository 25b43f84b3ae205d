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


TARGETS = {
    "traceEnvelope": trace_envelope,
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
