#include "ops/RegionModel.h"

#include <algorithm>
#include <cstdint>

namespace rastero {

PaintedArea AreaOf(const Region& region, int32_t width, int32_t height) {
    const Rectangle& r = region.rectangle;
    if (region.shape == Shape::Box) return BoxArea(width, height, r.left, r.top, r.right, r.bottom);
    return MosaicArea(width, height, r.left, r.top, r.right, r.bottom, region.cell);
}

namespace {

// The positions the regions paint or sample along one side of `size` positions.
Band PaintedAlong(const std::vector<Region>& regions, int32_t width, int32_t height, bool across) {
    const int32_t size = across ? width : height;
    Band band{size, -1};
    for (const Region& region : regions) {
        const PaintedArea area = AreaOf(region, width, height);
        if (area.Empty()) continue;
        const int64_t first = across ? area.left : area.top;
        const int64_t last = across ? area.right : area.bottom;
        const bool samplesPast = region.shape == Shape::Box && !region.fill && last + 1 < size;
        band.first = std::min(band.first, static_cast<int32_t>(first));
        band.last = std::max(band.last, static_cast<int32_t>(last + (samplesPast ? 1 : 0)));
    }
    return band;
}

}  // namespace

Band PaintedRows(const std::vector<Region>& regions, int32_t width, int32_t height) {
    return PaintedAlong(regions, width, height, false);
}

Band PaintedColumns(const std::vector<Region>& regions, int32_t width, int32_t height) {
    return PaintedAlong(regions, width, height, true);
}

bool ShiftedLeft(const std::vector<Region>& regions, int32_t first, std::vector<Region>& shifted) {
    shifted = regions;
    for (Region& region : shifted) {
        Rectangle& r = region.rectangle;
        const int64_t left = int64_t{r.left} - first;
        // A rectangle's right is a column; a box's is its width.
        const int64_t right = region.shape == Shape::Rectangle ? int64_t{r.right} - first : r.right;
        if (left < INT32_MIN || right < INT32_MIN) return false;
        r.left = static_cast<int32_t>(left);
        r.right = static_cast<int32_t>(right);
    }
    return true;
}

void PaintRegions(BmpImage& image, const std::vector<Region>& regions) {
    for (const Region& region : regions) {
        const Rectangle& r = region.rectangle;
        if (region.fill) {
            FillArea(image, AreaOf(region, image.GetWidth(), image.GetHeight()), region.color);
        } else if (region.shape == Shape::Box) {
            PixelateBox(image, r.left, r.top, r.right, r.bottom, region.cell);
        } else {
            PixelateBlocksWithStride(image, r.left, r.top, r.right, r.bottom, region.cell);
        }
    }
}

}  // namespace rastero
