// The read floor of the overview bench: a raw recording read whole with the
// positioned reads recordingPass makes (recordingPass/recordingFile.h), a
// block of the same size at a time into one reused buffer, and nothing else.
//
//   readFloor FILE BLOCKBYTES REPEATS   prints the fastest of REPEATS passes:
//                                       "bytes seconds"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "recordingPass/recordingFile.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: readFloor FILE BLOCKBYTES REPEATS\n");
        return 2;
    }
    const uint64_t block = std::strtoull(argv[2], nullptr, 10);
    const int repeats = std::atoi(argv[3]);
    recordingPass::RecordingFile file;
    if (file.open(argv[1]) != recordingPass::FileStatus::Ok || block == 0) {
        std::fprintf(stderr, "readFloor: cannot open %s\n", argv[1]);
        return 1;
    }
    const uint64_t size = static_cast<uint64_t>(file.size());
    std::vector<unsigned char> buffer(block);
    double best = 1e300;
    for (int k = 0; k < repeats; ++k) {
        const auto start = std::chrono::steady_clock::now();
        for (uint64_t at = 0; at < size; at += block) {
            int error = 0;
            const uint64_t n = size - at < block ? size - at : block;
            if (file.readAt(buffer.data(), n, at, error) != recordingPass::FileStatus::Ok) {
                std::fprintf(stderr, "readFloor: read failed at %llu\n", static_cast<unsigned long long>(at));
                return 1;
            }
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (s < best) best = s;
    }
    std::printf("%llu %.6f\n", static_cast<unsigned long long>(size), best);
    return 0;
}
