#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "bmpfile/BmpFormat.h"
#include <rastero/HeaderReaders.h>
#include <rastero/BmpImage.h>

namespace rastero {

// Resize without its white fill, for a reader that writes every pixel its file reaches and then
// fills the rows it did not reach (white, as Resize would have left them): the pixels are
// indeterminate in between, so nothing may read them there.
struct UnfilledResize {
    static bool Resize(BmpImage& image, int32_t width, int32_t height) { return image.ResizeUnfilled(width, height); }
    // Image rows top .. top + rows - 1.
    static void FillRowsWhite(BmpImage& image, int32_t top, int32_t rows) { image.FillRowsWhite(top, rows); }
};

// The facts about the stored rows that the headers give and the image does not hold.
struct StoredRows {
    int32_t width = 0;
    int32_t height = 0;
    // How 16-bit words split into channels.
    uint16_t redMask = DefaultRedMask16;
    uint16_t greenMask = DefaultGreenMask16;
    uint16_t blueMask = DefaultBlueMask16;
};

}  // namespace rastero
