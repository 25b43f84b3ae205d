// Shared test support: loading a built plug-in file through the embedded
// host, bit-exact comparisons, and checking that a rejected call changed
// none of its inputs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mexHost.h"

namespace testing_support {

using mexhost::Array;
using mexhost::CallResult;
using mexhost::Plugin;

// Plug-in files come from the build (or from $PLUGIN_DIR when set, so the
// same suites can run against another build of the plug-ins).
inline std::string pluginPath(const std::string& name) {
    const char* dir = std::getenv("PLUGIN_DIR");
    const char* suffix = std::getenv("PLUGIN_SUFFIX");
    return std::string(dir ? dir : PLUGIN_DIR) + "/" + name + (suffix ? suffix : PLUGIN_SUFFIX);
}

inline const Plugin& loadPlugin(const std::string& name) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<Plugin>> loaded;
    std::lock_guard<std::mutex> lock(mutex);
    auto& slot = loaded[name];
    if (!slot) slot = std::make_unique<Plugin>(pluginPath(name));
    return *slot;
}

inline uint64_t bits(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

inline ::testing::AssertionResult sameBits(const std::vector<double>& actual, const std::vector<double>& expected) {
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << "size " << actual.size() << " != " << expected.size();
    for (size_t i = 0; i < actual.size(); ++i)
        if (bits(actual[i]) != bits(expected[i])) {
            char text[160];
            std::snprintf(text, sizeof text, "element %zu: %.17g (0x%016llx) != %.17g (0x%016llx)", i, actual[i],
                          static_cast<unsigned long long>(bits(actual[i])), expected[i],
                          static_cast<unsigned long long>(bits(expected[i])));
            return ::testing::AssertionFailure() << text;
        }
    return ::testing::AssertionSuccess();
}

inline std::vector<const Array*> pointers(const std::vector<Array>& arrays) {
    std::vector<const Array*> p;
    for (const Array& a : arrays) p.push_back(&a);
    return p;
}

// Calls the plug-in and expects a rejection with the given identifier that
// left every input exactly as it was.
inline void expectRejected(const Plugin& plugin, int nlhs, const std::vector<Array>& inputs, const std::string& id,
                           const std::string& what = "") {
    SCOPED_TRACE(what.empty() ? id : what);
    std::vector<Array> before = inputs;  // deep copies
    CallResult r = plugin.call(nlhs, pointers(inputs));
    EXPECT_TRUE(r.rejected) << "call was accepted";
    EXPECT_EQ(r.id, id) << "message: " << r.message;
    EXPECT_FALSE(r.message.empty());
    for (size_t k = 0; k < inputs.size(); ++k)
        EXPECT_TRUE(sameBits(inputs[k].values(), before[k].values())) << "input " << k + 1 << " changed";
}

// The four host operations, in call order, from a call's log.
inline std::vector<std::string> hostOperations(const std::vector<std::string>& log) {
    std::vector<std::string> ops;
    for (const std::string& e : log)
        if (e.rfind("mxGetPr(", 0) == 0 || e.rfind("mxGetM(", 0) == 0 || e.rfind("mxGetN(", 0) == 0 ||
            e.rfind("mxCreateDoubleMatrix_700(", 0) == 0)
            ops.push_back(e);
    return ops;
}

}  // namespace testing_support
