#pragma once

#include <cstdint>

#include "bmpfile/StoredColours.h"
#include <rastero/BmpImage.h>
#include <rastero/BmpPixel.h>

namespace rastero {

// The mean colour of a block's pixels, each channel rounded to the nearest value. The sums are
// 64-bit: no block inside a picture holds enough pixels to overflow them.
class BlockMean {
public:
    void Add(const BmpPixel& colour) {
        blue += colour.blue;
        green += colour.green;
        red += colour.red;
        alpha += colour.alpha;
        ++count;
    }

    BmpPixel Mean() const { return BmpPixel{Average(blue), Average(green), Average(red), Average(alpha)}; }

private:
    uint8_t Average(uint64_t sum) const {
        return count == 0 ? 0 : static_cast<uint8_t>((sum + count / 2) / count);
    }

    uint64_t blue = 0;
    uint64_t green = 0;
    uint64_t red = 0;
    uint64_t alpha = 0;
    uint64_t count = 0;
};

// What a pixel's value means as a colour, and the value a mean takes, in decoded colours: the rows
// hold colours already, and the picture holds the mean at its indexed depths as its palette's
// nearest colour.
inline const BmpPixel& ColourOf(const BmpImage&, const BmpPixel& pixel) { return pixel; }
inline BmpPixel ValueOf(const BmpImage& format, const BmpPixel& mean) {
    return format.HasPalette() ? format.PaletteColor(format.NearestPaletteIndex(mean)) : mean;
}

// The same in a file's stored values, which its own format reads and holds.
inline BmpPixel ColourOf(const StoredColours& colours, uint64_t value) { return colours.Colour(value); }
inline uint64_t ValueOf(const StoredColours& colours, const BmpPixel& mean) { return colours.Nearest(mean); }

}  // namespace rastero
