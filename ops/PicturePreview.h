#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <rastero/BmpImage.h>
#include <rastero/Redaction.h>

// A JPEG's or PNG's picture decoded small enough to show, never whole: a JPEG through libjpeg's
// DCT scaling, a PNG a row at a time, each reduced while it is read by the mean of square cells of
// a whole number of pixels. What is left to scale to the exact size goes through RescaleImage, as a
// BMP's picture does.

namespace rastero {

struct PicturePreview {
    bool made = false;
    // Why not, in words, when not made.
    std::string reason;
    // The picture's stored size (a JPEG's EXIF orientation is not applied).
    int32_t width = 0;
    int32_t height = 0;
};

// Decodes the JPEG or PNG read from `input`'s start into `image`, 24-bit, its longer side at least
// `side` and under twice it, or the picture's own size when that is smaller. Hostile files are
// refused with a reason; memory stays within a few rows of the picture and the image made.
PicturePreview PreviewPicture(std::FILE* input, PictureFormat format, int32_t side, BmpImage& image);

}  // namespace rastero
