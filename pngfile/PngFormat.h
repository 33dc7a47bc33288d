#pragma once

#include <cstdint>
#include <vector>

#include <rastero/BmpPixel.h>

namespace rastero {

// PNG colour types, as IHDR stores them.
enum PngColorType : int {
    PngGrey = 0,
    PngRgb = 2,
    PngPalette = 3,
    PngGreyAlpha = 4,
    PngRgba = 6,
};

// What IHDR, PLTE and tRNS say about how a PNG stores its pixels.
struct PngFormat {
    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 0;
    int colorType = 0;
    bool interlaced = false;
    // Palette entries (alpha 255 unless tRNS gives another).
    std::vector<BmpPixel> palette;
    // A grey or RGB picture's tRNS: the one stored value shown fully transparent.
    bool colourKeyed = false;
    uint64_t colourKey = 0;

    int Channels() const;
    int BitsPerPixel() const { return Channels() * bitDepth; }
    // Bytes of one row as the file's filtered data holds it, without the filter byte.
    uint64_t RowBytes() const { return (uint64_t{width} * static_cast<uint64_t>(BitsPerPixel()) + 7) / 8; }
};

// The passes of an interlaced picture (Adam7).
constexpr int InterlacePasses = 7;
// Whether row y holds pixels of the interlaced picture's pass `pass` (from 0): the rows libpng
// fills in that pass, whatever the picture's width.
bool RowInPass(int pass, uint32_t y);

// A row's pixels as the values they store, one a pixel: below 8 bits the pixel's bits, else its
// samples' bytes in file order (big-endian), the first in the highest byte. Painting copies such
// values, so every sample of an unpainted pixel stays exactly as it was.
void UnpackPngRow(const uint8_t* row, uint32_t width, int bitsPerPixel, uint64_t* values);
// The inverse, leaving the unused bits of a last byte below 8 bits a pixel as they are in `row`.
void PackPngRow(const uint64_t* values, uint32_t width, int bitsPerPixel, uint8_t* row);

// The value a picture of `format` stores for the colour nearest `color`, opaque where the format
// has alpha: the nearest palette entry (an opaque one before a transparent one), grey from the
// colour's luma, or the colour itself scaled to the depth, never the value tRNS makes transparent
// (the next one instead). `exact` tells whether it shows `color`.
uint64_t NearestPngValue(const PngFormat& format, const BmpPixel& color, bool& exact);

}  // namespace rastero
