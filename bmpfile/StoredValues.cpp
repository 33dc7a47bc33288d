#include "bmpfile/StoredValues.h"

#include <algorithm>
#include <cmath>

#include "bmpfile/RowDecoders.h"

namespace rastero {

namespace {

// The nearest entry among the 2^bits an index reaches; entries past them (a 2-bit file's palette
// is held as 16 entries) are made copies of entry 0, which wins every tie with them.
uint64_t NearestIndex(const BmpImage& palette, int32_t bits, const BmpPixel& colour, BmpPixel& held) {
    const int32_t reached = 1 << bits;
    uint8_t index = 0;
    if (reached >= palette.PaletteSize()) {
        index = palette.NearestPaletteIndex(colour);
    } else {
        BmpImage reachable;
        if (reachable.SetDepth(palette.GetDepth())) {
            for (int32_t i = 0; i < reachable.PaletteSize(); ++i) {
                reachable.SetPaletteColor(i, palette.PaletteColor(i < reached ? i : 0));
            }
            index = reachable.NearestPaletteIndex(colour);
        }
    }
    held = palette.PaletteColor(index);
    return index;
}

// One channel's 0..255 scaled to the bits of its mask and put in place; empty masks add nothing.
uint64_t ThroughMask(uint32_t mask, uint8_t channel) {
    if (mask == 0) return 0;
    int32_t shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    int32_t bits = 0;
    for (uint32_t span = mask >> shift; span != 0; span >>= 1) ++bits;
    const uint64_t top = (uint64_t{1} << bits) - 1;
    const uint64_t value = (channel * top + 127) / 255;
    return (value << shift) & mask;
}

uint64_t ThroughMasks(const BmpVariant& v, uint32_t width, const BmpPixel& colour, StoredAlpha kept, BmpPixel& held) {
    const uint32_t keep = width == 16 ? 0xffffu : 0xffffffffu;
    const uint32_t red = v.redMask & keep, green = v.greenMask & keep, blue = v.blueMask & keep;
    const uint32_t alpha = v.alphaMask & keep;
    // The reading takes no alpha from 16-bit words, so a mean of them has none to keep.
    const bool opaque = kept == StoredAlpha::Opaque || width == 16;
    const uint64_t alphaBits = opaque ? alpha : ThroughMask(alpha, colour.alpha);
    const auto word = static_cast<uint32_t>(ThroughMask(red, colour.red) | ThroughMask(green, colour.green) |
                                            ThroughMask(blue, colour.blue) | alphaBits);
    held = BmpPixel{MaskChannel(blue).Value(word), MaskChannel(green).Value(word), MaskChannel(red).Value(word),
                    MaskChannel(alpha).Value(word)};
    return word;
}

// 64-bit channels are linear light in s2.13 fixed point: the sRGB value made linear and back.
constexpr int32_t LinearOne = 8192;

uint64_t Linear(uint8_t channel) {
    const double encoded = channel / 255.0;
    const double linear = encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
    return static_cast<uint64_t>(std::lround(linear * LinearOne));
}

uint8_t Encoded(uint64_t linearValue) {
    const double linear = static_cast<double>(linearValue) / LinearOne;
    const double encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<uint8_t>(std::lround(std::min(1.0, std::max(0.0, encoded)) * 255));
}

// Alpha is scaled, not made linear; rounded up, so that it reads back as the same 0..255.
uint64_t ThroughLinear(const BmpPixel& colour, StoredAlpha kept, BmpPixel& held) {
    const uint64_t blue = Linear(colour.blue), green = Linear(colour.green), red = Linear(colour.red);
    const uint64_t alpha = kept == StoredAlpha::Opaque ? LinearOne : (colour.alpha * uint64_t{LinearOne} + 254) / 255;
    held = BmpPixel{Encoded(blue), Encoded(green), Encoded(red), static_cast<uint8_t>(alpha * 255 / LinearOne)};
    return blue | green << 16 | red << 32 | alpha << 48;
}

// Blue, green and red bytes, and `alpha`'s bits set.
uint64_t ThroughBytes(const BmpPixel& colour, uint32_t alpha, BmpPixel& held) {
    held = BmpPixel{colour.blue, colour.green, colour.red, static_cast<uint8_t>(alpha >> 24)};
    return uint64_t{colour.blue} | uint64_t{colour.green} << 8 | uint64_t{colour.red} << 16 | alpha;
}

}  // namespace

uint64_t NearestStoredValue(const BmpLayout& layout, const BmpImage& palette, const BmpPixel& colour, BmpPixel& held,
                            StoredAlpha alpha) {
    const BmpVariant& v = layout.variant;
    switch (layout.format) {
        case RowFormat::Indexed1:
        case RowFormat::Indexed2:
        case RowFormat::Indexed4:
        case RowFormat::Indexed8:
        case RowFormat::RunLength8:
        case RowFormat::RunLength4: return NearestIndex(palette, v.bitCount, colour, held);
        case RowFormat::Words16: return ThroughMasks(v, 16, colour, alpha, held);
        case RowFormat::Masks32: return ThroughMasks(v, 32, colour, alpha, held);
        case RowFormat::Linear64: return ThroughLinear(colour, alpha, held);
        case RowFormat::Bytes24:
        case RowFormat::RunLength24: break;
        // A plain 32-bit word's fourth byte is alpha only where the header gives an alpha mask
        // there; else a fill leaves it 0, as the writer leaves it. The reading takes it as alpha
        // either way, so a mean keeps its alpha there.
        case RowFormat::Bytes32: {
            const uint32_t alphaByte =
                alpha == StoredAlpha::Kept ? uint32_t{colour.alpha} << 24 : v.alphaMask & 0xff000000u;
            return ThroughBytes(colour, alphaByte, held);
        }
    }
    // Three bytes hold every colour.
    return ThroughBytes(colour, 0, held);
}

}  // namespace rastero
