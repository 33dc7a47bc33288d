#pragma once

#include <cstdint>

#include "bmpfile/BmpHeaders.h"

namespace rastero {

// Why a load refuses a file by its headers. The reader, the streamed mosaic and the tool's
// messages all take the reason from RefusalOf, so the rules are stated only there.
enum class HeaderRefusal {
    None,                // the rows can be read
    NotBitmap,           // the file does not start with "BM"
    Truncated,           // the file ends inside its 54 header bytes
    RunLength,           // biCompression BI_RLE8 or BI_RLE4
    MasksOutside16Bits,  // BI_BITFIELDS at a depth other than 16
    EmbeddedJpeg,        // biCompression 4: a JPEG picture inside
    EmbeddedPng,         // biCompression 5: a PNG picture inside
    OtherCompression,    // any other biCompression
    UnsupportedDepth,    // a biBitCount other than 1, 4, 8, 16, 24 and 32
    TopDown,             // a negative biHeight
    NotAPicture,         // a biWidth below 1 or a biHeight of 0
    TooLarge,            // beyond IsWithinLoadLimits
    OldInfoHeader,       // one of the five above, with a biSize below 40 (OS/2 and older)
};

// The reason a load refuses headers like these, None when it reads on. `complete` tells whether
// all 54 header bytes arrived; a file's bfType is judged even when they did not. The field rules
// are tested in the order above and the first that fails is the reason, except that a biSize
// below 40 becomes the reason for any of them: such a header keeps its fields elsewhere, so what
// was read there is noise. biSize alone refuses nothing.
HeaderRefusal RefusalOf(const BmpFileHeader& fileHeader, const BmpInfoHeader& info, bool complete);

// Only uncompressed rows: BI_RGB at every depth, BI_BITFIELDS at 16 bits.
bool IsAcceptedCompression(const BmpInfoHeader& info);

}  // namespace rastero
