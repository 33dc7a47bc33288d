#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "bmpfile/BmpFormat.h"
#include <rastero/HeaderReaders.h>
#include <rastero/BmpImage.h>

namespace rastero {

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
