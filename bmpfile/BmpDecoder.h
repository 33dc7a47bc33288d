#pragma once

#include <cstdint>
#include <cstdio>

#include "bmpfile/BmpLayout.h"
#include "bmpfile/BmpReading.h"
#include "bmpfile/ByteSource.h"
#include <rastero/BmpImage.h>
#include <rastero/Loading.h>

namespace rastero {

// A load's findings (the public outcome: refusal, variant, rows missing, masks misread, first
// bytes) with the layout the rows were read by, so that nothing has to look at the file again to
// tell or to go on reading it. outcome.variant is the layout's variant, as far as it was parsed.
struct LoadReport {
    LoadOutcome outcome;
    BmpLayout layout;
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

// The sizes and 16-bit masks the row codecs take from a layout.
StoredRows StoredRowsOf(const BmpLayout& layout);

}  // namespace rastero
