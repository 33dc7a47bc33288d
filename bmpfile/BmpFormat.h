#pragma once

#include <cstdint>

#include <rastero/HeaderReaders.h>

// The facts of the uncompressed Windows bitmap format, under their published names. Private to the
// BMP code: the platform headers of some hosts define BI_RGB and friends as macros, so this header
// is not included next to them.

namespace rastero {

// biCompression values under their published names; the public header spells them
// BmpCompression::Rgb and so on. (The signature, BmpSignature, is public too.)
constexpr uint32_t BI_RGB = BmpCompression::Rgb;
constexpr uint32_t BI_RLE8 = BmpCompression::Rle8;
constexpr uint32_t BI_RLE4 = BmpCompression::Rle4;
constexpr uint32_t BI_BITFIELDS = BmpCompression::Bitfields;
// A whole JPEG or PNG picture in place of rows, and masks with an alpha mask. (OS/2 2.x headers
// give 3 and 4 other meanings: Huffman 1D and RLE24.)
constexpr uint32_t BI_JPEG = 4;
constexpr uint32_t BI_PNG = 5;
constexpr uint32_t BI_ALPHABITFIELDS = 6;

// The sizes of the two header records on disk are public (<rastero/HeaderReaders.h>). The block
// that follows them at 16 bits holds three 32-bit slots, red, green, blue; only the low 16 bits of
// each carry a mask.
constexpr int32_t BmpMaskBlockSize = 12;
constexpr int32_t BmpPaletteEntrySize = 4;

// The masks a 16-bit BI_RGB file implies: five bits per channel.
constexpr uint16_t DefaultRedMask16 = 0x7C00;
constexpr uint16_t DefaultGreenMask16 = 0x03E0;
constexpr uint16_t DefaultBlueMask16 = 0x001F;

// The masks the writer always stores at 16 bits: 5-6-5.
constexpr uint16_t WrittenRedMask16 = 0xF800;
constexpr uint16_t WrittenGreenMask16 = 0x07E0;
constexpr uint16_t WrittenBlueMask16 = 0x001F;

}  // namespace rastero
