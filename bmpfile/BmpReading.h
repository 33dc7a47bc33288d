#pragma once

#include <cstdint>
#include <cstdio>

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

// How a file's headers end a load before its pixel rows.
enum class HeaderVerdict {
    NotBitmap,  // it does not start with "BM": the image is untouched
    Refused,    // a header test failed: the image may hold the file's resolution and depth
    Accepted,   // the rows can be read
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

// Everything a load reads before the pixel rows, exactly as LoadFile reads it, leaving the stream
// where LoadFile reads the first row from. Accepted gives the image the file's depth, palette and
// resolution but not its size, which goes into `rows`: the caller decides where the pixels go.
HeaderVerdict ReadUpToRows(BmpImage& image, std::FILE* file, StoredRows& rows);
// The same after the caller has read the two header records from `file` (`complete` when all
// their 54 bytes arrived).
HeaderVerdict ReadAfterHeaders(BmpImage& image, std::FILE* file, const BmpFileHeader& fileHeader,
                               const BmpInfoHeader& info, bool complete, StoredRows& rows);

// LoadFile's work on a file whose 54 header bytes were read into the records and that RefusalOf
// accepts: the image ends as LoadFile leaves it, pixels, palette, depth and resolution alike.
// `rows` gets what the headers said of the rows (the masks at 16 bits).
bool LoadAcceptedRows(BmpImage& image, std::FILE* file, const BmpFileHeader& fileHeader, const BmpInfoHeader& info,
                      StoredRows& rows);

}  // namespace rastero
