/*
 * Converts between a PNG row's packed bytes and one 64-bit value per pixel, and finds the stored
 * value nearest a colour for a given format. UnpackPngRow and PackPngRow share one layout. Below 8
 * bits a pixel, the first pixel sits in a byte's high bits. Otherwise a pixel's bytes are read
 * big-endian. NearestPngValue picks by colour type: a palette search, grey from luma, or each
 * channel scaled to the depth. It then steps off the tRNS colour key. RowInPass gives the rows an
 * Adam7 pass fills.
 */
#include "pngfile/PngFormat.h"

#include <climits>

namespace rastero {

int PngFormat::Channels() const {
    switch (colorType) {
        case PngGreyAlpha: return 2;
        case PngRgb: return 3;
        case PngRgba: return 4;
        default: return 1;
    }
}

void UnpackPngRow(const uint8_t* row, uint32_t width, int bitsPerPixel, uint64_t* values) {
    if (bitsPerPixel < 8) {
        const uint32_t perByte = static_cast<uint32_t>(8 / bitsPerPixel);
        const unsigned mask = (1u << bitsPerPixel) - 1;
        for (uint32_t x = 0; x < width; ++x) {
            // The first pixel of a byte takes its top bits: at 2 bits a pixel, x = 5 lies in byte
            // 1 with shift 8 - 2 * 2 = 4, bits 5..4.
            const unsigned shift = 8 - static_cast<unsigned>(bitsPerPixel) * (x % perByte + 1);
            values[x] = (row[x / perByte] >> shift) & mask;
        }
        return;
    }
    const int bytes = bitsPerPixel / 8;
    for (uint32_t x = 0; x < width; ++x, row += bytes) {
        uint64_t value = 0;
        // Bytes {0x12, 0x34} at 16 bits give 0x1234.
        for (int i = 0; i < bytes; ++i) value = value << 8 | row[i];
        values[x] = value;
    }
}

void PackPngRow(const uint64_t* values, uint32_t width, int bitsPerPixel, uint8_t* row) {
    if (bitsPerPixel < 8) {
        const uint32_t perByte = static_cast<uint32_t>(8 / bitsPerPixel);
        const unsigned mask = (1u << bitsPerPixel) - 1;
        for (uint32_t x = 0; x < width; ++x) {
            const unsigned shift = 8 - static_cast<unsigned>(bitsPerPixel) * (x % perByte + 1);
            uint8_t& byte = row[x / perByte];
            // Only this pixel's bits are replaced, so the rest of the byte, including unused bits
            // after the last pixel, keeps what `row` held.
            byte = static_cast<uint8_t>((byte & ~(mask << shift)) | ((values[x] & mask) << shift));
        }
        return;
    }
    const int bytes = bitsPerPixel / 8;
    for (uint32_t x = 0; x < width; ++x, row += bytes) {
        uint64_t value = values[x];
        for (int i = bytes - 1; i >= 0; --i, value >>= 8) row[i] = static_cast<uint8_t>(value);
    }
}

namespace {

// A 0..255 level at `depth` bits, rounded; `exact` cleared when it does not come back the same.
uint64_t Scaled(unsigned level, int depth, bool& exact) {
    const unsigned top = (1u << depth) - 1;
    // Rounds to nearest: level 128 at depth 1 gives (128 + 127) / 255 = 1.
    const unsigned scaled = (level * top + 127) / 255;
    // At depth 4 (top 15), level 17 scales to 1 and 1 * 255 / 15 = 17 with no remainder, so it is
    // exact; level 18 also scales to 1, which comes back as 17, so it is not.
    if (scaled * 255 / top != level || (scaled * 255) % top != 0) exact = false;
    return scaled;
}

uint64_t NearestPaletteIndex(const std::vector<BmpPixel>& palette, const BmpPixel& color, bool& exact) {
    uint64_t best = 0;
    int64_t bestDistance = INT64_MAX;
    for (size_t i = 0; i < palette.size(); ++i) {
        const BmpPixel& entry = palette[i];
        const int64_t r = int64_t{entry.red} - color.red, g = int64_t{entry.green} - color.green,
                      b = int64_t{entry.blue} - color.blue, a = 255 - int64_t{entry.alpha};
        // The alpha term measures distance from full opacity, so of two entries of the same colour
        // the opaque one wins; the strict < keeps the first of equal distances.
        const int64_t distance = r * r + g * g + b * b + a * a;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    // Exact only for a matching colour with alpha 255; an empty palette returns index 0 with
    // `exact` false.
    exact = bestDistance == 0;
    return best;
}

// The value beside a colour key, which would paint the fill transparent: one step off in the last
// sample (grey, or blue).
uint64_t AvoidingKey(const PngFormat& format, uint64_t value, bool& exact) {
    if (!format.colourKeyed || value != format.colourKey) return value;
    exact = false;
    // Flipping the lowest bit stays in range: a key of 0 becomes 1, the top value (odd) its
    // predecessor; for RGB this is blue's lowest bit.
    return value & 1 ? value - 1 : value + 1;
}

}  // namespace

uint64_t NearestPngValue(const PngFormat& format, const BmpPixel& color, bool& exact) {
    exact = true;
    if (format.colorType == PngPalette) return NearestPaletteIndex(format.palette, color, exact);
    const int depth = format.bitDepth;
    const uint64_t opaque = (uint64_t{1} << depth) - 1;
    if (format.colorType == PngGrey || format.colorType == PngGreyAlpha) {
        // The weights sum to 1000 and +500 rounds; any colour whose channels differ cannot be
        // shown exactly in grey.
        const unsigned luma = (299u * color.red + 587u * color.green + 114u * color.blue + 500) / 1000;
        if (color.red != color.green || color.green != color.blue) exact = false;
        const uint64_t grey = Scaled(luma, depth, exact);
        // Grey with alpha puts grey in the high sample and full alpha below: at depth 8, grey 0x80
        // becomes 0x80FF.
        return format.colorType == PngGrey ? AvoidingKey(format, grey, exact) : (grey << depth | opaque);
    }
    // Red lands highest: at depth 8 this is 0xRRGGBB, and RGBA appends an opaque 0xFF below.
    const uint64_t rgb = (Scaled(color.red, depth, exact) << depth | Scaled(color.green, depth, exact)) << depth |
                         Scaled(color.blue, depth, exact);
    return format.colorType == PngRgb ? AvoidingKey(format, rgb, exact) : (rgb << depth | opaque);
}

bool RowInPass(int pass, uint32_t y) {
    // Each pass's first row and the step to its next.
    static const uint32_t first[InterlacePasses] = {0, 0, 4, 0, 2, 0, 1};
    static const uint32_t step[InterlacePasses] = {8, 8, 8, 4, 4, 2, 2};
    // Pass 2 (from 0) takes rows 4, 12, 20 and so on; a pass outside 0..6 takes none.
    return pass >= 0 && pass < InterlacePasses && y % step[pass] == first[pass];
}

}  // namespace rastero
