#pragma once

#include <cstdint>

#include <rastero/BmpImage.h>

namespace rastero {

// A rectangle of pixels inside an image, corners included; empty when right < left or
// bottom < top. 64-bit, so that no corner given in 32 bits can overflow it.
struct PaintedArea {
    int64_t left;
    int64_t top;
    int64_t right;
    int64_t bottom;

    bool Empty() const { return right < left || bottom < top; }
    int64_t Width() const { return Empty() ? 0 : right - left + 1; }
    int64_t Height() const { return Empty() ? 0 : bottom - top + 1; }
};

// What PixelateBlocksWithStride(image, left, top, right, bottom, stride) paints inside an image
// of width x height: the blocks reach up to stride - 1 pixels past right and bottom. Empty when
// it paints nothing (corners swapped, the rectangle outside the image, a stride below 1).
PaintedArea MosaicArea(int32_t width, int32_t height, int32_t left, int32_t top, int32_t right,
                       int32_t bottom, int32_t stride);

// The box of boxWidth x boxHeight pixels whose top-left pixel is (x, y), cut to an image of
// width x height. Empty when the box lies outside the image or has no pixels.
PaintedArea BoxArea(int32_t width, int32_t height, int32_t x, int32_t y, int32_t boxWidth,
                    int32_t boxHeight);

// Covers the box with blocks the way PixelateBlocksWithStride covers a rectangle whose corner is
// (x, y) (each block (stride + 1) pixels square, `stride` apart, coloured by the pixel one step
// inside its corner as the image is at that moment) but paints nothing to the right of or below
// the box. Returns whether any pixel was painted; a stride below 1 paints nothing.
bool PixelateBox(BmpImage& image, int32_t x, int32_t y, int32_t boxWidth, int32_t boxHeight,
                 int32_t stride);

// Paints the area, cut to the image, in one colour: at the indexed depths the palette entry
// nearest to `color`, so that the pixels hold what the file will hold. Returns whether any pixel
// was painted.
bool FillArea(BmpImage& image, const PaintedArea& area, const BmpPixel& color);

}  // namespace rastero
