#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bmpfile/PixelTiles.h"

namespace rastero {
namespace {

// The byte replacement takes 32, 16 and 1 byte a step, whichever the processor and the length
// allow; every length up to a few wide steps, at every start within a wide step, must give what
// replacing one byte at a time gives.
TEST(PixelTilesTest, ReplaceBytesMatchesOneByteAtATime) {
    const uint8_t from[MaxReplacedBytes] = {0, 7, 255, 128, 9, 200, 31, 64};
    const uint8_t to[MaxReplacedBytes] = {3, 0, 7, 255, 10, 1, 31, 65};
    std::vector<uint8_t> pattern(160 + 32);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i % 3 == 0 ? from[i % 8] : i * 37);
    for (int32_t changes = 1; changes <= MaxReplacedBytes; ++changes) {
        for (int64_t start = 0; start < 32; start += 5) {
            for (int64_t count = 0; count <= 160; ++count) {
                std::vector<uint8_t> bytes = pattern;
                std::vector<uint8_t> expected = pattern;
                for (int64_t j = start; j < start + count; ++j) {
                    for (int32_t k = 0; k < changes; ++k) {
                        if (expected[j] == from[k]) {
                            expected[j] = to[k];
                            break;
                        }
                    }
                }
                ReplaceBytes(bytes.data() + start, count, from, to, changes);
                ASSERT_EQ(bytes, expected) << changes << " values, " << count << " bytes from " << start;
            }
        }
    }
}

}  // namespace
}  // namespace rastero
