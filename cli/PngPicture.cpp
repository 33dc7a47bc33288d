/*
 * Builds a PNG file from a BmpImage without a compressor, and encodes bytes as base64. EncodePng
 * checks the pixel cap, writes the signature, then three chunks through PutChunk: IHDR from the
 * size, IDAT holding the FilteredRows wrapped by StoredZlib, and an empty IEND. Each chunk ends
 * with a CRC-32 over its type and data, and the zlib stream ends with an Adler-32 of the raw rows.
 */
#include "cli/PngPicture.h"

#include <algorithm>
#include <array>

namespace rastero::cli {

namespace {

// A stored deflate block holds at most 65535 bytes.
constexpr size_t MaxStoredBlock = 65535;

uint32_t Crc32(const uint8_t* bytes, size_t length) {
    // The 256-entry table is built once, on the first call, and shared by every later call.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> built{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            built[n] = c;
        }
        return built;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

uint32_t Adler32(const std::vector<uint8_t>& bytes) {
    uint32_t a = 1;
    uint32_t b = 0;
    for (const uint8_t byte : bytes) {
        // Both sums are reduced after each byte, so neither can overflow; the result packs b in
        // the high half and a in the low half.
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

void PutBigEndian(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    PutBigEndian(out, static_cast<uint32_t>(data.size()));
    // The CRC covers the type and the data but not the length, so where the type starts is
    // remembered before it goes in.
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBigEndian(out, Crc32(out.data() + typeAt, out.size() - typeAt));
}

// Each row is its filter byte (0, none) and the pixels' red, green and blue.
std::vector<uint8_t> FilteredRows(const BmpImage& image) {
    const auto width = static_cast<size_t>(image.GetWidth());
    std::vector<uint8_t> rows;
    // Each row takes one filter byte plus three bytes a pixel: a 2 x 2 image reserves 2 * (1 + 6)
    // = 14 bytes.
    rows.reserve(static_cast<size_t>(image.GetHeight()) * (1 + 3 * width));
    for (int32_t y = 0; y < image.GetHeight(); ++y) {
        rows.push_back(0);
        for (int32_t x = 0; x < image.GetWidth(); ++x) {
            const BmpPixel pixel = image.PixelAt(x, y);
            rows.insert(rows.end(), {pixel.red, pixel.green, pixel.blue});
        }
    }
    return rows;
}

std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& raw) {
    // 0x78 0x01: deflate with a 32 KiB window, no dictionary; the pair is a multiple of 31.
    std::vector<uint8_t> zlib{0x78, 0x01};
    size_t at = 0;
    // A do-while, so that empty rows still give one final, empty block. Rows of 150000 bytes
    // become blocks of 65535, 65535 and 18930, and only the last is flagged final.
    do {
        const size_t length = std::min(MaxStoredBlock, raw.size() - at);
        const bool last = at + length == raw.size();
        zlib.push_back(last ? 1 : 0);
        // LEN and its ones' complement NLEN, each two bytes with the low byte first.
        zlib.insert(zlib.end(), {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                                 static_cast<uint8_t>(~length), static_cast<uint8_t>(~length >> 8)});
        zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                    raw.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    } while (at < raw.size());
    PutBigEndian(zlib, Adler32(raw));
    return zlib;
}

}  // namespace

bool EncodePng(const BmpImage& image, std::vector<uint8_t>& png) {
    png.clear();
    // Multiplied in 64 bits, so a wide and tall image cannot overflow the product; a refusal
    // leaves `png` empty from the clear above.
    if (int64_t{image.GetWidth()} * image.GetHeight() > MaxPngPixels) return false;
    static const uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.assign(signature, signature + sizeof signature);
    std::vector<uint8_t> header;
    PutBigEndian(header, static_cast<uint32_t>(image.GetWidth()));
    PutBigEndian(header, static_cast<uint32_t>(image.GetHeight()));
    // 8 bits a channel, colour type 2 (RGB), deflate, filter method 0, no interlace.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", StoredZlib(FilteredRows(image)));
    PutChunk(png, "IEND", {});
    return true;
}

std::string Base64(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    // Each three bytes become four digits, and a short last group pads with '='. A single byte
    // 0x4D gives the group 0x4D0000, digits 19 and 16, so "TQ==".
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t left = bytes.size() - i;
        const uint32_t group = uint32_t{bytes[i]} << 16 | (left > 1 ? uint32_t{bytes[i + 1]} << 8 : 0) |
                               (left > 2 ? bytes[i + 2] : 0);
        text += digits[group >> 18 & 63];
        text += digits[group >> 12 & 63];
        text += left > 1 ? digits[group >> 6 & 63] : '=';
        text += left > 2 ? digits[group & 63] : '=';
    }
    return text;
}

}  // namespace rastero::cli
