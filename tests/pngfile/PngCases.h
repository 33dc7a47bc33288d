#pragma once

// Pictures of random stored values at any format, regions over them, and the values a redaction
// must give, for the PNG redaction's tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "ops/RegionModel.h"
#include "tests/pngfile/PngFixture.h"

namespace rastero {

inline Region Rect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t cell) {
    Region region;
    region.rectangle = {left, top, right, bottom};
    region.cell = cell;
    return region;
}

inline Region Box(int32_t x, int32_t y, int32_t w, int32_t h, int32_t cell) {
    Region region = Rect(x, y, w, h, cell);
    region.shape = Shape::Box;
    return region;
}

inline Region FilledBox(int32_t x, int32_t y, int32_t w, int32_t h, BmpPixel colour) {
    Region region = Box(x, y, w, h, 1);
    region.fill = true;
    region.color = colour;
    return region;
}

// Overlapping mosaics and a fill, reaching the picture's edges (37 x 29).
inline const std::vector<Region> Mixed = {Rect(3, 2, 20, 15, 4), Box(15, 10, 22, 19, 5),
                                   FilledBox(0, 20, 9, 6, BmpPixel{40, 200, 90, 255})};

inline PngPicture RandomPicture(int colorType, int depth, bool interlaced, uint32_t seed, uint32_t width = 37,
                         uint32_t height = 29) {
    PngPicture picture;
    PngFormat& format = picture.format;
    format.width = width;
    format.height = height;
    format.colorType = colorType;
    format.bitDepth = depth;
    format.interlaced = interlaced;
    std::mt19937_64 draw(seed);
    // The largest value a pixel may store.
    uint64_t values = format.BitsPerPixel() >= 64 ? ~uint64_t{0} : (uint64_t{1} << format.BitsPerPixel()) - 1;
    if (colorType == PngPalette) {
        const int entries = depth == 8 ? 200 : 1 << depth;
        for (int i = 0; i < entries; ++i)
            format.palette.push_back(BmpPixel{static_cast<uint8_t>(draw()), static_cast<uint8_t>(draw()),
                                              static_cast<uint8_t>(draw()), 255});
        picture.paletteAlpha = {0, 128};
        values = static_cast<uint64_t>(entries - 1);
    }
    // Grey whose transparent value is the one nearest the fill of Mixed, which must avoid it.
    if (colorType == PngGrey && depth == 8) {
        format.colourKeyed = true;
        format.colourKey = 149;
    }
    // Runs of one value, so the mosaic's samples differ from their neighbours yet repeat.
    for (uint32_t i = 0; i < format.width * format.height; ++i)
        picture.values.push_back(i % 3 == 0 || picture.values.empty() ? (values == ~uint64_t{0} ? draw() : draw() % (values + 1)) : picture.values.back());
    return picture;
}

// What the redaction must give: PaintRegions over a picture whose pixels are their own positions
// tells which input pixel each output pixel shows, or which region's fill.
inline std::vector<uint64_t> Expected(const PngPicture& input, const std::vector<Region>& regions) {
    const PngFormat& format = input.format;
    BmpImage ids;
    EXPECT_TRUE(ids.Resize(static_cast<int32_t>(format.width), static_cast<int32_t>(format.height)));
    EXPECT_TRUE(ids.SetDepth(24));
    const auto id = [](uint32_t n) {
        return BmpPixel{static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16), 255};
    };
    for (uint32_t y = 0; y < format.height; ++y)
        for (uint32_t x = 0; x < format.width; ++x)
            ids.PutPixel(static_cast<int32_t>(x), static_cast<int32_t>(y), id(y * format.width + x));
    std::vector<Region> marked = regions;
    constexpr uint32_t FillMark = 0xfffff0;
    for (size_t i = 0; i < marked.size(); ++i) marked[i].color = id(FillMark + static_cast<uint32_t>(i));
    PaintRegions(ids, marked);
    std::vector<uint64_t> expected;
    for (uint32_t y = 0; y < format.height; ++y) {
        for (uint32_t x = 0; x < format.width; ++x) {
            const BmpPixel shown = ids.PixelAt(static_cast<int32_t>(x), static_cast<int32_t>(y));
            const uint32_t n = uint32_t{shown.red} << 16 | uint32_t{shown.green} << 8 | shown.blue;
            bool exact;
            expected.push_back(n >= FillMark ? NearestPngValue(format, regions[n - FillMark].color, exact)
                                             : input.values[n]);
        }
    }
    return expected;
}

}  // namespace rastero
