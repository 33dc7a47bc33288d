#pragma once

#include <cstdint>
#include <vector>

#include "ops/Regions.h"
#include <rastero/BmpImage.h>
#include <rastero/BmpPixel.h>
#include <rastero/Pixelate.h>

namespace rastero {

struct Rectangle {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

inline bool operator==(const Rectangle& a, const Rectangle& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A region to hide. A rectangle has the module's meaning: LEFT, TOP, RIGHT, BOTTOM, its blocks
// reaching up to cell - 1 pixels past RIGHT and BOTTOM. A box is painted exactly inside:
// `rectangle` then holds X, Y, W, H of its top-left pixel and size.
enum class Shape { Rectangle, Box };

struct Region {
    Shape shape = Shape::Rectangle;
    Rectangle rectangle{0, 0, 0, 0};
    // The distance between blocks (each cell + 1 pixels square).
    int32_t cell = DefaultBlockStride;
    // Painted in one colour instead of blocks.
    bool fill = false;
    BmpPixel color{0, 0, 0, 0};
};

inline bool operator==(const Region& a, const Region& b) {
    return a.shape == b.shape && a.rectangle == b.rectangle && a.cell == b.cell && a.fill == b.fill &&
           (!a.fill || SamePixel(a.color, b.color));
}

// The area the region paints in a width x height picture; a filled rectangle covers what its
// blocks would cover. Empty when it paints nothing.
PaintedArea AreaOf(const Region& region, int32_t width, int32_t height);

// Whether any of the regions paints a pixel of a width x height picture.
bool PaintsAny(const std::vector<Region>& regions, int32_t width, int32_t height);

// Paints the regions into a picture held whole, in order, later ones over earlier ones, each
// later one sampling what the earlier ones left: the reference that the streamed redaction gives
// byte for byte.
void PaintRegions(BmpImage& image, const std::vector<Region>& regions);

}  // namespace rastero
