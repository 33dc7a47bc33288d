#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "bmpfile/BlockSizes.h"
#include <rastero/BmpImage.h>

// Keeps a rarely taken path out of a hot loop, so the loop keeps its values in registers.
#if defined(_MSC_VER)
#define RASTERO_NOINLINE __declspec(noinline)
#else
#define RASTERO_NOINLINE __attribute__((noinline))
#endif

namespace rastero {

// Files hold rows, the image holds columns. The codecs meet in a tile of rows x pitch pixels,
// row-major, small enough for the first-level cache. A row codec fills or drains one tile row in
// a plain linear loop; the tile moves to or from the columns one column run at a time. The runs
// are as long as the rows at hand allow (memory streams best in long runs), and the tile is as
// wide as then fits, in steps of 8 pixels so a run of 1- and 4-bit pixels starts on a byte.
constexpr int32_t TileMaxRows = TilePixels / 8;

// The tile's 32 KiB would be half of a small thread stack, so its pixels live on the heap, taken
// once per call beside the row blocks (NewTileStore) and shaped anew for each band of rows.
struct PixelTile {
    PixelTile(BmpPixel* store, int32_t rows)
        : rows(rows), pitch(std::max(8, TilePixels / rows / 8 * 8)), pixels(store) {}

    BmpPixel* Row(int32_t i) { return pixels + i * pitch; }
    const BmpPixel* Row(int32_t i) const { return pixels + i * pitch; }

    int32_t rows;
    int32_t pitch;
    BmpPixel* pixels;
};

// Room for the pixels of one tile, or null when it cannot be had.
inline std::unique_ptr<BmpPixel[]> NewTileStore() {
    return std::unique_ptr<BmpPixel[]>(new (std::nothrow) BmpPixel[TilePixels]);
}

// Tile rows 0 .. rows - 1, `count` pixels each, go to image rows yTop .. yTop + rows - 1 of
// columns x0 .. x0 + count - 1.
void StoreTile(BmpImage& image, const PixelTile& tile, int32_t yTop, int32_t x0, int32_t count);

// The reverse: image rows yTop .. yTop + rows - 1 of those columns into the tile's rows.
void LoadTile(const BmpImage& image, PixelTile& tile, int32_t yTop, int32_t x0, int32_t count);

// 24-bit pixels, three bytes each, to and from colours: Expand24 gives each colour alpha 0,
// Pack24 drops alpha. They handle `count` pixels and may read or write (as scratch) the bytes of
// the pixels after them, up to `room` pixels from the start; nothing past that.
void Expand24(const uint8_t* source, int32_t count, int32_t room, BmpPixel* out);
void Pack24(const BmpPixel* in, int32_t count, int32_t room, uint8_t* out);

// One of the masked shifts a 16-bit word goes through: its bits under `mask` move left by `left`,
// or right by `right` (one of the two is 0), and stay within the word.
struct WordShift {
    uint32_t mask = 0;
    uint32_t left = 0;
    uint32_t right = 0;

    uint32_t Apply(uint32_t word) const { return ((word & mask) << left) >> right; }
};

// Each of `count` little-endian 16-bit words, in place, becomes the OR of its `used` shifts
// (0 to 4).
void ShiftWords(uint8_t* words, int64_t count, const WordShift* shifts, int32_t used);

// The most byte values ReplaceBytes takes.
constexpr int32_t MaxReplacedBytes = 8;

// Each of `count` bytes, in place, that equals from[k] becomes to[k], for `changes` distinct
// values from[k] (1 to MaxReplacedBytes); the other bytes stay. A byte is compared with each value,
// which does many bytes at once where a table of all 256 takes one byte a step.
void ReplaceBytes(uint8_t* bytes, int64_t count, const uint8_t* from, const uint8_t* to, int32_t changes);

}  // namespace rastero
