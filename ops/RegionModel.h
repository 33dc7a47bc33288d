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

// Positions from `first` to `last` along one side of a picture; empty when last is below first.
struct Band {
    int32_t first;
    int32_t last;

    bool Empty() const { return last < first; }
};

// The rows any of the regions paints or samples in a width x height picture, from the highest to
// the lowest: a block's sample lies in the rows its block paints, or, for a box's last row of
// blocks, in the row below the box; nothing outside them is read or changed. Empty when no region
// paints.
Band PaintedRows(const std::vector<Region>& regions, int32_t width, int32_t height);
// The same for the columns.
Band PaintedColumns(const std::vector<Region>& regions, int32_t width, int32_t height);

// The regions as they are in the part of a picture from column `first` on: the same blocks, fills
// and samples there, provided that part holds every column they paint or sample and reaches the
// picture's right edge or past them. False when a coordinate would leave the 32-bit range.
bool ShiftedLeft(const std::vector<Region>& regions, int32_t first, std::vector<Region>& shifted);

// Paints the regions into a picture held whole, in order, later ones over earlier ones, each
// later one sampling what the earlier ones left: the reference that the streamed redaction gives
// byte for byte.
void PaintRegions(BmpImage& image, const std::vector<Region>& regions);

}  // namespace rastero
