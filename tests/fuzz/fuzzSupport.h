// libFuzzer harness shared by every plug-in's fuzz target.
//
// A fuzz input is decoded, byte by byte from the front, into one call of a
// plug-in through the embedded host: how many inputs, and for each input its
// kind (real double matrix, another class, complex, sparse, a view into an
// earlier input's storage, or a null pointer), its shape and its values.
// Missing bytes read as 1, which decodes to the plug-in's own input count
// and real double scalars holding 1, so every byte string is a call and a
// short one still fills the trailing inputs with usable values.
//
// Byte format (tests/fuzz/makeCorpus.py writes seeds in it):
//   count byte    < 0xF0: the plug-in's input count; else (b & 15) % (count + 2)
//   nlhs byte     bit 0: 0 or 1 output slots requested
//   per input:    kind byte (b % 32): 0..25 real double, 26..27 view, 28
//                 another class, 29 complex, 30 sparse, 31 null input pointer
//     double/class/complex/sparse: rows byte, cols byte (see dimension()),
//                 then one value per element (see value()) for real doubles
//     view:       base byte (an earlier input with storage), offset byte,
//                 rows byte, cols byte; clipped to fit the base's storage
//
// The properties checked for every call:
//   - a rejected call has the identifier "<plug-in>:<mnemonic>" with one of
//     the plug-in's mnemonics, a message that does not start with the
//     plug-in's name, and left every input's storage exactly as it was;
//   - a call that meets the plug-in's preconditions is accepted;
//   - an accepted call's output and every input's storage equal, bit for
//     bit (any NaN matching any NaN), the plug-in's literal loop run on a
//     copy of the inputs that shares storage exactly as the inputs do (the
//     oracle in the fuzz target);
//   - ASan and UBSan (built in) see no fault.
// A failure prints the call and aborts, so libFuzzer saves the input.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/errors.h"
#include "mexHost.h"

namespace fuzzing {

using mexhost::Array;
using mexhost::ArrayClass;

// Sequential reader; reads past the end give 1.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 1; }
    uint64_t u64() {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(byte()) << (8 * i);
        return v;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Dimensions: below 0xE0, b % 16 with 13 to 15 read as 1 (0 to 12, ones
// more often); from 0xE0, 13 to 261 in steps of 8.
inline size_t dimension(uint8_t b) {
    if (b >= 0xE0) return static_cast<size_t>(b - 0xE0) * 8 + 13;
    const size_t d = b % 16;
    return d > 12 ? 1 : d;
}

inline double fromBits(uint64_t b) {
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

inline uint64_t bitsOf(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Values: small whole numbers (valid counts, indices and levels), small
// negatives, quarters, and the values the conversions and comparisons treat
// specially; 0xF0 and above take 8 raw bytes.
inline double value(Reader& in) {
    const uint8_t code = in.byte();
    if (code < 0x40) return static_cast<double>(code);
    if (code < 0x60) return -static_cast<double>(code - 0x3F);
    if (code < 0x80) return static_cast<double>(code - 0x60) * 0.25 + 0.25;
    if (code >= 0xF0) return fromBits(in.u64());
    static const double special[] = {
        std::numeric_limits<double>::quiet_NaN(),
        -std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        -0.0,
        0.0,
        1e300,
        -1e300,
        2147483648.0,
        2147483647.0,
        -2147483648.0,
        -2147483649.0,
        4294967296.0,
        9007199254740992.0,
        4.9406564584124654e-324,
        std::numeric_limits<double>::max(),
        0.1,
        1e-17,
        2147483647.5,
        -0.5,
        0.99999999999999989,
        1.0000000000000002,
        -2147483648.5,
        2147483646.0,
        0.5,
        1.5,
        2.9,
        1e9,
        -1e-300,
        65536.0,
        1073741824.0,
        3.5,
    };
    return special[(code - 0x80) % (sizeof special / sizeof special[0])];
}

// One input of the decoded call.
struct Slot {
    bool null = false;
    bool realDouble = true;  // a real full double array
    int base = -1;           // the input whose storage a view shares, or -1
    size_t offset = 0;       // element offset of a view in its base
    Array array;
};

// A flat copy of the inputs' storage that shares storage exactly as the
// inputs do: each input with storage of its own gets a copy, and a view
// points into its base's copy at the same offset.
class Model {
public:
    struct Input {
        bool present = false;
        bool realDouble = false;
        size_t m = 0, n = 0;
        double* p = nullptr;
        int storage = -1;  // which copy holds this input's elements
        size_t offset = 0;
        uintptr_t address = 0;  // the data location of the real input
        size_t numel() const { return m * n; }
    };

    explicit Model(const std::vector<Slot>& slots) {
        in.resize(slots.size());
        for (size_t k = 0; k < slots.size(); ++k) {
            const Slot& s = slots[k];
            Input& x = in[k];
            if (s.null) continue;
            x.present = true;
            x.realDouble = s.realDouble;
            x.m = s.array.rows();
            x.n = s.array.cols();
            x.address = mexhost::dataAddress(s.array);
            if (s.base < 0) {
                store.push_back(std::make_unique<std::vector<double>>(s.array.values()));
                x.storage = static_cast<int>(store.size() - 1);
                x.offset = 0;
            } else {
                x.storage = in[static_cast<size_t>(s.base)].storage;
                x.offset = in[static_cast<size_t>(s.base)].offset + s.offset;
            }
            x.p = x.numel() == 0 || store[static_cast<size_t>(x.storage)]->empty()
                      ? nullptr
                      : store[static_cast<size_t>(x.storage)]->data() + x.offset;
        }
    }

    // True when inputs a and b (from 0) share any element.
    bool shared(size_t a, size_t b) const {
        const Input &x = in[a], &y = in[b];
        if (!x.present || !y.present || x.numel() == 0 || y.numel() == 0) return false;
        if (x.storage != y.storage) return false;
        return x.offset < y.offset + y.numel() && y.offset < x.offset + x.numel();
    }

    std::vector<Input> in;
    std::vector<std::unique_ptr<std::vector<double>>> store;
};

// Thrown by the oracle when the literal loop would read or write outside an
// input or convert a value that does not fit: the call is then outside the
// preconditions, and an accepted call of that kind is a finding.
struct OutsideArray {
    const char* what;
};

// Thrown by an oracle when its literal loop would take too long for a fuzz
// iteration (a huge level count, say): only the call's safety is checked.
struct TooCostly {};

// Checked element access for the oracles.
inline double& at(Model::Input& x, int64_t e, const char* what) {
    if (!x.present || e < 0 || static_cast<uint64_t>(e) >= x.numel()) throw OutsideArray{what};
    return x.p[e];
}

// Truncation toward zero to a signed 32-bit integer; a value that does not
// fit is outside every precondition.
inline int32_t trunc32(double v, const char* what) {
    if (!(v > -2147483649.0 && v < 2147483648.0)) throw OutsideArray{what};
    return static_cast<int32_t>(v);
}

// True when truncating v toward zero gives a signed 32-bit integer (false
// for NaN and infinities): the oracles' own test, apart from the plug-ins'.
inline bool fits32(double v) { return v > -2147483649.0 && v < 2147483648.0; }

inline int32_t low32Bits(size_t c) { return static_cast<int32_t>(static_cast<uint32_t>(c)); }

// What the oracle says about a call.
struct Outcome {
    bool meetsPreconditions = false;
    bool hasOutput = false;
    size_t outRows = 0, outCols = 0;
    std::vector<double> out;
};

struct PluginInfo {
    const char* name;
    int inputs;                            // inputs the plug-in reads
    std::vector<std::string> mnemonics;    // identifiers it may reject with
    bool writesOutput;                     // fills output slot 1
};

// The mnemonics of a plug-in's error table (<name>/<name>Errors.h): the only
// identifiers a rejection may carry.
template <size_t N>
std::vector<std::string> mnemonicsOf(const plugin::ErrorInfo (&table)[N]) {
    std::vector<std::string> mnemonics;
    for (const plugin::ErrorInfo& e : table) mnemonics.push_back(e.mnemonic);
    return mnemonics;
}

using Oracle = Outcome (*)(Model& model);

inline std::vector<Slot> decode(Reader& in, int nominal, int& nlhs) {
    const uint8_t countByte = in.byte();
    const int count = countByte < 0xF0 ? nominal : (countByte & 15) % (nominal + 2);
    nlhs = in.byte() & 1;
    std::vector<Slot> slots(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
        Slot& s = slots[static_cast<size_t>(k)];
        const int kind = in.byte() % 32;
        if (kind == 31) {
            s.null = true;
            s.realDouble = false;
            continue;
        }
        if (kind == 26 || kind == 27) {
            // A view into an earlier input's storage.
            const uint8_t baseByte = in.byte(), offByte = in.byte(), rb = in.byte(), cb = in.byte();
            std::vector<int> bases;
            for (int b = 0; b < k; ++b) {
                const Slot& t = slots[static_cast<size_t>(b)];
                if (!t.null && t.base < 0 && t.realDouble && t.array.size() > 0) bases.push_back(b);
            }
            if (!bases.empty()) {
                const int b = bases[baseByte % bases.size()];
                const Array& base = slots[static_cast<size_t>(b)].array;
                const size_t total = base.size();
                const size_t offset = offByte % total;
                size_t rows = dimension(rb), cols = dimension(cb);
                if (rows * cols > total - offset) {
                    rows = rows == 0 ? 0 : std::min(rows, total - offset);
                    cols = rows == 0 ? cols : (total - offset) / rows;
                }
                s.base = b;
                s.offset = offset;
                s.array = Array::view(base, offset, rows, cols);
                continue;
            }
            // No storage to share: an empty real double matrix instead.
            s.array = Array::zeros(dimension(rb) * 0, dimension(cb) * 0);
            continue;
        }
        const size_t rows = dimension(in.byte()), cols = dimension(in.byte());
        if (kind == 28) {
            static const ArrayClass classes[] = {ArrayClass::Single, ArrayClass::Int32, ArrayClass::Uint8,
                                                 ArrayClass::Logical, ArrayClass::Char};
            s.array = Array::ofClass(classes[in.byte() % 5], rows, cols);
            s.realDouble = false;
        } else if (kind == 29) {
            s.array = Array::complexMatrix(rows, cols);
            s.realDouble = false;
        } else if (kind == 30) {
            s.array = Array::sparseMatrix(rows, cols);
            s.realDouble = false;
        } else {
            s.array = Array::zeros(rows, cols);
            double* p = s.array.data();
            for (size_t e = 0; e < rows * cols; ++e) p[e] = value(in);
        }
    }
    return slots;
}

inline std::string describe(const std::vector<Slot>& slots, int nlhs) {
    std::string text = "nlhs " + std::to_string(nlhs) + ", " + std::to_string(slots.size()) + " inputs\n";
    for (size_t k = 0; k < slots.size(); ++k) {
        const Slot& s = slots[k];
        text += "  in" + std::to_string(k + 1) + ": ";
        if (s.null) {
            text += "null\n";
            continue;
        }
        text += std::to_string(s.array.rows()) + "x" + std::to_string(s.array.cols());
        if (!s.realDouble) text += " (not real double)";
        if (s.base >= 0)
            text += " view of in" + std::to_string(s.base + 1) + " at " + std::to_string(s.offset);
        text += " [";
        const std::vector<double> v = s.array.values();
        for (size_t e = 0; e < v.size() && e < 64; ++e) {
            char num[32];
            std::snprintf(num, sizeof num, "%s%.17g", e ? " " : "", v[e]);
            text += num;
        }
        text += v.size() > 64 ? " ...]\n" : "]\n";
    }
    return text;
}

[[noreturn]] inline void fail(const std::string& what, const std::string& call) {
    std::fprintf(stderr, "\n*** fuzz property failed: %s\n%s\n", what.c_str(), call.c_str());
    std::fflush(stderr);
    std::abort();
}

inline bool sameBits(const double* a, const double* b, size_t n) {
    return n == 0 || std::memcmp(a, b, n * sizeof(double)) == 0;
}

// Bit for bit, except that any NaN equals any NaN: C++ leaves the payload
// and sign of a NaN made from two NaN operands to the compiler (it may swap
// the operands of a commutative operation), so only NaN-ness is defined.
inline bool sameValues(const double* a, const double* b, size_t n) {
    for (size_t e = 0; e < n; ++e)
        if (bitsOf(a[e]) != bitsOf(b[e]) && !(std::isnan(a[e]) && std::isnan(b[e]))) return false;
    return true;
}

inline std::string pluginPath(const char* name) {
    const char* dir = std::getenv("PLUGIN_DIR");
    return std::string(dir ? dir : PLUGIN_DIR) + "/" + name + PLUGIN_SUFFIX;
}

// Counts of calls by outcome, printed at exit when FUZZ_STATS is set, to see
// that the fuzzer reaches accepted calls and each kind of rejection.
struct Stats {
    size_t accepted = 0, acceptedOutside = 0, rejected = 0;
    std::vector<std::pair<std::string, size_t>> ids;
    void add(const std::string& id) {
        for (auto& e : ids)
            if (e.first == id) {
                ++e.second;
                return;
            }
        ids.emplace_back(id, 1);
    }
    ~Stats() {
        if (std::getenv("FUZZ_STATS") == nullptr) return;
        std::fprintf(stderr, "accepted %zu (outside preconditions %zu), rejected %zu\n", accepted, acceptedOutside,
                     rejected);
        for (auto& e : ids) std::fprintf(stderr, "  %-40s %zu\n", e.first.c_str(), e.second);
    }
};

inline Stats& stats() {
    static Stats s;
    return s;
}

// One fuzz iteration: decode, call, check.
inline void runOne(const mexhost::Plugin& plugin, const PluginInfo& info, Oracle oracle, const uint8_t* data,
                   size_t size) {
    Reader in(data, size);
    int nlhs = 0;
    std::vector<Slot> slots = decode(in, info.inputs, nlhs);
    // The call is written out only when a property fails.
    struct Describe {
        const std::vector<Slot>& slots;
        int nlhs;
        operator std::string() const { return describe(slots, nlhs); }
    } call{slots, nlhs};

    Model before(slots);  // untouched copy, for the rejection check
    Model model(slots);   // the oracle's working copy

    std::vector<const Array*> inputs;
    for (const Slot& s : slots) inputs.push_back(s.null ? nullptr : &s.array);
    mexhost::CallResult r = plugin.call(nlhs, inputs);

    // Storage after the call, through each input's own handle.
    auto inputUnchangedFrom = [&](const Model& m, std::string& which, bool exact) {
        for (size_t k = 0; k < slots.size(); ++k) {
            if (slots[k].null) continue;
            const std::vector<double> now = slots[k].array.values();
            const Model::Input& x = m.in[k];
            const bool same = exact ? sameBits(now.data(), x.p, now.size()) : sameValues(now.data(), x.p, now.size());
            if (now.size() != x.numel() || (x.p && !same)) {
                which = "input " + std::to_string(k + 1);
                return false;
            }
        }
        return true;
    };

    Outcome expected;
    const char* outside = nullptr;
    bool costly = false;
    try {
        expected = oracle(model);
    } catch (const OutsideArray& e) {
        outside = e.what;
    } catch (const TooCostly&) {
        costly = true;
    }

    std::string which;
    if (r.rejected) {
        ++stats().rejected;
        stats().add(r.id);
        const std::string prefix = std::string(info.name) + ":";
        if (r.id.compare(0, prefix.size(), prefix) != 0) fail("identifier " + r.id + " lacks the plug-in's name", call);
        bool known = false;
        for (const std::string& m : info.mnemonics) known = known || r.id == prefix + m;
        if (!known) fail("unknown identifier " + r.id, call);
        if (r.message.empty() || r.message.compare(0, std::strlen(info.name), info.name) == 0)
            fail("message '" + r.message + "' is empty or starts with the plug-in's name", call);
        if (!inputUnchangedFrom(before, which, true)) fail("rejected call (" + r.id + ") changed " + which, call);
        if (outside == nullptr && !costly && expected.meetsPreconditions)
            fail("call that meets the preconditions was rejected: " + r.id + ": " + r.message, call);
        return;
    }

    ++stats().accepted;
    if (costly) return;
    if (!expected.meetsPreconditions) ++stats().acceptedOutside;
    if (outside != nullptr)
        fail(std::string("accepted a call whose literal loop leaves its arrays: ") + outside, call);
    if (!expected.meetsPreconditions && std::getenv("FUZZ_STRICT") != nullptr)
        fail("accepted a call outside the preconditions", call);
    if (!inputUnchangedFrom(model, which, false)) fail(which + " differs from the literal loop", call);

    if (r.outputs.empty()) fail("no output slots returned", call);
    const Array& out = r.outputs[0];
    if (!expected.hasOutput) {
        if (out) fail("output slot 1 was written by a plug-in without output", call);
        return;
    }
    if (!out) fail("output slot 1 is empty", call);
    if (out.rows() != expected.outRows || out.cols() != expected.outCols)
        fail("output is " + std::to_string(out.rows()) + "x" + std::to_string(out.cols()) + ", literal loop gives " +
                 std::to_string(expected.outRows) + "x" + std::to_string(expected.outCols),
             call);
    const std::vector<double> got = out.values();
    if (got.size() != expected.out.size() || !sameValues(got.data(), expected.out.data(), got.size())) {
        size_t e = 0;
        while (e < got.size() && e < expected.out.size() && sameValues(&got[e], &expected.out[e], 1)) ++e;
        char text[160];
        std::snprintf(text, sizeof text, "output element %zu: %.17g, literal loop %.17g", e,
                      e < got.size() ? got[e] : 0.0, e < expected.out.size() ? expected.out[e] : 0.0);
        fail(text, call);
    }
}

}  // namespace fuzzing

namespace fuzzing {
// One plug-in a fuzz target calls, and the literal loop that checks it.
struct Target {
    const PluginInfo& info;
    Oracle oracle;
};
}  // namespace fuzzing

// Defines the libFuzzer entry points for the plug-ins in targets (an array of
// fuzzing::Target): every input is decoded and run as a call of each of them
// in turn, each with its own nominal input count. The plug-in files are
// opened once, at start-up, and stay loaded.
#define PLUGIN_FUZZ_TARGETS(targets)                                                             \
    static const mexhost::Plugin* fuzzPlugins[sizeof(targets) / sizeof((targets)[0])];          \
    extern "C" int LLVMFuzzerInitialize(int*, char***) {                                         \
        for (size_t k = 0; k < sizeof(targets) / sizeof((targets)[0]); ++k)                      \
            fuzzPlugins[k] = new mexhost::Plugin(fuzzing::pluginPath((targets)[k].info.name));   \
        return 0;                                                                                \
    }                                                                                            \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {                    \
        for (size_t k = 0; k < sizeof(targets) / sizeof((targets)[0]); ++k)                      \
            fuzzing::runOne(*fuzzPlugins[k], (targets)[k].info, (targets)[k].oracle, data, size); \
        return 0;                                                                                \
    }

// The entry points for one plug-in.
#define PLUGIN_FUZZ_TARGET(info, oracle)                                     \
    static const fuzzing::Target fuzzTargets[] = {fuzzing::Target{(info), (oracle)}}; \
    PLUGIN_FUZZ_TARGETS(fuzzTargets)
