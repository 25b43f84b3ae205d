// A recording file opened for positioned reads: POSIX pread, or ReadFile at
// an offset on Windows. No mapping of the file; every read goes into the
// caller's buffer at the offset it names, so threads read their own parts of
// one block through one handle at the same time without a shared file
// position. Host-free; no allocation.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace recordingPass {

// How opening or reading ended; each but Ok is one error of the gateway.
enum class FileStatus { Ok, Missing, Directory, Permission, OpenFailed, Truncated, ReadFailed };

class RecordingFile {
public:
    RecordingFile() = default;
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;
    ~RecordingFile() { close(); }

    // Opens path (UTF-8) for reading; systemError holds errno or the
    // Windows error code when the status is not Ok.
    FileStatus open(const char* path) {
#if defined(_WIN32)
        wchar_t wide[4096];
        if (MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, 4096) == 0) {
            systemError = static_cast<int>(GetLastError());
            return FileStatus::OpenFailed;
        }
        const DWORD attributes = GetFileAttributesW(wide);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return FileStatus::Directory;
        handle_ = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE) {
            systemError = static_cast<int>(GetLastError());
            if (systemError == ERROR_FILE_NOT_FOUND || systemError == ERROR_PATH_NOT_FOUND) return FileStatus::Missing;
            if (systemError == ERROR_ACCESS_DENIED) return FileStatus::Permission;
            return FileStatus::OpenFailed;
        }
        return FileStatus::Ok;
#else
        do {
            fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
        } while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0) {
            systemError = errno;
            if (errno == ENOENT || errno == ENOTDIR) return FileStatus::Missing;
            if (errno == EACCES || errno == EPERM) return FileStatus::Permission;
            if (errno == EISDIR) return FileStatus::Directory;
            return FileStatus::OpenFailed;
        }
        // A directory opens for reading on Linux; reading it says what it is.
        // (No fstat: its glibc 2.33 symbol would keep the plug-in from older
        // systems, docs/matlab.md.)
        unsigned char probe;
        if (::pread(fd_, &probe, 1, 0) < 0 && errno == EISDIR) return FileStatus::Directory;
        return FileStatus::Ok;
#endif
    }

    // The file's size in bytes now, or -1.
    int64_t size() const {
#if defined(_WIN32)
        LARGE_INTEGER s;
        return GetFileSizeEx(handle_, &s) ? static_cast<int64_t>(s.QuadPart) : -1;
#else
        // The end of the file; reads name their offsets, so moving the file
        // position changes nothing else.
        const off_t end = ::lseek(fd_, 0, SEEK_END);
        return end < 0 ? -1 : static_cast<int64_t>(end);
#endif
    }

    // Reads exactly bytes bytes at offset into dst: Ok, Truncated when the
    // file ends first (it shrank), ReadFailed with errorOut set otherwise.
    // Safe to call from several threads at once.
    FileStatus readAt(void* dst, uint64_t bytes, uint64_t offset, int& errorOut) const {
        unsigned char* p = static_cast<unsigned char*>(dst);
        while (bytes > 0) {
            const uint64_t chunk = bytes < (uint64_t{1} << 30) ? bytes : (uint64_t{1} << 30);
#if defined(_WIN32)
            OVERLAPPED at;
            std::memset(&at, 0, sizeof at);
            at.Offset = static_cast<DWORD>(offset);
            at.OffsetHigh = static_cast<DWORD>(offset >> 32);
            DWORD got = 0;
            if (!ReadFile(handle_, p, static_cast<DWORD>(chunk), &got, &at)) {
                const DWORD e = GetLastError();
                if (e == ERROR_HANDLE_EOF) return FileStatus::Truncated;
                errorOut = static_cast<int>(e);
                return FileStatus::ReadFailed;
            }
#else
            const ssize_t got = ::pread(fd_, p, static_cast<size_t>(chunk), static_cast<off_t>(offset));
            if (got < 0) {
                if (errno == EINTR) continue;
                errorOut = errno;
                return FileStatus::ReadFailed;
            }
#endif
            if (got == 0) return FileStatus::Truncated;
            p += got;
            bytes -= static_cast<uint64_t>(got);
            offset += static_cast<uint64_t>(got);
        }
        return FileStatus::Ok;
    }

    void close() {
#if defined(_WIN32)
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
#else
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
#endif
    }

    int systemError = 0;

private:
#if defined(_WIN32)
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
    int fd_ = -1;
#endif
};

// A short text for a system error code (errno, or a Windows error code).
inline void describeSystemError(int code, char* out, size_t size) {
#if defined(_WIN32)
    if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(code),
                       0, out, static_cast<DWORD>(size), nullptr) == 0)
        std::snprintf(out, size, "error %d", code);
    for (char* c = out; *c; ++c)
        if (*c == '\r' || *c == '\n') *c = ' ';
#else
    std::snprintf(out, size, "%s", std::strerror(code));
#endif
}

}  // namespace recordingPass
