#pragma once

#include <cstdint>

#include <rastero/BmpImage.h>
#include <rastero/BmpPixel.h>

namespace rastero {

// The mean colour of a block's pixels, each channel rounded to the nearest value. The sums are
// 64-bit: no block inside a picture holds enough pixels to overflow them.
class BlockMean {
public:
    // Reads a pixel as a colour: the rows hold colours already.
    static const BmpPixel& Decode(const BmpPixel& pixel) { return pixel; }

    void Add(const BmpPixel& pixel) {
        const BmpPixel& colour = Decode(pixel);
        blue += colour.blue;
        green += colour.green;
        red += colour.red;
        alpha += colour.alpha;
        ++count;
    }

    // The mean as the picture can hold it: at the indexed depths its palette's nearest colour.
    BmpPixel Encoded(const BmpImage& format) const {
        const BmpPixel mean{Average(blue), Average(green), Average(red), Average(alpha)};
        return format.HasPalette() ? format.PaletteColor(format.NearestPaletteIndex(mean)) : mean;
    }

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

}  // namespace rastero
