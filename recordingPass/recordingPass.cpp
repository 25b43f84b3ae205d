// stages = recordingPass(file, recording, channels, frames, b, a, seg, yHist, xHist, work, threads)
// elements = recordingPass(file, recording, channels, frames, b, a, seg, yHist, xHist, [], threads)
//
// Gateway: fetches the inputs, checks every precondition before anything is
// written (the file's size included), then runs the pass, which writes the
// segment buffer and the histories in place. With an empty work array the
// call only answers the work array's size (recordingPassKernel.h's
// workElements) and touches nothing.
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
constexpr const char* kInputNames[IN_COUNT] = {"file name",      "recording",     "channels",    "frames",
                                               "numerator",      "denominator",   "segment buffer", "output history",
                                               "input history",  "work buffer",   "threads"};
using recordingPass::kMaxThreads;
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

// What the gateway fetched from the host, in host order: the file name, the
// storage of inputs 2 to 11, their row and column counts and element counts.
struct Fetched {
    char path[kMaxPath];
    double* pointer[IN_COUNT] = {};  // IN_FILE: nullptr
    size_t rows[IN_COUNT] = {}, cols[IN_COUNT] = {};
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
    if (plugin::copyString(fileArg, path, static_cast<int32_t>(sizeof path)) != 0 || std::strlen(path) == 0)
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
    for (int k = IN_RECORDING; k < IN_COUNT; ++k) {
        in.rows[k] = mxGetM(prhs[k]);
        in.cols[k] = mxGetN(prhs[k]);
    }
    for (int k = IN_RECORDING; k < IN_COUNT; ++k) {
        in.numel[k] = plugin::elementCount(prhs[k]);
        const size_t m = in.rows[k], n = in.cols[k];
        if (m >= (size_t{1} << 31) || n >= (size_t{1} << 31))
            plugin::reject(kName, mnemonic(Error::inputSize), "input %d (%s) is %zu-by-%zu; each count must be below 2^31",
                           k + 1, kInputNames[k], m, n);
    }
}

// Whole numbers from lo to hi.
bool wholeIn(double v, double lo, double hi) { return whole(v) && v >= lo && v <= hi; }

constexpr double kTwo52 = 4503599627370496.0;

// The recording: [HEADER RECORDBYTES RECORDS], whole, HEADER >= 0,
// RECORDBYTES >= 1, RECORDS >= 1, and the file's records within 2^62 bytes.
void checkRecording(const Fetched& in, recordingPass::Job& job) {
    const double* r = in.pointer[IN_RECORDING];
    if (in.numel[IN_RECORDING] != 3 || !wholeIn(r[0], 0, kTwo52) || !wholeIn(r[1], 1, kTwo52) ||
        !wholeIn(r[2], 1, kTwo52) ||
        static_cast<int64_t>(r[2]) > ((int64_t{1} << 62) - static_cast<int64_t>(r[0])) / static_cast<int64_t>(r[1]))
        rejectValues(Error::recording, IN_RECORDING,
                     "[headerBytes recordBytes records]: whole, headerBytes >= 0, recordBytes >= 1, records >= 1, "
                     "each below 2^52 and the records within 2^62 bytes",
                     r, in.numel[IN_RECORDING]);
    job.headerBytes = static_cast<int64_t>(r[0]);
    job.recordBytes = static_cast<int64_t>(r[1]);
    job.records = static_cast<int64_t>(r[2]);
}

// The channel table: K-by-7 rows [byte stride count type order gain offset],
// each sample inside its record and each channel's samples (records*count)
// at most 2^52; then the gains and offsets, finite.
void checkChannels(const Fetched& in, recordingPass::Job& job) {
    using recordingPass::kChannelFields;
    const size_t rows = in.rows[IN_CHANNELS], cols = in.cols[IN_CHANNELS];
    if (rows < 1 || cols != kChannelFields)
        plugin::reject(kName, mnemonic(Error::channels),
                       "channels (input 3) must be a K-by-%d table, a row [byte stride count type order gain offset] "
                       "per channel, got %zu-by-%zu",
                       static_cast<int>(kChannelFields), rows, cols);
    const int32_t K = static_cast<int32_t>(rows);
    const double* t = in.pointer[IN_CHANNELS];
    const double RB = static_cast<double>(job.recordBytes);
    auto at = [&](int32_t h, int f) { return t[static_cast<int64_t>(f) * K + h]; };
    for (int32_t h = 0; h < K; ++h) {
        const double byte = at(h, recordingPass::kByte), stride = at(h, recordingPass::kStride);
        const double count = at(h, recordingPass::kCount), type = at(h, recordingPass::kType);
        const double order = at(h, recordingPass::kOrder);
        const char* wrong = nullptr;
        if (!wholeIn(byte, 0, kTwo52)) wrong = "byte (column 1) must be a whole number >= 0";
        else if (!wholeIn(stride, 0, kTwo52)) wrong = "stride (column 2) must be a whole number >= 0";
        else if (!wholeIn(count, 1, 2147483647.0)) wrong = "count (column 3) must be a whole number from 1 to 2^31-1";
        else if (!wholeIn(type, 1, recordingPass::kSampleTypeCount))
            wrong = "type (column 4) must be 1 (int16), 2 (int24), 3 (int32), 4 (float32) or 5 (float64)";
        else if (!(order == 0.0 || order == 1.0)) wrong = "order (column 5) must be 0 (little endian) or 1 (big endian)";
        else if (byte + (count - 1) * stride +
                     recordingPass::bytesOf(static_cast<recordingPass::SampleType>(static_cast<int32_t>(type))) > RB)
            wrong = "its samples must lie inside a record (byte + (count-1)*stride + sample bytes <= recordBytes)";
        else if (count * static_cast<double>(job.records) > kTwo52)
            wrong = "its samples (records*count) must be at most 2^52";
        if (wrong != nullptr)
            plugin::reject(kName, mnemonic(Error::channels),
                           "channels (input 3) row %d [%.17g %.17g %.17g %.17g %.17g]: %s (recordBytes %.17g)", h + 1,
                           byte, stride, count, type, order, wrong, RB);
    }
    for (int32_t h = 0; h < K; ++h)
        for (int f : {recordingPass::kGain, recordingPass::kOffset})
            if (!plugin::isFinite(at(h, f)))
                plugin::reject(kName, mnemonic(Error::scale),
                               "channels (input 3) row %d: %s (column %d) must be finite, got %.17g", h + 1,
                               f == recordingPass::kGain ? "gain" : "offset", f + 1, at(h, f));
    job.table = t;
    job.groupChannels = K;
    job.recordFrames = recordingPass::largestCount(t, K);
}

// The frames of the call and the block size, within the group's frames
// (records times the largest count).
void checkSpan(const Fetched& in, recordingPass::Job& job) {
    const double* frames = in.pointer[IN_FRAMES];
    const double T = static_cast<double>(job.frames());
    if (in.numel[IN_FRAMES] != 3 || !whole(frames[0]) || !whole(frames[1]) || !wholeIn(frames[2], 1, 2147483647.0) ||
        frames[0] < 1 || frames[1] < 0 || frames[0] - 1 + frames[1] > T) {
        char shape[192];
        std::snprintf(shape, sizeof shape,
                      "[first count blockFrames]: whole, first >= 1, first+count-1 <= %.17g (records x largest "
                      "count), blockFrames from 1 to 2^31-1",
                      T);
        rejectValues(Error::frames, IN_FRAMES, shape, frames, in.numel[IN_FRAMES]);
    }
    job.firstFrame = static_cast<int64_t>(frames[0]) - 1;
    job.frameCount = static_cast<int64_t>(frames[1]);
    job.blockFrames = static_cast<int32_t>(frames[2]);
}

// The filter, the segment buffer, the histories, the thread count and the
// work buffer's size (an empty one: the call asks for the size).
void checkFilterAndBuffers(const Fetched& in, recordingPass::Job& job, bool& query, uint64_t& needed) {
    const size_t* numel = in.numel;
    const int32_t K = job.groupChannels;
    // The filter: none (B empty), or B and A of one length N+1 >= 2.
    int32_t N = 0;
    if (numel[IN_NUMERATOR] != 0 || numel[IN_DENOMINATOR] != 0) {
        if (numel[IN_NUMERATOR] < 2 || numel[IN_NUMERATOR] != numel[IN_DENOMINATOR] ||
            numel[IN_NUMERATOR] > 2147483647u || in.pointer[IN_DENOMINATOR][0] == 0.0)
            plugin::reject(kName, mnemonic(Error::filter),
                           "numerator and denominator (inputs 5 and 6) must both be empty (no filter) or of one length "
                           "of at least 2 with a nonzero first denominator coefficient, got %zu and %zu elements",
                           numel[IN_NUMERATOR], numel[IN_DENOMINATOR]);
        N = static_cast<int32_t>(numel[IN_NUMERATOR] - 1);
    }
    job.order = N;
    job.b = N > 0 ? in.pointer[IN_NUMERATOR] : nullptr;
    job.a = N > 0 ? in.pointer[IN_DENOMINATOR] : nullptr;

    if (in.rows[IN_SEGMENTS] != 4 * static_cast<size_t>(K) || in.cols[IN_SEGMENTS] < 1 ||
        static_cast<double>(in.cols[IN_SEGMENTS]) * static_cast<double>(job.frames()) > 2 * kTwo52)
        plugin::reject(kName, mnemonic(Error::segments),
                       "segment buffer (input 7) must be %zu-by-W with W >= 1 and W*frames <= 2^53, got %zu-by-%zu",
                       4 * static_cast<size_t>(K), in.rows[IN_SEGMENTS], in.cols[IN_SEGMENTS]);
    job.segments = in.pointer[IN_SEGMENTS];
    job.segmentElements = numel[IN_SEGMENTS];
    job.columns = static_cast<int32_t>(in.cols[IN_SEGMENTS]);

    const uint64_t historyNeeded = static_cast<uint64_t>(N) * static_cast<uint64_t>(K);
    for (int k : {IN_OUTPUT_HISTORY, IN_INPUT_HISTORY})
        if (numel[k] < historyNeeded)
            plugin::reject(kName, mnemonic(Error::history), "%s (input %d) needs %" PRIu64 " elements (N*K = %d*%d), got %zu",
                           kInputNames[k], k + 1, historyNeeded, N, K, numel[k]);
    job.yHistory = in.pointer[IN_OUTPUT_HISTORY];
    job.xHistory = in.pointer[IN_INPUT_HISTORY];

    const double* threads = in.pointer[IN_THREADS];
    if (numel[IN_THREADS] < 1 || !wholeIn(threads[0], 1, kMaxThreads))
        plugin::reject(kName, mnemonic(Error::threads), "threads (input 11) must be a whole number from 1 to %d, got %.17g",
                       kMaxThreads, numel[IN_THREADS] < 1 ? 0.0 : threads[0]);
    job.threads = static_cast<int32_t>(threads[0]);

    query = numel[IN_WORK] == 0;
    needed = recordingPass::workElements(job);
    if (!query && numel[IN_WORK] < needed)
        plugin::reject(kName, mnemonic(Error::workSize),
                       "work buffer (input 10) needs %" PRIu64 " elements for blocks of %d frames of %d channels on %d "
                       "threads (an empty work buffer asks for the size), got %zu",
                       needed, job.blockFrames, K, job.threads, numel[IN_WORK]);
    job.work = in.pointer[IN_WORK];
}

// What the pass writes shares no storage with anything it reads or writes.
void checkSharedStorage(const Fetched& in, const recordingPass::Job& job, size_t work) {
    struct Range {
        int input;
        const double* p;
        size_t n;
    };
    const size_t* numel = in.numel;
    const size_t history =
        job.order > 0 ? static_cast<size_t>(static_cast<uint64_t>(job.order) * static_cast<uint64_t>(job.groupChannels))
                      : 0;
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

// Opens the file, checks its size and runs the pass; the file is closed on
// return, before any rejection.
void passOverFile(const char* path, const recordingPass::Job& job, FileEnd& end) {
    using recordingPass::lastByteOf;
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
                           " (frames to %" PRId64 " of records of %" PRId64 " bytes after %" PRId64
                           " header bytes): it was cut short",
                           path, end.held, recordingPass::lastByteOf(job), job.firstFrame + job.frameCount,
                           job.recordBytes, job.headerBytes);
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
    checkChannels(in, job);
    checkSpan(in, job);
    bool query = false;
    uint64_t needed = 0;
    checkFilterAndBuffers(in, job, query, needed);
    if (query) {
        // Asked for the work array's size: the answer, and nothing else.
        plhs[0] = plugin::createMatrix(1, 1);
        mxGetPr(plhs[0])[0] = static_cast<double>(needed);
        return;
    }
    checkSharedStorage(in, job, static_cast<size_t>(needed));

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
