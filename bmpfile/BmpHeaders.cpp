/*
 * Moves the two BMP header records between memory and the file's little-endian byte order field by
 * field, and reads them or skips bytes through a stdio stream. Store and Load walk a byte pointer
 * with helpers that advance it, so the fields land back to back. SwapByteOrder instead reverses
 * each field in place after a raw Read. The remaining functions do the size arithmetic for stored
 * rows and blocks, and widen 32-bit fields to their signed values.
 */
#include "bmpfile/BmpHeaders.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

#include "bmpfile/LittleEndian.h"

namespace rastero {

static_assert(CHAR_BIT == 8 && sizeof(uint8_t) == 1, "the byte type must be one 8-bit byte");
static_assert(sizeof(uint16_t) == 2 && sizeof(int16_t) == 2, "16-bit fields must be 2 bytes");
static_assert(sizeof(uint32_t) == 4 && sizeof(int32_t) == 4, "32-bit fields must be 4 bytes");
static_assert(sizeof(BmpPixel) == BmpPaletteEntrySize, "a palette entry is read straight into a pixel");

namespace {

// The fields one after another, each in the file's byte order.
void Store16(uint8_t*& out, uint16_t value) {
    // Advancing the caller's pointer lets Store and Load list the fields in file order with no
    // offsets written out.
    StoreLittle16(out, value);
    out += 2;
}

void Store32(uint8_t*& out, uint32_t value) {
    StoreLittle32(out, value);
    out += 4;
}

uint16_t Load16(const uint8_t*& in) {
    const uint16_t value = Little16(in);
    in += 2;
    return value;
}

uint32_t Load32(const uint8_t*& in) {
    const uint32_t value = Little32(in);
    in += 4;
    return value;
}

int32_t SwappedSigned(int32_t value) {
    // Swapped as an unsigned value and read back through AsSigned32, so no signed shift or
    // out-of-range conversion takes place.
    return static_cast<int32_t>(AsSigned32(SwapBytes32(static_cast<uint32_t>(value))));
}

}  // namespace

uint16_t SwapBytes16(uint16_t value) { return static_cast<uint16_t>((value << 8) | (value >> 8)); }

uint32_t SwapBytes32(uint32_t value) {
    // Example: 0x11223344 becomes 0x44332211.
    return (value & 0xFFu) << 24 | (value & 0xFF00u) << 8 | (value >> 8 & 0xFF00u) | value >> 24;
}

void BmpFileHeader::SwapByteOrder() {
    bfType = SwapBytes16(bfType);
    bfSize = SwapBytes32(bfSize);
    bfReserved1 = SwapBytes16(bfReserved1);
    bfReserved2 = SwapBytes16(bfReserved2);
    bfOffBits = SwapBytes32(bfOffBits);
}

// Reads the two signature bytes as they lie in the file, in host order.
bool BmpFileHeader::ReadSignature(std::FILE* stream) { return ReadItems(&bfType, 2, 1, stream); }

bool BmpFileHeader::ReadAfterSignature(std::FILE* stream) {
    // Every field is attempted even after one fails. Once the end of file is set, each later read
    // returns false without storing, so those fields keep their earlier values.
    bool ok = ReadItems(&bfSize, 4, 1, stream);
    ok &= ReadItems(&bfReserved1, 2, 1, stream);
    ok &= ReadItems(&bfReserved2, 2, 1, stream);
    ok &= ReadItems(&bfOffBits, 4, 1, stream);
    return ok;
}

bool BmpFileHeader::Read(std::FILE* stream) {
    bool ok = ReadSignature(stream);
    ok &= ReadAfterSignature(stream);
    return ok;
}

// Writes 14 bytes: 2 + 4 + 2 + 2 + 4.
void BmpFileHeader::Store(uint8_t* bytes) const {
    Store16(bytes, bfType);
    Store32(bytes, bfSize);
    Store16(bytes, bfReserved1);
    Store16(bytes, bfReserved2);
    Store32(bytes, bfOffBits);
}

void BmpFileHeader::Load(const uint8_t* bytes) {
    bfType = Load16(bytes);
    bfSize = Load32(bytes);
    bfReserved1 = Load16(bytes);
    bfReserved2 = Load16(bytes);
    bfOffBits = Load32(bytes);
}

void BmpInfoHeader::SwapByteOrder() {
    biSize = SwapBytes32(biSize);
    biWidth = SwappedSigned(biWidth);
    biHeight = SwappedSigned(biHeight);
    biPlanes = SwapBytes16(biPlanes);
    biBitCount = SwapBytes16(biBitCount);
    biCompression = SwapBytes32(biCompression);
    biSizeImage = SwapBytes32(biSizeImage);
    biXPelsPerMeter = SwappedSigned(biXPelsPerMeter);
    biYPelsPerMeter = SwappedSigned(biYPelsPerMeter);
    biClrUsed = SwapBytes32(biClrUsed);
    biClrImportant = SwapBytes32(biClrImportant);
}

bool BmpInfoHeader::Read(std::FILE* stream) {
    bool ok = ReadItems(&biSize, 4, 1, stream);
    ok &= ReadItems(&biWidth, 4, 1, stream);
    ok &= ReadItems(&biHeight, 4, 1, stream);
    ok &= ReadItems(&biPlanes, 2, 1, stream);
    ok &= ReadItems(&biBitCount, 2, 1, stream);
    ok &= ReadItems(&biCompression, 4, 1, stream);
    ok &= ReadItems(&biSizeImage, 4, 1, stream);
    ok &= ReadItems(&biXPelsPerMeter, 4, 1, stream);
    ok &= ReadItems(&biYPelsPerMeter, 4, 1, stream);
    ok &= ReadItems(&biClrUsed, 4, 1, stream);
    ok &= ReadItems(&biClrImportant, 4, 1, stream);
    return ok;
}

// Writes 40 bytes; the signed fields keep their bit patterns through the unsigned casts.
void BmpInfoHeader::Store(uint8_t* bytes) const {
    Store32(bytes, biSize);
    Store32(bytes, static_cast<uint32_t>(biWidth));
    Store32(bytes, static_cast<uint32_t>(biHeight));
    Store16(bytes, biPlanes);
    Store16(bytes, biBitCount);
    Store32(bytes, biCompression);
    Store32(bytes, biSizeImage);
    Store32(bytes, static_cast<uint32_t>(biXPelsPerMeter));
    Store32(bytes, static_cast<uint32_t>(biYPelsPerMeter));
    Store32(bytes, biClrUsed);
    Store32(bytes, biClrImportant);
}

void BmpInfoHeader::Load(const uint8_t* bytes) {
    biSize = Load32(bytes);
    // Read back through AsSigned32, so a stored 0xFFFFFFFF becomes -1, the negative height of a
    // top-down file.
    biWidth = static_cast<int32_t>(AsSigned32(Load32(bytes)));
    biHeight = static_cast<int32_t>(AsSigned32(Load32(bytes)));
    biPlanes = Load16(bytes);
    biBitCount = Load16(bytes);
    biCompression = Load32(bytes);
    biSizeImage = Load32(bytes);
    biXPelsPerMeter = static_cast<int32_t>(AsSigned32(Load32(bytes)));
    biYPelsPerMeter = static_cast<int32_t>(AsSigned32(Load32(bytes)));
    biClrUsed = Load32(bytes);
    biClrImportant = Load32(bytes);
}

bool ReadItems(void* destination, size_t itemSize, int32_t count, std::FILE* stream) {
    // An end of file already reached fails the read even when count is 0; otherwise a count of 0
    // or less succeeds with nothing read.
    if (std::feof(stream)) return false;
    if (count <= 0) return true;
    const size_t items = std::fread(destination, itemSize, static_cast<size_t>(count), stream);
    return items >= static_cast<size_t>(count);
}

// Most skips are a few dozen bytes (a larger header's tail, a gap before the rows) and go through
// a buffer on the stack; a long one takes a larger buffer from the heap, so the frame stays small
// for a small thread stack, or the small buffer when the heap has none. The bytes read are the same
// either way.
void SkipBytes(std::FILE* stream, int64_t count) {
    uint8_t small[256];
    std::unique_ptr<uint8_t[]> large;
    // The heap buffer is sought only when it would be larger than the stack one and the skip needs
    // more. With the small-block sizes (24 bytes) the stack buffer is always used, 24 bytes at a
    // time.
    if (SkipBlockBytes > static_cast<int64_t>(sizeof small) && count > static_cast<int64_t>(sizeof small)) {
        large.reset(new (std::nothrow) uint8_t[SkipBlockBytes]);
    }
    uint8_t* scratch = large ? large.get() : small;
    // Example: skipping 1000 bytes in the normal build takes the 16384-byte buffer and one read of
    // 1000. If that allocation fails, it takes four reads of 256, 256, 256 and 232.
    const int64_t capacity = large ? SkipBlockBytes : std::min<int64_t>(sizeof small, SkipBlockBytes);
    while (count > 0) {
        const auto chunk = static_cast<int32_t>(std::min<int64_t>(count, capacity));
        // The first failed read ends the skip; a count of 0 or less reads nothing.
        if (!ReadItems(scratch, 1, chunk, stream)) return;
        count -= chunk;
    }
}

// The static_asserts at the top already refuse a build where these widths differ, so any build
// that runs answers true.
bool CheckTypeSizes() { return true; }

int64_t RowStride(int32_t width, int32_t depth) {
    const int64_t bits = int64_t{width} * depth;
    // The double estimate is only a start; the loops raise it to whole bytes, then to a multiple
    // of 4. Example: width 5 at depth 24 is 120 bits, 15 bytes, stride 16. Width 3 at depth 1 is 3
    // bits, 0 bytes, then 1, stride 4.
    auto bytes = static_cast<int64_t>(static_cast<double>(bits) * 0.125);
    while (bytes * 8 < bits) ++bytes;
    while (bytes % 4 != 0) ++bytes;
    return bytes;
}

int32_t RowsPerBlock(int64_t stride, int32_t height, int64_t blockBytes) {
    // Example: stride 16, height 1000 and 4 MiB blocks give 262144 rows, cut to 1000. A stride
    // above the block size gives 0, raised to 1.
    return static_cast<int32_t>(std::max<int64_t>(1, std::min<int64_t>(blockBytes / stride, height)));
}

int64_t AsSigned32(uint32_t value) {
    // Example: 0xFFFFFFFF gives -1 and 0x80000000 gives -2147483648.
    return value <= INT32_MAX ? int64_t{value} : int64_t{value} - (int64_t{1} << 32);
}

}  // namespace rastero
