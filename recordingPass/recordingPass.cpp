// stages = recordingPass(file, recording, scale, channels, frames, b, a, seg, yHist, xHist, work, threads)
//
// Gateway: fetches the inputs, checks every precondition before anything is
// written (the file's size included), then runs the pass, which writes the
// segment buffer and the histories in place.
#include <cinttypes>
#include <cstring>

#include "common/gateway.h"
#include "recordingPass/recordingPassErrors.h"
#include "recordingPass/recordingPassKernel.h"

namespace {
constexpr const char* kName = "recordingPass";
using recordingPass::Error;
using recordingPass::mnemonic;

// Input positions, counted from 0.
enum Input {
    IN_FILE,
    IN_RECORDING,
    IN_SCALE,
    IN_CHANNELS,
    IN_FRAMES,
    IN_NUMERATOR,
    IN_DENOMINATOR,
    IN_SEGMENTS,
    IN_OUTPUT_HISTORY,
    IN_INPUT_HISTORY,
    IN_WORK,
    IN_THREADS,
    IN_COUNT
};
constexpr const char* kInputNames[IN_COUNT] = {"file name",   "recording",      "scale",          "channels",
                                               "frames",      "numerator",      "denominator",    "segment buffer",
                                               "output history", "input history", "work buffer", "threads"};
constexpr int32_t kMaxThreads = 1024;
constexpr size_t kMaxPath = 4096;

bool whole(double v) { return plugin::isFinite(v) && v == std::floor(v); }

[[noreturn]] void rejectValues(Error e, int input, const char* shape, const double* v, size_t n) {
    char values[160] = "[";
    for (size_t i = 0; i < n && i < 4; ++i) {
        const size_t used = std::strlen(values);
        std::snprintf(values + used, sizeof values - used, "%s%.17g", i ? " " : "", v[i]);
    }
    std::strncat(values, n > 4 ? " ...]" : "]", sizeof values - std::strlen(values) - 1);
    plugin::reject(kName, mnemonic(e), "%s (input %d) must be %s, got %s", kInputNames[input], input + 1, shape, values);
}
}  // namespace

PLUGIN_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    plugin::requireInputCount(kName, nrhs, IN_COUNT);
    if (prhs[IN_FILE] == nullptr) plugin::reject(kName, "inputCount", "input 1 (file name) is missing");
    for (int k = IN_FILE + 1; k < IN_COUNT; ++k) plugin::requireRealDouble(kName, prhs, k, kInputNames[k]);
    const mxArray* fileArg = prhs[IN_FILE];
    if (!mxIsChar(fileArg) || mxGetM(fileArg) != 1 || mxGetN(fileArg) < 1 || mxGetN(fileArg) >= kMaxPath)
        plugin::reject(kName, mnemonic(Error::path),
                       "file name (input 1) must be a character row of 1 to %zu characters, got a %s array of "
                       "%zu-by-%zu",
                       kMaxPath - 1, mxIsChar(fileArg) ? "char" : "non-char", static_cast<size_t>(mxGetM(fileArg)),
                       static_cast<size_t>(mxGetN(fileArg)));
    char path[kMaxPath];
    if (mxGetString(fileArg, path, sizeof path) != 0 || std::strlen(path) == 0)
        plugin::reject(kName, mnemonic(Error::path), "file name (input 1) must be a character row of 1 to %zu characters",
                       kMaxPath - 1);

    const double* recording = mxGetPr(prhs[IN_RECORDING]);
    const double* scale = mxGetPr(prhs[IN_SCALE]);
    const double* channels = mxGetPr(prhs[IN_CHANNELS]);
    const double* frames = mxGetPr(prhs[IN_FRAMES]);
    const double* b = mxGetPr(prhs[IN_NUMERATOR]);
    const double* a = mxGetPr(prhs[IN_DENOMINATOR]);
    double* seg = mxGetPr(prhs[IN_SEGMENTS]);
    double* yh = mxGetPr(prhs[IN_OUTPUT_HISTORY]);
    double* xh = mxGetPr(prhs[IN_INPUT_HISTORY]);
    double* work = mxGetPr(prhs[IN_WORK]);
    const double* threads = mxGetPr(prhs[IN_THREADS]);
    const size_t segRows = mxGetM(prhs[IN_SEGMENTS]);
    const size_t segCols = mxGetN(prhs[IN_SEGMENTS]);

    size_t numel[IN_COUNT];
    for (int k = IN_RECORDING; k < IN_COUNT; ++k) {
        numel[k] = plugin::elementCount(prhs[k]);
        const size_t m = mxGetM(prhs[k]), n = mxGetN(prhs[k]);
        if (m >= (size_t{1} << 31) || n >= (size_t{1} << 31))
            plugin::reject(kName, mnemonic(Error::inputSize), "input %d (%s) is %zu-by-%zu; each count must be below 2^31",
                           k + 1, kInputNames[k], m, n);
    }

    // The recording: [C bytesPerSample T].
    if (numel[IN_RECORDING] != 3 || !whole(recording[0]) || recording[0] < 1 || recording[0] > 2147483647.0 ||
        !(recording[1] == 2 || recording[1] == 4 || recording[1] == 8) || !whole(recording[2]) || recording[2] < 1 ||
        recording[2] > 4503599627370496.0)
        rejectValues(Error::recording, IN_RECORDING,
                     "[channels bytesPerSample frames]: whole channels >= 1, bytesPerSample 2, 4 or 8, whole frames "
                     "from 1 to 2^52",
                     recording, numel[IN_RECORDING]);
    const int32_t C = static_cast<int32_t>(recording[0]);
    const int32_t bps = static_cast<int32_t>(recording[1]);
    const int64_t T = static_cast<int64_t>(recording[2]);

    const bool perChannel = numel[IN_SCALE] != 1;
    if (numel[IN_SCALE] != 1 && numel[IN_SCALE] != static_cast<size_t>(C))
        plugin::reject(kName, mnemonic(Error::scale), "scale (input 3) needs 1 or %d finite values, got %zu values", C,
                       numel[IN_SCALE]);
    for (size_t i = 0; i < numel[IN_SCALE]; ++i)
        if (!plugin::isFinite(scale[i]))
            plugin::reject(kName, mnemonic(Error::scale), "scale (input 3) needs 1 or %d finite values; value %zu is %.17g",
                           C, i + 1, scale[i]);

    if (numel[IN_CHANNELS] != 2 || !whole(channels[0]) || !whole(channels[1]) || channels[0] < 1 ||
        channels[1] < channels[0] || channels[1] > C) {
        char shape[64];
        std::snprintf(shape, sizeof shape, "[first last] with 1 <= first <= last <= %d", C);
        rejectValues(Error::channels, IN_CHANNELS, shape, channels, numel[IN_CHANNELS]);
    }
    const int32_t c0 = static_cast<int32_t>(channels[0]) - 1;
    const int32_t K = static_cast<int32_t>(channels[1]) - c0;

    if (numel[IN_FRAMES] != 3 || !whole(frames[0]) || !whole(frames[1]) || !whole(frames[2]) || frames[0] < 1 ||
        frames[1] < 0 || frames[2] < 1 || frames[2] > 2147483647.0 || frames[0] - 1 + frames[1] > recording[2]) {
        char shape[96];
        std::snprintf(shape, sizeof shape, "[first count blockFrames]: whole, first >= 1, first+count-1 <= %" PRId64
                      ", blockFrames >= 1", T);
        rejectValues(Error::frames, IN_FRAMES, shape, frames, numel[IN_FRAMES]);
    }
    const int64_t first = static_cast<int64_t>(frames[0]) - 1;
    const int64_t count = static_cast<int64_t>(frames[1]);
    const int32_t R = static_cast<int32_t>(frames[2]);

    // The filter: none (B empty), or B and A of one length N+1 >= 2.
    int32_t N = 0;
    if (numel[IN_NUMERATOR] != 0 || numel[IN_DENOMINATOR] != 0) {
        if (numel[IN_NUMERATOR] < 2 || numel[IN_NUMERATOR] != numel[IN_DENOMINATOR] ||
            numel[IN_NUMERATOR] > 2147483647u || a[0] == 0.0)
            plugin::reject(kName, mnemonic(Error::filter),
                           "numerator and denominator (inputs 6 and 7) must both be empty (no filter) or of one length "
                           "of at least 2 with a nonzero first denominator coefficient, got %zu and %zu elements",
                           numel[IN_NUMERATOR], numel[IN_DENOMINATOR]);
        N = static_cast<int32_t>(numel[IN_NUMERATOR] - 1);
    }

    if (segRows != 4 * static_cast<size_t>(K) || segCols < 1 ||
        static_cast<double>(segCols) * static_cast<double>(T) > 9007199254740992.0)
        plugin::reject(kName, mnemonic(Error::segments),
                       "segment buffer (input 8) must be %zu-by-W with W >= 1 and W*frames <= 2^53, got %zu-by-%zu",
                       4 * static_cast<size_t>(K), segRows, segCols);
    const int32_t W = static_cast<int32_t>(segCols);

    const uint64_t historyNeeded = static_cast<uint64_t>(N) * static_cast<uint64_t>(K);
    for (int k : {IN_OUTPUT_HISTORY, IN_INPUT_HISTORY})
        if (numel[k] < historyNeeded)
            plugin::reject(kName, mnemonic(Error::history), "%s (input %d) needs %" PRIu64 " elements (N*K = %d*%d), got %zu",
                           kInputNames[k], k + 1, historyNeeded, N, K, numel[k]);

    if (numel[IN_THREADS] < 1 || !whole(threads[0]) || threads[0] < 1 || threads[0] > kMaxThreads)
        plugin::reject(kName, mnemonic(Error::threads), "threads (input 12) must be a whole number from 1 to %d, got %.17g",
                       kMaxThreads, numel[IN_THREADS] < 1 ? 0.0 : threads[0]);
    const int32_t P = static_cast<int32_t>(threads[0]) < K ? static_cast<int32_t>(threads[0]) : K;

    const uint64_t needed = recordingPass::workElements(R, C, bps, K, P);
    if (numel[IN_WORK] < needed)
        plugin::reject(kName, mnemonic(Error::workSize),
                       "work buffer (input 11) needs %" PRIu64 " elements for blocks of %d frames (%d of %d channels of %d "
                       "bytes, %d threads), got %zu",
                       needed, R, K, C, bps, P, numel[IN_WORK]);

    // What the pass writes shares no storage with anything it reads or writes.
    struct Range {
        int input;
        const double* p;
        size_t n;
    };
    const Range written[] = {{IN_SEGMENTS, seg, numel[IN_SEGMENTS]},
                             {IN_OUTPUT_HISTORY, yh, N > 0 ? historyNeeded : 0},
                             {IN_INPUT_HISTORY, xh, N > 0 ? historyNeeded : 0},
                             {IN_WORK, work, static_cast<size_t>(needed)}};
    const Range all[] = {{IN_RECORDING, recording, numel[IN_RECORDING]},
                         {IN_SCALE, scale, numel[IN_SCALE]},
                         {IN_CHANNELS, channels, numel[IN_CHANNELS]},
                         {IN_FRAMES, frames, numel[IN_FRAMES]},
                         {IN_NUMERATOR, b, numel[IN_NUMERATOR]},
                         {IN_DENOMINATOR, a, numel[IN_DENOMINATOR]},
                         {IN_SEGMENTS, seg, numel[IN_SEGMENTS]},
                         {IN_OUTPUT_HISTORY, yh, N > 0 ? historyNeeded : 0},
                         {IN_INPUT_HISTORY, xh, N > 0 ? historyNeeded : 0},
                         {IN_WORK, work, static_cast<size_t>(needed)},
                         {IN_THREADS, threads, numel[IN_THREADS]}};
    for (const Range& w : written)
        for (const Range& r : all)
            if (r.input != w.input && plugin::overlaps(w.p, w.n, r.p, r.n))
                plugin::reject(kName, mnemonic(Error::sharedStorage), "input %d (%s) shares storage with input %d (%s)",
                               w.input + 1, kInputNames[w.input], r.input + 1, kInputNames[r.input]);

    // The stage times, when asked for: created before anything is written.
    double* stages = nullptr;
    if (nlhs >= 1) {
        plhs[0] = plugin::createMatrix(1, 4);
        stages = mxGetPr(plhs[0]);
    }

    recordingPass::Outcome outcome;
    char reason[160] = "";
    int64_t held = 0;
    const uint64_t lastByte =
        count == 0 ? 0 : ((static_cast<uint64_t>(first + count - 1) * C) + c0 + K) * static_cast<uint64_t>(bps);
    {
        recordingPass::RecordingFile file;
        outcome.status = file.open(path);
        if (outcome.status == recordingPass::FileStatus::Ok) {
            held = file.size();
            if (held < 0 || static_cast<uint64_t>(held) < lastByte) {
                outcome.status = recordingPass::FileStatus::Truncated;
            } else {
                const recordingPass::Job job{C,     bps,   T,    c0,  K,  first, count, R,   perChannel ? scale + c0 : scale, perChannel,
                                             N > 0 ? b : nullptr, N > 0 ? a : nullptr, N,    seg, numel[IN_SEGMENTS],
                                             W,     yh,    xh,   work, P};
                outcome = recordingPass::run(job, file);
                if (outcome.status == recordingPass::FileStatus::Truncated) held = file.size();
            }
        }
        if (outcome.systemError != 0 || file.systemError != 0)
            recordingPass::describeSystemError(outcome.systemError ? outcome.systemError : file.systemError, reason,
                                               sizeof reason);
    }  // the file is closed here, before any rejection
    using recordingPass::FileStatus;
    switch (outcome.status) {
        case FileStatus::Ok: break;
        case FileStatus::Missing:
            plugin::reject(kName, mnemonic(Error::missing), "recording \"%s\" does not exist", path);
        case FileStatus::Directory:
            plugin::reject(kName, mnemonic(Error::directory), "recording \"%s\" is a directory, not a file", path);
        case FileStatus::Permission:
            plugin::reject(kName, mnemonic(Error::permission), "recording \"%s\" cannot be read: permission denied", path);
        case FileStatus::OpenFailed:
            plugin::reject(kName, mnemonic(Error::open), "recording \"%s\" cannot be opened: %s", path, reason);
        case FileStatus::Truncated:
            plugin::reject(kName, mnemonic(Error::truncated),
                           "recording \"%s\" holds %" PRId64 " bytes, expected at least %" PRIu64
                           " (frame %" PRId64 " of %d channels of %d bytes): it was cut short",
                           path, held, lastByte, first + count, C, bps);
        case FileStatus::ReadFailed:
            plugin::reject(kName, mnemonic(Error::read), "reading recording \"%s\" at byte %" PRIu64 " failed: %s", path,
                           outcome.offset, reason);
    }
    if (stages != nullptr) {
        stages[0] = outcome.seconds.read;
        stages[1] = outcome.seconds.convert;
        stages[2] = outcome.seconds.filter;
        stages[3] = outcome.seconds.envelope;
    }
}
