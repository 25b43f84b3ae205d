// The embedded host's libmex: the error call plug-ins use to reject a call.
#include <cstdarg>
#include <cstdio>

#include "mexHost.h"

#if defined(_WIN32)
#define MEX_EXPORT __declspec(dllexport)
#else
#define MEX_EXPORT __attribute__((visibility("default")))
#endif

extern "C" MEX_EXPORT void mexErrMsgIdAndTxt(const char* id, const char* format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format ? format : "", args);
    va_end(args);
    mexhostRejectCurrentCall(id, message);
}
