// The embedded host's C API (libmx): the host functions plug-ins call.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hostInternals.h"

using namespace mexhost::detail;

namespace {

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

void logOp(const char* op, const mxArray* a) {
    CallContext* call = currentCall;
    if (call != nullptr && call->log != nullptr) call->log->push_back(std::string(op) + "(" + label(a) + ")");
}

[[noreturn]] void hostFault(const char* id, const char* message) {
    if (currentCall == nullptr) {
        std::fprintf(stderr, "host error outside a call: %s: %s\n", id, message);
        std::abort();
    }
    mexhostRejectCurrentCall(id, message);
    std::abort();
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

MEXHOST_API bool mxIsChar(const mxArray* a) {
    logOp("mxIsChar", a);
    return a != nullptr && a->cls == mexhost::ArrayClass::Char;
}

// Character arrays hold one character code per element of their storage.
// mxGetString of the 32-bit compatible API: the buffer size is an int.
MEXHOST_API int mxGetString_700(const mxArray* a, char* buffer, int room) {
    logOp("mxGetString_700", a);
    if (buffer == nullptr || room <= 0) return 1;
    const size_t size = static_cast<size_t>(room);
    buffer[0] = 0;
    if (a == nullptr || a->cls != mexhost::ArrayClass::Char) return 1;
    const size_t n = a->m * a->n;
    const size_t copied = n < size - 1 ? n : size - 1;
    for (size_t i = 0; i < copied; ++i) buffer[i] = static_cast<char>(static_cast<unsigned char>(a->pr[i]));
    buffer[copied] = 0;
    return copied == n ? 0 : 1;
}

MEXHOST_API mxArray* mxCreateDoubleMatrix_700(int rows, int cols, int complexFlag) {
    CallContext* call = currentCall;
    if (call != nullptr && call->log != nullptr)
        call->log->push_back("mxCreateDoubleMatrix_700(" + std::to_string(rows) + "," + std::to_string(cols) + "," +
                             std::to_string(complexFlag) + ")");
    if (rows < 0 || cols < 0) hostFault("host:negativeSize", "requested a matrix of negative size");
    if (call != nullptr && call->failCreate) hostFault("host:outOfMemory", "out of memory creating the output");
    mxArray* a = makeArray(mexhost::ArrayClass::Double, static_cast<size_t>(rows), static_cast<size_t>(cols));
    a->complex = complexFlag != 0;
    if (call != nullptr) call->created.push_back(a);
    return a;
}

MEXHOST_API void mexhostRejectCurrentCall(const char* id, const char* message) {
    CallContext* call = currentCall;
    if (call == nullptr) {
        std::fprintf(stderr, "plug-in error outside a call: %s: %s\n", id ? id : "", message ? message : "");
        std::abort();
    }
    call->id = id ? id : "";
    call->message = message ? message : "";
    std::longjmp(call->jump, 1);
}

}  // extern "C"
