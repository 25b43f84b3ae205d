// The scope demo's pipeline through the embedded host at small sizes: the
// picture it draws (one trace per channel, every label stroke, everything
// inside the view box), the buffers it fills checked bit for bit against the
// same acquisition worked out with plain loops, block-by-block against one
// block, and the buffers' locations before and after.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "pluginTest.h"
#include "scopePipeline.h"

using testing_support::sameBits;

namespace {

scope::Options smallOptions(int blocks, int frames, int width) {
    scope::Options o;
    o.blocks = blocks;
    o.frames = frames;
    o.width = width;
    const char* dir = std::getenv("PLUGIN_DIR");
    const char* suffix = std::getenv("PLUGIN_SUFFIX");
    o.pluginDir = dir ? dir : PLUGIN_DIR;
    o.pluginSuffix = suffix ? suffix : PLUGIN_SUFFIX;
    o.fontPath = SCOPE_FONT;
    o.coloursPath = SCOPE_COLOURS;
    return o;
}

// The whole recording worked out plainly from the options (never from the
// result under test): source samples, the biquad as a literal difference
// equation with zero start, and each screen column's min/max of s*1+0 in one
// pass over the recording, columns skipped in between filled on the straight
// line. Returns the expected segment buffer: x fields 0, y fields NaN where
// no sample landed.
std::vector<double> literalTraces(const scope::Options& options, bool filtered) {
    const long T = static_cast<long>(options.blocks) * options.frames;
    const int W = options.width;
    const int K = scope::kChannels;
    std::vector<double> buf(static_cast<size_t>(4 * K) * W, 0.0);
    for (size_t r = 1; r < buf.size(); r += 2) buf[r] = std::nan("");
    double b[3], a[3];
    scope::bandPass(T, b, a);
    auto columnOf = [&](long t) { return 1 + static_cast<int>(t * W / T); };
    for (int h = 0; h < K; ++h) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        int prevCol = -1;
        double lo = 0, hi = 0;
        auto rec = [&](int c) { return 4 * (static_cast<size_t>(c - 1) * K + h); };
        int runCol = -1;
        for (long t = 0; t < T; ++t) {
            const double x = scope::sourceSample(h, t, T);
            double y = b[0] * x;
            y = y + b[1] * x1;
            y = y + b[2] * x2;
            y = y - a[1] * y1;
            y = y - a[2] * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            const double s = filtered ? y : x;
            const double prod = s * 1.0;
            const double v = prod + 0.0;
            const int col = columnOf(t);
            if (col != runCol) {
                prevCol = runCol;
                runCol = col;
                lo = hi = v;
            }
            if (v < lo) lo = v;
            if (v > hi) hi = v;
            // At a run's last sample: its record, then the skipped columns
            // between the run before it and this one.
            const bool last = t + 1 == T || columnOf(t + 1) != col;
            if (last) {
                buf[rec(col) + 1] = lo;
                buf[rec(col) + 3] = hi;
                if (prevCol > 0 && prevCol + 1 < col)
                    for (int j = prevCol + 1; j < col; ++j) {
                        const double tt = (static_cast<double>(j) - prevCol) / (static_cast<double>(col) - prevCol);
                        const double w = 1.0 - tt;
                        for (int f : {1, 3}) {
                            const double p = w * buf[rec(prevCol) + f];
                            const double q = tt * buf[rec(col) + f];
                            buf[rec(j) + f] = p + q;
                        }
                    }
            }
        }
    }
    return buf;
}

// Every record a list of texts and marks lays, in order, written plainly.
struct LaidStroke {
    double seg[4];
    double colour[3];
};

void layLiteral(const scope::StrokeFont& font, char glyph, double p, double sx, double sy, double ox, double oy,
                const std::array<double, 3>& colour, std::vector<LaidStroke>& out) {
    const auto idx = static_cast<unsigned char>(glyph);
    for (int i = 0; i < font.count[idx]; ++i) {
        const double* st = &font.table[4 * static_cast<size_t>(font.first[idx] - 1 + i)];
        LaidStroke s;
        for (int e : {0, 2}) {
            const double sum = p + st[e];
            const double less = sum - 1.0;
            const double scaled = less * sx;
            s.seg[e] = scaled + ox;
            const double ys = st[e + 1] * sy;
            s.seg[e + 1] = ys + oy;
        }
        for (int k = 0; k < 3; ++k) s.colour[k] = colour[k];
        out.push_back(s);
    }
}

// The fixed labels, then the status line of the last block.
std::vector<LaidStroke> literalLabels(const scope::Layout& layout, const scope::StrokeFont& font) {
    std::vector<LaidStroke> out;
    auto text = [&](const scope::TextItem& t) {
        for (size_t i = 0; i < t.text.size(); ++i)
            layLiteral(font, t.text[i], static_cast<double>(i) + 1.0, t.advance, -t.height, t.x, t.y, t.colour, out);
    };
    for (const scope::TextItem& t : layout.staticText) text(t);
    for (const scope::MarkItem& m : layout.marks)
        layLiteral(font, m.glyph, m.position, m.sx, m.sy, m.ox, m.oy, m.colour, out);
    text(layout.statusLine(layout.blocks - 1));
    return out;
}

struct Picture {
    double width = 0, height = 0;
    std::map<std::string, std::map<int, int>> polylines;  // class -> channel -> count
    std::map<std::string, std::vector<int>> pointCounts;   // class -> points per polyline
    std::vector<std::pair<double, double>> points;         // every coordinate pair drawn
    int glyphLines = 0;
    std::vector<std::string> glyphColours;
};

Picture parse(const std::string& svg) {
    Picture pic;
    std::smatch m;
    if (std::regex_search(svg, m, std::regex("viewBox=\"0 0 ([0-9.]+) ([0-9.]+)\""))) {
        pic.width = std::stod(m[1]);
        pic.height = std::stod(m[2]);
    }
    const std::regex poly("<polyline class=\"(\\w+)\" data-channel=\"(\\d+)\"[^>]* points=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), poly); it != std::sregex_iterator(); ++it) {
        const std::string cls = (*it)[1];
        pic.polylines[cls][std::stoi((*it)[2])] += 1;
        const std::string pts = (*it)[3];
        int n = 0;
        const std::regex pair("(-?[0-9.]+),(-?[0-9.]+)");
        for (auto p = std::sregex_iterator(pts.begin(), pts.end(), pair); p != std::sregex_iterator(); ++p, ++n)
            pic.points.emplace_back(std::stod((*p)[1]), std::stod((*p)[2]));
        pic.pointCounts[cls].push_back(n);
    }
    const std::regex line("<line class=\"(\\w+)\" x1=\"(-?[0-9.]+)\" y1=\"(-?[0-9.]+)\" x2=\"(-?[0-9.]+)\" "
                          "y2=\"(-?[0-9.]+)\"(?: stroke=\"([^\"]*)\")?");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), line); it != std::sregex_iterator(); ++it) {
        pic.points.emplace_back(std::stod((*it)[2]), std::stod((*it)[3]));
        pic.points.emplace_back(std::stod((*it)[4]), std::stod((*it)[5]));
        if ((*it)[1] == "glyph") {
            ++pic.glyphLines;
            pic.glyphColours.push_back((*it)[6]);
        }
    }
    return pic;
}

class DemoSizes : public ::testing::TestWithParam<std::array<int, 3>> {};

// blocks, frames per block, width: more samples than columns with block
// edges inside columns; fewer samples than columns (skipped columns filled);
// a single block.
INSTANTIATE_TEST_SUITE_P(Sizes, DemoSizes,
                         ::testing::Values(std::array<int, 3>{4, 96, 120}, std::array<int, 3>{3, 40, 200},
                                           std::array<int, 3>{1, 256, 90}, std::array<int, 3>{5, 7, 16}));

TEST_P(DemoSizes, BuffersMatchPlainLoopsAndPictureShowsThem) {
    const auto [blocks, frames, width] = GetParam();
    const scope::Options options = smallOptions(blocks, frames, width);
    const scope::Result result = scope::run(options);
    const scope::Outputs& res = result.outputs;
    const scope::StrokeFont font = scope::StrokeFont::load(SCOPE_FONT);
    const scope::Layout layout = scope::layOut(options, font);
    const long T = static_cast<long>(blocks) * frames;
    ASSERT_EQ(result.totalSamples, T);

    // Demultiplexing recovered every source sample and used up every marker.
    EXPECT_EQ(res.demuxMismatches, 0);
    EXPECT_EQ(res.markersLeft, 0);

    // Envelopes of the filtered and raw signals, bit for bit.
    EXPECT_TRUE(sameBits(res.trace.values(), literalTraces(options, true)));
    EXPECT_TRUE(sameBits(res.raw.values(), literalTraces(options, false)));
    EXPECT_EQ(res.lastColumn, 1 + (T - 1) * width / T);

    // Labels: every stroke of every text, then the status line of the last block.
    const std::vector<LaidStroke> expect = literalLabels(layout, font);
    ASSERT_EQ(res.fill.values(), std::vector<double>{static_cast<double>(expect.size())});
    std::vector<double> segs, cols, wantSegs, wantCols;
    const std::vector<double> seg = res.labels.values(), col = res.colours.values();
    for (size_t k = 0; k < expect.size(); ++k) {
        segs.insert(segs.end(), seg.begin() + 4 * k, seg.begin() + 4 * k + 4);
        cols.insert(cols.end(), col.begin() + 6 * k, col.begin() + 6 * k + 6);
        wantSegs.insert(wantSegs.end(), expect[k].seg, expect[k].seg + 4);
        wantCols.insert(wantCols.end(), expect[k].colour, expect[k].colour + 3);
        wantCols.insert(wantCols.end(), expect[k].colour, expect[k].colour + 3);
    }
    EXPECT_TRUE(sameBits(segs, wantSegs));
    EXPECT_TRUE(sameBits(cols, wantCols));
    EXPECT_EQ(res.status.text, "BLOCK " + std::to_string(blocks) + "/" + std::to_string(blocks) + "  " +
                                   std::to_string(frames) + " FRAMES");

    // Every buffer stayed where it was, and the probes told them apart.
    ASSERT_EQ(res.locations.size(), 7u);
    for (const scope::Location& l : res.locations) EXPECT_EQ(l.before, l.after) << l.name;
    EXPECT_NE(res.locations[0].before, res.locations[1].before);

    // The picture: one filtered and one raw trace per channel with a point or
    // two per column, one line per label stroke, all inside the view box.
    const Picture pic = parse(scope::renderSvg(result));
    EXPECT_DOUBLE_EQ(pic.width, layout.geometry.viewWidth);
    EXPECT_DOUBLE_EQ(pic.height, layout.geometry.viewHeight());
    for (const char* cls : {"trace", "raw"}) {
        ASSERT_EQ(pic.polylines.count(cls), 1u) << cls;
        const auto& per = pic.polylines.at(cls);
        EXPECT_EQ(per.size(), static_cast<size_t>(scope::kChannels)) << cls;
        for (int h = 1; h <= scope::kChannels; ++h) EXPECT_EQ(per.count(h) ? per.at(h) : 0, 1) << cls << " " << h;
        for (int n : pic.pointCounts.at(cls)) {
            EXPECT_GE(n, res.lastColumn);
            EXPECT_LE(n, 2 * res.lastColumn);
        }
    }
    EXPECT_EQ(pic.glyphLines, static_cast<int>(expect.size()));
    for (const std::string& c : pic.glyphColours) EXPECT_EQ(c.rfind("rgb(", 0), 0u);
    ASSERT_FALSE(pic.points.empty());
    for (const auto& [x, y] : pic.points) {
        EXPECT_GE(x, 0.0);
        EXPECT_LE(x, pic.width);
        EXPECT_GE(y, 0.0);
        EXPECT_LE(y, pic.height);
    }
}

TEST(Demo, BlockByBlockDrawsWhatOneBlockDraws) {
    const scope::Result many = scope::run(smallOptions(6, 50, 70));
    const scope::Result one = scope::run(smallOptions(1, 300, 70));
    EXPECT_TRUE(sameBits(many.outputs.trace.values(), one.outputs.trace.values()));
    EXPECT_TRUE(sameBits(many.outputs.raw.values(), one.outputs.raw.values()));
    // Both streams drifted in phase, so blocks began at varying offsets.
    EXPECT_GT(many.outputs.phaseSteps[0], 0);
    EXPECT_GT(many.outputs.phaseSteps[1], 0);
}

TEST(Demo, LabelCountMatchesFontAndText) {
    const scope::Result res = scope::run(smallOptions(2, 16, 40));
    const scope::StrokeFont font = scope::StrokeFont::load(SCOPE_FONT);
    int fixed = 0;
    for (const scope::TextItem& t : res.layout.staticText) fixed += scope::strokeCount(font, t.text);
    for (const scope::MarkItem& m : res.layout.marks) fixed += font.count[static_cast<unsigned char>(m.glyph)];
    EXPECT_EQ(res.layout.staticStrokes, fixed);
    // Sixteen channel names among the texts, each in its channel's colour
    // from the toolbox's colour table.
    const std::vector<scope::Colour> table = scope::loadColours(SCOPE_COLOURS);
    ASSERT_EQ(table.size(), 16u);
    for (int h = 0; h < scope::kChannels; ++h) {
        ASSERT_LT(static_cast<size_t>(h), res.layout.staticText.size());
        EXPECT_EQ(res.layout.staticText[h].text, scope::channelName(h));
        EXPECT_EQ(res.layout.staticText[h].colour, table[static_cast<size_t>(h)]);
    }
    EXPECT_EQ(res.outputs.fill.values()[0], fixed + scope::strokeCount(font, res.outputs.status.text));
}

// The envelope buffers hold signal values: the first column of channel 1's
// raw buffer is the min/max of the first samples of a sine of 3 periods.
TEST(Demo, BuffersHoldSignalValuesAndNaNWhereNoSampleLanded) {
    const scope::Result res = scope::run(smallOptions(2, 8, 40));  // 16 samples on 40 columns
    const std::vector<double> raw = res.outputs.raw.values();
    EXPECT_EQ(raw[1], 0.0);  // sin(0)
    EXPECT_EQ(raw[0], 0.0);  // x fields 0
    // The last sample lands in column 1 + 15*40/16 = 38; columns 39 and 40 stay NaN.
    EXPECT_EQ(res.outputs.lastColumn, 38);
    for (int c : {39, 40})
        for (int h = 0; h < scope::kChannels; ++h) {
            EXPECT_TRUE(std::isnan(raw[4 * (static_cast<size_t>(c - 1) * scope::kChannels + h) + 1])) << c;
            EXPECT_TRUE(std::isnan(raw[4 * (static_cast<size_t>(c - 1) * scope::kChannels + h) + 3])) << c;
        }
}

// The source's noise comes from the lowbias32 finaliser of (seed, n), whose
// known values pin it down; the toolbox computes the same integers.
TEST(DemoSource, CounterHashAndWaveforms) {
    EXPECT_EQ(scope::hashUniform(0, 1), 1753845952.0 / 4294967296.0);
    EXPECT_EQ(scope::hashUniform(0, 0), 0.0);
    const long T = 1000;
    for (long t : {0L, 1L, 250L, 999L}) {
        const double u = static_cast<double>(t) / static_cast<double>(T);
        EXPECT_EQ(scope::sourceSample(0, t, T), std::sin(2.0 * 3.14159265358979311599796346854 * 3.0 * u)) << t;
    }
    // Noise within its bounds, and not constant.
    double lo = 1, hi = -1;
    for (long t = 0; t < T; ++t) {
        const double v = scope::sourceSample(8, t, T);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_GE(lo, -0.95);
    EXPECT_LE(hi, 0.95);
    EXPECT_GT(hi - lo, 0.5);
}

TEST(ColourTable, SixteenColoursInRangeAndMalformedTablesRefused) {
    const std::vector<scope::Colour> table = scope::loadColours(SCOPE_COLOURS);
    ASSERT_EQ(table.size(), 16u);
    EXPECT_EQ(table[0], (scope::Colour{1.0, 0.35, 0.35}));
    for (const scope::Colour& c : table)
        for (double v : c) {
            EXPECT_GE(v, 0.0);
            EXPECT_LE(v, 1.0);
        }
    const std::string path = ::testing::TempDir() + "badColours.txt";
    const char* bad[] = {"1 0.5\n", "1 0.5 0.5 0.5\n", "1 x 0.5\n", "1 2 0.5\n", "# nothing\n"};
    for (const char* text : bad) {
        {
            std::ofstream f(path);
            f << text;
        }
        EXPECT_THROW(scope::loadColours(path), std::runtime_error) << text;
    }
    std::remove(path.c_str());
    EXPECT_THROW(scope::loadColours(path), std::runtime_error);
}

TEST(StrokeFontFile, HasPrintableAsciiTheSymbolsAndASubstitute) {
    const scope::StrokeFont font = scope::StrokeFont::load(SCOPE_FONT);
    for (char32_t c = 33; c < 127; ++c) {
        EXPECT_TRUE(font.has(c)) << static_cast<int>(c);
        EXPECT_GT(font.glyph(c).second, 0) << static_cast<int>(c);
    }
    EXPECT_TRUE(font.has(U' '));
    EXPECT_EQ(font.glyph(U' ').second, 0);
    // Micro sign and Greek mu (one glyph twice), degree, plus-minus, ellipsis.
    for (char32_t c : {U'\u00B5', U'\u03BC', U'\u00B0', U'\u00B1', U'\u2026'})
        EXPECT_TRUE(font.has(c)) << static_cast<unsigned>(c);
    const auto micro = font.glyph(U'\u00B5'), mu = font.glyph(U'\u03BC');
    ASSERT_EQ(micro.second, mu.second);
    for (int i = 0; i < 4 * micro.second; ++i)
        EXPECT_EQ(font.table[4 * (micro.first - 1) + i], font.table[4 * (mu.first - 1) + i]);
    // The substitute is the box over the cap height; a character outside
    // the font takes it.
    const std::vector<double> box = {0.1, 0, 0.7, 0, 0.7, 0, 0.7, 1, 0.7, 1, 0.1, 1, 0.1, 1, 0.1, 0};
    ASSERT_EQ(font.substituteCount, 4);
    EXPECT_EQ(std::vector<double>(font.table.begin() + 4 * (font.substituteFirst - 1),
                                  font.table.begin() + 4 * (font.substituteFirst + 3)),
              box);
    EXPECT_EQ(font.glyph(U'\u20AC'), std::make_pair(font.substituteFirst, 4));
    EXPECT_EQ(font.glyph(char32_t{0x10FFFF}), std::make_pair(font.substituteFirst, 4));
    // | and _ stay the unit bar and line the time axis stretches.
    EXPECT_EQ(std::vector<double>(font.table.begin() + 4 * (font.first['|'] - 1), font.table.begin() + 4 * font.first['|']),
              (std::vector<double>{0.5, 0, 0.5, 1}));
    EXPECT_EQ(std::vector<double>(font.table.begin() + 4 * (font.first['_'] - 1), font.table.begin() + 4 * font.first['_']),
              (std::vector<double>{0, 0, 1, 0}));
    // Inside the cell across, within descender and bracket height up and down.
    for (size_t i = 0; i < font.table.size(); ++i) {
        EXPECT_GE(font.table[i], i % 2 == 0 ? 0.0 : -0.34) << i;
        EXPECT_LE(font.table[i], i % 2 == 0 ? 1.0 : 1.2) << i;
    }
    // Glyphs are consecutive runs of the table: every stroke belongs to one.
    int total = font.substituteCount;
    for (size_t c = 0; c < font.known.size(); ++c)
        if (font.known[c]) total += font.count[c];
    EXPECT_EQ(total, font.strokes());
}

// A text is read as UTF-8, one glyph per character; a byte outside a
// valid sequence is a character of its own value.
TEST(StrokeFontFile, TextIsReadAsUtf8WithBytesAsTheirOwnCharacters) {
    const std::vector<std::pair<std::string, std::vector<char32_t>>> cases = {
        {"mV", {U'm', U'V'}},
        {"\xC2\xB5V", {0xB5, U'V'}},                   // micro sign, 2 bytes
        {"\xCE\xBCV", {0x3BC, U'V'}},                  // Greek mu
        {"\xB5V", {0xB5, U'V'}},                       // Latin-1 micro sign
        {"\xE2\x82\xAC", {0x20AC}},                    // euro sign, 3 bytes
        {"\xF0\x9F\x98\x80!", {0x1F600, U'!'}},        // 4 bytes
        {"\xE2\x82", {0xE2, 0x82}},                    // cut short
        {"\xC0\xAF", {0xC0, 0xAF}},                    // overlong forms
        {"\xE0\x80\xAF", {0xE0, 0x80, 0xAF}},
        {"\xF0\x80\x80\xAF", {0xF0, 0x80, 0x80, 0xAF}},
        {"\xED\xA0\x80", {0xED, 0xA0, 0x80}},          // a surrogate
        {"\xF4\x90\x80\x80", {0xF4, 0x90, 0x80, 0x80}}, // above U+10FFFF
        // The edges of each form: its first and last code point, the
        // overlong and out-of-range neighbours.
        {"\xC2\x80", {0x80}},
        {"\xDF\xBF", {0x7FF}},
        {"\xC2\x7F", {0xC2, 0x7F}},
        {"\xC2\xC0", {0xC2, 0xC0}},
        {"\xE0\xA0\x80", {0x800}},
        {"\xE0\x9F\xBF", {0xE0, 0x9F, 0xBF}},
        {"\xEF\xBF\xBF", {0xFFFF}},
        {"\xF0\x90\x80\x80", {0x10000}},
        {"\xF0\x8F\xBF\xBF", {0xF0, 0x8F, 0xBF, 0xBF}},
        {"\xF4\x8F\xBF\xBF", {0x10FFFF}},
        {"\xED\x9F\xBF", {0xD7FF}},
        {"\xEE\x80\x80", {0xE000}},
        {"\xED\xBF\xBF", {0xED, 0xBF, 0xBF}},
        {"\xF5\x80\x80\x80", {0xF5, 0x80, 0x80, 0x80}},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(scope::codePoints(text), want) << text;
    const scope::StrokeFont font = scope::StrokeFont::load(SCOPE_FONT);
    const int v = font.glyph(U'V').second, micro = font.glyph(0xB5).second;
    EXPECT_EQ(scope::strokeCount(font, "\xC2\xB5V"), micro + v);
    EXPECT_EQ(scope::strokeCount(font, "\xE2\x82\xAC" "V"), 4 + v);  // the box, then V
    // Laid one character a position: the euro sign (3 bytes) as the box at
    // 1, mu (2 bytes) at 2, V at 3.
    const std::vector<scope::PlacedGlyph> placed = scope::placeText(font, "\xE2\x82\xAC\xC2\xB5V");
    ASSERT_EQ(placed.size(), 3u);
    const std::pair<int, int> want[3] = {{font.substituteFirst, 4}, font.glyph(0xB5), font.glyph(U'V')};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(placed[i].position, static_cast<double>(i + 1)) << i;
        EXPECT_EQ(std::make_pair(placed[i].first, placed[i].count), want[i]) << i;
    }
    EXPECT_EQ(scope::strokeCount(font, "12-lead ECG, mV"), [&] {
        int n = 0;
        for (char c : std::string("12-lead ECG, mV")) n += font.count[static_cast<unsigned char>(c)];
        return n;
    }());
}

TEST(StrokeFontFile, ReadsNamesAndGivesABoxWhenTheTableHasNone) {
    const std::string path = ::testing::TempDir() + "smallFont.txt";
    {
        std::ofstream f(path);
        f << "# three glyphs\nspace\nA 0 0 1 1  1 1 2 0\nU+00b5 0 0.5 1 0.5\n";
    }
    const scope::StrokeFont font = scope::StrokeFont::load(path);
    std::remove(path.c_str());
    EXPECT_EQ(font.glyph(U'A'), std::make_pair(1, 2));
    EXPECT_EQ(font.glyph(0xB5), std::make_pair(3, 1));
    EXPECT_EQ(font.glyph(U' '), std::make_pair(1, 0));  // no strokes, from stroke 1 on
    EXPECT_EQ(font.known.size(), 0xB6u);
    EXPECT_EQ(font.glyph(U'B'), std::make_pair(4, 4));
    EXPECT_EQ(font.strokes(), 7);
    EXPECT_EQ(font.table[12], 0.1);
}

TEST(StrokeFontFile, RejectsMalformedTables) {
    const std::string path = ::testing::TempDir() + "badFont.txt";
    const char* bad[] = {"A 0 0 1\n",        "AB 0 0 1 1\n",     "A 0 0 1 1\nA 1 1 0 0\n", "A 0 0 x 1\n",
                         "# nothing\n",      "U+123 0 0 1 1\n",  "U+00G5 0 0 1 1\n",       "U+110000 0 0 1 1\n",
                         "missing 0 0 1 1\nmissing 0 0 1 1\n",    "U+0041 0 0 1 1\nA 0 0 1 1\n"};
    for (const char* text : bad) {
        {
            std::ofstream f(path);
            f << text;
        }
        EXPECT_THROW(scope::StrokeFont::load(path), std::runtime_error) << text;
    }
    std::remove(path.c_str());
    EXPECT_THROW(scope::StrokeFont::load(path), std::runtime_error);
}

}  // namespace
