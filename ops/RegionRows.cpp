#include "ops/RegionRows.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "ops/BlockMean.h"

namespace rastero {

namespace {

// A region's blocks along one side: a rectangle's go on to the picture's edge, a box's stop at the
// box's far edge.
BlockAxis AxisOf(const Region& region, bool across, int32_t size) {
    const Rectangle& r = region.rectangle;
    const int32_t first = across ? r.left : r.top;
    const int64_t stride = std::max(1, region.cell);
    if (region.shape == Shape::Rectangle) return BlockAxis(first, across ? r.right : r.bottom, stride, size);
    const int64_t end = int64_t{first} + (across ? r.right : r.bottom);
    return BlockAxis(first, end, stride, std::min<int64_t>(size, end));
}

// The block's sample, one step inside its corner, clamped into the picture (not into the box).
int64_t SampleOf(const BlockAxis& axis, int64_t block, int32_t pictureSize) {
    return std::clamp<int64_t>(axis.Start(block) + 1, 0, pictureSize - 1);
}

// The last block painted before `block` that covers the pixel (x, y), if any.
bool EarlierCover(const BlockAxis& rows, const BlockAxis& columns, BlockIndex block, int64_t x, int64_t y,
                  BlockIndex& cover) {
    // A sample that no clamping moved lies inside its own block only.
    if (x == columns.Start(block.column) + 1 && y == rows.Start(block.row) + 1) return false;
    if (x >= columns.size || y >= rows.size) return false;
    return EarlierCoverOf(rows, columns, block, x, y, std::numeric_limits<int64_t>::min(), cover);
}

}  // namespace

RegionStage::RegionStage(const Region& region, int32_t width, int32_t height, const BmpPixel& painted,
                         const BmpImage* format)
    : fill(region.fill),
      mean(region.mean && format != nullptr),
      format(format),
      width(width),
      height(height),
      area(AreaOf(region, width, height)),
      colour(painted),
      columns(AxisOf(region, true, width)),
      rows(AxisOf(region, false, height)),
      paints(!area.Empty() && (fill || (region.cell >= 1 && !columns.Empty() && !rows.Empty()))),
      // The lowest row a block paints lies at most a stride below its sample, and every sample
      // row lies within the rows the blocks paint or the one below them.
      delay(fill || !paints ? 0 : std::min(rows.stride, rows.LastPainted() - rows.FirstPainted() + 1) + 1),
      capacity(std::min<int64_t>(delay + 2, height)),
      received(height),
      nextOut(height - 1) {}

bool RegionStage::Allocate() {
    ring.reset(new (std::nothrow) BmpPixel[static_cast<size_t>(capacity * width)]);
    if (!ring) return false;
    if (fill) return true;
    colours.reset(new (std::nothrow) BmpPixel[static_cast<size_t>(2 * columns.Count())]);
    return colours != nullptr;
}

void RegionStage::Give(BmpPixel* out) {
    const int32_t y = nextOut--;
    std::memcpy(out, Held(y), sizeof(BmpPixel) * static_cast<size_t>(width));
    if (fill) {
        if (y >= area.top && y <= area.bottom) FillPixels(out + area.left, area.Width(), colour);
        return;
    }
    if (!rows.IsPainted(y)) return;
    const BmpPixel* rowColours = ColoursOf(rows.Owner(y));
    for (int64_t c = columns.lowest; c <= columns.highest; ++c) {
        const int64_t first = columns.FirstOwned(c);
        FillPixels(out + first, columns.LastOwned(c) - first + 1, rowColours[c - columns.lowest]);
    }
}

// Made when the lowest row the row of blocks paints goes out: every sample is then among the rows
// held, the row above included when a clamped sample lies in its blocks.
const BmpPixel* RegionStage::ColoursOf(int64_t blockRow) {
    BmpPixel* rowColours = ColourSlot(blockRow);
    if (colourRow[blockRow & 1] == blockRow) return rowColours;
    if (mean) {
        MeanColours(blockRow, rowColours);
        colourRow[blockRow & 1] = blockRow;
        return rowColours;
    }
    const int64_t y = SampleOf(rows, blockRow, height);
    const BmpPixel* sampleRow = Held(y);
    for (int64_t c = columns.lowest; c <= columns.highest; ++c) {
        const int64_t x = SampleOf(columns, c, width);
        BlockIndex cover{};
        if (!EarlierCover(rows, columns, BlockIndex{blockRow, c}, x, y, cover)) {
            rowColours[c - columns.lowest] = sampleRow[x];
        } else if (cover.row == blockRow) {
            rowColours[c - columns.lowest] = rowColours[cover.column - columns.lowest];
        } else {
            // The row above, in the other slot; its own covers are in itself.
            rowColours[c - columns.lowest] = ColoursOf(cover.row)[cover.column - columns.lowest];
        }
    }
    colourRow[blockRow & 1] = blockRow;
    return rowColours;
}

// The rows of the row of blocks are all held by then: the lowest (shared with the row below) just
// went out, and the highest lies no more than a block above it.
void RegionStage::MeanColours(int64_t blockRow, BmpPixel* rowColours) const {
    const int64_t top = std::max(rows.Start(blockRow), area.top);
    const int64_t bottom = std::min(rows.Start(blockRow) + rows.stride, area.bottom);
    for (int64_t c = columns.lowest; c <= columns.highest; ++c) {
        const int64_t left = std::max(columns.Start(c), area.left);
        const int64_t right = std::min(columns.Start(c) + columns.stride, area.right);
        BlockMean sum;
        for (int64_t y = top; y <= bottom; ++y) {
            const BmpPixel* row = Held(y);
            for (int64_t x = left; x <= right; ++x) sum.Add(row[x]);
        }
        rowColours[c - columns.lowest] = sum.Encoded(*format);
    }
}

RegionRows::RegionRows(const std::vector<Region>& regions, int32_t width, int32_t height, const BmpImage& image) {
    out.reset(new (std::nothrow) BmpPixel[static_cast<size_t>(width)]);
    stages.reset(new (std::nothrow) RegionStage[regions.size()]);
    if (!out || !stages) return;
    for (const Region& region : regions) {
        const BmpPixel painted =
            image.HasPalette() ? image.PaletteColor(image.NearestPaletteIndex(region.color)) : region.color;
        RegionStage stage(Resolved(region, width, height), width, height, painted, &image);
        if (!stage.Paints()) continue;
        if (!stage.Allocate()) return;
        stages[count++] = std::move(stage);
    }
    ready = true;
}

}  // namespace rastero
