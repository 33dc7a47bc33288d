#include "bmpfile/RunLengthEncoder.h"

#include <algorithm>
#include <cstring>

#include "bmpfile/BmpFormat.h"
#include "bmpfile/LittleEndian.h"

namespace rastero {

namespace {

constexpr int32_t LongestRun = 255;

// The depth is a template argument so that the per-pixel loops carry no test of it.
template <bool FourBits>
class RowCodes {
public:
    RowCodes(const uint8_t* indexes, const RunLengthStyle& style, uint8_t* out)
        : indexes(indexes), style(style), out(out), at(out) {}

    size_t Written() const { return static_cast<size_t>(at - out); }

    uint8_t Index(int64_t x) const { return FourBits ? indexes[x] & 15 : indexes[x]; }

    // An encoded run from x: RLE4's alternates the indexes at x and x + 1.
    void Run(int64_t x, int32_t count) {
        const uint8_t value = Index(x);
        const uint8_t second = count > 1 ? Index(x + 1) : value;
        Pair(static_cast<uint8_t>(count), FourBits ? static_cast<uint8_t>(value << 4 | second) : value);
    }

    // The pixels from x that one encoded run can give: equal ones, or for RLE4 two alternating.
    // Eight pixels are compared at a time against the run's pattern while they all match.
    int32_t RunAt(int64_t x, int32_t width) const {
        const int64_t limit = std::min<int64_t>(LongestRun, width - x);
        const int64_t period = FourBits ? 2 : 1;
        int64_t run = 0;
        if (limit >= 8) {
            uint8_t pattern[8];
            for (int64_t i = 0; i < 8; ++i) pattern[i] = Index(x + i % period);
            uint64_t expected = 0;
            std::memcpy(&expected, pattern, sizeof expected);
            const uint64_t mask = FourBits ? 0x0F0F0F0F0F0F0F0Full : ~0ull;
            for (; run + 8 <= limit; run += 8) {
                uint64_t pixels = 0;
                std::memcpy(&pixels, indexes + x + run, sizeof pixels);
                if (((pixels & mask) ^ expected) != 0) break;
            }
        }
        while (run < limit && Index(x + run) == Index(x + run % period)) ++run;
        return static_cast<int32_t>(std::max<int64_t>(run, 1));
    }

    // Pixels [from, to) that form no long run: absolute runs of whole words, the rest as encoded
    // runs (RLE4 puts two different indexes in one).
    void Literal(int64_t from, int64_t to) {
        const int64_t unit = FourBits ? 4 : 2;
        const int64_t longest = FourBits ? 252 : 254;
        while (style.absoluteRuns && to - from >= 4) {
            const int64_t count = std::min(longest, (to - from) / unit * unit);
            Pair(0, static_cast<uint8_t>(count));
            for (int64_t x = from; x < from + count; x += FourBits ? 2 : 1) {
                *at++ = FourBits ? static_cast<uint8_t>(Index(x) << 4 | Index(x + 1)) : Index(x);
            }
            from += count;
        }
        while (from < to) {
            if (FourBits && to - from >= 2) {
                Pair(2, static_cast<uint8_t>(Index(from) << 4 | Index(from + 1)));
                from += 2;
            } else {
                Run(from, 1);
                ++from;
            }
        }
    }

    void Pair(uint8_t first, uint8_t second) {
        *at++ = first;
        *at++ = second;
    }

private:
    const uint8_t* indexes;
    const RunLengthStyle& style;
    uint8_t* out;
    uint8_t* at;
};

// The shortest run worth an encoded run: three pixels, or, where it would break an absolute run,
// as many as cost less as an encoded run than inside the absolute one with the new absolute run's
// code after it (RLE4 holds two pixels a byte there). Measured on the suite's files, these keep
// rows encoded again within a few bytes of the suite's own encoder.
int32_t ShortestRun(const RunLengthStyle& style, bool inLiteral) {
    if (!style.absoluteRuns || !inLiteral) return 3;
    return style.fourBits ? 8 : 4;
}

template <bool FourBits>
size_t EncodeRow(const uint8_t* indexes, int32_t width, const RunLengthStyle& style, uint8_t* out) {
    RowCodes<FourBits> codes(indexes, style, out);
    int64_t literal = 0;
    for (int64_t x = 0; x < width;) {
        const int32_t run = codes.RunAt(x, width);
        if (run < ShortestRun(style, x > literal)) {
            ++x;
            continue;
        }
        codes.Literal(literal, x);
        codes.Run(x, run);
        x += run;
        literal = x;
    }
    codes.Literal(literal, width);
    codes.Pair(0, 0);
    return codes.Written();
}

}  // namespace

size_t EncodeRunLengthRow(const uint8_t* indexes, int32_t width, const RunLengthStyle& style, uint8_t* out) {
    return style.fourBits ? EncodeRow<true>(indexes, width, style, out) : EncodeRow<false>(indexes, width, style, out);
}

bool ShiftDataSizes(uint8_t* head, size_t length, int64_t growth) {
    constexpr size_t SizeAt = 2;
    constexpr size_t ImageSizeAt = BmpFileHeaderSize + 20;
    if (length < static_cast<size_t>(BmpFileHeaderSize) + 4) return false;
    const bool hasImageSize = Little32(head + BmpFileHeaderSize) >= 24;
    if (hasImageSize && length < ImageSizeAt + 4) return false;
    const auto shifted = [growth](uint32_t value, int64_t& result) {
        result = value == 0 ? 0 : int64_t{value} + growth;
        return result >= 0 && result <= int64_t{UINT32_MAX};
    };
    int64_t size = 0;
    int64_t imageSize = 0;
    if (!shifted(Little32(head + SizeAt), size)) return false;
    if (hasImageSize && !shifted(Little32(head + ImageSizeAt), imageSize)) return false;
    StoreLittle32(head + SizeAt, static_cast<uint32_t>(size));
    if (hasImageSize) StoreLittle32(head + ImageSizeAt, static_cast<uint32_t>(imageSize));
    return true;
}

}  // namespace rastero
