// The scope demo's pipeline: a synthetic 16-channel acquisition delivered in
// blocks, run through the six plug-ins by the embedded host, and drawn as an
// SVG picture. It is the pipeline of the Octave demo (demo/scopeDemo.m, on the
// toolbox's stages) with the same data: the simulated boards' samples
// (toolbox/simulatedBoards.m computes the same bits), the stroke font
// (toolbox/strokeFont.txt) and the trace colours (toolbox/scopeColours.txt);
// tests/octave/demoCompare.m compares both demos' buffers bit for bit.
//
// Two acquisition boards each interleave 8 channels into frames of 8 samples.
// Their commutators start each frame at a slowly drifting sub-channel, and a
// marker line beside the data marks where sub-channel 0 sits in every frame.
// Per block:
//   unweave        board A: frames aligned on the markers -> 8 channel columns
//   unweaveMapped  board B: the same, with its wiring order mapped back to
//                  display order
//   recurStream    one band-pass biquad over all 16 channels, histories
//                  carried from block to block
//   traceEnvelope  min/max of every screen column, per channel, into one
//                  segment buffer for the filtered traces (and one for the raw
//                  input, drawn faintly underneath), in signal units; the
//                  column shared with the block before is carried as its
//                  min and max so far
//   strokeGlyphs   channel names, a time scale and a status line, laid as
//                  strokes into a label segment buffer and its colour buffer
//   bufferLocation data locations of the caller's buffers before the first
//                  and after the last block: they never moved.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "mexHost.h"

namespace scope {

constexpr int kChannels = 16;
constexpr int kBoards = 2;
constexpr int kFrameLength = 8;            // samples per frame = channels per board
constexpr double kInitialWeight = 2.0;     // level 1 aligns on markers >= 1 (each board's weight)
constexpr double kSampleRate = 1000.0;     // nominal samples per second and channel

struct Options {
    int blocks = 32;
    int frames = 1024;   // frames per block: samples per channel in one block
    int width = 1000;    // screen columns of the trace area
    std::string pluginDir;
    std::string pluginSuffix = ".mexa64";
    std::string fontPath;
    std::string coloursPath;
    bool keepStream = false;  // keep every block's board columns (Outputs::stream)
};

// A stroke font read from a text table: each glyph is a run of consecutive
// strokes in one 4-by-S stroke table. Glyph names as toolbox/strokeFont.m
// reads them: a printable ASCII character, "space", U+<hex code point>, or
// "missing" for the glyph drawn in place of a character the font lacks (a
// box when the table has none).
struct StrokeFont {
    std::vector<double> table;  // x1 y1 x2 y2 per stroke, column-major 4-by-S
    std::vector<int> first;     // by code point: stroke number (from 1) of the glyph's first stroke
    std::vector<int> count;     // by code point: strokes per glyph
    std::vector<char> known;    // by code point; all three hold at least 128 entries
    int substituteFirst = 0, substituteCount = 0;  // the missing glyph's strokes
    int strokes() const { return static_cast<int>(table.size() / 4); }
    bool has(char32_t c) const { return c < known.size() && known[c] != 0; }
    // The first stroke and count that draw code point c: its glyph's, or
    // the missing glyph's.
    std::pair<int, int> glyph(char32_t c) const {
        return has(c) ? std::make_pair(first[c], count[c]) : std::make_pair(substituteFirst, substituteCount);
    }
    static StrokeFont load(const std::string& path);  // throws std::runtime_error
};

// A glyph of a text as strokeGlyphs lays it: its strokes (first, from 1,
// and count: the character's glyph, or the missing glyph's) at a position.
struct PlacedGlyph {
    double position = 1;
    int first = 0, count = 0;
};

// The characters of a UTF-8 text as code points, one glyph each: a valid
// sequence (shortest form, no surrogate, at most U+10FFFF) is one
// character; any other byte is a character of its own value (a Latin-1
// 0xB5 is the micro sign), as the toolbox's strokeText reads a text.
std::vector<char32_t> codePoints(const std::string& text);

using Colour = std::array<double, 3>;

// The trace colours: rows of red, green, blue in 0..1 from a text table
// (lines starting with # are comments). Channel d takes row d modulo the
// row count.
std::vector<Colour> loadColours(const std::string& path);  // throws std::runtime_error

// One run of text laid by strokeGlyphs: glyph i sits at position i + 1 with
// scale (advance, -height) and offset (x, y), so its cell spans
// x + i*advance .. x + (i+1)*advance with its baseline at y.
struct TextItem {
    std::string text;
    double x = 0, y = 0;
    double advance = 0, height = 0;
    Colour colour{};
};

// A single stroke laid with its own scale and position (time-scale ticks
// and the axis rule).
struct MarkItem {
    char glyph = '|';
    double position = 1;
    double sx = 1, sy = 1, ox = 0, oy = 0;
    Colour colour{};
};

struct Stage {
    std::string name;
    double seconds = 0;
    double items = 0;       // samples (or strokes, or calls) handled
    std::string unit;       // what items counts
    long calls = 0;         // calls timed
    bool timed = true;      // whether calls are being timed
};

struct Location {
    std::string name;
    double before = 0;
    double after = 0;
};

// Where the picture puts things (pixels, y down), as the toolbox's
// scopeLayout lays out the Octave demo.
struct Geometry {
    double left = 120, top = 40, laneHeight = 40, bottom = 48, right = 14;
    int width = 0;
    double viewWidth = 0;  // the traces, or the header's title and status line when wider
    double viewHeight() const { return top + kChannels * laneHeight + bottom; }
    double laneCentre(int h) const { return top + (h + 0.5) * laneHeight; }  // h from 0
    double columnX(int c) const { return left + c - 0.5; }                  // c from 1
    double axisY() const { return top + kChannels * laneHeight + 6; }
};

// Where everything goes: a pure function of the options and the stroke font,
// worked out before any plug-in runs.
struct Layout {
    Geometry geometry;
    int blocks = 0;                     // for the status line's "BLOCK b/blocks"
    int frames = 0;                     // frames per block, also on the status line
    double gain = 0;                    // drawing: signal unit -> pixels (the lane centre is the offset)
    std::vector<Colour> colours;        // one per channel
    std::vector<TextItem> staticText;   // names, title, tick numbers
    std::vector<MarkItem> marks;        // axis and ticks
    int staticStrokes = 0;              // strokes of the fixed labels
    int capacity = 0;                   // label records: fixed labels + the longest status line
    TextItem statusLine(int block) const;  // block counts from 0
};

// What the plug-ins wrote and what the pipeline saw while it ran.
struct Outputs {
    mexhost::Array trace;           // 4*16-by-width segment buffer, filtered signal
    mexhost::Array raw;             // same layout, demultiplexed input
    mexhost::Array labels;          // 4-by-capacity label segment buffer
    mexhost::Array colours;         // 6-by-capacity colour buffer
    mexhost::Array fill;            // 1-by-1 fill counter
    mexhost::Array stream;          // with Options::keepStream: the boards' columns of every block
    int lastColumn = 0;             // rightmost screen column any sample reached
    TextItem status;                    // the last block's status line
    long demuxMismatches = 0;           // demultiplexed samples that differ from the source
    long markersLeft = 0;               // marker values still at or above the level weight
    long phaseSteps[kBoards] = {0, 0};  // frame phase changes seen in the stream
    std::vector<Location> locations;
};

struct Result {
    Options options;
    long totalSamples = 0;          // per channel
    Layout layout;
    Outputs outputs;
    std::vector<Stage> timings;     // one per plug-in
};

// The synthetic source: sample t (from 0) of display channel d (0..15) of a
// recording of total samples per channel, the value of row d+1, column t+1
// of toolbox/simulatedBoards.m's bank with Span = total. Deterministic.
double sourceSample(int d, long t, long total);
// Uniform in [0, 1) from a counter hash of (seed, n), n < 2^32.
double hashUniform(uint32_t seed, uint32_t n);
// Display name of channel d.
const char* channelName(int d);
// Board B's wiring: sub-channel s of board B carries display channel 8 + wiringB(s).
int wiringB(int s);
// Position of sub-channel 0 within frame g (from 0) of a board's stream.
int framePhase(int board, long g);
// The marker line's value beside sub-channel sub.
double markerValue(int sub);
// Band-pass biquad for a recording of total samples: b = {b0, b1, b2},
// a = {1, a1, a2}.
void bandPass(long total, double b[3], double a[3]);
// Screen column (from 1) of sample t: 1 + floor(mod(t, total) * width / total),
// in doubles as the toolbox computes it.
int columnOf(long t, long total, int width);
// The glyphs of a text: character i (from 0, a character and not a byte)
// at position i + 1, as the toolbox's strokeText lays them.
std::vector<PlacedGlyph> placeText(const StrokeFont& font, const std::string& text);
// Strokes a text needs in the font (spaces need none; a character the font
// lacks needs the missing glyph's).
int strokeCount(const StrokeFont& font, const std::string& text);

// The layout for these options: geometry, the drawing gain, colours, every fixed
// label and the label buffers' capacity.
Layout layOut(const Options& options, const StrokeFont& font);  // throws std::runtime_error
// Runs the whole acquisition through the plug-ins in pluginDir.
Result run(const Options& options);  // throws std::runtime_error
// The picture as SVG text.
std::string renderSvg(const Result& result);
// Writes trace, raw, labels, colours, fill (and stream and source with
// Options::keepStream) as DIR/<name>.bin: rows and columns as two doubles,
// then the column-major values, all little-endian IEEE doubles. source is the
// 16-by-total bank of sourceSample.
void dumpBuffers(const Result& result, const std::string& dir);  // throws std::runtime_error

}  // namespace scope
