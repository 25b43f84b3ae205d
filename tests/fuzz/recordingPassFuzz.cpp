// Fuzz target: recordingPass through the embedded host on a small recording
// written for each input. The bytes choose the layout (a header, records
// holding 1 to 4 channels of 1 to 3 samples each, every sample type in
// either byte order, gaps no channel reads, each channel's gain and
// offset), the stored numbers, the call (a group of the file's channels in
// any order, frames read from the first on, block frames, threads,
// columns, filter) and one argument to spoil (a wrong value, class or
// shape, a missing file). Properties:
//   - a rejected call has one of the table's identifiers and changed no input;
//   - a call within the preconditions is accepted, and its segment buffer
//     equals, bit for bit, the plain loops over the same frames
//     (tests/recordingPassLiteral.h);
//   - ASan and UBSan see no fault.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzzSupport.h"
#include "recordingPass/recordingPassErrors.h"
#include "tests/recordingPassLiteral.h"

namespace {

using mexhost::Array;
using recordingPass_literal::ChannelSpec;
using recordingPass_literal::Layout;

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz property failed: %s: %s\n", what, detail.c_str());
    std::abort();
}

// The recording of this process, rewritten for every input.
const std::string& recordingPath() {
    static const std::string path = "/tmp/recordingPassFuzz." + std::to_string(getpid()) + ".dat";
    return path;
}

bool isFiniteValue(double v) { return v - v == 0.0; }

// A stored number of the type from the input: integers from their own
// bytes (any two's complement value of 2, 3 or 4 bytes), floating point
// from the value table (float32 only where it holds the value's range).
double storedNumber(fuzzing::Reader& in, int type) {
    if (type <= 3) {
        const int n = recordingPass_literal::bytesOfType(type);
        uint64_t u = 0;
        for (int i = 0; i < n; ++i) u |= static_cast<uint64_t>(in.byte()) << (8 * i);
        const uint64_t sign = uint64_t{1} << (8 * n - 1);
        return static_cast<double>(static_cast<int64_t>(u & (sign - 1)) - static_cast<int64_t>(u & sign));
    }
    double x = fuzzing::value(in);
    if (type == 4 && isFiniteValue(x) && (x > 3.4e38 || x < -3.4e38)) x = 0.0;
    return x;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<std::string> mnemonics = fuzzing::mnemonicsOf(recordingPass::kErrors);
    static const mexhost::Plugin plugin(std::string(PLUGIN_DIR) + "/recordingPass" + PLUGIN_SUFFIX);
    fuzzing::Reader in(data, size);
    // The layout: a header, then records of each channel's samples in turn
    // (contiguous, as EDF keeps them), a gap of up to 2 bytes after each.
    Layout L{in.byte() % 8, 0, 1 + in.byte() % 12, {}};
    const int C = 1 + in.byte() % 4;
    for (int c = 0; c < C; ++c) {
        ChannelSpec s{};
        s.type = 1 + in.byte() % 5;
        s.big = in.byte() % 2 == 1;
        s.count = 1 + in.byte() % 3;
        s.stride = recordingPass_literal::bytesOfType(s.type);
        s.byte = L.recordBytes;
        const uint8_t scaling = in.byte();
        s.gain = scaling % 3 == 0 ? 1.0 : fuzzing::value(in);
        s.offset = scaling / 3 % 2 == 0 ? 0.0 : fuzzing::value(in);
        L.recordBytes += s.count * s.stride + in.byte() % 3;
        L.channels.push_back(s);
    }
    std::vector<std::vector<double>> numbers(static_cast<size_t>(C));
    for (int c = 0; c < C; ++c)
        for (int64_t s = 0; s < L.records * L.channels[static_cast<size_t>(c)].count; ++s)
            numbers[static_cast<size_t>(c)].push_back(storedNumber(in, L.channels[static_cast<size_t>(c)].type));
    // The group: K of the file's channels, in the order the input picks.
    const int K = 1 + in.byte() % C;
    std::vector<int> left;
    for (int c = 0; c < C; ++c) left.push_back(c);
    std::vector<int> group;
    for (int h = 0; h < K; ++h) {
        const size_t i = in.byte() % left.size();
        group.push_back(left[i]);
        left.erase(left.begin() + static_cast<long>(i));
    }
    int64_t F = 0;
    bool finiteScale = true;
    for (int g : group) {
        const ChannelSpec& s = L.channels[static_cast<size_t>(g)];
        F = s.count > F ? s.count : F;
        finiteScale = finiteScale && isFiniteValue(s.gain) && isFiniteValue(s.offset);
    }
    const int64_t T = L.records * F;
    const int64_t count = in.byte() % (T + 1);
    const int R = 1 + in.byte() % 50;
    const int P = 1 + in.byte() % 5;
    const int W = 1 + in.byte() % 60;
    const int N = in.byte() % 4;  // 0: no filter
    std::vector<double> b, a;
    for (int k = 0; N > 0 && k <= N; ++k) b.push_back(fuzzing::value(in));
    for (int k = 0; N > 0 && k <= N; ++k) a.push_back(fuzzing::value(in));
    if (N > 0 && a[0] == 0.0) a[0] = 1.0;
    const int spoil = in.byte() % 26;  // below 13: one argument spoiled
    const std::vector<unsigned char> bytes = recordingPass_literal::image(L, numbers);
    if (!recordingPass_literal::writeFile(recordingPath(), bytes)) fail("cannot write the recording", recordingPath());

    std::vector<double> init(static_cast<size_t>(4) * K * W, 0.0);
    for (size_t i = 1; i < init.size(); i += 2) init[i] = NAN;
    const std::vector<double> table = recordingPass_literal::channelTable(L, group);
    auto inputs = [&](Array work) {
        std::vector<Array> args;
        args.push_back(Array::text(recordingPath()));
        args.push_back(Array::row({double(L.header), double(L.recordBytes), double(L.records)}));
        args.push_back(Array::matrix(static_cast<size_t>(K), 7, table));
        args.push_back(Array::row({1, double(count), double(R)}));
        args.push_back(Array::row(b));
        args.push_back(Array::row(a));
        args.push_back(Array::matrix(4 * K, W, init));
        args.push_back(Array::zeros(N, K));
        args.push_back(Array::zeros(N, K));
        args.push_back(std::move(work));
        args.push_back(Array::scalar(P));
        return args;
    };
    // The work size, as the pass answers a call with an empty work array
    // (a call it refuses gets a work array of a fixed size).
    size_t work = 4096;
    {
        const std::vector<Array> ask = inputs(Array::zeros(0, 0));
        std::vector<const Array*> pointers;
        for (const Array& x : ask) pointers.push_back(&x);
        const mexhost::CallResult r = plugin.call(1, pointers);
        if (!r.rejected && !r.outputs.empty() && r.outputs[0].size() == 1)
            work = static_cast<size_t>(r.outputs[0].values()[0]);
        if (r.rejected == finiteScale) fail("the work size was answered wrongly", r.id + ": " + r.message);
    }
    std::vector<Array> args = inputs(Array::zeros(work, 1));
    const double junk = fuzzing::value(in);
    std::vector<double> spoiledTable = table;
    switch (spoil) {
        case 0: args[0] = Array::row({junk}); break;
        case 1: args[0] = Array::text(recordingPath() + ".none"); break;
        case 2: args[1] = Array::row({double(L.header), double(L.recordBytes), junk}); break;
        case 3:  // the first channel's first sample starts at its record's end
            spoiledTable[0] = static_cast<double>(L.recordBytes);
            args[2] = Array::matrix(static_cast<size_t>(K), 7, spoiledTable);
            break;
        case 4: args[3] = Array::row({junk, double(count), double(R)}); break;
        case 5: args[3] = Array::row({1, double(count), junk}); break;
        case 6: args[6] = Array::zeros(4 * K + 1, W); break;
        case 7: args[9] = Array::zeros(work - 1, 1); break;
        case 8: args[10] = Array::scalar(junk); break;
        case 9: args[1] = Array::row({double(L.header), double(L.recordBytes), double(L.records + 1 + in.byte() % 3)}); break;
        case 10: args[4] = Array::row({junk}); break;
        case 11: args[2] = Array::ofClass(mexhost::ArrayClass::Int32, 1, 1); break;
        case 12: args[2] = Array::zeros(static_cast<size_t>(K), 6); break;
        default: break;
    }
    // What the help text's preconditions say of the call: it must be
    // accepted (and then matches the plain loops), must be refused, or is
    // a valid call of another shape than the oracle's (only its safety and
    // its identifiers are checked).
    enum { Accept, Refuse, Either } expect = finiteScale ? Accept : Refuse;
    const bool wholeJunk = isFiniteValue(junk) && junk == std::floor(junk);
    switch (spoil) {
        case 0: case 1: case 3: case 6: case 7: case 10: case 11: case 12: expect = Refuse; break;
        case 2: expect = junk == double(L.records) ? expect : (wholeJunk && junk >= 1) ? Either : Refuse; break;
        case 4: expect = junk == 1 ? expect : Either; break;
        case 5: expect = junk == R ? expect : Either; break;
        case 8: expect = junk == P ? expect : (wholeJunk && junk >= 1 && junk <= 1024) ? Either : Refuse; break;
        case 9: expect = Either; break;
        default: break;
    }
    if (!finiteScale && expect == Either) expect = Refuse;

    std::vector<std::vector<double>> before;
    for (const Array& x : args) before.push_back(x.values());
    std::vector<const Array*> pointers;
    for (const Array& x : args) pointers.push_back(&x);
    mexhost::CallResult r = plugin.call(1, pointers);
    std::remove(recordingPath().c_str());
    if (r.rejected) {
        const std::string prefix = "recordingPass:";
        bool known = false;
        for (const std::string& m : mnemonics) known = known || r.id == prefix + m;
        if (!known) fail("unknown identifier", r.id + ": " + r.message);
        for (size_t k = 0; k < args.size(); ++k)
            if (!fuzzing::sameBits(args[k].values().data(), before[k].data(), before[k].size()))
                fail("a rejected call wrote", r.id);
        if (expect == Accept) fail("a call within the preconditions was refused", r.id + ": " + r.message);
        return 0;
    }
    if (expect == Refuse) fail("a call outside the preconditions was accepted", std::to_string(spoil));
    if (expect == Either) return 0;
    const std::vector<double> want = recordingPass_literal::plainLoops(bytes, L, group, b, a, W, count);
    const std::vector<double> got = args[6].values();
    for (size_t i = 0; i < want.size(); ++i)
        if (fuzzing::bitsOf(got[i]) != fuzzing::bitsOf(want[i]) && !(got[i] != got[i] && want[i] != want[i]))
            fail("segment buffer differs from the plain loops", "element " + std::to_string(i));
    return 0;
}
