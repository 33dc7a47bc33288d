#pragma once

#include <cstdint>

#include <rastero/BmpImage.h>

namespace rastero {

// The one way into BmpImage's private operations: its row codecs, its column storage and its
// resize without the white fill. The file reader and writer, the pixel loops of the operations,
// the tests and the benchmarks reach them here; this header is not installed, so a program built
// on the public headers cannot.
struct ImageInternals {
    // BmpImage's row decoders and encoders, as plain functions of the image so they fit a table.
    using RowDecoder = bool (*)(BmpImage& image, const uint8_t* bytes, int32_t length, int32_t y);
    using RowEncoder = bool (*)(const BmpImage& image, uint8_t* buffer, int32_t length, int32_t y);

    static bool DecodeRow1(BmpImage& image, const uint8_t* bytes, int32_t length, int32_t y) {
        return image.DecodeRow1(bytes, length, y);
    }
    static bool DecodeRow4(BmpImage& image, const uint8_t* bytes, int32_t length, int32_t y) {
        return image.DecodeRow4(bytes, length, y);
    }
    static bool DecodeRow8(BmpImage& image, const uint8_t* bytes, int32_t length, int32_t y) {
        return image.DecodeRow8(bytes, length, y);
    }
    static bool DecodeRow24(BmpImage& image, const uint8_t* bytes, int32_t length, int32_t y) {
        return image.DecodeRow24(bytes, length, y);
    }
    static bool DecodeRow32(BmpImage& image, const uint8_t* bytes, int32_t length, int32_t y) {
        return image.DecodeRow32(bytes, length, y);
    }

    static bool EncodeRow1(const BmpImage& image, uint8_t* buffer, int32_t length, int32_t y) {
        return image.EncodeRow1(buffer, length, y);
    }
    static bool EncodeRow4(const BmpImage& image, uint8_t* buffer, int32_t length, int32_t y) {
        return image.EncodeRow4(buffer, length, y);
    }
    static bool EncodeRow8(const BmpImage& image, uint8_t* buffer, int32_t length, int32_t y) {
        return image.EncodeRow8(buffer, length, y);
    }
    static bool EncodeRow24(const BmpImage& image, uint8_t* buffer, int32_t length, int32_t y) {
        return image.EncodeRow24(buffer, length, y);
    }
    static bool EncodeRow32(const BmpImage& image, uint8_t* buffer, int32_t length, int32_t y) {
        return image.EncodeRow32(buffer, length, y);
    }

    // Column x (0 .. width - 1, not tested): `height` pixels, top row first, one plain array.
    static BmpPixel* Column(BmpImage& image, int32_t x) { return image.Column(x); }
    static const BmpPixel* Column(const BmpImage& image, int32_t x) { return image.Column(x); }

    // Resize without its white fill, for a reader that writes every pixel its file reaches and
    // then fills the rows it did not reach (white, as Resize would have left them): the pixels are
    // indeterminate in between, so nothing may read them there.
    static bool ResizeUnfilled(BmpImage& image, int32_t width, int32_t height) {
        return image.ResizeUnfilled(width, height);
    }
    // Image rows top .. top + rows - 1 of every column become white.
    static void FillRowsWhite(BmpImage& image, int32_t top, int32_t rows) { image.FillRowsWhite(top, rows); }
};

}  // namespace rastero
