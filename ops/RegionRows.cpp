#include "ops/RegionRows.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "ops/BlockMean.h"
#include <rastero/BmpImage.h>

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

// The rows of `band` that the region paints or samples.
Band OwnRows(const Region& region, int32_t width, int32_t height, Band band) {
    const Band own = PaintedRows({region}, width, height);
    return Band{std::max(own.first, band.first), std::min(own.last, band.last)};
}

// Decoded colours are filled a word at a time; the stored values' plain fill does that already.
template <typename Value>
void PaintRun(Value* first, int64_t count, const Value& value) {
    std::fill_n(first, count, value);
}

template <>
void PaintRun<BmpPixel>(BmpPixel* first, int64_t count, const BmpPixel& value) {
    FillPixels(first, count, value);
}

}  // namespace

template <typename Value>
RegionStage<Value>::RegionStage(const Region& region, int32_t width, int32_t height, const Value& painted,
                                Band band, const MeanFormat<Value>* format)
    : fill(region.fill),
      mean(region.mean && format != nullptr),
      format(format),
      width(width),
      height(height),
      band(OwnRows(region, width, height, band)),
      area(AreaOf(region, width, height)),
      colour(painted),
      columns(AxisOf(region, true, width)),
      rows(AxisOf(region, false, height)),
      paints(!area.Empty() && (fill || (region.cell >= 1 && !columns.Empty() && !rows.Empty()))),
      // The lowest row a block paints lies at most a stride below its sample, and every sample
      // row lies within the rows the blocks paint or the one below them.
      delay(fill || !paints ? 0 : std::min(rows.stride, rows.LastPainted() - rows.FirstPainted() + 1) + 1),
      capacity(std::min<int64_t>(delay + 2, height)),
      received(int64_t{this->band.last} + 1),
      nextOut(this->band.last) {}

template <typename Value>
bool RegionStage<Value>::Allocate() {
    ring.reset(new (std::nothrow) Value[static_cast<size_t>(capacity * width)]);
    if (!ring) return false;
    if (fill) return true;
    colours.reset(new (std::nothrow) Value[static_cast<size_t>(2 * columns.Count())]);
    return colours != nullptr;
}

template <typename Value>
void RegionStage<Value>::Give(Value* out) {
    const int32_t y = nextOut--;
    std::memcpy(out, Held(y), sizeof(Value) * static_cast<size_t>(width));
    if (fill) {
        if (y >= area.top && y <= area.bottom) PaintRun(out + area.left, area.Width(), colour);
        return;
    }
    if (!rows.IsPainted(y)) return;
    const Value* rowColours = ColoursOf(rows.Owner(y));
    for (int64_t c = columns.lowest; c <= columns.highest; ++c) {
        const int64_t first = columns.FirstOwned(c);
        PaintRun(out + first, columns.LastOwned(c) - first + 1, rowColours[c - columns.lowest]);
    }
}

// Made when the lowest row the row of blocks paints goes out: every sample is then among the rows
// held, the row above included when a clamped sample lies in its blocks.
template <typename Value>
const Value* RegionStage<Value>::ColoursOf(int64_t blockRow) {
    Value* rowColours = ColourSlot(blockRow);
    if (colourRow[blockRow & 1] == blockRow) return rowColours;
    if (mean) {
        MeanColours(blockRow, rowColours);
        colourRow[blockRow & 1] = blockRow;
        return rowColours;
    }
    const int64_t y = SampleOf(rows, blockRow, height);
    const Value* sampleRow = Held(y);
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
template <typename Value>
void RegionStage<Value>::MeanColours(int64_t blockRow, Value* rowColours) const {
    const int64_t top = std::max(rows.Start(blockRow), area.top);
    const int64_t bottom = std::min(rows.Start(blockRow) + rows.stride, area.bottom);
    for (int64_t c = columns.lowest; c <= columns.highest; ++c) {
        const int64_t left = std::max(columns.Start(c), area.left);
        const int64_t right = std::min(columns.Start(c) + columns.stride, area.right);
        BlockMean sum;
        for (int64_t y = top; y <= bottom; ++y) {
            const Value* row = Held(y);
            for (int64_t x = left; x <= right; ++x) sum.Add(ColourOf(*format, row[x]));
        }
        rowColours[c - columns.lowest] = static_cast<Value>(ValueOf(*format, sum.Mean()));
    }
}

template <typename Value>
RegionRows<Value>::RegionRows(const std::vector<Region>& regions, int32_t width, int32_t height,
                              const std::vector<Value>& fills, Band band, const MeanFormat<Value>* format) {
    out.reset(new (std::nothrow) Value[static_cast<size_t>(width)]);
    stages.reset(new (std::nothrow) RegionStage<Value>[regions.size()]);
    if (!out || !stages || fills.size() != regions.size()) return;
    for (size_t i = 0; i < regions.size(); ++i) {
        RegionStage<Value> stage(Resolved(regions[i], width, height), width, height, fills[i], band, format);
        if (!stage.Paints() || !stage.WantsAny()) continue;
        if (!stage.Allocate()) return;
        lag += stage.Delay();
        stages[count++] = std::move(stage);
    }
    ready = true;
}

std::vector<BmpPixel> PaintedColours(const std::vector<Region>& regions, const BmpImage& image) {
    std::vector<BmpPixel> colours;
    colours.reserve(regions.size());
    for (const Region& region : regions) {
        colours.push_back(image.HasPalette() ? image.PaletteColor(image.NearestPaletteIndex(region.color))
                                             : region.color);
    }
    return colours;
}

template class RegionStage<BmpPixel>;
template class RegionStage<uint32_t>;
template class RegionStage<uint64_t>;
template class RegionRows<BmpPixel>;
template class RegionRows<uint32_t>;
template class RegionRows<uint64_t>;

}  // namespace rastero
