// scopeDemo: the scope's pipeline (the six plug-ins over a simulated
// 16-channel stream, block by block) run through the embedded host, drawn
// once at the end as an SVG picture (and a PNG beside it when a converter is
// on the machine); prints what each stage did. The live scope is the
// toolbox's streamScope.
//
//   scopeDemo [--blocks N] [--frames N] [--width N] [--out FILE.svg]
//             [--plugins DIR] [--font FILE] [--colours FILE] [--no-png]
//             [--dump DIR]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "scopePipeline.h"

#ifndef PLUGIN_DIR
#define PLUGIN_DIR "plugins"
#endif
#ifndef PLUGIN_SUFFIX
#define PLUGIN_SUFFIX ".mexa64"
#endif
#ifndef SCOPE_FONT
#define SCOPE_FONT "strokeFont.txt"
#endif
#ifndef SCOPE_COLOURS
#define SCOPE_COLOURS "scopeColours.txt"
#endif

namespace {

void usage(const char* argv0) {
    std::printf(
        "usage: %s [options]\n"
        "  --blocks N    blocks delivered (default 32)\n"
        "  --frames N    frames per block, i.e. samples per channel per block (default 1024)\n"
        "  --width N     screen columns of the trace area (default 1000)\n"
        "  --out FILE    SVG picture to write (default scope.svg); a PNG goes beside it\n"
        "  --plugins DIR directory of the built plug-in files (default %s)\n"
        "  --font FILE   stroke font table (default %s)\n"
        "  --colours FILE  trace colour table (default %s)\n"
        "  --no-png      do not look for an SVG-to-PNG converter\n"
        "  --dump DIR    also write the buffers after the last block, the boards' stream and the\n"
        "                source samples as DIR/<name>.bin (rows, columns, then the column-major\n"
        "                values; little-endian doubles), for comparing with the Octave demo\n",
        argv0, PLUGIN_DIR, SCOPE_FONT, SCOPE_COLOURS);
}

bool have(const char* tool) {
    const std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

bool nonEmptyFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    return f && f.tellg() > 0;
}

// Tries the converters that may be on the machine; returns the one that
// worked, or an empty string.
std::string writePng(const std::string& svg, const std::string& png) {
    std::remove(png.c_str());
    const std::string q = "'" + svg + "'", qp = "'" + png + "'";
    struct Way {
        const char* tool;
        std::string command;
    };
    const Way ways[] = {
        {"rsvg-convert", "rsvg-convert -o " + qp + " " + q},
        {"inkscape", "inkscape " + q + " --export-type=png --export-filename=" + qp},
        {"convert", "convert " + q + " " + qp},
        {"chromium", "chromium --headless --disable-gpu --no-sandbox --screenshot=" + qp + " " + q},
        {"chromium-browser", "chromium-browser --headless --disable-gpu --no-sandbox --screenshot=" + qp + " " + q},
    };
    for (const Way& w : ways) {
        if (!have(w.tool)) continue;
        const std::string cmd = w.command + " >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == 0 && nonEmptyFile(png)) return w.tool;
        std::remove(png.c_str());
    }
    return "";
}

}  // namespace

namespace {

// What the command line asks for, beside the pipeline's options.
struct CommandLine {
    scope::Options opt;
    std::string out = "scope.svg";
    std::string dumpDir;
    bool png = true;
};

// Reads the options into cmd; returns -1 to go on, else the exit status
// (0 after --help, 2 for a bad option).
int parseArguments(int argc, char** argv, CommandLine& cmd) {
    scope::Options& opt = cmd.opt;
    opt.pluginDir = PLUGIN_DIR;
    opt.pluginSuffix = PLUGIN_SUFFIX;
    opt.fontPath = SCOPE_FONT;
    opt.coloursPath = SCOPE_COLOURS;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        auto number = [&]() {
            const std::string v = value();
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            if (*end != '\0' || n < 1 || n > 100000000L) {
                std::fprintf(stderr, "%s needs a whole number of at least 1, got '%s'\n", a.c_str(), v.c_str());
                std::exit(2);
            }
            return static_cast<int>(n);
        };
        if (a == "--blocks") opt.blocks = number();
        else if (a == "--frames") opt.frames = number();
        else if (a == "--width") opt.width = number();
        else if (a == "--out") cmd.out = value();
        else if (a == "--plugins") opt.pluginDir = value();
        else if (a == "--font") opt.fontPath = value();
        else if (a == "--colours") opt.coloursPath = value();
        else if (a == "--dump") cmd.dumpDir = value();
        else if (a == "--no-png") cmd.png = false;
        else if (a == "--help" || a == "-h") {
            usage(argv[0]);
            return 0;
        } else {
            std::fprintf(stderr, "unknown option '%s'\n", a.c_str());
            usage(argv[0]);
            return 2;
        }
    }
    return -1;
}

// Writes the SVG picture and, where asked and a converter is found, the PNG
// beside it; returns what became of the PNG, or "" when the SVG could not be
// written.
std::string writePicture(const scope::Result& res, const CommandLine& cmd) {
    {
        std::ofstream f(cmd.out);
        f << scope::renderSvg(res);
        if (!f) {
            std::fprintf(stderr, "scopeDemo: cannot write %s\n", cmd.out.c_str());
            return "";
        }
    }
    if (!cmd.png) return "no PNG (--no-png)";
    std::string pngPath = cmd.out;
    if (pngPath.size() > 4 && pngPath.compare(pngPath.size() - 4, 4, ".svg") == 0) pngPath.resize(pngPath.size() - 4);
    pngPath += ".png";
    const std::string tool = writePng(cmd.out, pngPath);
    return tool.empty() ? "no PNG (no SVG converter found)" : pngPath + " (by " + tool + ")";
}

// Prints what each stage did and the checks; true when every check held.
bool report(const scope::Result& res, const CommandLine& cmd, const std::string& pngNote) {
    const scope::Options& opt = cmd.opt;
    const long perChannel = res.totalSamples;
    std::printf("scope demo: %d channels (%d boards x %d sub-channels), %d blocks x %d frames\n", scope::kChannels,
                scope::kBoards, scope::kFrameLength, opt.blocks, opt.frames);
    std::printf("  samples: %ld per channel, %ld in all; screen %d columns x %d lanes\n", perChannel,
                perChannel * scope::kChannels, opt.width, scope::kChannels);
    std::printf("  picture: %s\n  png:     %s\n", cmd.out.c_str(), pngNote.c_str());
    if (!cmd.dumpDir.empty()) std::printf("  buffers: %s/*.bin\n", cmd.dumpDir.c_str());
    std::printf("  demultiplexed samples equal to the source: %ld of %ld\n",
                perChannel * scope::kChannels - res.outputs.demuxMismatches, perChannel * scope::kChannels);
    std::printf("  sync markers left unconsumed: %ld; frame phase steps in the stream: board A %ld, board B %ld\n",
                res.outputs.markersLeft, res.outputs.phaseSteps[0], res.outputs.phaseSteps[1]);
    std::printf("  label strokes: %d fixed + %d status (fill counter %.0f)\n", res.layout.staticStrokes,
                static_cast<int>(res.outputs.fill.data()[0]) - res.layout.staticStrokes, res.outputs.fill.data()[0]);

    double totalSeconds = 0;
    for (const scope::Stage& s : res.timings) totalSeconds += s.seconds;
    std::printf("\n  throughput%s:\n", opt.blocks > 1 ? " (block 1 not counted: warm-up)" : "");
    std::printf("  %-32s %7s %12s %-8s %10s %7s\n", "stage", "calls", "items", "", "M/s", "share");
    for (const scope::Stage& s : res.timings) {
        const double rate = s.seconds > 0 ? s.items / s.seconds / 1e6 : 0.0;
        std::printf("  %-32s %7ld %12.0f %-8s %10.2f %6.1f%%\n", s.name.c_str(), s.calls, s.items, s.unit.c_str(),
                    rate, totalSeconds > 0 ? 100.0 * s.seconds / totalSeconds : 0.0);
    }

    std::printf("\n  buffer locations (bufferLocation), before the first block -> after the last:\n");
    bool allSame = true;
    for (const scope::Location& l : res.outputs.locations) {
        const bool same = l.before == l.after;
        allSame = allSame && same;
        std::printf("    %-16s %12.0f -> %12.0f  %s\n", l.name.c_str(), l.before, l.after, same ? "same" : "MOVED");
    }
    const bool ok = allSame && res.outputs.demuxMismatches == 0 && res.outputs.markersLeft == 0;
    std::printf("\n  %s\n", ok ? "all buffers stayed in place; every frame was aligned on its marker"
                               : "CHECK FAILED (see above)");
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine cmd;
    const int status = parseArguments(argc, argv, cmd);
    if (status >= 0) return status;
    cmd.opt.keepStream = !cmd.dumpDir.empty();
    scope::Result res;
    try {
        res = scope::run(cmd.opt);
        if (!cmd.dumpDir.empty()) {
            std::filesystem::create_directories(cmd.dumpDir);
            scope::dumpBuffers(res, cmd.dumpDir);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "scopeDemo: %s\n", e.what());
        return 1;
    }
    const std::string pngNote = writePicture(res, cmd);
    if (pngNote.empty()) return 1;
    return report(res, cmd, pngNote) ? 0 : 1;
}
