#pragma once

#include <cstdint>
#include <string>

#include <rastero/BmpImage.h>
#include "tests/support/Files.h"
#include "tests/support/Pixels.h"

namespace rastero {

// Saves a picture of PatternPixel colours shifted by `seed`, so files of different seeds differ.
inline bool SavePatternImage(const std::string& path, int32_t width, int32_t height, int32_t depth,
                             int32_t seed = 0) {
    BmpImage image;
    if (!image.Resize(width, height) || !image.SetDepth(depth)) return false;
    for (int32_t x = 0; x < width; ++x)
        for (int32_t y = 0; y < height; ++y) image.PutPixel(x, y, PatternPixel(x + seed, y + 2 * seed));
    return image.SaveFile(path.c_str());
}

}  // namespace rastero
