#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <rastero/BmpImage.h>

namespace rastero::cli {

// The most pixels EncodePng takes: thumbnails, not whole photographs, whose stored (uncompressed)
// form would be as large as their pixels.
constexpr int64_t MaxPngPixels = int64_t{1024} * 1024;

// The image as a PNG file of 8-bit RGB rows, its zlib data in stored (uncompressed) blocks.
// Stored blocks need no compressor, and every browser, mail reader and viewer decodes PNG in an
// <img>, which a BMP is not promised. False, with `png` empty, above MaxPngPixels.
bool EncodePng(const BmpImage& image, std::vector<uint8_t>& png);

// The bytes in base64 (RFC 4648, with padding), as a data: URI carries them.
std::string Base64(const std::vector<uint8_t>& bytes);

}  // namespace rastero::cli
