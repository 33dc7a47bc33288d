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

// How far a region reaches out on each side: `amount` pixels, or `amount` percent of its width
// (left and right) and of its height (top and bottom), rounded down.
struct Growth {
    int32_t amount = 0;
    bool percent = false;
};

inline bool operator==(const Growth& a, const Growth& b) {
    return a.amount == b.amount && (a.amount == 0 || a.percent == b.percent);
}

struct Region {
    // The settings that every region has; growth and percentages are set apart.
    Region(Shape shape = Shape::Rectangle, const Rectangle& rectangle = Rectangle{0, 0, 0, 0},
           int32_t cell = DefaultBlockStride, bool fill = false, const BmpPixel& color = BmpPixel{0, 0, 0, 0})
        : shape(shape), rectangle(rectangle), cell(cell), fill(fill), color(color) {}

    Shape shape = Shape::Rectangle;
    Rectangle rectangle{0, 0, 0, 0};
    // The distance between blocks (each cell + 1 pixels square).
    int32_t cell = DefaultBlockStride;
    // Painted in one colour instead of blocks.
    bool fill = false;
    BmpPixel color{0, 0, 0, 0};
    // Grown on each side before it is painted, then cut to the picture (see Resolved).
    Growth grow;
    // From 1: the cell is this percent of the shorter side of the region as grown, at least 2,
    // in place of `cell`.
    int32_t cellPercent = 0;
    // Each block in the mean colour of the pixels it covers (inside the picture and the painted
    // area, as the region found them) instead of the colour of its sample pixel.
    bool mean = false;
};

inline bool operator==(const Region& a, const Region& b) {
    return a.shape == b.shape && a.rectangle == b.rectangle && a.cellPercent == b.cellPercent &&
           (a.cellPercent != 0 || a.cell == b.cell) && a.fill == b.fill && (!a.fill || SamePixel(a.color, b.color)) &&
           a.grow == b.grow && (a.fill || a.mean == b.mean);
}

// The region as it is painted in a width x height picture: grown and cut to the picture, its cell
// worked out, no growth or percentage left. A box grows by moving its edges out; a rectangle by
// moving its corners out, its blocks then running on past the new RIGHT and BOTTOM as ever; a
// rectangle with no area (corners swapped) stays empty. Cutting moves the first block's corner
// to the picture's edge. A region with neither growth nor percentage is returned as it is.
Region Resolved(const Region& region, int32_t width, int32_t height);

// The area the region, resolved, paints in a width x height picture; a filled rectangle covers
// what its blocks would cover. Empty when it paints nothing.
PaintedArea AreaOf(const Region& region, int32_t width, int32_t height);

// Whether any of the regions paints a pixel of a width x height picture.
bool PaintsAny(const std::vector<Region>& regions, int32_t width, int32_t height);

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
// byte for byte. A region of mean colours runs through its stage (ops/RegionRows.h) over the
// picture's rows. False, with the picture painted in part, when memory for that could not be had.
bool PaintRegions(BmpImage& image, const std::vector<Region>& regions);

}  // namespace rastero
