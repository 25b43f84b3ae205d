// The embedded host's loader: opens a plug-in file, finds its entry and runs
// a call with setjmp as the landing place for a rejection.
#include <csetjmp>
#include <stdexcept>

#include "hostInternals.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#if defined(MEXHOST_PE_LOADER)
#include "pe/peLoader.h"
#endif

namespace mexhost::detail {

thread_local CallContext* currentCall = nullptr;

}  // namespace mexhost::detail

namespace {

using mexhost::detail::CallContext;

// Runs the entry with setjmp as the landing place for a rejection. Kept apart
// so that no object with a destructor lives in the frame that longjmp returns to.
bool invoke(mexhost::MexFunction entry, CallContext* call, int nlhs, mxArray** plhs, int nrhs,
            const mxArray** prhs) {
    if (setjmp(call->jump) != 0) return false;
    entry(nlhs, plhs, nrhs, prhs);
    return true;
}

}  // namespace

namespace mexhost {

using detail::CallContext;
using detail::currentCall;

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
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error("cannot load plug-in " + path + ": " + dlerror());
    void* symbol = dlsym(handle_, "mexFunction");
    if (symbol == nullptr) symbol = dlsym(handle_, "_mexFunction");
    entry_ = reinterpret_cast<MexFunction>(symbol);
#endif
    if (entry_ == nullptr) throw std::runtime_error("plug-in " + path + " exports no mexFunction");
}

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
    CallOptions options;
    options.logHostCalls = logHostCalls;
    return call(nlhs, inputs, options);
}

CallResult Plugin::call(int nlhs, const std::vector<const Array*>& inputs, const CallOptions& options) const {
    CallResult result;
    std::vector<const mxArray*> prhs;
    for (const Array* a : inputs) prhs.push_back(a ? a->get() : nullptr);
    std::vector<mxArray*> plhs(static_cast<size_t>(nlhs > 1 ? nlhs : 1), nullptr);

    CallContext call;
    call.inputs = prhs.data();
    call.inputCount = static_cast<int>(prhs.size());
    call.log = options.logHostCalls ? &result.log : nullptr;
    call.failCreate = options.failOutputCreation;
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
        result.outputs.push_back(Array::adopt(a));
        for (auto& c : call.created)
            if (c == a) c = nullptr;
    }
    for (mxArray* a : call.created) delete a;
    return result;
}

}  // namespace mexhost
