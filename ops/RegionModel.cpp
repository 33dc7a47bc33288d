#include "ops/RegionModel.h"

#include <algorithm>
#include <cstdint>

#include "ops/RegionRows.h"

namespace rastero {

namespace {

// Far beyond any picture's side, yet far from overflowing when added to a 32-bit corner.
constexpr int64_t GrowthCap = int64_t{1} << 40;

// percent % of size, rounded down, without overflowing 64 bits: a result beyond any picture's
// side is cut to one still far beyond it.
int64_t PercentOf(int64_t size, int64_t percent) {
    constexpr int64_t Beyond = int64_t{1} << 50;
    if (size <= 0 || percent <= 0) return 0;
    if (size / 100 >= Beyond / percent) return Beyond;
    return (size / 100) * percent + (size % 100) * percent / 100;
}

int64_t GrowthAlong(const Growth& growth, int64_t size) {
    const int64_t amount = growth.percent ? PercentOf(size, growth.amount) : growth.amount;
    return std::clamp<int64_t>(amount, 0, GrowthCap);
}

// A region's reach, right and bottom excluded: a box's pixels, a rectangle's corners.
struct Reach {
    int64_t left;
    int64_t top;
    int64_t right;
    int64_t bottom;
};

Reach ReachOf(const Region& region) {
    const Rectangle& r = region.rectangle;
    if (region.shape == Shape::Box) {
        return Reach{r.left, r.top, int64_t{r.left} + r.right, int64_t{r.top} + r.bottom};
    }
    return Reach{r.left, r.top, r.right, r.bottom};
}

int32_t CellFor(const Reach& reach, int32_t percent) {
    const int64_t shorter = std::min(reach.right - reach.left, reach.bottom - reach.top);
    return static_cast<int32_t>(std::clamp<int64_t>(PercentOf(shorter, percent), 2, INT32_MAX));
}

// The reach cut to the picture: no corner left of or above it, nothing past its right or bottom.
Rectangle CutReach(const Region& region, const Reach& reach, int32_t width, int32_t height) {
    // A reach grows outwards only, so its left and top stay within 32 bits as they were.
    const auto left = static_cast<int32_t>(std::max<int64_t>(0, reach.left));
    const auto top = static_cast<int32_t>(std::max<int64_t>(0, reach.top));
    const auto right = static_cast<int32_t>(std::min<int64_t>(width, reach.right));
    const auto bottom = static_cast<int32_t>(std::min<int64_t>(height, reach.bottom));
    if (region.shape == Shape::Rectangle) return Rectangle{left, top, right, bottom};
    return Rectangle{left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

bool Grows(const Region& region) {
    const Rectangle& r = region.rectangle;
    const bool empty = region.shape == Shape::Rectangle && (r.right <= r.left || r.bottom <= r.top);
    return region.grow.amount > 0 && !empty;
}

}  // namespace

Region Resolved(const Region& region, int32_t width, int32_t height) {
    Region resolved = region;
    resolved.grow = Growth{};
    resolved.cellPercent = 0;
    Reach reach = ReachOf(region);
    const bool grows = Grows(region);
    if (grows) {
        const int64_t across = GrowthAlong(region.grow, reach.right - reach.left);
        const int64_t down = GrowthAlong(region.grow, reach.bottom - reach.top);
        reach = Reach{reach.left - across, reach.top - down, reach.right + across, reach.bottom + down};
        resolved.rectangle = CutReach(region, reach, width, height);
    }
    if (region.cellPercent > 0) resolved.cell = CellFor(reach, region.cellPercent);
    return resolved;
}

PaintedArea AreaOf(const Region& given, int32_t width, int32_t height) {
    const Region region = Resolved(given, width, height);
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


bool PaintsAny(const std::vector<Region>& regions, int32_t width, int32_t height) {
    for (const Region& region : regions) {
        if (!AreaOf(region, width, height).Empty()) return true;
    }
    return false;
}

namespace {

// The rows go through the stage bottom row first and come back over the picture; a row comes
// back only once the rows it was made from have been read.
bool PaintThroughStage(BmpImage& image, const Region& region) {
    const int32_t width = image.GetWidth();
    const int32_t height = image.GetHeight();
    const std::vector<Region> regions = {region};
    RegionRows<BmpPixel> stage(regions, width, height, PaintedColours(regions, image), Band{0, height - 1}, &image);
    if (!stage.Ready()) return false;
    const auto give = [&image, width](int32_t y, const BmpPixel* pixels) {
        for (int32_t x = 0; x < width; ++x) image.PutPixel(x, y, pixels[x]);
        return true;
    };
    for (int32_t y = height - 1; y >= 0; --y) {
        BmpPixel* row = stage.Row(y);
        for (int32_t x = 0; x < width; ++x) row[x] = image.PixelAt(x, y);
        stage.Done(y, give);
    }
    return true;
}

}  // namespace

bool PaintRegions(BmpImage& image, const std::vector<Region>& regions) {
    for (const Region& given : regions) {
        const Region region = Resolved(given, image.GetWidth(), image.GetHeight());
        const Rectangle& r = region.rectangle;
        if (region.fill) {
            FillArea(image, AreaOf(region, image.GetWidth(), image.GetHeight()), region.color);
        } else if (region.mean) {
            if (!PaintThroughStage(image, region)) return false;
        } else if (region.shape == Shape::Box) {
            PixelateBox(image, r.left, r.top, r.right, r.bottom, region.cell);
        } else {
            PixelateBlocksWithStride(image, r.left, r.top, r.right, r.bottom, region.cell);
        }
    }
    return true;
}

}  // namespace rastero
