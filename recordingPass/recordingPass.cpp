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

// The work buffer's elements for the job's blocks, channels and threads.
uint64_t workNeeded(const recordingPass::Job& job) {
    return recordingPass::workElements(job.blockFrames, job.channels, job.bytesPerSample, job.groupChannels,
                                       job.threads);
}

// What the gateway fetched from the host, in host order: the file name, the
// storage of inputs 2 to 12, the segment buffer's counts and every element
// count.
struct Fetched {
    char path[kMaxPath];
    double* pointer[IN_COUNT] = {};  // IN_FILE: nullptr
    size_t segRows = 0, segCols = 0;
    size_t numel[IN_COUNT] = {};
};

// The file name (input 1): a character row of 1 to kMaxPath-1 characters.
void fetchPath(const mxArray* fileArg, char (&path)[kMaxPath]) {
    if (!mxIsChar(fileArg) || mxGetM(fileArg) != 1 || mxGetN(fileArg) < 1 || mxGetN(fileArg) >= kMaxPath)
        plugin::reject(kName, mnemonic(Error::path),
                       "file name (input 1) must be a character row of 1 to %zu characters, got a %s array of "
                       "%zu-by-%zu",
                       kMaxPath - 1, mxIsChar(fileArg) ? "char" : "non-char", static_cast<size_t>(mxGetM(fileArg)),
                       static_cast<size_t>(mxGetN(fileArg)));
    if (mxGetString(fileArg, path, sizeof path) != 0 || std::strlen(path) == 0)
        plugin::reject(kName, mnemonic(Error::path), "file name (input 1) must be a character row of 1 to %zu characters",
                       kMaxPath - 1);
}

// The prologue, the file name, the storage and the counts; rejects an input
// with 2^31 rows or columns or more.
void fetch(int nrhs, const mxArray* prhs[], Fetched& in) {
    plugin::requireInputCount(kName, nrhs, IN_COUNT);
    if (prhs[IN_FILE] == nullptr) plugin::reject(kName, "inputCount", "input 1 (file name) is missing");
    for (int k = IN_FILE + 1; k < IN_COUNT; ++k) plugin::requireRealDouble(kName, prhs, k, kInputNames[k]);
    fetchPath(prhs[IN_FILE], in.path);
    for (int k = IN_FILE + 1; k < IN_COUNT; ++k) in.pointer[k] = mxGetPr(prhs[k]);
    in.segRows = mxGetM(prhs[IN_SEGMENTS]);
    in.segCols = mxGetN(prhs[IN_SEGMENTS]);
    for (int k = IN_RECORDING; k < IN_COUNT; ++k) {
        in.numel[k] = plugin::elementCount(prhs[k]);
        const size_t m = mxGetM(prhs[k]), n = mxGetN(prhs[k]);
        if (m >= (size_t{1} << 31) || n >= (size_t{1} << 31))
            plugin::reject(kName, mnemonic(Error::inputSize), "input %d (%s) is %zu-by-%zu; each count must be below 2^31",
                           k + 1, kInputNames[k], m, n);
    }
}

// The recording's description and the scale: the job's recording fields.
void checkRecording(const Fetched& in, recordingPass::Job& job) {
    const double* recording = in.pointer[IN_RECORDING];
    // The recording: [C bytesPerSample T].
    if (in.numel[IN_RECORDING] != 3 || !whole(recording[0]) || recording[0] < 1 || recording[0] > 2147483647.0 ||
        !(recording[1] == 2 || recording[1] == 4 || recording[1] == 8) || !whole(recording[2]) || recording[2] < 1 ||
        recording[2] > 4503599627370496.0)
        rejectValues(Error::recording, IN_RECORDING,
                     "[channels bytesPerSample frames]: whole channels >= 1, bytesPerSample 2, 4 or 8, whole frames "
                     "from 1 to 2^52",
                     recording, in.numel[IN_RECORDING]);
    const int32_t C = static_cast<int32_t>(recording[0]);
    job.channels = C;
    job.bytesPerSample = static_cast<int32_t>(recording[1]);
    job.frames = static_cast<int64_t>(recording[2]);

    const double* scale = in.pointer[IN_SCALE];
    const size_t scales = in.numel[IN_SCALE];
    if (scales != 1 && scales != static_cast<size_t>(C))
        plugin::reject(kName, mnemonic(Error::scale), "scale (input 3) needs 1 or %d finite values, got %zu values", C,
                       scales);
    for (size_t i = 0; i < scales; ++i)
        if (!plugin::isFinite(scale[i]))
            plugin::reject(kName, mnemonic(Error::scale), "scale (input 3) needs 1 or %d finite values; value %zu is %.17g",
                           C, i + 1, scale[i]);
    job.scale = scale;
    job.perChannelScale = scales != 1;
}

// The channel group and the frames of the call, within the recording.
void checkSpan(const Fetched& in, recordingPass::Job& job) {
    const double* channels = in.pointer[IN_CHANNELS];
    const int32_t C = job.channels;
    if (in.numel[IN_CHANNELS] != 2 || !whole(channels[0]) || !whole(channels[1]) || channels[0] < 1 ||
        channels[1] < channels[0] || channels[1] > C) {
        char shape[64];
        std::snprintf(shape, sizeof shape, "[first last] with 1 <= first <= last <= %d", C);
        rejectValues(Error::channels, IN_CHANNELS, shape, channels, in.numel[IN_CHANNELS]);
    }
    job.firstChannel = static_cast<int32_t>(channels[0]) - 1;
    job.groupChannels = static_cast<int32_t>(channels[1]) - job.firstChannel;
    if (job.perChannelScale) job.scale += job.firstChannel;

    const double* frames = in.pointer[IN_FRAMES];
    if (in.numel[IN_FRAMES] != 3 || !whole(frames[0]) || !whole(frames[1]) || !whole(frames[2]) || frames[0] < 1 ||
        frames[1] < 0 || frames[2] < 1 || frames[2] > 2147483647.0 ||
        frames[0] - 1 + frames[1] > in.pointer[IN_RECORDING][2]) {
        char shape[96];
        std::snprintf(shape, sizeof shape, "[first count blockFrames]: whole, first >= 1, first+count-1 <= %" PRId64
                      ", blockFrames >= 1", job.frames);
        rejectValues(Error::frames, IN_FRAMES, shape, frames, in.numel[IN_FRAMES]);
    }
    job.firstFrame = static_cast<int64_t>(frames[0]) - 1;
    job.frameCount = static_cast<int64_t>(frames[1]);
    job.blockFrames = static_cast<int32_t>(frames[2]);
}

// The filter, the segment buffer, the histories, the thread count and the
// work buffer's size.
void checkFilterAndBuffers(const Fetched& in, recordingPass::Job& job) {
    const size_t* numel = in.numel;
    const int32_t K = job.groupChannels;
    // The filter: none (B empty), or B and A of one length N+1 >= 2.
    int32_t N = 0;
    if (numel[IN_NUMERATOR] != 0 || numel[IN_DENOMINATOR] != 0) {
        if (numel[IN_NUMERATOR] < 2 || numel[IN_NUMERATOR] != numel[IN_DENOMINATOR] ||
            numel[IN_NUMERATOR] > 2147483647u || in.pointer[IN_DENOMINATOR][0] == 0.0)
            plugin::reject(kName, mnemonic(Error::filter),
                           "numerator and denominator (inputs 6 and 7) must both be empty (no filter) or of one length "
                           "of at least 2 with a nonzero first denominator coefficient, got %zu and %zu elements",
                           numel[IN_NUMERATOR], numel[IN_DENOMINATOR]);
        N = static_cast<int32_t>(numel[IN_NUMERATOR] - 1);
    }
    job.order = N;
    job.b = N > 0 ? in.pointer[IN_NUMERATOR] : nullptr;
    job.a = N > 0 ? in.pointer[IN_DENOMINATOR] : nullptr;

    if (in.segRows != 4 * static_cast<size_t>(K) || in.segCols < 1 ||
        static_cast<double>(in.segCols) * static_cast<double>(job.frames) > 9007199254740992.0)
        plugin::reject(kName, mnemonic(Error::segments),
                       "segment buffer (input 8) must be %zu-by-W with W >= 1 and W*frames <= 2^53, got %zu-by-%zu",
                       4 * static_cast<size_t>(K), in.segRows, in.segCols);
    job.segments = in.pointer[IN_SEGMENTS];
    job.segmentElements = numel[IN_SEGMENTS];
    job.columns = static_cast<int32_t>(in.segCols);

    const uint64_t historyNeeded = static_cast<uint64_t>(N) * static_cast<uint64_t>(K);
    for (int k : {IN_OUTPUT_HISTORY, IN_INPUT_HISTORY})
        if (numel[k] < historyNeeded)
            plugin::reject(kName, mnemonic(Error::history), "%s (input %d) needs %" PRIu64 " elements (N*K = %d*%d), got %zu",
                           kInputNames[k], k + 1, historyNeeded, N, K, numel[k]);
    job.yHistory = in.pointer[IN_OUTPUT_HISTORY];
    job.xHistory = in.pointer[IN_INPUT_HISTORY];

    const double* threads = in.pointer[IN_THREADS];
    if (numel[IN_THREADS] < 1 || !whole(threads[0]) || threads[0] < 1 || threads[0] > kMaxThreads)
        plugin::reject(kName, mnemonic(Error::threads), "threads (input 12) must be a whole number from 1 to %d, got %.17g",
                       kMaxThreads, numel[IN_THREADS] < 1 ? 0.0 : threads[0]);
    job.threads = static_cast<int32_t>(threads[0]) < K ? static_cast<int32_t>(threads[0]) : K;

    const uint64_t needed = workNeeded(job);
    if (numel[IN_WORK] < needed)
        plugin::reject(kName, mnemonic(Error::workSize),
                       "work buffer (input 11) needs %" PRIu64 " elements for blocks of %d frames (%d of %d channels of %d "
                       "bytes, %d threads), got %zu",
                       needed, job.blockFrames, K, job.channels, job.bytesPerSample, job.threads, numel[IN_WORK]);
    job.work = in.pointer[IN_WORK];
}

// What the pass writes shares no storage with anything it reads or writes.
void checkSharedStorage(const Fetched& in, const recordingPass::Job& job) {
    struct Range {
        int input;
        const double* p;
        size_t n;
    };
    const size_t* numel = in.numel;
    const size_t history =
        job.order > 0 ? static_cast<size_t>(static_cast<uint64_t>(job.order) * static_cast<uint64_t>(job.groupChannels))
                      : 0;
    const size_t work = static_cast<size_t>(workNeeded(job));
    const Range written[] = {{IN_SEGMENTS, job.segments, numel[IN_SEGMENTS]},
                             {IN_OUTPUT_HISTORY, job.yHistory, history},
                             {IN_INPUT_HISTORY, job.xHistory, history},
                             {IN_WORK, job.work, work}};
    Range all[IN_COUNT - 1];
    for (int k = IN_FILE + 1; k < IN_COUNT; ++k) all[k - 1] = Range{k, in.pointer[k], numel[k]};
    all[IN_OUTPUT_HISTORY - 1].n = history;
    all[IN_INPUT_HISTORY - 1].n = history;
    all[IN_WORK - 1].n = work;
    for (const Range& w : written)
        for (const Range& r : all)
            if (r.input != w.input && plugin::overlaps(w.p, w.n, r.p, r.n))
                plugin::reject(kName, mnemonic(Error::sharedStorage), "input %d (%s) shares storage with input %d (%s)",
                               w.input + 1, kInputNames[w.input], r.input + 1, kInputNames[r.input]);
}

// How the pass over the file ended: the outcome, the file's size where it
// was too short, and the system's reason where it gave one.
struct FileEnd {
    recordingPass::Outcome outcome;
    int64_t held = 0;
    char reason[160] = "";
};

// The bytes the call's last frame reaches up to in the file (0: no frames).
uint64_t lastByteOf(const recordingPass::Job& job) {
    if (job.frameCount == 0) return 0;
    const uint64_t lastFrame = static_cast<uint64_t>(job.firstFrame + job.frameCount - 1);
    return ((lastFrame * job.channels) + job.firstChannel + job.groupChannels) *
           static_cast<uint64_t>(job.bytesPerSample);
}

// Opens the file, checks its size and runs the pass; the file is closed on
// return, before any rejection.
void passOverFile(const char* path, const recordingPass::Job& job, FileEnd& end) {
    recordingPass::RecordingFile file;
    recordingPass::Outcome& outcome = end.outcome;
    outcome.status = file.open(path);
    if (outcome.status == recordingPass::FileStatus::Ok) {
        end.held = file.size();
        if (end.held < 0 || static_cast<uint64_t>(end.held) < lastByteOf(job)) {
            outcome.status = recordingPass::FileStatus::Truncated;
        } else {
            outcome = recordingPass::run(job, file);
            if (outcome.status == recordingPass::FileStatus::Truncated) end.held = file.size();
        }
    }
    if (outcome.systemError != 0 || file.systemError != 0)
        recordingPass::describeSystemError(outcome.systemError ? outcome.systemError : file.systemError, end.reason,
                                           sizeof end.reason);
}

// Rejects a pass that did not end well, with the file's own rows of the error
// table.
void rejectFileEnd(const char* path, const recordingPass::Job& job, const FileEnd& end) {
    using recordingPass::FileStatus;
    switch (end.outcome.status) {
        case FileStatus::Ok: return;
        case FileStatus::Missing:
            plugin::reject(kName, mnemonic(Error::missing), "recording \"%s\" does not exist", path);
        case FileStatus::Directory:
            plugin::reject(kName, mnemonic(Error::directory), "recording \"%s\" is a directory, not a file", path);
        case FileStatus::Permission:
            plugin::reject(kName, mnemonic(Error::permission), "recording \"%s\" cannot be read: permission denied", path);
        case FileStatus::OpenFailed:
            plugin::reject(kName, mnemonic(Error::open), "recording \"%s\" cannot be opened: %s", path, end.reason);
        case FileStatus::Truncated:
            plugin::reject(kName, mnemonic(Error::truncated),
                           "recording \"%s\" holds %" PRId64 " bytes, expected at least %" PRIu64
                           " (frame %" PRId64 " of %d channels of %d bytes): it was cut short",
                           path, end.held, lastByteOf(job), job.firstFrame + job.frameCount, job.channels,
                           job.bytesPerSample);
        case FileStatus::ReadFailed:
            plugin::reject(kName, mnemonic(Error::read), "reading recording \"%s\" at byte %" PRIu64 " failed: %s", path,
                           end.outcome.offset, end.reason);
    }
}
}  // namespace

PLUGIN_ENTRY void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    Fetched in;
    fetch(nrhs, prhs, in);
    recordingPass::Job job{};
    checkRecording(in, job);
    checkSpan(in, job);
    checkFilterAndBuffers(in, job);
    checkSharedStorage(in, job);

    // The stage times, when asked for: created before anything is written.
    double* stages = nullptr;
    if (nlhs >= 1) {
        plhs[0] = plugin::createMatrix(1, 4);
        stages = mxGetPr(plhs[0]);
    }
    FileEnd end;
    passOverFile(in.path, job, end);
    rejectFileEnd(in.path, job, end);
    if (stages != nullptr) {
        stages[0] = end.outcome.seconds.read;
        stages[1] = end.outcome.seconds.convert;
        stages[2] = end.outcome.seconds.filter;
        stages[3] = end.outcome.seconds.envelope;
    }
}
