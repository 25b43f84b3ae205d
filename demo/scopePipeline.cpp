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

constexpr double kPi = 3.14159265358979311599796346854;  // the double nearest pi, as the toolbox's pi
constexpr double kTau = 2.0 * kPi;                         // 2*pi, one rounding, as the toolbox writes it

// A 32-bit integer finaliser (xor-shift, multiply, xor-shift, multiply,
// xor-shift). The toolbox computes the same integers in doubles.
uint32_t lowbias32(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// Noise that wanders smoothly: knots every total/60 samples, uniform in
// -1..1 from hashUniform(seed, k), joined by cosine steps, plus white noise
// from hashUniform(seed + 1, t). Every operation as simulatedBoards.m's
// wandering does it, in the same order.
double wanderingNoise(uint32_t seed, long t, long total) {
    const double spacing = std::max(1.0, static_cast<double>(total) / 60.0);
    const double pos = static_cast<double>(t) / spacing;
    const double k = std::floor(pos);
    const double f = pos - k;
    const double s = 0.5 - 0.5 * std::cos(f * kPi);
    const auto knot = static_cast<uint32_t>(k);
    const double a = 2.0 * hashUniform(seed, knot) - 1.0;
    const double b = 2.0 * hashUniform(seed, knot + 1) - 1.0;
    const double white = 2.0 * hashUniform(seed + 1, static_cast<uint32_t>(t)) - 1.0;
    return 0.75 * (a + (b - a) * s) + 0.2 * white;
}

const char* const kNames[kChannels] = {
    "A1 SINE 3",  "A2 SINE 10",  "A3 SINE 40",  "A4 SQUARE 4", "A5 CHIRP UP", "A6 CHIRP DN",
    "A7 AM 12/2", "A8 DRIFT",    "B1 NOISE",    "B2 NOISE+10", "B3 PULSES",   "B4 CLICKS",
    "B5 STEPS",   "B6 SAW 6",    "B7 SINE 100", "B8 BURST",
};

// Board B's sub-channels are wired in this order of its display channels;
// the frame phase of each board steps every kPhasePeriod frames by
// kPhaseStep from kPhaseStart. simulatedBoards.m's wiring and boardPhase
// hold the same numbers for two boards of 8; tests/octave/demoCompare.m
// compares both streams.
const int kWiringB[kFrameLength] = {3, 0, 6, 1, 7, 4, 2, 5};
const long kPhasePeriod[kBoards] = {173, 241};
const int kPhaseStep[kBoards] = {1, kFrameLength - 1};
const int kPhaseStart[kBoards] = {2, 5};

// Seeds of the two noise channels (B1 and B2); each uses seed and seed + 1.
const uint32_t kNoiseSeed[2] = {5489, 5491};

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

// Tick spacing of 1, 2 or 5 times a power of ten, about a tenth of the span
// (toolbox/scopeTimeScale.m's niceStep).
double niceStep(double span) {
    const double rawStep = span / 10.0;
    const double p = std::pow(10.0, std::floor(std::log10(rawStep)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= rawStep) return m * p;
    return 10.0 * p;
}

// The next of 1, 2, 5 times a power of ten (scopeTimeScale.m's nextStep).
double nextStep(double step) {
    const double p = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    const double m = std::round(step / p);
    if (m < 2.0) return 2.0 * p;
    if (m < 5.0) return 5.0 * p;
    return 10.0 * p;
}

// A tick label as scopeTimeScale.m writes it: seconds below a minute, else
// h:mm:ss with the decimals the step needs.
std::string timeText(double t, double step, bool isLong) {
    char buf[48];
    if (!isLong) {
        std::snprintf(buf, sizeof buf, "%.6g s", t);
        return buf;
    }
    const int d = std::max(0, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
    const double scale = std::pow(10.0, d);
    const double u = std::round(t * scale);
    const long long whole = static_cast<long long>(std::floor(u / scale));
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", whole / 3600, (whole % 3600) / 60, whole % 60);
    std::string s = buf;
    if (d > 0) {
        std::snprintf(buf, sizeof buf, ".%0*lld", d, static_cast<long long>(std::fmod(u, scale)));
        s += buf;
    }
    return s;
}

// The time axis as toolbox/scopeTimeScale.m lays it from time 0, the same
// numbers computed the same way: the base line, then per tick its mark and
// its label centred under it, kept within 2 .. viewWidth-2, the step made
// longer (up to the span) while the widest label and 8 pixels do not fit
// between ticks. The labels' buffers of both demos are compared bit for bit.
void timeScale(double seconds, double left, int width, double y, double viewWidth, const Colour& colour,
               std::vector<MarkItem>& marks, std::vector<TextItem>& texts) {
    const bool isLong = seconds >= 60.0;
    double step = niceStep(seconds);
    while (6.0 * static_cast<double>(timeText(seconds, step, isLong).size()) + 8.0 > step / seconds * width &&
           step < seconds)
        step = nextStep(step);
    marks.push_back({'_', 1.0, static_cast<double>(width), 1.0, left, y, colour});
    const double last = std::floor(seconds / step * (1.0 + 1e-12) + 1e-9);
    for (double k = 0; k <= last; ++k) {
        const double x = left + k * step / seconds * width;
        marks.push_back({'|', x + 0.5, 1.0, 5.0, 0.0, y, colour});
        const std::string text = timeText(k * step, step, isLong);
        const double n = static_cast<double>(text.size());
        const double x0 = std::min(std::max(2.0, x - 3.0 * n), viewWidth - 2.0 - 6.0 * n);
        texts.push_back({text, x0, y + 17.0, 6.0, 8.0, colour});
    }
}

// Calls use(words, where) for each line of the text table at path that is
// neither blank nor a comment (first word starting with #): words reads the
// line from its start, where is "path:line" for messages.
template <typename Use>
void forEachTableLine(const std::string& path, const char* what, Use use) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error(std::string("cannot open ") + what + " " + path);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        std::istringstream words(line);
        std::string first;
        if (!(words >> first) || first[0] == '#') continue;
        words.clear();
        words.seekg(0);
        use(words, path + ":" + std::to_string(lineNo));
    }
}

}  // namespace

namespace {

// The code point a glyph name stands for: a printable ASCII character,
// "space", U+ and 4 to 6 hexadecimal digits; -1 for "missing", -2 for none.
long glyphCode(const std::string& name) {
    if (name == "space") return ' ';
    if (name == "missing") return -1;
    if (name.size() == 1 && name[0] > ' ' && name[0] < 127) return name[0];
    if (name.size() >= 6 && name.size() <= 8 && name.compare(0, 2, "U+") == 0) {
        long code = 0;
        for (size_t i = 2; i < name.size(); ++i) {
            const char h = name[i];
            int v;
            if (h >= '0' && h <= '9') v = h - '0';
            else if (h >= 'a' && h <= 'f') v = h - 'a' + 10;
            else if (h >= 'A' && h <= 'F') v = h - 'A' + 10;
            else return -2;
            code = code * 16 + v;
        }
        return code <= 0x10FFFF ? code : -2;
    }
    return -2;
}

}  // namespace

StrokeFont StrokeFont::load(const std::string& path) {
    StrokeFont font;
    font.first.assign(128, 0);
    font.count.assign(128, 0);
    font.known.assign(128, 0);
    bool haveSubstitute = false;
    forEachTableLine(path, "stroke font", [&](std::istringstream& words, const std::string& where) {
        std::string name;
        words >> name;
        const long code = glyphCode(name);
        if (code == -2) throw std::runtime_error(where + ": bad glyph name '" + name + "'");
        std::vector<double> values;
        double v;
        while (words >> v) values.push_back(v);
        if (!words.eof() || values.size() % 4 != 0)
            throw std::runtime_error(where + ": strokes need four numbers each");
        const int first = font.strokes() + 1;
        const int count = static_cast<int>(values.size() / 4);
        if (code == -1) {
            if (haveSubstitute) throw std::runtime_error(where + ": glyph 'missing' defined twice");
            haveSubstitute = true;
            font.substituteFirst = first;
            font.substituteCount = count;
        } else {
            const auto idx = static_cast<size_t>(code);
            if (idx >= font.known.size()) {
                font.first.resize(idx + 1, 0);
                font.count.resize(idx + 1, 0);
                font.known.resize(idx + 1, 0);
            }
            if (font.known[idx]) throw std::runtime_error(where + ": glyph '" + name + "' defined twice");
            font.known[idx] = 1;
            font.first[idx] = first;
            font.count[idx] = count;
        }
        font.table.insert(font.table.end(), values.begin(), values.end());
    });
    if (font.table.empty()) throw std::runtime_error("stroke font " + path + " has no strokes");
    if (!haveSubstitute) {
        // A box over the cap height, as the shipped table's own.
        font.substituteFirst = font.strokes() + 1;
        font.substituteCount = 4;
        font.table.insert(font.table.end(), {0.1, 0, 0.7, 0, 0.7, 0, 0.7, 1, 0.7, 1, 0.1, 1, 0.1, 1, 0.1, 0});
    }
    return font;
}

std::vector<char32_t> codePoints(const std::string& text) {
    std::vector<char32_t> codes;
    const size_t n = text.size();
    size_t k = 0;
    while (k < n) {
        const auto b = static_cast<unsigned char>(text[k]);
        char32_t c = b;
        size_t len = 1;
        if (b >= 0xC2 && b <= 0xF4) {
            const size_t more = 1 + (b >= 0xE0) + (b >= 0xF0);
            bool ok = k + more < n;  // the continuation bytes are there
            char32_t v = b & (0x3Fu >> more);
            for (size_t j = 1; ok && j <= more; ++j) {
                const auto t = static_cast<unsigned char>(text[k + j]);
                if (t < 0x80 || t > 0xBF) ok = false;
                else v = (v << 6) | (t - 0x80u);
            }
            static const char32_t lowest[4] = {0, 0x80, 0x800, 0x10000};
            if (ok && v >= lowest[more] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
                c = v;
                len = 1 + more;
            }
        }
        codes.push_back(c);
        k += len;
    }
    return codes;
}

double hashUniform(uint32_t seed, uint32_t n) { return lowbias32(lowbias32(seed) ^ n) / 4294967296.0; }

// Each case is the toolbox's formula for bank row d+1 (simulatedBoards.m,
// boardWaveforms), written with the same operations in the same order, so
// both give the same bits: products associate to the left as there, u * u
// for a square, comparisons and logical products as 0 or 1 in doubles.
double sourceSample(int d, long t, long total) {
    const double u = static_cast<double>(t) / static_cast<double>(total);
    switch (d) {
    case 0: return std::sin(kTau * 3.0 * u);
    case 1: return std::sin(kTau * 10.0 * u);
    case 2: return 0.8 * std::sin(kTau * 40.0 * u);
    case 3: return 0.7 * (2.0 * (std::sin(kTau * 4.0 * u) >= 0.0) - 1.0);
    case 4: return std::sin(kTau * (u + 29.5 * u * u));          // 1 -> 60 cycles per screen
    case 5: return std::sin(kTau * (60.0 * u - 29.5 * u * u));   // 60 -> 1
    case 6: return (0.5 + 0.5 * std::sin(kTau * 2.0 * u)) * std::sin(kTau * 12.0 * u);
    case 7: return 0.45 * std::sin(kTau * 10.0 * u) + 1.1 * (u - 0.5);
    case 8: return wanderingNoise(kNoiseSeed[0], t, total);
    case 9: return 0.35 * wanderingNoise(kNoiseSeed[1], t, total) + 0.6 * std::sin(kTau * 10.0 * u);
    case 10: {  // pulses 1/80 of the screen wide, 8 per screen
        const long period = std::max(1L, total / 8);
        const long width = std::max(1L, total / 80);
        return 0.9 * ((t % period) < width);
    }
    case 11: {  // single-sample clicks of alternating sign, 10 per screen
        const long period = std::max(2L, total / 10);
        const double sign = 1.0 - 2.0 * std::fmod(std::floor(static_cast<double>(t) / static_cast<double>(period)), 2.0);
        return (t % period == period / 2) * sign;
    }
    case 12: return 0.5 * (2.0 * std::fmod(std::floor(5.0 * u), 2.0) - 1.0);
    case 13: return 0.8 * (2.0 * (6.0 * u - std::floor(6.0 * u)) - 1.0);
    case 14: return 0.8 * std::sin(kTau * 100.0 * u);
    case 15: {
        const double z = (u - 0.5) / 0.08;
        return std::exp(-(z * z)) * std::sin(kTau * 10.0 * u);
    }
    default: return 0.0;
    }
}

const char* channelName(int d) { return kNames[d]; }

std::vector<Colour> loadColours(const std::string& path) {
    std::vector<Colour> table;
    forEachTableLine(path, "colour table", [&](std::istringstream& words, const std::string& where) {
        Colour c{};
        double extra;
        if (!(words >> c[0] >> c[1] >> c[2]) || (words >> extra) || !words.eof())
            throw std::runtime_error(where + ": a colour needs three numbers");
        for (double v : c)
            if (!(v >= 0.0 && v <= 1.0)) throw std::runtime_error(where + ": colour values lie in 0..1");
        table.push_back(c);
    });
    if (table.empty()) throw std::runtime_error("colour table " + path + " holds no colours");
    return table;
}

int wiringB(int s) { return kWiringB[s]; }

int framePhase(int board, long g) {
    const long steps = g / kPhasePeriod[board];
    return static_cast<int>((kPhaseStart[board] + steps * kPhaseStep[board]) % kFrameLength);
}

double markerValue(int sub) { return 0.25 + 0.875 * (sub == 0); }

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
    const double N = static_cast<double>(total);
    return 1 + static_cast<int>(std::floor(static_cast<double>(t % total) * width / N));
}

std::vector<PlacedGlyph> placeText(const StrokeFont& font, const std::string& text) {
    const std::vector<char32_t> codes = codePoints(text);
    std::vector<PlacedGlyph> glyphs;
    for (size_t i = 0; i < codes.size(); ++i) {
        const auto [first, count] = font.glyph(codes[i]);
        glyphs.push_back({static_cast<double>(i) + 1.0, first, count});
    }
    return glyphs;
}

int strokeCount(const StrokeFont& font, const std::string& text) {
    int n = 0;
    for (const PlacedGlyph& g : placeText(font, text)) n += g.count;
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
constexpr double kNameHeight = 9.0;
const Colour kGrey{0.62, 0.66, 0.72};
const Colour kWhite{0.92, 0.94, 0.96};

}  // namespace

TextItem Layout::statusLine(int block) const {
    const std::string status = statusText(block, blocks, frames);
    return {status, geometry.viewWidth - 8.0 - kStatusAdvance * static_cast<double>(status.size()), 22.0,
            kStatusAdvance, 8.0, kGrey};
}

// The geometry and fixed labels of the Octave demo's scopeLayout call: lanes
// of 40 pixels, each channel's name in its colour, the title, the time scale.
Layout layOut(const Options& options, const StrokeFont& font) {
    const long total = static_cast<long>(options.blocks) * options.frames;
    const int W = options.width;
    Layout lay;
    lay.blocks = options.blocks;
    lay.frames = options.frames;
    const std::vector<Colour> table = loadColours(options.coloursPath);
    for (int h = 0; h < kChannels; ++h) lay.colours.push_back(table[static_cast<size_t>(h) % table.size()]);
    Geometry& geo = lay.geometry;
    geo.width = W;
    lay.gain = -0.4 * geo.laneHeight;  // one unit of signal = 0.4 lane heights, up

    // Header: the title at the left, the status line at the right; narrow
    // pictures get a short title and are widened to hold both.
    const std::string title = W >= 600 ? kTitle : kShortTitle;
    const size_t statusChars = statusText(options.blocks - 1, options.blocks, options.frames).size();
    geo.viewWidth = std::max(geo.left + W + geo.right, 8.0 + kTitleAdvance * static_cast<double>(title.size()) +
                                                           16.0 + kStatusAdvance * static_cast<double>(statusChars) +
                                                           8.0);

    // Labels: the fixed texts first, then room for the status line that every
    // block rewrites from the same fill-counter mark.
    for (int h = 0; h < kChannels; ++h)
        lay.staticText.push_back({kNames[h], 8.0, geo.laneCentre(h) + kNameHeight / 2.0, 0.78 * kNameHeight,
                                  kNameHeight, lay.colours[static_cast<size_t>(h)]});
    lay.staticText.push_back({title, 8.0, 22.0, kTitleAdvance, 11.0, kWhite});
    timeScale(static_cast<double>(total) / kSampleRate, geo.left, W, geo.axisY(), geo.viewWidth, kGrey, lay.marks,
              lay.staticText);
    int capacity = 0;
    for (const TextItem& t : lay.staticText) capacity += strokeCount(font, t.text);
    for (const MarkItem& m : lay.marks) capacity += font.glyph(static_cast<unsigned char>(m.glyph)).second;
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

    // Envelope staging: the column list and one channel's samples of a
    // block, after two leading entries for the column the block before ended
    // in (its minimum and maximum so far, read back from the buffer), so that
    // column takes the new block's samples too and the columns between are
    // filled. Memory stays one block.
    Array colStage, sampleStage;
    int carryColumn = 0;  // last column of the block before; 0 before the first block
    Array channelArg[kChannels];
    Array unitGain, zeroOffset;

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
// screen column, four rows per channel, in signal units (the drawing applies
// the gain and the lane centre); x rows 0, y rows NaN where no sample has
// landed yet.
void makeBuffers(Pipeline& p) {
    const int W = p.options.width;
    p.out.trace = Array::zeros(4 * kChannels, W);
    p.out.raw = Array::zeros(4 * kChannels, W);
    for (Array* buf : {&p.out.trace, &p.out.raw}) {
        double* d = buf->data();
        for (size_t r = 0; r < buf->size(); r += 2) d[r + 1] = std::nan("");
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
    if (p.options.keepStream) p.out.stream = Array::zeros(static_cast<size_t>(p.M) * p.options.blocks, 2 * kBoards);

    p.colStage = Array::zeros(1, static_cast<size_t>(p.R) + 2);
    p.sampleStage = Array::zeros(static_cast<size_t>(p.R) + 2, 1);
    for (int h = 0; h < kChannels; ++h) p.channelArg[h] = Array::scalar(h + 1);
    p.unitGain = Array::scalar(1.0);
    p.zeroOffset = Array::scalar(0.0);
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
// the marker line is high (1.125) beside sub-channel 0 and low (0.25)
// elsewhere, as simulatedBoards' blocks are.
void source(Pipeline& p, long t0, int blk) {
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
                mark[row] = markerValue(sub);
            }
        }
        if (p.options.keepStream) {
            const size_t rows = p.out.stream.rows(), at = static_cast<size_t>(blk) * p.M;
            std::copy(data, data + p.M, p.out.stream.data() + (2 * board) * rows + at);
            std::copy(mark, mark + p.M, p.out.stream.data() + (2 * board + 1) * rows + at);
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

// Envelopes of the raw and the filtered block, gain 1 and offset 0: the
// column list is shared by all channels. After the first block the call
// starts with the column the block before ended in, twice, with that
// column's minimum and maximum so far (rows 4h-2 and 4h, read back after
// the block before): traceEnvelope replaces a column's record rather than
// merging into it, and fills the columns skipped between two runs only
// within one call.
void envelope(Pipeline& p, long t0, const Array& y) {
    const int R = p.R;
    const int W = p.options.width;
    // The block's columns and samples go from element 3 of the stages on;
    // the call's lists start at element 1 when the carried column leads them.
    const size_t lead = p.carryColumn > 0 ? 2 : 0;
    const size_t n = lead + static_cast<size_t>(R);
    double* cols = p.colStage.data();
    cols[0] = cols[1] = p.carryColumn;
    for (int k = 0; k < R; ++k) cols[2 + k] = columnOf(t0 + k, p.total, W);
    const Array colList = Array::view(p.colStage, 2 - lead, 1, n);
    const Array samples = Array::view(p.sampleStage, 2 - lead, n, 1);
    double* s = p.sampleStage.data();
    const double* x = p.block.data();
    for (int h = 0; h < kChannels; ++h) {
        for (int pass = 0; pass < 2; ++pass) {
            Array& buf = pass == 0 ? p.out.raw : p.out.trace;
            const double* src = (pass == 0 ? x : y.data()) + static_cast<size_t>(h) * R;
            if (lead > 0) {
                const double* rec = buf.data() + (static_cast<size_t>(p.carryColumn) - 1) * buf.rows() + 4 * h;
                s[0] = rec[1];
                s[1] = rec[3];
            }
            std::copy(src, src + R, s + 2);
            callChecked(*p.plugins.envelope, 0,
                        {&buf, &colList, &samples, &p.channelArg[h], &p.unitGain, &p.zeroOffset},
                        p.timings.envelope, static_cast<double>(n));
        }
    }
    p.carryColumn = static_cast<int>(cols[R + 1]);
    p.out.lastColumn = std::max(p.out.lastColumn, p.carryColumn);
}

// Labels: one glyph's strokes, a run of text, the fixed labels, the status line.
void layStrokes(Pipeline& p, int first, int n, double position, double sx, double sy, double ox, double oy,
                const std::array<double, 3>& colour) {
    if (n == 0) return;
    std::vector<double> list(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) list[static_cast<size_t>(i)] = first + i;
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
    for (const PlacedGlyph& g : placeText(p.font, t.text))
        layStrokes(p, g.first, g.count, g.position, t.advance, -t.height, t.x, t.y, t.colour);
}

void fixedLabels(Pipeline& p) {
    for (const TextItem& t : p.layout.staticText) layText(p, t);
    for (const MarkItem& m : p.layout.marks) {
        const auto [first, n] = p.font.glyph(static_cast<unsigned char>(m.glyph));
        layStrokes(p, first, n, m.position, m.sx, m.sy, m.ox, m.oy, m.colour);
    }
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
        source(p, t0, blk);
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
    const double vw = geo.viewWidth, vh = geo.viewHeight();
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

    // Each column's record as a vertical stroke at the column's x, its ends
    // at gain * value + lane centre (the product rounded before the sum, as
    // the toolbox's traceCoordinates), the end nearer the previous point
    // first; columns no sample reached (NaN) are left out.
    auto trace = [&](const Array& buf, const char* cls, int h, const std::string& stroke, const char* extra) {
        const double* p = buf.data();
        const double centre = geo.laneCentre(h);
        o << "<polyline class=\"" << cls << "\" data-channel=\"" << h + 1 << "\" fill=\"none\" stroke=\"" << stroke
          << "\"" << extra << " points=\"";
        double prevY = centre;
        for (int c = 1; c <= out.lastColumn; ++c) {
            const double* rec = p + 4 * (static_cast<long>(c - 1) * kChannels + h);
            if (std::isnan(rec[1]) || std::isnan(rec[3])) continue;
            const double lo = res.layout.gain * rec[1], hi = res.layout.gain * rec[3];
            double first = lo + centre, second = hi + centre;
            if (std::fabs(prevY - second) < std::fabs(prevY - first)) std::swap(first, second);
            const double x = geo.columnX(c);
            o << fmt(x) << "," << fmt(first) << " ";
            if (second != first) o << fmt(x) << "," << fmt(second) << " ";
            prevY = second;
        }
        o << "\"/>\n";
    };
    o << "<g id=\"raw\">\n";
    for (int h = 0; h < kChannels; ++h)
        trace(out.raw, "raw", h, "#8b949e", " stroke-opacity=\"0.35\" stroke-width=\"1\"");
    o << "</g>\n<g id=\"traces\">\n";
    for (int h = 0; h < kChannels; ++h)
        trace(out.trace, "trace", h, rgb(res.layout.colours[static_cast<size_t>(h)].data()),
              " stroke-width=\"1.2\" stroke-linejoin=\"round\"");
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

namespace {

// One matrix as rows, columns and the column-major values, little-endian
// IEEE doubles.
void writeMatrix(const std::string& path, size_t rows, size_t cols, const double* values) {
    static_assert(sizeof(double) == 8, "doubles are 8 bytes");
    const uint16_t probe = 1;
    unsigned char low = 0;
    std::memcpy(&low, &probe, 1);
    if (low != 1) throw std::runtime_error("--dump writes little-endian doubles, this machine is big-endian");
    std::ofstream f(path, std::ios::binary);
    const double shape[2] = {static_cast<double>(rows), static_cast<double>(cols)};
    f.write(reinterpret_cast<const char*>(shape), sizeof shape);
    f.write(reinterpret_cast<const char*>(values), static_cast<std::streamsize>(sizeof(double) * rows * cols));
    if (!f) throw std::runtime_error("cannot write " + path);
}

void writeArray(const std::string& dir, const char* name, const Array& a) {
    writeMatrix(dir + "/" + name + ".bin", a.rows(), a.cols(), a.data());
}

}  // namespace

void dumpBuffers(const Result& res, const std::string& dir) {
    const Outputs& out = res.outputs;
    writeArray(dir, "trace", out.trace);
    writeArray(dir, "raw", out.raw);
    writeArray(dir, "labels", out.labels);
    writeArray(dir, "colours", out.colours);
    writeArray(dir, "fill", out.fill);
    if (!res.options.keepStream) return;
    writeArray(dir, "stream", out.stream);
    const long T = res.totalSamples;
    std::vector<double> bank(static_cast<size_t>(kChannels) * static_cast<size_t>(T));
    for (long t = 0; t < T; ++t)
        for (int d = 0; d < kChannels; ++d) bank[static_cast<size_t>(t) * kChannels + d] = sourceSample(d, t, T);
    writeMatrix(dir + "/source.bin", kChannels, static_cast<size_t>(T), bank.data());
}

}  // namespace scope
