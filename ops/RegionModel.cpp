#include "ops/RegionModel.h"

#include <algorithm>

namespace rastero {

PaintedArea AreaOf(const Region& region, int32_t width, int32_t height) {
    const Rectangle& r = region.rectangle;
    if (region.shape == Shape::Box) return BoxArea(width, height, r.left, r.top, r.right, r.bottom);
    return MosaicArea(width, height, r.left, r.top, r.right, r.bottom, region.cell);
}

RowBand PaintedRows(const std::vector<Region>& regions, int32_t width, int32_t height) {
    RowBand band{height, -1};
    for (const Region& region : regions) {
        const PaintedArea area = AreaOf(region, width, height);
        if (area.Empty()) continue;
        band.first = std::min(band.first, static_cast<int32_t>(area.top));
        const bool samplesBelow = region.shape == Shape::Box && !region.fill && area.bottom + 1 < height;
        band.last = std::max(band.last, static_cast<int32_t>(area.bottom + (samplesBelow ? 1 : 0)));
    }
    return band;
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
