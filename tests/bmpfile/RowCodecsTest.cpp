#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bmpfile/RowCodecs.h"
#include "bmpfile/StoredValues.h"

namespace rastero {
namespace {

// The 16-bit transcoder puts its table (or its shifts) together from a few words a channel; for
// every input word it must give what decoding the word with the file's masks and encoding the
// colour gives. Masks of every kind: the usual ones, shifted and reordered ones, masks wider than
// five bits, scattered, shared, empty and narrow ones, one that takes most words to cover, and
// arbitrary ones.
TEST(RowCodecsTest, SixteenBitTranscoderGivesEveryWordItsDecodedColour) {
    struct Masks {
        uint16_t red, green, blue;
    };
    std::vector<Masks> kinds = {
        {0xF800, 0x07E0, 0x001F}, {0x7C00, 0x03E0, 0x001F}, {0x001F, 0x07E0, 0xF800}, {0xFC00, 0x03E0, 0x001F},
        {0x5500, 0x00AA, 0x0003}, {0xFFFF, 0xFFFF, 0xFFFF}, {0x0000, 0x0000, 0x0000}, {0x0F00, 0x00F0, 0x000F},
        {0x8421, 0x4210, 0x2108}, {0xFFFF, 0x07FF, 0x003F}, {0x0001, 0x0180, 0x3C00}, {0xF000, 0x0F00, 0xF0F0},
        {0x0003, 0x0000, 0x0006}, {0xFFC0, 0x003F, 0x0000},
    };
    uint32_t state = 12345;
    for (int i = 0; i < 40; ++i) {
        const auto next = [&state] {
            state = state * 1103515245u + 12345u;
            return static_cast<uint16_t>(state >> 8);
        };
        // Half the arbitrary masks keep to bits of their own, as the shifts need.
        const uint16_t red = next(), green = next(), blue = next();
        kinds.push_back(i % 2 == 0 ? Masks{red, green, blue}
                                   : Masks{static_cast<uint16_t>(red & 0xF800), static_cast<uint16_t>(green & 0x07E0),
                                           static_cast<uint16_t>(blue & 0x001F)});
    }
    std::vector<uint8_t> row(2 << 16);
    for (const Masks& masks : kinds) {
        StoredRows rows;
        rows.redMask = masks.red;
        rows.greenMask = masks.green;
        rows.blueMask = masks.blue;
        const Decode16 decode(masks.red, masks.green, masks.blue);
        const auto transcoder = RowCodecs<16>::NewTranscoder(BmpImage(), rows);
        ASSERT_TRUE(transcoder && transcoder->Ready());
        for (uint32_t word = 0; word < (1u << 16); ++word) {
            row[2 * word] = static_cast<uint8_t>(word);
            row[2 * word + 1] = static_cast<uint8_t>(word >> 8);
        }
        transcoder->Pass(row.data(), 0, static_cast<int64_t>(row.size()));
        for (uint32_t word = 0; word < (1u << 16); ++word) {
            const BmpPixel colour = decode.Apply(static_cast<uint16_t>(word));
            uint8_t expected[2];
            Encode16{}(&colour, 0, 1, expected);
            ASSERT_TRUE(row[2 * word] == expected[0] && row[2 * word + 1] == expected[1])
                << std::hex << "masks " << masks.red << ", " << masks.green << ", " << masks.blue << ": word " << word;
        }
    }
}

// Rows below 8 bits go a whole byte at a time and then pixel by pixel: every width around the
// bytes' edges, the leftmost pixel in the high bits, and a pack writes no bit that is no pixel's
// (the unused bits of a last byte, the row's fill).
TEST(RowCodecsTest, SubByteRowsUnpackAndPackOnlyTheirPixels) {
    for (const int32_t bits : {1, 2, 4}) {
        for (int32_t width = 1; width <= 19; ++width) {
            SCOPED_TRACE("bits " + std::to_string(bits) + ", width " + std::to_string(width));
            const auto bytes = static_cast<size_t>((width * bits + 7) / 8 + 2);
            std::vector<uint8_t> row(bytes);
            for (size_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(0x5B + 37 * i);
            const auto pixelOf = [&](const std::vector<uint8_t>& r, int32_t x) {
                const int32_t bit = x * bits;
                return (r[static_cast<size_t>(bit / 8)] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
            };
            std::vector<uint32_t> values(static_cast<size_t>(width));
            UnpackStoredRow(row.data(), width, bits, values.data());
            for (int32_t x = 0; x < width; ++x) ASSERT_EQ(values[static_cast<size_t>(x)], pixelOf(row, x)) << x;

            // Every pixel changed, with bits above its depth set that must not leak.
            for (int32_t x = 0; x < width; ++x) values[static_cast<size_t>(x)] = ~values[static_cast<size_t>(x)];
            std::vector<uint8_t> packed = row;
            PackStoredRow(values.data(), width, bits, packed.data());
            for (int32_t x = 0; x < width; ++x) {
                ASSERT_EQ(pixelOf(packed, x), ~pixelOf(row, x) & ((1u << bits) - 1)) << x;
            }
            for (int32_t bit = width * bits; bit < static_cast<int32_t>(8 * bytes); ++bit) {
                const uint8_t mask = static_cast<uint8_t>(0x80 >> (bit % 8));
                ASSERT_EQ(packed[static_cast<size_t>(bit / 8)] & mask, row[static_cast<size_t>(bit / 8)] & mask) << bit;
            }
        }
    }
}

}  // namespace
}  // namespace rastero
