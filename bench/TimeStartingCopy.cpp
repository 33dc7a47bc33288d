// Times an output that starts as a copy of its input and has a region rewritten, once for each way
// of copying, against streaming the whole file through the writer in 1 MiB blocks (what `dd bs=1M`
// does, through the same safe writer). The ways are interleaved over the rounds; medians.
//
//   rastero_time_starting_copy INPUT OUTPUT [ROUNDS]
//
// The region is 400 rows of 1,200 bytes spread as a 400 x 400 region of an 8000 x 6000 24-bit
// picture spreads them; a smaller input gets the rows that fit. Every job starts with what the
// jobs before it wrote on disk, so none pays for another's writeback.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#ifdef __unix__
#include <unistd.h>
#endif

#include "platform/FileReplace.h"

namespace {

using rastero::StartingCopy;

constexpr uint64_t RowBytes = 8000 * 3, RegionRowBytes = 400 * 3, FirstRow = 2800, Rows = 400;

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void SettleWrites() {
#ifdef __unix__
    sync();
#endif
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

uint64_t LengthOf(std::FILE* file) {
    std::fseek(file, 0, SEEK_END);
    const long length = std::ftell(file);
    std::rewind(file);
    return length > 0 ? static_cast<uint64_t>(length) : 0;
}

bool RewriteRegion(const char* input, const char* output, StartingCopy best, StartingCopy& used) {
    const std::unique_ptr<std::FILE, Closer> in(std::fopen(input, "rb"));
    if (!in) return false;
    const uint64_t length = LengthOf(in.get());
    rastero::LimitStartingCopy(best);
    rastero::OutputFile file;
    used = file.OpenCopy(output, in.get());
    if (used <= StartingCopy::None) return false;
    const std::vector<uint8_t> painted(RegionRowBytes, 0x80);
    for (uint64_t row = FirstRow; row < FirstRow + Rows; ++row) {
        const uint64_t at = 54 + row * RowBytes + 3800 * 3;
        if (at + RegionRowBytes > length) break;
        if (!file.WriteAt(at, painted.data(), painted.size())) return false;
    }
    return file.Commit();
}

bool StreamWhole(const char* input, const char* output) {
    const std::unique_ptr<std::FILE, Closer> in(std::fopen(input, "rb"));
    if (!in) return false;
    rastero::OutputFile file;
    if (!file.Open(output)) return false;
    std::vector<uint8_t> block(1 << 20);
    for (size_t got; (got = std::fread(block.data(), 1, block.size(), in.get())) > 0;) {
        if (std::fwrite(block.data(), 1, got, file.Stream()) != got) return false;
    }
    return file.Commit();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: rastero_time_starting_copy INPUT OUTPUT [ROUNDS]\n");
        return 2;
    }
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const StartingCopy ways[] = {StartingCopy::SharedExtents, StartingCopy::KernelCopy, StartingCopy::BlockCopy};
    std::vector<double> times[3], streamed;
    StartingCopy used[3] = {};
    for (int round = 0; round < rounds; ++round) {
        for (int way = 0; way < 3; ++way) {
            SettleWrites();
            const auto start = std::chrono::steady_clock::now();
            if (!RewriteRegion(argv[1], argv[2], ways[way], used[way])) {
                std::fprintf(stderr, "cannot rewrite %s as a copy of %s\n", argv[2], argv[1]);
                return 1;
            }
            times[way].push_back(Seconds(start));
        }
        SettleWrites();
        const auto start = std::chrono::steady_clock::now();
        if (!StreamWhole(argv[1], argv[2])) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
        streamed.push_back(Seconds(start));
    }
    const double floor = Median(streamed);
    std::printf("streamed whole, 1 MiB blocks   %8.4f s\n", floor);
    for (int way = 0; way < 3; ++way) {
        std::printf("at most %-15s -> %-15s %8.4f s  %5.3f x streamed\n", rastero::StartingCopyName(ways[way]),
                    rastero::StartingCopyName(used[way]), Median(times[way]), Median(times[way]) / floor);
    }
    std::printf("(medians of %d rounds)\n", rounds);
    return 0;
}
