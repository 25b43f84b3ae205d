// Each plug-in's error table (<name>/<name>Errors.h) against the error list
// in its help text (<name>/<name>.m): the same mnemonics, in the same order,
// with the same causes. The fuzz targets take their identifiers from the
// tables and tests/octave/testHelp.m reads them too, so no list can drift.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bufferLocation/bufferLocationErrors.h"
#include "recordingPass/recordingPassErrors.h"
#include "recurStream/recurStreamErrors.h"
#include "strokeGlyphs/strokeGlyphsErrors.h"
#include "traceEnvelope/traceEnvelopeErrors.h"
#include "unweave/unweaveErrors.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;  // mnemonic, cause

std::string squeezed(const std::string& text) {
    std::istringstream words(text);
    std::string word, out;
    while (words >> word) out += (out.empty() ? "" : " ") + word;
    return out;
}

template <size_t N>
Entries fromTable(const plugin::ErrorInfo (&table)[N]) {
    Entries entries;
    for (const plugin::ErrorInfo& e : table) entries.emplace_back(e.mnemonic, squeezed(e.cause));
    return entries;
}

// The "Errors" block of a help file: lines "%   <name>:<mnemonic>  <cause>",
// a cause running on over indented lines, up to the first blank comment line.
bool fromHelp(const std::string& dir, const std::string& name, Entries& entries) {
    std::ifstream file(std::string(SOURCE_DIR) + "/" + dir + "/" + name + ".m");
    if (!file) return false;
    std::string line;
    bool inBlock = false;
    const std::string prefix = name + ":";
    while (std::getline(file, line)) {
        const std::string text = squeezed(line.substr(line.find_first_not_of('%') == std::string::npos
                                                          ? line.size()
                                                          : line.find_first_not_of('%')));
        if (!inBlock) {
            inBlock = text.rfind("Errors (", 0) == 0;
            continue;
        }
        if (text.empty()) break;
        if (text.rfind(prefix, 0) == 0) {
            const size_t space = text.find(' ');
            entries.emplace_back(text.substr(prefix.size(), space - prefix.size()),
                                 space == std::string::npos ? "" : text.substr(space + 1));
        } else if (!entries.empty()) {
            entries.back().second += " " + text;
        }
    }
    return true;
}

template <size_t N>
void expectHelpMatches(const std::string& dir, const std::string& name, const plugin::ErrorInfo (&table)[N]) {
    SCOPED_TRACE(name);
    Entries help;
    if (!fromHelp(dir, name, help)) GTEST_SKIP() << "no source tree at " << SOURCE_DIR;
    EXPECT_EQ(help, fromTable(table));
}

template <size_t N>
void expectDistinctAndShared(const plugin::ErrorInfo (&table)[N]) {
    for (size_t i = 0; i < N; ++i)
        for (size_t j = i + 1; j < N; ++j) EXPECT_STRNE(table[i].mnemonic, table[j].mnemonic);
    // The shared checks in common/gateway.h reject with these two.
    EXPECT_STREQ(table[0].mnemonic, "inputCount");
    if (N > 1) {
        EXPECT_STREQ(table[1].mnemonic, "inputClass");
    }
}

TEST(ErrorTable, HelpTextsListTheTables) {
    expectHelpMatches("traceEnvelope", "traceEnvelope", traceEnvelope::kErrors);
    expectHelpMatches("unweave", "unweave", unweave::kErrors);
    expectHelpMatches("unweaveMapped", "unweaveMapped", unweave::kMappedErrors);
    expectHelpMatches("recurStream", "recurStream", recurStream::kErrors);
    expectHelpMatches("strokeGlyphs", "strokeGlyphs", strokeGlyphs::kErrors);
    expectHelpMatches("bufferLocation", "bufferLocation", bufferLocation::kErrors);
    expectHelpMatches("recordingPass", "recordingPass", recordingPass::kErrors);
}

TEST(ErrorTable, MnemonicsAreDistinctAndStartWithTheSharedChecks) {
    expectDistinctAndShared(traceEnvelope::kErrors);
    expectDistinctAndShared(unweave::kMappedErrors);
    expectDistinctAndShared(recurStream::kErrors);
    expectDistinctAndShared(strokeGlyphs::kErrors);
    expectDistinctAndShared(bufferLocation::kErrors);
    expectDistinctAndShared(recordingPass::kErrors);
}

}  // namespace
