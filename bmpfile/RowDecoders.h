#pragma once

// The row decoders behind the reader: each turns `count` pixels of a stored row, from pixel x0 on,
// into colours. Shared by the loader and by the streaming mosaic, so both read a file the same way.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "bmpfile/LittleEndian.h"
#include "bmpfile/PixelTiles.h"
#include <rastero/BmpImage.h>

namespace rastero {

// Stored rows of 1, 4 or 8 bits: each byte holds PerByte palette indexes, the leftmost in the
// high bits. The colours of all PerByte pixels of each possible byte are taken once, so a byte
// decodes with one copy; indexes past the palette read as white, as PaletteColor answers them.
template <int32_t Bits>
struct DecodeIndexed {
    static constexpr int32_t PerByte = 8 / Bits;

    explicit DecodeIndexed(const BmpImage& image) {
        for (int32_t byte = 0; byte < 256; ++byte) {
            for (int32_t k = 0; k < PerByte; ++k) {
                groups[byte][k] = image.PaletteColor((byte >> (8 - Bits * (k + 1))) & ((1 << Bits) - 1));
            }
        }
    }

    // Pixels x0 .. x0 + count - 1 of a stored row into `out`; x0 is a multiple of PerByte.
    void operator()(const uint8_t* row, int32_t x0, int32_t count, BmpPixel* out) const {
        const uint8_t* bytes = row + x0 / PerByte;
        const int32_t whole = count / PerByte;
        for (int32_t j = 0; j < whole; ++j) std::memcpy(out + PerByte * j, groups[bytes[j]], sizeof groups[0]);
        for (int32_t k = 0; k < count % PerByte; ++k) out[PerByte * whole + k] = groups[bytes[whole]][k];
    }

    BmpPixel groups[256][PerByte];
};

// A loaded 24-bit pixel takes the 0 alpha of a white one (the loader leaves its storage unfilled).
struct Decode24 {
    int32_t width;
    void operator()(const uint8_t* row, int32_t x0, int32_t count, BmpPixel* out) const {
        Expand24(row + 3 * static_cast<size_t>(x0), count, width - x0, out);
    }
};

struct Decode32 {
    void operator()(const uint8_t* row, int32_t x0, int32_t count, BmpPixel* out) const {
        std::memcpy(out, row + 4 * static_cast<size_t>(x0), sizeof(BmpPixel) * static_cast<size_t>(count));
    }
};

inline uint16_t WordAt(const uint8_t* bytes) { return Little16(bytes); }

// A masked channel scaled to 0..255: up to 8 bits v x 255 / (2^n - 1), rounded down, beyond that
// the top 8 bits; n counts from the lowest to the highest set bit. A division per channel and
// pixel would cost more than the rest of the decoding, so the values of up to 8 bits go through a
// table.
struct MaskChannel {
    explicit MaskChannel(uint32_t mask) : mask(mask) {
        if (mask == 0) return;
        while (((mask >> shift) & 1) == 0) ++shift;
        for (uint32_t span = mask >> shift; span != 0; span >>= 1) ++bits;
        if (bits > 8) {
            drop = static_cast<uint32_t>(bits - 8);
            return;
        }
        const uint32_t top = (uint32_t{1} << bits) - 1;
        for (uint32_t v = 0; v <= top; ++v) scaled[v] = static_cast<uint8_t>(v * 255 / top);
    }

    uint8_t Value(uint32_t word) const {
        const uint32_t v = (word & mask) >> shift;
        return bits > 8 ? static_cast<uint8_t>(v >> drop) : scaled[v];
    }

    uint32_t mask;
    uint32_t shift = 0;
    int32_t bits = 0;
    uint32_t drop = 0;
    // Values of up to 8 bits scaled to 0..255; all 0 for an empty mask.
    uint8_t scaled[256] = {};
};

// Shifts a mask right until it is 31 or less, so every channel comes out as v x 8 with v below 32:
// a channel of more than five bits keeps only its top five.
inline uint16_t ShiftOf(uint16_t mask) {
    uint16_t shift = 0;
    while (mask > 31) {
        mask = static_cast<uint16_t>(mask >> 1);
        ++shift;
    }
    return shift;
}

// A channel whose mask is one run of 1 to 4 bits would reach only 8 x 15 = 120 by the shift rule;
// it is scaled to the full range instead, as any masked channel is (MaskChannel). Wider and
// scattered masks keep the shift rule, so 5-5-5 and 5-6-5 files keep their bytes.
// Returns the run's length n, or 0 when the mask takes the shift rule.
inline int32_t NarrowRunOf(uint16_t mask) {
    if (mask == 0) return 0;
    uint32_t run = mask;
    while ((run & 1) == 0) run >>= 1;
    if ((run & (run + 1)) != 0) return 0;
    int32_t bits = 0;
    for (; run != 0; run >>= 1) ++bits;
    return bits <= 4 ? bits : 0;
}

// One channel of a 16-bit word: a narrow run scaled, any other mask by the shift rule.
struct Channel16 {
    explicit Channel16(uint16_t mask)
        : narrow(NarrowRunOf(mask) != 0), scaled(narrow ? mask : 0), mask(mask), shift(ShiftOf(mask)) {}

    uint32_t Value(uint32_t word) const { return narrow ? scaled.Value(word) : ((word & mask) >> shift) << 3; }

    bool narrow;
    MaskChannel scaled;
    uint32_t mask;
    uint32_t shift;
};

// The shift rule of three 16-bit channels, put together as one little-endian word, the byte order
// of BmpPixel on the hosts the format is read on, so the compiler can do several pixels at once.
struct ShiftRule16 {
    uint32_t Pack(uint32_t word) const {
        return ((word & blueMask) >> blueShift) << 3 | ((word & greenMask) >> greenShift) << 11 |
               ((word & redMask) >> redShift) << 19;
    }

    uint32_t redMask, greenMask, blueMask;
    uint32_t redShift, greenShift, blueShift;
};

// 16-bit pixels take the 0 alpha of a white one; files with a narrow channel take the slower loop.
struct Decode16 {
    Decode16(uint16_t red, uint16_t green, uint16_t blue)
        : rule{red, green, blue, ShiftOf(red), ShiftOf(green), ShiftOf(blue)},
          redChannel(red), greenChannel(green), blueChannel(blue),
          anyNarrow(redChannel.narrow || greenChannel.narrow || blueChannel.narrow) {}

    void operator()(const uint8_t* row, int32_t x0, int32_t count, BmpPixel* out) const {
        const uint8_t* words = row + 2 * static_cast<size_t>(x0);
        if (anyNarrow) {
            for (int32_t i = 0; i < count; ++i) {
                const uint32_t color = PackNarrow(WordAt(words + 2 * i));
                std::memcpy(&out[i], &color, sizeof color);
            }
            return;
        }
        // A local, since a store through `out` could change any member.
        const ShiftRule16 local = rule;
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t color = local.Pack(WordAt(words + 2 * i));
            std::memcpy(&out[i], &color, sizeof color);
        }
    }

    BmpPixel Apply(uint16_t word) const {
        const uint32_t color = anyNarrow ? PackNarrow(word) : rule.Pack(word);
        BmpPixel pixel;
        std::memcpy(&pixel, &color, sizeof pixel);
        return pixel;
    }

    uint32_t PackNarrow(uint32_t word) const {
        return blueChannel.Value(word) | greenChannel.Value(word) << 8 | redChannel.Value(word) << 16;
    }

    ShiftRule16 rule;
    Channel16 redChannel, greenChannel, blueChannel;
    bool anyNarrow;
};

// 32-bit pixels split by any four masks, each channel scaled as MaskChannel scales it, alpha
// from the alpha mask (0 without one). Masks that are each one whole byte of the word, or empty,
// as most files have them, scale to themselves: a pixel is then its word's bytes moved into place.
struct DecodeMasks32 {
    DecodeMasks32(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha)
        : blueChannel(blue), greenChannel(green), redChannel(red), alphaChannel(alpha) {
        const uint32_t masks[4] = {blue, green, red, alpha};
        wholeBytes = true;
        for (int32_t i = 0; i < 4 && wholeBytes; ++i) {
            if (masks[i] == 0) continue;
            int32_t byte = 0;
            while (byte < 4 && masks[i] != uint32_t{0xff} << 8 * byte) ++byte;
            wholeBytes = byte < 4;
            shift[i] = static_cast<uint32_t>(8 * byte);
            keep[i] = 0xff;
        }
    }

    void operator()(const uint8_t* row, int32_t x0, int32_t count, BmpPixel* out) const {
        const uint8_t* words = row + 4 * static_cast<size_t>(x0);
        if (wholeBytes) {
            // Locals, since a store through `out` could change any member.
            const uint32_t s0 = shift[0], s1 = shift[1], s2 = shift[2], s3 = shift[3];
            const uint32_t k0 = keep[0], k1 = keep[1], k2 = keep[2], k3 = keep[3];
            for (int32_t x = 0; x < count; ++x) {
                const uint32_t word = Little32(words + 4 * static_cast<size_t>(x));
                const uint32_t color =
                    (word >> s0 & k0) | (word >> s1 & k1) << 8 | (word >> s2 & k2) << 16 | (word >> s3 & k3) << 24;
                std::memcpy(&out[x], &color, sizeof color);
            }
            return;
        }
        for (int32_t x = 0; x < count; ++x) {
            const uint32_t word = Little32(words + 4 * static_cast<size_t>(x));
            out[x] = BmpPixel{blueChannel.Value(word), greenChannel.Value(word), redChannel.Value(word),
                              alphaChannel.Value(word)};
        }
    }

    MaskChannel blueChannel, greenChannel, redChannel, alphaChannel;
    bool wholeBytes = false;
    // Blue, green, red, alpha: the byte each comes from, and 0 for an empty mask.
    uint32_t shift[4] = {};
    uint32_t keep[4] = {};
};

// 64-bit pixels: four signed s2.13 fixed-point values (8192 is 1.0), blue, green, red linear and
// turned to sRGB through a table of every value from 0 to 8192, alpha scaled to 0..255.
struct DecodeLinear64 {
    DecodeLinear64() {
        for (int32_t i = 0; i <= One; ++i) {
            const double linear = i / static_cast<double>(One);
            const double encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
            srgb[i] = static_cast<uint8_t>(std::lround(std::min(1.0, std::max(0.0, encoded)) * 255));
        }
    }

    void operator()(const uint8_t* row, int32_t x0, int32_t count, BmpPixel* out) const {
        const uint8_t* values = row + 8 * static_cast<size_t>(x0);
        for (int32_t x = 0; x < count; ++x) {
            const uint8_t* p = values + 8 * static_cast<size_t>(x);
            out[x] = BmpPixel{srgb[Clamped(p)], srgb[Clamped(p + 2)], srgb[Clamped(p + 4)],
                              static_cast<uint8_t>(Clamped(p + 6) * 255 / One)};
        }
    }

    static constexpr int32_t One = 8192;
    static int32_t Clamped(const uint8_t* bytes) {
        return std::min<int32_t>(One, std::max<int32_t>(0, static_cast<int16_t>(Little16(bytes))));
    }

    uint8_t srgb[One + 1];
};

}  // namespace rastero
