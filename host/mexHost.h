// The embedded host: a small matrix library with the host's C names (libmx),
// its error call (libmex), and a loader that opens a built plug-in file and
// calls its mexFunction the way the real host does. Tests, benchmarks and the
// demo run every plug-in through it, so no other host is needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#if defined(_WIN32)
#if defined(MEXHOST_BUILDING_MX)
#define MEXHOST_API __declspec(dllexport)
#else
#define MEXHOST_API __declspec(dllimport)
#endif
#else
#define MEXHOST_API __attribute__((visibility("default")))
#endif

struct mxArray_tag;
typedef struct mxArray_tag mxArray;

namespace mexhost {

enum class ArrayClass { Double, Single, Int32, Uint8, Logical, Char };

// An owning handle to a host array. Copies are deep: a copy has storage of
// its own (use view() for arrays that share storage).
class MEXHOST_API Array {
public:
    Array() = default;
    ~Array();
    Array(const Array& other);
    Array& operator=(const Array& other);
    Array(Array&& other) noexcept;
    Array& operator=(Array&& other) noexcept;

    // Real double m-by-n matrix of zeros.
    static Array zeros(size_t rows, size_t cols);
    // Real double m-by-n matrix from column-major values (values.size() == rows*cols).
    static Array matrix(size_t rows, size_t cols, const std::vector<double>& values);
    static Array row(const std::vector<double>& values);
    static Array column(const std::vector<double>& values);
    static Array scalar(double value);
    // An array of another class, or complex, or sparse (storage zeroed).
    static Array ofClass(ArrayClass cls, size_t rows, size_t cols);
    static Array complexMatrix(size_t rows, size_t cols);
    // A 1-by-n character array holding text (one character code per element).
    static Array text(const std::string& text);
    static Array sparseMatrix(size_t rows, size_t cols);
    // A real double array whose storage is elements offset.. of base's storage.
    static Array view(const Array& base, size_t offset, size_t rows, size_t cols);
    // A real double array whose data location is the given address. Its
    // storage must never be read or written: only for probing the location.
    static Array atAddress(uintptr_t address, size_t rows, size_t cols);

    // Takes ownership of an array the host created.
    static Array adopt(mxArray* array);

    mxArray* get() const { return array_; }
    explicit operator bool() const { return array_ != nullptr; }
    double* data() const;
    size_t rows() const;
    size_t cols() const;
    size_t size() const;
    // Copy of the storage (empty for a probe-only array).
    std::vector<double> values() const;
    // Bit-for-bit equality of storage and shape.
    bool sameBits(const Array& other) const;

private:
    explicit Array(mxArray* array) : array_(array) {}
    mxArray* array_ = nullptr;
};

struct CallResult {
    bool rejected = false;
    std::string id;       // rejection identifier, e.g. "traceEnvelope:inputCount"
    std::string message;  // rejection message
    std::vector<Array> outputs;  // output slots after the call (empty handles where unset)
    std::vector<std::string> log;  // host operations in call order, when asked for
};

// How the host behaves during one call.
struct CallOptions {
    bool logHostCalls = false;  // fill CallResult::log
    // Every mxCreateDoubleMatrix_700 raises the host's "host:outOfMemory"
    // error from inside the create call, as a host that cannot allocate does:
    // the call ends there, rejected with that identifier.
    bool failOutputCreation = false;
};

using MexFunction = void (*)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// A plug-in file opened by path, its exported mexFunction found as the host
// finds it (mexFunction, or _mexFunction where only that is exported).
class MEXHOST_API Plugin {
public:
    explicit Plugin(const std::string& path);  // throws std::runtime_error
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // Calls the entry with nlhs output slots and the given inputs (a null
    // pointer passes a null input). Log entries look like "mxGetPr(in2)",
    // "mxGetN(in5)", "mxCreateDoubleMatrix_700(2,6,0)", "mxGetPr(new1)".
    CallResult call(int nlhs, const std::vector<const Array*>& inputs, bool logHostCalls = false) const;
    CallResult call(int nlhs, const std::vector<const Array*>& inputs, const CallOptions& options) const;
    const std::string& path() const { return path_; }
    MexFunction entry() const { return entry_; }

private:
    std::string path_;
    void* handle_ = nullptr;
    MexFunction entry_ = nullptr;
};

// The data location number the host reports for an array (for tests).
MEXHOST_API uintptr_t dataAddress(const Array& array);

}  // namespace mexhost

extern "C" {
// Called by libmex's error function: ends the current plug-in call.
MEXHOST_API void mexhostRejectCurrentCall(const char* id, const char* message);
}
