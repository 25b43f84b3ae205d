// The scope demo's pipeline (see scopePipeline.h for the data flow).
#include "scopePipeline.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace scope {

using mexhost::Array;
using mexhost::CallResult;
using mexhost::Plugin;

namespace {

constexpr double kTau = 6.283185307179586;

uint64_t mix(uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Uniform in [0, 1), a pure function of its two keys.
double hashUniform(uint64_t key, uint64_t index) {
    return static_cast<double>(mix(key * 0x100000001b3ULL ^ mix(index)) >> 11) * (1.0 / 9007199254740992.0);
}

// Noise that wanders smoothly: random knots every `spacing` samples, joined
// by cosine steps, plus a little white noise.
double wanderingNoise(int d, long t, long total) {
    const double spacing = std::max(1.0, static_cast<double>(total) / 60.0);
    const double pos = static_cast<double>(t) / spacing;
    const double k = std::floor(pos);
    const double f = pos - k;
    const double a = 2.0 * hashUniform(100 + d, static_cast<uint64_t>(k)) - 1.0;
    const double b = 2.0 * hashUniform(100 + d, static_cast<uint64_t>(k) + 1) - 1.0;
    const double s = 0.5 - 0.5 * std::cos(f * 3.141592653589793);
    const double white = 2.0 * hashUniform(200 + d, static_cast<uint64_t>(t)) - 1.0;
    return 0.75 * (a + (b - a) * s) + 0.2 * white;
}

const char* const kNames[kChannels] = {
    "A1 SINE 3",  "A2 SINE 10",  "A3 SINE 40",  "A4 SQUARE 4", "A5 CHIRP UP", "A6 CHIRP DN",
    "A7 AM 12/2", "A8 DRIFT",    "B1 NOISE",    "B2 NOISE+10", "B3 PULSES",   "B4 CLICKS",
    "B5 STEPS",   "B6 SAW 6",    "B7 SINE 100", "B8 BURST",
};

// Board B's sub-channels are wired in this order of its display channels.
const int kWiringB[kFrameLength] = {3, 0, 6, 1, 7, 4, 2, 5};

// Frames between two steps of each board's frame phase, and the step.
const long kPhasePeriod[kBoards] = {173, 241};
const int kPhaseStep[kBoards] = {1, kFrameLength - 1};
const int kPhaseStart[kBoards] = {2, 5};

CallResult callChecked(const Plugin& plugin, int nlhs, const std::vector<const Array*>& inputs, Stage& stage,
                       double items) {
    const auto t0 = std::chrono::steady_clock::now();
    CallResult r = plugin.call(nlhs, inputs);
    const auto t1 = std::chrono::steady_clock::now();
    if (stage.timed) {
        stage.seconds += std::chrono::duration<double>(t1 - t0).count();
        stage.items += items;
        stage.calls += 1;
    }
    if (r.rejected)
        throw std::runtime_error(plugin.path() + " rejected a call: " + r.id + ": " + r.message);
    return r;
}

// A coordinate to a tenth of a unit, without a trailing ".0".
std::string fmt(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    std::string s = buf;
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
    if (s == "-0") s = "0";
    return s;
}

std::string rgb(const double* c) {
    auto byte = [](double v) {
        const double s = std::round(std::min(1.0, std::max(0.0, v)) * 255.0);
        return static_cast<int>(s);
    };
    char buf[48];
    std::snprintf(buf, sizeof buf, "rgb(%d,%d,%d)", byte(c[0]), byte(c[1]), byte(c[2]));
    return buf;
}

// Tick spacing of 1, 2 or 5 times a power of ten giving at most 10 ticks.
double niceStep(double span) {
    const double raw = span / 10.0;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= raw) return m * p;
    return 10.0 * p;
}

std::string timeText(double seconds) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g S", seconds);
    return buf;
}

}  // namespace

StrokeFont StrokeFont::load(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open stroke font " + path);
    StrokeFont font;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        std::istringstream words(line);
        std::string name;
        if (!(words >> name) || name[0] == '#') continue;
        char c;
        if (name == "space")
            c = ' ';
        else if (name.size() == 1 && static_cast<unsigned char>(name[0]) < 128)
            c = name[0];
        else
            throw std::runtime_error(path + ":" + std::to_string(lineNo) + ": bad glyph name '" + name + "'");
        std::vector<double> values;
        double v;
        while (words >> v) values.push_back(v);
        if (!words.eof() || values.size() % 4 != 0)
            throw std::runtime_error(path + ":" + std::to_string(lineNo) + ": strokes need four numbers each");
        const auto idx = static_cast<unsigned char>(c);
        if (font.known[idx]) throw std::runtime_error(path + ": glyph '" + name + "' defined twice");
        font.known[idx] = true;
        font.first[idx] = font.strokes() + 1;
        font.count[idx] = static_cast<int>(values.size() / 4);
        font.table.insert(font.table.end(), values.begin(), values.end());
    }
    if (font.table.empty()) throw std::runtime_error("stroke font " + path + " has no strokes");
    return font;
}

double sourceSample(int d, long t, long total) {
    const double u = static_cast<double>(t) / static_cast<double>(total);
    switch (d) {
    case 0: return std::sin(kTau * 3.0 * u);
    case 1: return std::sin(kTau * 10.0 * u);
    case 2: return 0.8 * std::sin(kTau * 40.0 * u);
    case 3: return std::sin(kTau * 4.0 * u) >= 0.0 ? 0.7 : -0.7;
    case 4: return std::sin(kTau * (u + 29.5 * u * u));          // 1 -> 60 cycles per screen
    case 5: return std::sin(kTau * (60.0 * u - 29.5 * u * u));   // 60 -> 1
    case 6: return (0.5 + 0.5 * std::sin(kTau * 2.0 * u)) * std::sin(kTau * 12.0 * u);
    case 7: return 0.45 * std::sin(kTau * 10.0 * u) + 1.1 * (u - 0.5);
    case 8: return wanderingNoise(d, t, total);
    case 9: return 0.35 * wanderingNoise(d, t, total) + 0.6 * std::sin(kTau * 10.0 * u);
    case 10: {  // pulses 1/80 of the screen wide, 8 per screen
        const long period = std::max(1L, total / 8);
        const long width = std::max(1L, total / 80);
        return (t % period) < width ? 0.9 : 0.0;
    }
    case 11: {  // single-sample clicks of alternating sign, 10 per screen
        const long period = std::max(2L, total / 10);
        if (t % period != period / 2) return 0.0;
        return (t / period) % 2 == 0 ? 1.0 : -1.0;
    }
    case 12: return std::fmod(std::floor(5.0 * u), 2.0) == 0.0 ? -0.5 : 0.5;
    case 13: {
        const double x = 6.0 * u;
        return 0.8 * (2.0 * (x - std::floor(x)) - 1.0);
    }
    case 14: return 0.8 * std::sin(kTau * 100.0 * u);
    case 15: {
        const double z = (u - 0.5) / 0.08;
        return std::exp(-z * z) * std::sin(kTau * 10.0 * u);
    }
    default: return 0.0;
    }
}

const char* channelName(int d) { return kNames[d]; }

std::array<double, 3> channelColour(int d) {
    // Hues around the wheel, board B slightly lighter.
    const double hue = std::fmod(static_cast<double>(d % 8) / 8.0 + (d < 8 ? 0.0 : 0.06), 1.0) * 6.0;
    const double light = d < 8 ? 0.0 : 0.25;
    const int sector = static_cast<int>(hue);
    const double f = hue - sector;
    double r = 0, g = 0, b = 0;
    switch (sector) {
    case 0: r = 1; g = f; break;
    case 1: r = 1 - f; g = 1; break;
    case 2: g = 1; b = f; break;
    case 3: g = 1 - f; b = 1; break;
    case 4: r = f; b = 1; break;
    default: r = 1; b = 1 - f; break;
    }
    auto lift = [&](double v) { return 0.35 + 0.65 * (v + (1 - v) * light); };
    return {lift(r), lift(g), lift(b)};
}

int wiringB(int s) { return kWiringB[s]; }

int framePhase(int board, long g) {
    const long steps = g / kPhasePeriod[board];
    return static_cast<int>((kPhaseStart[board] + steps * kPhaseStep[board]) % kFrameLength);
}

void bandPass(long total, double b[3], double a[3]) {
    // Band-pass biquad, 0 dB at its centre of 10 cycles per screen, Q 0.8,
    // normalised so that a0 = 1.
    const double w0 = kTau * 10.0 / static_cast<double>(total);
    const double alpha = std::sin(w0) / (2.0 * 0.8);
    const double a0 = 1.0 + alpha;
    b[0] = alpha / a0;
    b[1] = 0.0;
    b[2] = -alpha / a0;
    a[0] = 1.0;
    a[1] = -2.0 * std::cos(w0) / a0;
    a[2] = (1.0 - alpha) / a0;
}

int columnOf(long t, long total, int width) {
    return 1 + static_cast<int>((static_cast<int64_t>(t) * width) / total);
}

int strokeCount(const StrokeFont& font, const std::string& text) {
    int n = 0;
    for (char c : text) {
        if (!font.has(c)) throw std::runtime_error(std::string("no glyph for '") + c + "' in the stroke font");
        n += font.count[static_cast<unsigned char>(c)];
    }
    return n;
}

namespace {

std::string statusText(int block, int blocks, int frames) {
    return "BLOCK " + std::to_string(block + 1) + "/" + std::to_string(blocks) + "  " + std::to_string(frames) +
           " FRAMES";
}

const char* const kTitle = "SCOPE DEMO - 16 CHANNELS - 2 BOARDS X 8 - BAND-PASS 10/SCREEN";
const char* const kShortTitle = "16 CHANNELS - BAND-PASS";
constexpr double kTitleAdvance = 8.0;
constexpr double kStatusAdvance = 6.0;
const std::array<double, 3> kGrey{0.62, 0.66, 0.72};
const std::array<double, 3> kWhite{0.92, 0.94, 0.96};

}  // namespace

TextItem Layout::statusLine(int block) const {
    const std::string status = statusText(block, blocks, frames);
    return {status, geometry.viewWidth() - 8.0 - kStatusAdvance * static_cast<double>(status.size()), 22.0,
            kStatusAdvance, 8.0, kGrey};
}

Layout layOut(const Options& options, const StrokeFont& font) {
    const long total = static_cast<long>(options.blocks) * options.frames;
    const int W = options.width;
    Layout lay;
    lay.blocks = options.blocks;
    lay.frames = options.frames;
    Geometry& geo = lay.geometry;
    geo.width = W;
    for (int h = 0; h < kChannels; ++h) {
        lay.gain[h] = -0.4 * geo.laneHeight;  // one unit of signal = 0.4 lane heights, up
        lay.offset[h] = geo.laneCentre(h);
    }

    // Labels: the fixed texts first, then room for the status line that every
    // block rewrites from the same fill-counter mark.
    const double axisY = geo.axisY();
    for (int h = 0; h < kChannels; ++h)
        lay.staticText.push_back({kNames[h], 8.0, geo.laneCentre(h) + 4.5, 7.0, 9.0, channelColour(h)});
    // Header: the title at the left, the status line at the right; narrow
    // pictures get a short title and are widened to hold both.
    const std::string title = W >= 600 ? kTitle : kShortTitle;
    size_t statusChars = 0;
    for (int blk = 0; blk < options.blocks; ++blk)
        statusChars = std::max(statusChars, statusText(blk, options.blocks, options.frames).size());
    geo.minViewWidth = 8.0 + kTitleAdvance * static_cast<double>(title.size()) + 16.0 +
                       kStatusAdvance * static_cast<double>(statusChars) + 8.0;
    lay.staticText.push_back({title, 8.0, 22.0, kTitleAdvance, 11.0, kWhite});
    lay.marks.push_back({'_', 1.0, static_cast<double>(W), 1.0, geo.left, axisY, kGrey});
    const double seconds = static_cast<double>(total) / kSampleRate;
    const double step = niceStep(seconds);
    for (int k = 0;; ++k) {
        const double tsec = k * step;
        if (tsec > seconds * (1.0 + 1e-9)) break;
        const double x = geo.left + tsec / seconds * W;
        lay.marks.push_back({'|', x + 0.5, 1.0, 5.0, 0.0, axisY, kGrey});
        const std::string text = timeText(tsec);
        const double adv = 6.0;
        double x0 = x - 0.5 * adv * static_cast<double>(text.size());
        x0 = std::max(2.0, std::min(x0, geo.viewWidth() - 2.0 - adv * static_cast<double>(text.size())));
        lay.staticText.push_back({text, x0, axisY + 17.0, adv, 8.0, kGrey});
    }
    int capacity = 0;
    for (const TextItem& t : lay.staticText) capacity += strokeCount(font, t.text);
    for (const MarkItem& m : lay.marks) capacity += font.count[static_cast<unsigned char>(m.glyph)];
    lay.staticStrokes = capacity;
    int statusMax = 0;
    for (int blk = 0; blk < options.blocks; ++blk)
        statusMax = std::max(statusMax, strokeCount(font, statusText(blk, options.blocks, options.frames)));
    lay.capacity = capacity + statusMax;
    return lay;
}

namespace {

// The plug-ins and a timing record for each.
struct Plugins {
    std::unique_ptr<Plugin> unweave, mapped, filter, envelope, glyphs, location;
};

struct Timings {
    Stage unweave{"unweave (board A)", 0, 0, "samples"};
    Stage mapped{"unweaveMapped (board B)", 0, 0, "samples"};
    Stage filter{"recurStream (16 channels)", 0, 0, "samples"};
    Stage envelope{"traceEnvelope (raw + filtered)", 0, 0, "samples"};
    Stage glyphs{"strokeGlyphs (labels)", 0, 0, "strokes"};
    Stage location{"bufferLocation", 0, 0, "calls"};
};

// Everything the caller keeps from block to block, besides the outputs.
struct Pipeline {
    const Options& options;
    const Layout& layout;
    const StrokeFont& font;
    Outputs& out;
    Plugins plugins;
    Timings timings;
    long total = 0;  // samples per channel
    int R = 0;       // frames per block
    int M = 0;       // rows of a board's block: R frames of kFrameLength

    // Filter coefficients and histories: 2 rows (the biquad's order), one
    // column per channel.
    Array num, den, yHist, xHist;
    Array strokeTable;

    // Source and demultiplexing.
    Array boardData[kBoards], boardMarkers[kBoards];
    int lastPhase[kBoards] = {0, 0};
    Array frameLength, weight, levels, positionMap;
    Array block;  // R-by-16: board A's channels, then board B's

    // Envelope staging: a screen column whose samples straddle two blocks is
    // carried over (its samples are passed again with the next block), because
    // traceEnvelope replaces a column's record rather than merging into it, and
    // interpolation only links runs within one call.
    Array colStage, sampleStage;
    std::vector<double> tailCols;
    std::vector<std::vector<double>> tailRaw, tailFilt;
    std::vector<Array> chanArg, gainArg, offsetArg;

    Pipeline(const Options& o, const Layout& l, const StrokeFont& f, Outputs& r)
        : options(o), layout(l), font(f), out(r) {}
};

void loadPlugins(Pipeline& p) {
    auto load = [&](const char* name) {
        return std::make_unique<Plugin>(p.options.pluginDir + "/" + name + p.options.pluginSuffix);
    };
    p.plugins.unweave = load("unweave");
    p.plugins.mapped = load("unweaveMapped");
    p.plugins.filter = load("recurStream");
    p.plugins.envelope = load("traceEnvelope");
    p.plugins.glyphs = load("strokeGlyphs");
    p.plugins.location = load("bufferLocation");
}

// The caller's persistent buffers. Segment buffers: one buffer column per
// screen column, four rows per channel. The x fields are ours: every record
// is a vertical stroke at its column's screen x; traceEnvelope fills the y
// fields.
void makeBuffers(Pipeline& p) {
    const Geometry& geo = p.layout.geometry;
    const int W = p.options.width;
    p.out.trace = Array::zeros(4 * kChannels, W);
    p.out.raw = Array::zeros(4 * kChannels, W);
    for (Array* buf : {&p.out.trace, &p.out.raw}) {
        double* d = buf->data();
        for (int c = 1; c <= W; ++c)
            for (int h = 0; h < kChannels; ++h) {
                double* rec = d + 4 * (static_cast<long>(c - 1) * kChannels + h);
                rec[0] = rec[2] = geo.columnX(c);
                rec[1] = rec[3] = geo.laneCentre(h);
            }
    }
    double b[3], a[3];
    bandPass(p.total, b, a);
    p.num = Array::row({b[0], b[1], b[2]});
    p.den = Array::row({a[0], a[1], a[2]});
    p.yHist = Array::zeros(2, kChannels);
    p.xHist = Array::zeros(2, kChannels);
    p.out.labels = Array::zeros(4, std::max(p.layout.capacity, 1));
    p.out.colours = Array::zeros(6, std::max(p.layout.capacity, 1));
    p.out.fill = Array::scalar(0.0);
    p.strokeTable = Array::matrix(4, p.font.table.size() / 4, p.font.table);
}

void makeBlockArrays(Pipeline& p) {
    for (int board = 0; board < kBoards; ++board) {
        p.boardData[board] = Array::zeros(p.M, 1);
        p.boardMarkers[board] = Array::zeros(p.M, 1);
    }
    p.frameLength = Array::scalar(kFrameLength);
    p.weight = Array::scalar(kInitialWeight);
    p.levels = Array::row({1.0});
    std::vector<double> map(kFrameLength);
    for (int q = 0; q < kFrameLength; ++q) map[static_cast<size_t>(q)] = kWiringB[q] + 1;
    p.positionMap = Array::row(map);
    p.block = Array::zeros(p.R, kChannels);

    const long perColumn = p.total / p.options.width + 2;
    const long stageLength = p.R + perColumn;
    p.colStage = Array::zeros(1, static_cast<size_t>(stageLength));
    p.sampleStage = Array::zeros(static_cast<size_t>(stageLength), 1);
    p.tailRaw.assign(kChannels, {});
    p.tailFilt.assign(kChannels, {});
    for (int h = 0; h < kChannels; ++h) p.chanArg.push_back(Array::scalar(h + 1));
    for (int h = 0; h < kChannels; ++h) {
        p.gainArg.push_back(Array::scalar(p.layout.gain[h]));
        p.offsetArg.push_back(Array::scalar(p.layout.offset[h]));
    }
    for (int board = 0; board < kBoards; ++board) p.lastPhase[board] = framePhase(board, 0);
}

// The arrays whose data locations are probed before the first block and
// after the last.
std::vector<std::pair<const char*, const Array*>> probes(const Pipeline& p) {
    return {{"trace segments", &p.out.trace}, {"raw segments", &p.out.raw},
            {"label segments", &p.out.labels}, {"label colours", &p.out.colours},
            {"fill counter", &p.out.fill},    {"output history", &p.yHist},
            {"input history", &p.xHist}};
}

double locate(Pipeline& p, const Array& array) {
    CallResult r = callChecked(*p.plugins.location, 1, {&array}, p.timings.location, 1);
    return r.outputs.at(0).data()[0];
}

// Source: frame k of a board holds every sub-channel's sample at instant
// t0 + k, starting at the sub-channel that the board's commutator reached;
// the marker line is high (>= 1) beside sub-channel 0 and carries
// sub-threshold noise elsewhere.
void source(Pipeline& p, long t0) {
    for (int board = 0; board < kBoards; ++board) {
        double* data = p.boardData[board].data();
        double* mark = p.boardMarkers[board].data();
        for (int k = 0; k < p.R; ++k) {
            const long g = t0 + k;
            const int phase = framePhase(board, g);
            if (phase != p.lastPhase[board]) ++p.out.phaseSteps[board];
            p.lastPhase[board] = phase;
            for (int q = 0; q < kFrameLength; ++q) {
                const int sub = (q - phase + kFrameLength) % kFrameLength;
                const int d = board == 0 ? sub : 8 + kWiringB[sub];
                const size_t row = static_cast<size_t>(k) * kFrameLength + q;
                data[row] = sourceSample(d, g, p.total);
                const double u = hashUniform(300 + board, static_cast<uint64_t>(g * kFrameLength + q));
                mark[row] = sub == 0 ? 1.0 + 0.25 * u : 0.5 * u;
            }
        }
    }
}

// Demultiplexing: one data column per board at level 1, so frames align on
// markers of at least W/2 = 1, which are then taken down by 1. The channels
// land in p.block, board A's then board B's.
void demultiplex(Pipeline& p, long t0) {
    const int R = p.R;
    const CallResult ra =
        callChecked(*p.plugins.unweave, 1, {&p.boardData[0], &p.boardMarkers[0], &p.frameLength, &p.weight, &p.levels},
                    p.timings.unweave, p.M);
    const CallResult rb = callChecked(
        *p.plugins.mapped, 1,
        {&p.boardData[1], &p.boardMarkers[1], &p.frameLength, &p.weight, &p.levels, &p.positionMap},
        p.timings.mapped, p.M);
    const Array& outA = ra.outputs.at(0);
    const Array& outB = rb.outputs.at(0);
    if (outA.rows() != static_cast<size_t>(R) || outA.cols() != kFrameLength || outB.rows() != outA.rows() ||
        outB.cols() != outA.cols())
        throw std::runtime_error("demultiplexer output has an unexpected shape");
    double* x = p.block.data();
    std::memcpy(x, outA.data(), sizeof(double) * static_cast<size_t>(R) * kFrameLength);
    std::memcpy(x + static_cast<size_t>(R) * kFrameLength, outB.data(),
                sizeof(double) * static_cast<size_t>(R) * kFrameLength);
    for (int d = 0; d < kChannels; ++d)
        for (int k = 0; k < R; ++k)
            if (x[static_cast<size_t>(d) * R + k] != sourceSample(d, t0 + k, p.total)) ++p.out.demuxMismatches;
    for (int board = 0; board < kBoards; ++board) {
        const double* mark = p.boardMarkers[board].data();
        for (int i = 0; i < p.M; ++i)
            if (mark[i] >= kInitialWeight * 0.5) ++p.out.markersLeft;
    }
}

// Filtering: the histories carry each channel's last two inputs and outputs
// into the next block. Returns the filtered block.
Array filter(Pipeline& p) {
    CallResult rf = callChecked(*p.plugins.filter, 1, {&p.num, &p.den, &p.block, &p.yHist, &p.xHist},
                                p.timings.filter, static_cast<double>(p.R) * kChannels);
    return std::move(rf.outputs.at(0));
}

// Envelopes of the raw and the filtered block: the column list is shared by
// all channels.
void envelope(Pipeline& p, long t0, const Array& y) {
    const int R = p.R;
    const int W = p.options.width;
    const size_t tail = p.tailCols.size();
    const size_t n = tail + static_cast<size_t>(R);
    double* cols = p.colStage.data();
    std::copy(p.tailCols.begin(), p.tailCols.end(), cols);
    for (int k = 0; k < R; ++k) cols[tail + k] = columnOf(t0 + k, p.total, W);
    const double lastCol = cols[n - 1];
    size_t keepFrom = n - 1;
    while (keepFrom > 0 && cols[keepFrom - 1] == lastCol) --keepFrom;
    p.out.lastColumn = std::max(p.out.lastColumn, static_cast<int>(lastCol));
    const Array colList = Array::view(p.colStage, 0, 1, n);
    const Array samples = Array::view(p.sampleStage, 0, n, 1);
    double* s = p.sampleStage.data();
    const double* x = p.block.data();
    for (int h = 0; h < kChannels; ++h) {
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<double>& tailSamples = pass == 0 ? p.tailRaw[h] : p.tailFilt[h];
            const double* src = (pass == 0 ? x : y.data()) + static_cast<size_t>(h) * R;
            std::copy(tailSamples.begin(), tailSamples.end(), s);
            std::copy(src, src + R, s + tail);
            callChecked(*p.plugins.envelope, 0,
                        {pass == 0 ? &p.out.raw : &p.out.trace, &colList, &samples, &p.chanArg[h], &p.gainArg[h],
                         &p.offsetArg[h]},
                        p.timings.envelope, static_cast<double>(n));
            tailSamples.assign(s + keepFrom, s + n);
        }
    }
    p.tailCols.assign(cols + keepFrom, cols + n);
}

// Labels: one glyph's strokes, a run of text, the fixed labels, the status line.
void layStrokes(Pipeline& p, char glyph, double position, double sx, double sy, double ox, double oy,
                const std::array<double, 3>& colour) {
    const auto idx = static_cast<unsigned char>(glyph);
    const int n = p.font.count[idx];
    if (n == 0) return;
    std::vector<double> list(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) list[static_cast<size_t>(i)] = p.font.first[idx] + i;
    const Array strokeList = Array::row(list);
    const Array scale = Array::row({sx, sy});
    const Array offset = Array::row({ox, oy});
    const Array pos = Array::scalar(position);
    const Array col = Array::row({colour[0], colour[1], colour[2]});
    callChecked(*p.plugins.glyphs, 0,
                {&p.out.labels, &p.out.colours, &p.out.fill, &p.strokeTable, &strokeList, &scale, &offset, &pos,
                 &col},
                p.timings.glyphs, n);
}

void layText(Pipeline& p, const TextItem& t) {
    for (size_t i = 0; i < t.text.size(); ++i)
        layStrokes(p, t.text[i], static_cast<double>(i) + 1.0, t.advance, -t.height, t.x, t.y, t.colour);
}

void fixedLabels(Pipeline& p) {
    for (const TextItem& t : p.layout.staticText) layText(p, t);
    for (const MarkItem& m : p.layout.marks) layStrokes(p, m.glyph, m.position, m.sx, m.sy, m.ox, m.oy, m.colour);
    if (p.out.fill.data()[0] != p.layout.staticStrokes)
        throw std::runtime_error("fill counter disagrees with the labels");
}

// The status line: back to the mark after the fixed labels, then append.
void statusLabel(Pipeline& p, int blk) {
    p.out.fill.data()[0] = p.layout.staticStrokes;
    p.out.status = p.layout.statusLine(blk);
    layText(p, p.out.status);
}

}  // namespace

Result run(const Options& options) {
    if (options.blocks < 1 || options.frames < 1 || options.width < 1)
        throw std::runtime_error("blocks, frames per block and width must be at least 1");
    const long total = static_cast<long>(options.blocks) * options.frames;
    if (total > 100000000L) throw std::runtime_error("more than 1e8 samples per channel");

    Result res;
    res.options = options;
    res.totalSamples = total;
    const StrokeFont font = StrokeFont::load(options.fontPath);
    res.layout = layOut(options, font);

    Pipeline p(options, res.layout, font, res.outputs);
    p.total = total;
    p.R = options.frames;
    p.M = p.R * kFrameLength;
    loadPlugins(p);
    makeBuffers(p);
    for (const auto& [name, array] : probes(p)) res.outputs.locations.push_back({name, locate(p, *array), 0});
    fixedLabels(p);
    makeBlockArrays(p);

    Stage* const timedStages[] = {&p.timings.unweave, &p.timings.mapped, &p.timings.filter, &p.timings.envelope,
                                  &p.timings.glyphs};
    for (int blk = 0; blk < options.blocks; ++blk) {
        const long t0 = static_cast<long>(blk) * p.R;
        // The first block warms up caches and lazy symbol binding; with more
        // than one block, throughput counts the others.
        for (Stage* st : timedStages) st->timed = blk > 0 || options.blocks == 1;
        source(p, t0);
        demultiplex(p, t0);
        const Array y = filter(p);
        envelope(p, t0, y);
        statusLabel(p, blk);
    }

    const auto probed = probes(p);
    for (size_t i = 0; i < res.outputs.locations.size(); ++i)
        res.outputs.locations[i].after = locate(p, *probed[i].second);
    const Timings& t = p.timings;
    res.timings = {t.unweave, t.mapped, t.filter, t.envelope, t.glyphs, t.location};
    return res;
}

std::string renderSvg(const Result& res) {
    const Geometry& geo = res.layout.geometry;
    const Outputs& out = res.outputs;
    std::ostringstream o;
    const double vw = geo.viewWidth(), vh = geo.viewHeight();
    o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << fmt(vw) << "\" height=\"" << fmt(vh)
      << "\" viewBox=\"0 0 " << fmt(vw) << " " << fmt(vh) << "\">\n";
    o << "<rect x=\"0\" y=\"0\" width=\"" << fmt(vw) << "\" height=\"" << fmt(vh) << "\" fill=\"#0d1117\"/>\n";
    o << "<g id=\"lanes\" stroke=\"#1f2630\" stroke-width=\"1\">\n";
    for (int h = 0; h <= kChannels; ++h) {
        const double yy = geo.top + h * geo.laneHeight;
        o << "<line class=\"lane\" x1=\"" << fmt(geo.left) << "\" y1=\"" << fmt(yy) << "\" x2=\""
          << fmt(geo.left + geo.width) << "\" y2=\"" << fmt(yy) << "\"/>\n";
    }
    o << "</g>\n";

    auto trace = [&](const Array& buf, const char* cls, int h, const std::string& stroke, const char* extra) {
        const double* p = buf.data();
        o << "<polyline class=\"" << cls << "\" data-channel=\"" << h + 1 << "\" fill=\"none\" stroke=\"" << stroke
          << "\"" << extra << " points=\"";
        double prevY = geo.laneCentre(h);
        for (int c = 1; c <= out.lastColumn; ++c) {
            const double* rec = p + 4 * (static_cast<long>(c - 1) * kChannels + h);
            double first = rec[1], second = rec[3];
            if (std::fabs(prevY - second) < std::fabs(prevY - first)) std::swap(first, second);
            o << fmt(rec[0]) << "," << fmt(first) << " ";
            if (second != first) o << fmt(rec[2]) << "," << fmt(second) << " ";
            prevY = second;
        }
        o << "\"/>\n";
    };
    o << "<g id=\"raw\">\n";
    for (int h = 0; h < kChannels; ++h)
        trace(out.raw, "raw", h, "#8b949e", " stroke-opacity=\"0.35\" stroke-width=\"1\"");
    o << "</g>\n<g id=\"traces\">\n";
    for (int h = 0; h < kChannels; ++h) {
        const std::array<double, 3> c = channelColour(h);
        trace(out.trace, "trace", h, rgb(c.data()), " stroke-width=\"1.2\" stroke-linejoin=\"round\"");
    }
    o << "</g>\n";

    o << "<g id=\"labels\" stroke-width=\"1.3\" stroke-linecap=\"round\">\n";
    const int strokes = static_cast<int>(out.fill.data()[0]);
    const double* seg = out.labels.data();
    const double* col = out.colours.data();
    for (int k = 0; k < strokes; ++k) {
        const double* r = seg + 4 * k;
        o << "<line class=\"glyph\" x1=\"" << fmt(r[0]) << "\" y1=\"" << fmt(r[1]) << "\" x2=\"" << fmt(r[2])
          << "\" y2=\"" << fmt(r[3]) << "\" stroke=\"" << rgb(col + 6 * k) << "\"/>\n";
    }
    o << "</g>\n</svg>\n";
    return o.str();
}

}  // namespace scope
