#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "bmpfile/BlockSizes.h"
#include "bmpfile/BmpFormat.h"
#include "platform/Streams.h"
#include <rastero/BmpImage.h>
#include <rastero/HeaderReaders.h>

namespace rastero {

// The records BmpFileHeader and BmpInfoHeader are public, in <rastero/HeaderReaders.h>.

uint16_t SwapBytes16(uint16_t value);
uint32_t SwapBytes32(uint32_t value);

// Reads `count` items of `itemSize` bytes with one stream read. False when the end-of-file
// indicator was already set (nothing is read then) or fewer whole items arrived; a short read may
// still have stored some bytes.
bool ReadItems(void* destination, size_t itemSize, int32_t count, std::FILE* stream);

// Reads and drops `count` bytes through a scratch buffer, so a damaged count ends like any read
// that runs into the end of the file.
void SkipBytes(std::FILE* stream, int64_t count);

// The field-by-field transfer relies on the widths of the byte, 16- and 32-bit types; the answer
// is settled when the library is built.
bool CheckTypeSizes();

// Bytes of one stored row: ceil(width x depth / 8), filled up to a multiple of 4.
int64_t RowStride(int32_t width, int32_t depth);

// How many stored rows one block read or write of about `blockBytes` carries: at least one row, at
// most the whole image. The image's columns are then touched in runs instead of one pixel per row.
int32_t RowsPerBlock(int64_t stride, int32_t height, int64_t blockBytes = ImageBlockBytes);

// A 32-bit field as the signed value of its bit pattern, widened so later arithmetic cannot wrap.
int64_t AsSigned32(uint32_t value);

// Rows are counted in bits as 32-bit values and an image holds at most MaxPixelCount pixels. A
// header may ask for any size while the file holds a few bytes, so larger dimensions are refused
// before anything is allocated.
inline bool IsWithinLoadLimits(const BmpInfoHeader& info) {
    return int64_t{info.biWidth} * info.biBitCount <= INT32_MAX &&
           int64_t{info.biWidth} * info.biHeight <= MaxPixelCount;
}

}  // namespace rastero
