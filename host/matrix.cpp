// The embedded host's matrix library and loader.
#include "mexHost.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#if defined(MEXHOST_PE_LOADER)
#include "pe/peLoader.h"
#endif

// Implements the arrays plug-ins work on, the C functions they call, and the loading and running
// of the plug-ins themselves. Plugin::call publishes a CallContext through currentCall and enters
// the plug-in by way of invoke; the C functions find the context there to log, to record created
// arrays and to reject. A rejection jumps back into invoke, and Plugin::call then frees what was
// created; otherwise the outputs pass to Array handles. Handles own their records, while element
// storage may be shared between views.
struct mxArray_tag {
    // A tag that decides what mxIsDouble answers; makeArray allocates m*n doubles whichever class
    // is given.
    mexhost::ArrayClass cls = mexhost::ArrayClass::Double;
    bool complex = false;
    bool sparse = false;
    size_t m = 0;
    size_t n = 0;
    std::shared_ptr<std::vector<double>> store;  // shared between views
    double* pr = nullptr;                        // null for empty arrays
};

namespace {

// The call in progress on this thread: its inputs (for naming them in the
// log), the arrays it created, and where a rejection jumps back to.
struct CallContext {
    // Valid only while invoke's frame is live, since that is where setjmp fills it.
    std::jmp_buf jump;
    // Borrowed from the caller's argument vector, and compared by address only to name arrays in
    // the log.
    const mxArray* const* inputs = nullptr;
    int inputCount = 0;
    // Owns its arrays until Plugin::call either hands them out as outputs or deletes them.
    std::vector<mxArray*> created;
    std::vector<std::string>* log = nullptr;
    std::string id;
    std::string message;
};

// One pointer per thread, so calls running on different threads keep separate logs, created lists
// and jump targets.
thread_local CallContext* currentCall = nullptr;

std::string label(const mxArray* a) {
    CallContext* call = currentCall;
    if (call != nullptr) {
        for (int k = 0; k < call->inputCount; ++k)
            if (call->inputs[k] == a) return "in" + std::to_string(k + 1);
        for (size_t k = 0; k < call->created.size(); ++k)
            if (call->created[k] == a) return "new" + std::to_string(k + 1);
    }
    return "?";
}

// Costs no string building unless a log is attached. A null array, or one that is neither an input
// nor created in this call, is normally logged as "?".
void logOp(const char* op, const mxArray* a) {
    CallContext* call = currentCall;
    if (call != nullptr && call->log != nullptr) call->log->push_back(std::string(op) + "(" + label(a) + ")");
}

mxArray* makeArray(mexhost::ArrayClass cls, size_t m, size_t n) {
    auto* a = new mxArray_tag;
    a->cls = cls;
    a->m = m;
    a->n = n;
    // With either dimension 0 the record keeps its shape but has no store and a null pr; a 0-by-5
    // array still reports 5 columns.
    if (m != 0 && n != 0) {
        // Complex arrays get room for both parts; other classes get at least
        // as many bytes as doubles would need.
        a->store = std::make_shared<std::vector<double>>(m * n, 0.0);
        a->pr = a->store->data();
    }
    return a;
}

[[noreturn]] void hostFault(const char* id, const char* message) {
    if (currentCall == nullptr) {
        std::fprintf(stderr, "host error outside a call: %s: %s\n", id, message);
        std::abort();
    }
    mexhostRejectCurrentCall(id, message);
    std::abort();
}

// Runs the entry with setjmp as the landing place for a rejection. Kept apart
// so that no object with a destructor lives in the frame that longjmp returns to.
bool invoke(mexhost::MexFunction entry, CallContext* call, int nlhs, mxArray** plhs, int nrhs,
            const mxArray** prhs) {
    // setjmp returns 0 when first called, and the entry then runs. A rejection makes it return a
    // second time with 1, which becomes false here.
    if (setjmp(call->jump) != 0) return false;
    entry(nlhs, plhs, nrhs, prhs);
    return true;
}

}  // namespace

extern "C" {

MEXHOST_API double* mxGetPr(const mxArray* a) {
    logOp("mxGetPr", a);
    return a == nullptr ? nullptr : a->pr;
}

MEXHOST_API size_t mxGetM(const mxArray* a) {
    logOp("mxGetM", a);
    return a == nullptr ? 0 : a->m;
}

MEXHOST_API size_t mxGetN(const mxArray* a) {
    logOp("mxGetN", a);
    return a == nullptr ? 0 : a->n;
}

MEXHOST_API size_t mxGetNumberOfElements(const mxArray* a) {
    logOp("mxGetNumberOfElements", a);
    return a == nullptr ? 0 : a->m * a->n;
}

MEXHOST_API bool mxIsDouble(const mxArray* a) {
    logOp("mxIsDouble", a);
    return a != nullptr && a->cls == mexhost::ArrayClass::Double;
}

MEXHOST_API bool mxIsComplex(const mxArray* a) {
    logOp("mxIsComplex", a);
    return a != nullptr && a->complex;
}

MEXHOST_API bool mxIsSparse(const mxArray* a) {
    logOp("mxIsSparse", a);
    return a != nullptr && a->sparse;
}

MEXHOST_API mxArray* mxCreateDoubleMatrix_700(int rows, int cols, int complexFlag) {
    CallContext* call = currentCall;
    if (call != nullptr && call->log != nullptr)
        call->log->push_back("mxCreateDoubleMatrix_700(" + std::to_string(rows) + "," + std::to_string(cols) + "," +
                             std::to_string(complexFlag) + ")");
    // hostFault does not return, so the conversions to size_t below see only non-negative sizes.
    if (rows < 0 || cols < 0) hostFault("host:negativeSize", "requested a matrix of negative size");
    mxArray* a = makeArray(mexhost::ArrayClass::Double, static_cast<size_t>(rows), static_cast<size_t>(cols));
    a->complex = complexFlag != 0;
    // Recording the matrix is what lets Plugin::call free it after a rejection, or when the
    // plug-in does not return it. Outside a call nothing records it and the caller holds the only
    // pointer.
    if (call != nullptr) call->created.push_back(a);
    return a;
}

MEXHOST_API void mexhostRejectCurrentCall(const char* id, const char* message) {
    CallContext* call = currentCall;
    if (call == nullptr) {
        std::fprintf(stderr, "plug-in error outside a call: %s: %s\n", id ? id : "", message ? message : "");
        std::abort();
    }
    // The texts are copied into the context before the jump because the caller's buffers may lie
    // in stack frames that longjmp abandons.
    call->id = id ? id : "";
    call->message = message ? message : "";
    std::longjmp(call->jump, 1);
}

}  // extern "C"

namespace mexhost {

Array::~Array() { delete array_; }

// Values are copied rather than shared, so a copied view becomes independent of its base. A record
// without a store, as made by atAddress, keeps the same pr, and both handles then point at one
// address.
Array::Array(const Array& other) {
    if (other.array_ == nullptr) return;
    array_ = new mxArray_tag(*other.array_);
    if (other.array_->store) {
        array_->store = std::make_shared<std::vector<double>>(other.values());
        array_->pr = array_->store->data();
    }
}

Array& Array::operator=(const Array& other) {
    if (this != &other) {
        // The copy is finished before the swap, so if allocation throws, this handle still has its
        // old record. After the swap, copy's destructor frees that old record.
        Array copy(other);
        std::swap(array_, copy.array_);
    }
    return *this;
}

Array::Array(Array&& other) noexcept : array_(other.array_) { other.array_ = nullptr; }

Array& Array::operator=(Array&& other) noexcept {
    // The old record is not freed here: it moves to the other handle and lives until that one is
    // destroyed or reassigned.
    std::swap(array_, other.array_);
    return *this;
}

Array Array::zeros(size_t rows, size_t cols) { return Array(makeArray(ArrayClass::Double, rows, cols)); }

Array Array::matrix(size_t rows, size_t cols, const std::vector<double>& values) {
    // Values are taken in column-major order: 1 to 6 as a 2-by-3 matrix puts 1 and 2 in the first
    // column. A shape with a zero dimension needs an empty list.
    if (values.size() != rows * cols) throw std::invalid_argument("matrix: value count does not match shape");
    Array a = zeros(rows, cols);
    if (!values.empty()) std::memcpy(a.data(), values.data(), values.size() * sizeof(double));
    return a;
}

Array Array::row(const std::vector<double>& values) { return matrix(1, values.size(), values); }
Array Array::column(const std::vector<double>& values) { return matrix(values.size(), 1, values); }
Array Array::scalar(double value) { return matrix(1, 1, {value}); }

Array Array::ofClass(ArrayClass cls, size_t rows, size_t cols) { return Array(makeArray(cls, rows, cols)); }

Array Array::complexMatrix(size_t rows, size_t cols) {
    Array a = zeros(rows, cols);
    a.array_->complex = true;
    return a;
}

Array Array::sparseMatrix(size_t rows, size_t cols) {
    Array a = zeros(rows, cols);
    a.array_->sparse = true;
    return a;
}

Array Array::view(const Array& base, size_t offset, size_t rows, size_t cols) {
    if (!base.array_ || !base.array_->store || offset + rows * cols > base.size())
        throw std::invalid_argument("view: outside the base array's storage");
    auto* a = new mxArray_tag;
    a->m = rows;
    a->n = cols;
    // Sharing the store keeps the elements alive even if the base handle is destroyed first, and
    // writes through either one are seen by both. The view's class and flags stay at their
    // defaults, whatever the base has.
    a->store = base.array_->store;
    a->pr = base.array_->pr + offset;
    return Array(a);
}

// Makes a handle whose data pointer is exactly the given address, without owning or reading that
// memory. As it has no store, values() returns an empty list and view() refuses it as a base.
Array Array::atAddress(uintptr_t address, size_t rows, size_t cols) {
    auto* a = new mxArray_tag;
    a->m = rows;
    a->n = cols;
    a->pr = reinterpret_cast<double*>(address);
    return Array(a);
}

Array Array::adopt(mxArray* array) { return Array(array); }

double* Array::data() const { return array_ ? array_->pr : nullptr; }
size_t Array::rows() const { return array_ ? array_->m : 0; }
size_t Array::cols() const { return array_ ? array_->n : 0; }
size_t Array::size() const { return rows() * cols(); }

std::vector<double> Array::values() const {
    if (!array_ || !array_->store) return {};
    return std::vector<double>(array_->pr, array_->pr + size());
}

// Compares shape and then raw bytes, so it is stricter than == for zeros (0.0 and -0.0 differ) and
// looser for NaN (identical NaN patterns match). Class and the complex and sparse flags are not
// compared.
bool Array::sameBits(const Array& other) const {
    if (rows() != other.rows() || cols() != other.cols()) return false;
    const std::vector<double> a = values(), b = other.values();
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

uintptr_t dataAddress(const Array& array) { return reinterpret_cast<uintptr_t>(array.data()); }

Plugin::Plugin(const std::string& path) : path_(path) {
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) throw std::runtime_error("cannot load plug-in " + path);
    handle_ = reinterpret_cast<void*>(module);
    FARPROC symbol = GetProcAddress(module, "mexFunction");
    if (symbol == nullptr) symbol = GetProcAddress(module, "_mexFunction");
    entry_ = reinterpret_cast<MexFunction>(reinterpret_cast<void*>(symbol));
#else
#if defined(MEXHOST_PE_LOADER)
    // 32-bit Windows plug-ins are mapped by the host's own PE loader.
    if (pe::isPlugin(path)) {
        handle_ = pe::load(path);
        entry_ = reinterpret_cast<MexFunction>(pe::entry(handle_));
        return;
    }
#endif
    // RTLD_NOW resolves the plug-in's function references at load time, so a missing host function
    // is reported here and not in the middle of a call. RTLD_LOCAL keeps the plug-ins' identically
    // named entries out of each other's symbol lookup.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error("cannot load plug-in " + path + ": " + dlerror());
    void* symbol = dlsym(handle_, "mexFunction");
    // Some builds export the entry with a leading underscore, so both spellings are tried before
    // giving up.
    if (symbol == nullptr) symbol = dlsym(handle_, "_mexFunction");
    entry_ = reinterpret_cast<MexFunction>(symbol);
#endif
    if (entry_ == nullptr) throw std::runtime_error("plug-in " + path + " exports no mexFunction");
}

// Has to release the handle through the same loader that produced it, so it repeats the
// constructor's test on the stored path. Records returned by earlier calls are unaffected, as the
// host allocated them.
Plugin::~Plugin() {
#if defined(_WIN32)
    FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
#if defined(MEXHOST_PE_LOADER)
    if (pe::isPlugin(path_)) {
        pe::unload(handle_);
        return;
    }
#endif
    dlclose(handle_);
#endif
}

CallResult Plugin::call(int nlhs, const std::vector<const Array*>& inputs, bool logHostCalls) const {
    CallResult result;
    std::vector<const mxArray*> prhs;
    for (const Array* a : inputs) prhs.push_back(a ? a->get() : nullptr);
    // There is at least one slot even when nlhs is 0, because a MEX function may still set its
    // first output. Unset slots stay null and come back as empty handles, so nlhs 0 or 1 gives one
    // output and 3 gives three.
    std::vector<mxArray*> plhs(static_cast<size_t>(nlhs > 1 ? nlhs : 1), nullptr);

    CallContext call;
    call.inputs = prhs.data();
    call.inputCount = static_cast<int>(prhs.size());
    call.log = logHostCalls ? &result.log : nullptr;
    // The enclosing context is kept so that calls can nest. Since a rejection also lands in
    // invoke, the restore after it runs on both outcomes.
    CallContext* outer = currentCall;
    currentCall = &call;
    const bool ok = invoke(entry_, &call, nlhs, plhs.data(), static_cast<int>(prhs.size()), prhs.data());
    currentCall = outer;

    if (!ok) {
        // The host owns what a rejected call created and frees it.
        for (mxArray* a : call.created) delete a;
        result.rejected = true;
        result.id = call.id;
        result.message = call.message;
        return result;
    }
    // Outputs become the caller's; anything else the call created is freed.
    for (mxArray* a : plhs) {
        // Ownership passes to the handle, so the matching created entry is cleared; without that,
        // the loop below would delete an array the caller now holds. Deleting the cleared null
        // entries does nothing.
        result.outputs.push_back(Array::adopt(a));
        for (auto& c : call.created)
            if (c == a) c = nullptr;
    }
    for (mxArray* a : call.created) delete a;
    return result;
}

}  // namespace mexhost
