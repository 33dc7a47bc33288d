#include "ops/RegionModel.h"

namespace rastero {

PaintedArea AreaOf(const Region& region, int32_t width, int32_t height) {
    const Rectangle& r = region.rectangle;
    if (region.shape == Shape::Box) return BoxArea(width, height, r.left, r.top, r.right, r.bottom);
    return MosaicArea(width, height, r.left, r.top, r.right, r.bottom, region.cell);
}

bool PaintsAny(const std::vector<Region>& regions, int32_t width, int32_t height) {
    for (const Region& region : regions) {
        if (!AreaOf(region, width, height).Empty()) return true;
    }
    return false;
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
