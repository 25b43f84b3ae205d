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

// The instruction sets a kernel's dispatch table (common/dispatch.h) has
// code for, widest first: what the per-set tests are run with.
template <class Row, size_t K>
std::vector<decltype(Row::set)> setsOf(const Row (&table)[K]) {
    std::vector<decltype(Row::set)> sets;
    for (const Row& row : table) sets.push_back(row.set);
    return sets;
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

// Entries of a host-call log: each named operation on inputs 1 to n, input
// by input ("mxIsDouble(in1)", "mxIsComplex(in1)", ..., "mxIsDouble(in2)", ...).
inline std::vector<std::string> onEachInput(const std::vector<std::string>& operations, int n) {
    std::vector<std::string> log;
    for (int k = 1; k <= n; ++k)
        for (const std::string& op : operations) log.push_back(op + "(in" + std::to_string(k) + ")");
    return log;
}

// A whole host-call log from its parts, in order.
inline std::vector<std::string> joinLog(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> log;
    for (const auto& part : parts) log.insert(log.end(), part.begin(), part.end());
    return log;
}

// The log of the shared input check over n inputs: class, complexity and
// sparsity of each, before any data is read.
inline std::vector<std::string> inputChecks(int n) { return onEachInput({"mxIsDouble", "mxIsComplex", "mxIsSparse"}, n); }

// Calls the plug-in with a host whose output creation fails (it raises its
// out-of-memory error inside mxCreateDoubleMatrix_700) and expects the call
// to reach the creation, end with the host's error, and leave every input
// (histories and markers included) exactly as it was. Inputs may share
// storage; each is compared by its values.
inline void expectNothingWrittenWhenCreationFails(const Plugin& plugin, int nlhs, const std::vector<Array>& inputs,
                                                  const std::string& what) {
    SCOPED_TRACE(what);
    std::vector<std::vector<double>> before;
    for (const Array& a : inputs) before.push_back(a.values());
    mexhost::CallOptions options;
    options.logHostCalls = true;
    options.failOutputCreation = true;
    CallResult r = plugin.call(nlhs, pointers(inputs), options);
    EXPECT_TRUE(r.rejected) << "call was accepted";
    EXPECT_EQ(r.id, "host:outOfMemory") << "message: " << r.message;
    bool created = false;
    for (const std::string& e : r.log) created = created || e.rfind("mxCreateDoubleMatrix_700(", 0) == 0;
    EXPECT_TRUE(created) << "the call never asked for its output";
    for (size_t k = 0; k < inputs.size(); ++k)
        EXPECT_TRUE(sameBits(inputs[k].values(), before[k])) << "input " << k + 1 << " changed";
}

}  // namespace testing_support
