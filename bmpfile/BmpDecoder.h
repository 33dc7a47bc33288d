#pragma once

#include <cstdint>
#include <cstdio>

#include "bmpfile/BmpLayout.h"
#include "bmpfile/BmpReading.h"
#include "bmpfile/ByteSource.h"
#include <rastero/BmpImage.h>
#include <rastero/Loading.h>

namespace rastero {

// What a load found, so that nothing has to look at the file again to tell it.
struct LoadReport {
    LoadRefusal refusal = LoadRefusal::None;
    // The variant is there also for a refused file, as far as its headers were read.
    BmpLayout layout;
    MissingRows missing;
    // How a 16-bit file's masks were read other than they mean, and the channel (0 red, 1 green,
    // 2 blue) and mask concerned.
    MaskMisreading masks = MaskMisreading::None;
    int32_t maskChannel = 0;
    uint32_t mask = 0;
    // The file's first bytes as they were read, for telling a refusal in the file's own numbers.
    uint8_t head[BmpHeadersSize] = {};
    size_t headLength = 0;
};

// Reads a BMP file from `source`, which stands at its first byte, under `policy`. A refused file
// leaves the image untouched after CannotOpen and NotBitmap, else 1 x 1 at depth 1 (with the
// file's resolution where the policy keeps it).
LoadReport LoadBmp(BmpImage& image, ByteSource& source, const AcceptancePolicy& policy);

// The same under the policy the tool reads this file with (ToolAcceptanceFor).
LoadReport LoadBmpForTool(BmpImage& image, ByteSource& source);

// Everything a load reads before the rows: the image takes the file's depth, palette and
// resolution but not its size, and the source stands where the rows start (or has ended). The
// report gets all but the rows missing. A refused file leaves the image as LoadBmp leaves it.
LoadRefusal ReadUpToRows(BmpImage& image, ByteSource& source, const AcceptancePolicy& policy, LoadReport& report);

// The rest of a load after ReadUpToRows with the same policy: the image takes the picture's size
// and its rows, and the report the rows missing. False, the image then refused like LoadBmp
// leaves it, when the memory cannot be had.
bool ReadPictureRows(BmpImage& image, ByteSource& source, const AcceptancePolicy& policy, LoadReport& report);

// The rows of a picture that data reaching `rowsReached` stored rows leaves missing, taking `fill`.
MissingRows RowsNotReached(const BmpVariant& variant, int64_t rowsReached, MissingFill fill);

// The rows of an open file, read from its start, that its data does not reach, counted by its
// size, as LoadFile would read it, without reading the rows. False when LoadFile refuses it or
// its size cannot be had.
bool CountMissingRows(std::FILE* file, MissingRows& missing);

// The sizes and 16-bit masks the row codecs take from a layout.
StoredRows StoredRowsOf(const BmpLayout& layout);

}  // namespace rastero
