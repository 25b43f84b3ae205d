// Fuzz target: recordingPass through the embedded host on a small recording
// written for each input. The bytes choose the recording (channels, format,
// frames, values), the call (channel group, frames read from the first on,
// block frames, threads, columns, filter, scale) and one argument to spoil
// (a wrong value, class or shape, a missing file). Properties:
//   - a rejected call has one of the table's identifiers and changed no input;
//   - a call within the preconditions is accepted, and its segment buffer
//     equals, bit for bit, the plain loops over the same frames
//     (tests/recordingPassLiteral.h);
//   - ASan and UBSan see no fault.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzzSupport.h"
#include "recordingPass/recordingPassErrors.h"
#include "recordingPass/recordingPassKernel.h"
#include "tests/recordingPassLiteral.h"

namespace {

using mexhost::Array;

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz property failed: %s: %s\n", what, detail.c_str());
    std::abort();
}

// The recording of this process, rewritten for every input.
const std::string& recordingPath() {
    static const std::string path = "/tmp/recordingPassFuzz." + std::to_string(getpid()) + ".raw";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<std::string> mnemonics = fuzzing::mnemonicsOf(recordingPass::kErrors);
    static const mexhost::Plugin plugin(std::string(PLUGIN_DIR) + "/recordingPass" + PLUGIN_SUFFIX);
    fuzzing::Reader in(data, size);
    const int C = 1 + in.byte() % 6;
    const int bps = (const int[]){2, 4, 8}[in.byte() % 3];
    const int T = 1 + in.byte() % 40;
    const int c0 = in.byte() % C;
    const int K = 1 + in.byte() % (C - c0);
    const int count = in.byte() % (T + 1);
    const int R = 1 + in.byte() % 50;
    const int P = 1 + in.byte() % 5;
    const int W = 1 + in.byte() % 60;
    const int N = in.byte() % 4;  // 0: no filter
    const int scaleKind = in.byte() % 3;
    std::vector<double> b, a, scale;
    for (int k = 0; N > 0 && k <= N; ++k) b.push_back(fuzzing::value(in));
    for (int k = 0; N > 0 && k <= N; ++k) a.push_back(fuzzing::value(in));
    if (N > 0 && a[0] == 0.0) a[0] = 1.0;
    if (scaleKind == 0) scale = {1.0};
    if (scaleKind == 1) scale = {fuzzing::value(in)};
    for (int c = 0; scaleKind == 2 && c < C; ++c) scale.push_back(fuzzing::value(in));
    bool finiteScale = true;
    for (double s : scale) finiteScale = finiteScale && s - s == 0.0;
    // Values the format holds: int16 from two bytes, single and double from
    // the value table (NaN, infinities, signed zeros among them).
    std::vector<double> v(static_cast<size_t>(C) * T);
    for (double& x : v) {
        if (bps == 2) {
            x = static_cast<double>(static_cast<int16_t>(in.byte() | in.byte() << 8));
        } else {
            x = fuzzing::value(in);
            if (bps == 4 && !(x != x) && (x > 3.4e38 || x < -3.4e38)) x = 0.0;
        }
    }
    const int spoil = in.byte() % 24;  // below 12: one argument spoiled
    recordingPass_literal::writeRecording(recordingPath(), v, bps);
    std::vector<double> init(static_cast<size_t>(4) * K * W, 0.0);
    for (size_t i = 1; i < init.size(); i += 2) init[i] = NAN;
    const int Pe = P < K ? P : K;
    const size_t work = recordingPass::workElements(R, C, bps, K, Pe);
    std::vector<Array> args;
    args.push_back(Array::text(recordingPath()));
    args.push_back(Array::row({double(C), double(bps), double(T)}));
    args.push_back(Array::row(scale));
    args.push_back(Array::row({double(c0 + 1), double(c0 + K)}));
    args.push_back(Array::row({1, double(count), double(R)}));
    args.push_back(Array::row(b));
    args.push_back(Array::row(a));
    args.push_back(Array::matrix(4 * K, W, init));
    args.push_back(Array::zeros(N, K));
    args.push_back(Array::zeros(N, K));
    args.push_back(Array::zeros(work, 1));
    args.push_back(Array::scalar(P));
    const double junk = fuzzing::value(in);
    switch (spoil) {
        case 0: args[0] = Array::row({junk}); break;
        case 1: args[0] = Array::text(recordingPath() + ".none"); break;
        case 2: args[1] = Array::row({double(C), junk, double(T)}); break;
        case 3: args[3] = Array::row({double(c0 + 1), junk}); break;
        case 4: args[4] = Array::row({junk, double(count), double(R)}); break;
        case 5: args[4] = Array::row({1, double(count), junk}); break;
        case 6: args[7] = Array::zeros(4 * K + 1, W); break;
        case 7: args[10] = Array::zeros(work - 1, 1); break;
        case 8: args[11] = Array::scalar(junk); break;
        case 9: args[1] = Array::row({double(C), double(bps), double(T + 1 + (in.byte() % 3))}); break;
        case 10: args[5] = Array::row({junk}); break;
        case 11: args[2] = Array::ofClass(mexhost::ArrayClass::Int32, 1, 1); break;
        default: break;
    }
    // What the help text's preconditions say of the call: it must be
    // accepted (and then matches the plain loops), must be refused, or is
    // a valid call of another shape than the oracle's (only its safety and
    // its identifiers are checked).
    enum { Accept, Refuse, Either } expect = finiteScale ? Accept : Refuse;
    const bool wholeJunk = junk - junk == 0.0 && junk == std::floor(junk);
    switch (spoil) {
        case 0: case 1: case 6: case 7: case 10: case 11: expect = Refuse; break;
        case 2: expect = junk == bps ? expect : (junk == 2 || junk == 4 || junk == 8) ? Either : Refuse; break;
        case 3: expect = junk == c0 + K ? expect : Refuse; break;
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
    const std::vector<double> want = recordingPass_literal::plainLoops(v, bps, C, T, count, c0, K, scale, b, a, W);
    const std::vector<double> got = args[7].values();
    for (size_t i = 0; i < want.size(); ++i)
        if (fuzzing::bitsOf(got[i]) != fuzzing::bitsOf(want[i]) && !(got[i] != got[i] && want[i] != want[i]))
            fail("segment buffer differs from the plain loops", "element " + std::to_string(i));
    return 0;
}
