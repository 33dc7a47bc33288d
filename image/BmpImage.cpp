/*
 * Implements the core of BmpImage: a default image that needs no allocation, pixel access clamped
 * to the edges, palette lookup, depth changes and resizing. Pixels live in one contiguous block
 * with a table of column pointers into it, and Resize is ResizeUnfilled followed by FillRowsWhite
 * over every row. SetDepth and ResizeUnfilled each obtain their new storage before touching any
 * field, so a failed allocation leaves the image unchanged.
 */
#include <rastero/BmpImage.h>

#include "platform/MemoryAdvice.h"

#include <algorithm>
#include <new>

namespace rastero {

namespace {

// Since every size is at least 1, the result is always a valid index: with size 5, 7 becomes 4 and
// -3 becomes 0.
int32_t ClampCoordinate(int32_t value, int32_t size) {
    if (value >= size) value = size - 1;
    if (value < 0) value = 0;
    return value;
}

}  // namespace

int32_t IntPower(int32_t base, int32_t exponent) {
    // Wrapping multiplication, so an exponent that overflows gives a defined result.
    uint32_t result = 1;
    for (int32_t i = 0; i < exponent; ++i) result *= static_cast<uint32_t>(base);
    return static_cast<int32_t>(result);
}

// columns points at inlineColumn, which points at inlinePixel, so columns[0][0] is the single
// white pixel until the first resize.
BmpImage::BmpImage()
    : depth(24),
      width(1),
      height(1),
      columns(&inlineColumn),
      inlinePixel(WhitePixel),
      inlineColumn(&inlinePixel),
      xPixelsPerMeter(0),
      yPixelsPerMeter(0),
      extraBlock1Size(0),
      extraBlock2Size(0) {}

BmpImage::~BmpImage() = default;

BmpPixel BmpImage::PixelAt(int32_t x, int32_t y) const {
    // Both coordinates are clamped, so PixelAt(-1, height) reads column 0, last row.
    return columns[ClampCoordinate(x, width)][ClampCoordinate(y, height)];
}

BmpPixel& BmpImage::PixelRef(int32_t x, int32_t y) {
    return columns[ClampCoordinate(x, width)][ClampCoordinate(y, height)];
}

bool BmpImage::PutPixel(int32_t x, int32_t y, const BmpPixel& color) {
    if (x < 0 || x >= width || y < 0 || y >= height) return false;
    columns[x][y] = color;
    return true;
}

BmpPixel BmpImage::PaletteColor(int32_t index) const {
    // For example, depth 4 has 16 entries, so index 16 returns white.
    if (!IsIndexedDepth(depth) || !palette || index < 0 || index >= PaletteSize()) {
        return WhitePixel;
    }
    return palette[index];
}

bool BmpImage::SetPaletteColor(int32_t index, const BmpPixel& color) {
    if (!IsIndexedDepth(depth) || !palette || index < 0 || index >= PaletteSize()) return false;
    palette[index] = color;
    return true;
}

int32_t BmpImage::PaletteSize() const {
    // A palette of 2^32 entries does not fit the result; depth 32 reports the 2^24 colours of 24.
    return depth == 32 ? (int32_t{1} << 24) : IntPower(2, depth);
}

bool BmpImage::SetDepth(int32_t newDepth) {
    if (!IsSupportedDepth(newDepth)) return false;
    std::unique_ptr<BmpPixel[]> newPalette;
    // A non-indexed depth leaves newPalette null, so moving it in below releases any old palette.
    if (IsIndexedDepth(newDepth)) {
        newPalette.reset(new (std::nothrow) BmpPixel[IntPower(2, newDepth)]);
        if (!newPalette) return false;
    }
    depth = newDepth;
    palette = std::move(newPalette);
    if (palette) BuildStandardPalette();
    return true;
}

bool BmpImage::Resize(int32_t newWidth, int32_t newHeight) {
    if (!ResizeUnfilled(newWidth, newHeight)) return false;
    FillRowsWhite(0, height);
    return true;
}

void BmpImage::FillRowsWhite(int32_t top, int32_t rows) {
    // Writes rows top .. top + rows - 1 without checking them, so callers must keep top + rows
    // within height.
    for (int32_t x = 0; x < width; ++x) std::fill_n(columns[x] + top, rows, WhitePixel);
}

bool BmpImage::ResizeUnfilled(int32_t newWidth, int32_t newHeight) {
    if (newWidth < 1 || newHeight < 1) return false;
    // Computed in 64 bits: 65536 x 65536 is 2^32, which overflows 32 bits, and as a 64-bit count
    // it exceeds the 2^28 limit and is refused.
    const int64_t count = int64_t{newWidth} * newHeight;
    if (count > MaxPixelCount) return false;
    // Obtain the new storage before letting go of the old, so a refusal changes nothing.
    std::unique_ptr<BmpPixel[]> newStore(new (std::nothrow) BmpPixel[static_cast<size_t>(count)]);
    std::unique_ptr<BmpPixel*[]> newColumns(new (std::nothrow) BmpPixel*[newWidth]);
    if (!newStore || !newColumns) return false;
    // Every pixel is written next, by the white fill or by the loader.
    PrepareForWriting(newStore.get(), static_cast<size_t>(count) * sizeof(BmpPixel));
    for (int32_t x = 0; x < newWidth; ++x) {
        // Column x starts x * newHeight pixels into the block; with height 2, column 1 starts at
        // offset 2.
        newColumns[x] = newStore.get() + static_cast<size_t>(x) * static_cast<size_t>(newHeight);
    }
    // The old blocks are released only here, after both new allocations have succeeded.
    pixelStore = std::move(newStore);
    columnStore = std::move(newColumns);
    columns = columnStore.get();
    width = newWidth;
    height = newHeight;
    return true;
}

}  // namespace rastero
