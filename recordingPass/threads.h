// Threads, a lock, a wake-up and a clock for the recording pass, on POSIX
// threads directly (glibc's on Linux, winpthreads linked in on Windows) in
// place of std::thread, std::mutex, std::condition_variable and
// std::chrono::steady_clock, whose code lives in the C++ runtime library:
// this way the plug-in needs no C++ runtime at all, only the C library, and
// loads in a host that puts its own, older libstdc++ first (docs/matlab.md).
// Starting a thread reports failure by its result, not by an exception.
// Host-free; nothing is allocated here but the threads themselves (the C
// library's thread records and stacks).
#pragma once

#include <pthread.h>
#include <time.h>

#include <cstdint>

// glibc 2.34 moved pthread_create and pthread_join into libc under a new
// symbol version and kept the original ones; binding to the original ones
// keeps the plug-in loadable with the C library of older systems (the glibc
// bound of docs/matlab.md, which tools/check-linux-imports.sh checks).
#if defined(__GLIBC__) && defined(__x86_64__)
__asm__(".symver pthread_create,pthread_create@GLIBC_2.2.5");
__asm__(".symver pthread_join,pthread_join@GLIBC_2.2.5");
#elif defined(__GLIBC__) && defined(__aarch64__)
__asm__(".symver pthread_create,pthread_create@GLIBC_2.17");
__asm__(".symver pthread_join,pthread_join@GLIBC_2.17");
#endif

namespace recordingPass {

// A mutual-exclusion lock.
class Lock {
public:
    Lock() { pthread_mutex_init(&mutex_, nullptr); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    ~Lock() { pthread_mutex_destroy(&mutex_); }
    void lock() { pthread_mutex_lock(&mutex_); }
    void unlock() { pthread_mutex_unlock(&mutex_); }
    pthread_mutex_t* native() { return &mutex_; }

private:
    pthread_mutex_t mutex_;
};

// Holds a lock for the scope it lives in.
class Held {
public:
    explicit Held(Lock& lock) : lock_(lock) { lock_.lock(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { lock_.unlock(); }

private:
    Lock& lock_;
};

// Wakes the threads waiting on it; each waits with a held lock, which it
// gives up while asleep.
class Wakeup {
public:
    Wakeup() { pthread_cond_init(&cond_, nullptr); }
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;
    ~Wakeup() { pthread_cond_destroy(&cond_); }
    void wait(Lock& held) { pthread_cond_wait(&cond_, held.native()); }
    void wakeAll() { pthread_cond_broadcast(&cond_); }

private:
    pthread_cond_t cond_;
};

// One thread running body(index), joined at the latest when this object
// ends. The body must outlive the thread.
class Thread {
public:
    Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread() { join(); }

    // Starts body(index) on a new thread: false when none could be started.
    template <class Body>
    bool start(Body& body, int32_t index) {
        body_ = &body;
        index_ = index;
        call_ = [](void* b, int32_t i) { (*static_cast<Body*>(b))(i); };
        running_ = pthread_create(&id_, nullptr, &Thread::entry, this) == 0;
        return running_;
    }
    // Waits for a started thread to end; nothing for one never started.
    void join() {
        if (running_) pthread_join(id_, nullptr);
        running_ = false;
    }

private:
    static void* entry(void* self) {
        Thread* t = static_cast<Thread*>(self);
        t->call_(t->body_, t->index_);
        return nullptr;
    }
    pthread_t id_{};
    void* body_ = nullptr;
    void (*call_)(void*, int32_t) = nullptr;
    int32_t index_ = 0;
    bool running_ = false;
};

// A monotonic clock: a moment, and the seconds from one to the next.
struct Moment {
    timespec at{};
    static Moment now() {
        Moment m;
        clock_gettime(CLOCK_MONOTONIC, &m.at);
        return m;
    }
    double secondsSince(const Moment& earlier) const {
        return static_cast<double>(at.tv_sec - earlier.at.tv_sec) + 1e-9 * static_cast<double>(at.tv_nsec - earlier.at.tv_nsec);
    }
};

}  // namespace recordingPass
