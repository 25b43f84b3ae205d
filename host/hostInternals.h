// The embedded host's private parts shared by its C API, its arrays and its
// loader: the array record and the call in progress on this thread.
#pragma once

#include <csetjmp>
#include <memory>
#include <string>
#include <vector>

#include "mexHost.h"

struct mxArray_tag {
    mexhost::ArrayClass cls = mexhost::ArrayClass::Double;
    bool complex = false;
    bool sparse = false;
    size_t m = 0;
    size_t n = 0;
    std::shared_ptr<std::vector<double>> store;  // shared between views
    double* pr = nullptr;                        // null for empty arrays
};

namespace mexhost::detail {

// The call in progress on this thread: its inputs (for naming them in the
// log), the arrays it created, and where a rejection jumps back to.
struct CallContext {
    std::jmp_buf jump;
    const mxArray* const* inputs = nullptr;
    int inputCount = 0;
    std::vector<mxArray*> created;
    std::vector<std::string>* log = nullptr;
    bool failCreate = false;  // CallOptions::failOutputCreation
    std::string id;
    std::string message;
};

extern thread_local CallContext* currentCall;

mxArray* makeArray(mexhost::ArrayClass cls, size_t m, size_t n);

}  // namespace mexhost::detail
