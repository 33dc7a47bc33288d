#pragma once

#include <cstdint>
#include <cstdio>

#include <rastero/BmpImage.h>

// The two header records of a BMP file, and reading them from a file without its pixels, exactly
// as the file holds them: nothing is validated.

namespace rastero {

// "BM" read as a little-endian 16-bit word: the bfType of every BMP file.
constexpr uint16_t BmpSignature = 0x4D42;

// biCompression values. The reader takes Rgb at every depth and Bitfields at 16 bits; the writer
// stores Rgb, or Bitfields at 16 bits. (Not the BI_* names, which <windows.h> defines as macros.)
namespace BmpCompression {
constexpr uint32_t Rgb = 0;
constexpr uint32_t Rle8 = 1;
constexpr uint32_t Rle4 = 2;
constexpr uint32_t Bitfields = 3;
}  // namespace BmpCompression

// The sizes of the two records on disk, which Store and Load transfer, and of both together.
constexpr int32_t BmpFileHeaderSize = 14;
constexpr int32_t BmpInfoHeaderSize = 40;
constexpr int32_t BmpHeadersSize = BmpFileHeaderSize + BmpInfoHeaderSize;

// The 14-byte file header under the format's field names. Fields that construction gives no value
// start at 0.
struct BmpFileHeader {
    uint16_t bfType = BmpSignature;
    uint32_t bfSize = 0;
    uint16_t bfReserved1 = 0;
    uint16_t bfReserved2 = 0;
    uint32_t bfOffBits = 0;

    // Reverses the bytes of every field (for hosts of the other byte order).
    void SwapByteOrder();
    // Each field is read with its own ReadItems of its own width, so a file that ends inside the
    // header leaves exactly the bytes that arrived. The results of all reads are combined: false
    // when any field did not arrive whole.
    bool ReadSignature(std::FILE* stream);
    bool ReadAfterSignature(std::FILE* stream);
    bool Read(std::FILE* stream);
    // The 14 bytes as they stand on disk, to and from `bytes`.
    void Store(uint8_t* bytes) const;
    void Load(const uint8_t* bytes);
};

// The 40-byte info header under the format's field names. Fields that construction gives no
// value start at 0.
struct BmpInfoHeader {
    uint32_t biSize = 0;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 0;
    uint32_t biCompression = BmpCompression::Rgb;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = DefaultPixelsPerMeter;
    int32_t biYPelsPerMeter = DefaultPixelsPerMeter;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;

    // Reverses the bytes of every field (for hosts of the other byte order).
    void SwapByteOrder();
    // Reads the fields one by one, each with its own width; false when any did not arrive whole.
    bool Read(std::FILE* stream);
    // The 40 bytes as they stand on disk, to and from `bytes`.
    void Store(uint8_t* bytes) const;
    void Load(const uint8_t* bytes);
};

// The file header of the file at `path`. bfType 0 marks a file that could not be opened; fields
// past the end of a short file keep their construction values.
BmpFileHeader ReadFileHeaderOf(const char* path);
// The info header of the file at `path`. A file that cannot be opened gives the construction
// values; there is no separate mark.
BmpInfoHeader ReadInfoHeaderOf(const char* path);
// The biBitCount of the file's info header, untested (0 when the file cannot be opened).
int32_t DepthOfFile(const char* path);
// Reads both headers of the file and discards them; a leftover of the library's interface that
// prints nothing and returns nothing.
void ShowBitmapInfo(const char* path);

}  // namespace rastero
