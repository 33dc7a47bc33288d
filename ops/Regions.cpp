#include "ops/Regions.h"

#include <algorithm>

#include "image/ImageInternals.h"
#include "ops/BlockGrid.h"

namespace rastero {

namespace {

PaintedArea CutToImage(const BmpImage& image, const PaintedArea& area) {
    return PaintedArea{std::max<int64_t>(0, area.left), std::max<int64_t>(0, area.top),
                       std::min<int64_t>(image.GetWidth() - 1, area.right),
                       std::min<int64_t>(image.GetHeight() - 1, area.bottom)};
}

}  // namespace

PaintedArea MosaicArea(int32_t width, int32_t height, int32_t left, int32_t top, int32_t right,
                       int32_t bottom, int32_t stride) {
    if (stride < 1) return PaintedArea{0, 0, -1, -1};
    const BlockAxis columns(left, right, stride, width);
    const BlockAxis rows(top, bottom, stride, height);
    if (columns.Empty() || rows.Empty()) return PaintedArea{0, 0, -1, -1};
    return PaintedArea{columns.FirstPainted(), rows.FirstPainted(), columns.LastPainted(), rows.LastPainted()};
}

PaintedArea BoxArea(int32_t width, int32_t height, int32_t x, int32_t y, int32_t boxWidth,
                    int32_t boxHeight) {
    if (boxWidth < 1 || boxHeight < 1) return PaintedArea{0, 0, -1, -1};
    return PaintedArea{std::max<int64_t>(0, x), std::max<int64_t>(0, y),
                       std::min<int64_t>(int64_t{width} - 1, int64_t{x} + boxWidth - 1),
                       std::min<int64_t>(int64_t{height} - 1, int64_t{y} + boxHeight - 1)};
}

bool PixelateBox(BmpImage& image, int32_t x, int32_t y, int32_t boxWidth, int32_t boxHeight,
                 int32_t stride) {
    if (stride < 1 || boxWidth < 1 || boxHeight < 1) return false;
    const int64_t right = int64_t{x} + boxWidth;
    const int64_t bottom = int64_t{y} + boxHeight;
    // The box's right and bottom edges act as the image's edges for painting only: the blocks'
    // samples are still read, clamped, from the whole image, as the module reads them.
    const BlockAxis columns(x, right, stride, std::min<int64_t>(image.GetWidth(), right));
    const BlockAxis rows(y, bottom, stride, std::min<int64_t>(image.GetHeight(), bottom));
    if (columns.Empty() || rows.Empty()) return false;
    // A box is small next to a picture, so the band painter's speed is not needed here.
    PaintBlockByBlock(image, columns, rows);
    return true;
}

bool FillArea(BmpImage& image, const PaintedArea& area, const BmpPixel& color) {
    const PaintedArea cut = CutToImage(image, area);
    if (cut.Empty()) return false;
    const BmpPixel painted =
        image.HasPalette() ? image.PaletteColor(image.NearestPaletteIndex(color)) : color;
    for (int64_t x = cut.left; x <= cut.right; ++x) {
        FillPixels(ImageInternals::Column(image, static_cast<int32_t>(x)) + cut.top, cut.Height(), painted);
    }
    return true;
}

}  // namespace rastero
