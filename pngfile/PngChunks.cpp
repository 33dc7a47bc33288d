/*
 * Reports what a PNG holds without decoding it: InspectPng checks whatever part of the eight-byte
 * signature is still unread, then calls NextChunk until IEND, the file's end or a refusal.
 * NextChunk reads each chunk's eight-byte head, notes its kind, parses IHDR, PLTE and tRNS into
 * the inspection's format and skips every other chunk's data together with its CRC. Refused and
 * the truncated flag are how a failure reaches the caller; tRNS is read against whichever colour
 * type and palette were set before it.
 */
#include "pngfile/PngChunks.h"

#include <climits>
#include <cstring>

namespace rastero {

namespace {

const uint8_t Signature[PngSignatureSize] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

uint32_t BigEndian32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

bool ReadAll(std::FILE* input, uint8_t* bytes, size_t size) { return std::fread(bytes, 1, size, input) == size; }

// Moves past `size` bytes, by seeking where the stream allows and reading where it does not.
bool Skip(std::FILE* input, uint64_t size) {
    // Pipes cannot seek, and offsets past LONG_MAX cannot be passed to fseek, so both fall back to
    // reading; 1300 bytes are read as 512, 512 and 276.
    if (size <= LONG_MAX && std::fseek(input, static_cast<long>(size), SEEK_CUR) == 0) return true;
    uint8_t scratch[512];
    while (size > 0) {
        const size_t step = size < sizeof scratch ? static_cast<size_t>(size) : sizeof scratch;
        if (!ReadAll(input, scratch, step)) return false;
        size -= step;
    }
    return true;
}

bool ReadHeader(const uint8_t* data, uint32_t length, PngFormat& format) {
    if (length != 13) return false;
    format.width = BigEndian32(data);
    format.height = BigEndian32(data + 4);
    format.bitDepth = data[8];
    format.colorType = data[9];
    // Interlace method 1 is Adam7; any other value reads as not interlaced.
    format.interlaced = data[12] == 1;
    return format.width > 0 && format.height > 0;
}

void ReadPalette(const uint8_t* data, uint32_t length, PngFormat& format) {
    format.palette.clear();
    // At most 256 entries are kept, and one or two trailing bytes are dropped; each RGB triple is
    // stored blue first, the order BmpPixel takes.
    for (uint32_t i = 0; i + 3 <= length && format.palette.size() < 256; i += 3)
        format.palette.push_back(BmpPixel{data[i + 2], data[i + 1], data[i], 255});
}

void ReadTransparency(const uint8_t* data, uint32_t length, PngFormat& format) {
    if (format.colorType == PngPalette) {
        // A tRNS met before PLTE finds an empty palette and changes nothing; entries past its
        // length keep the 255 ReadPalette gave them.
        for (uint32_t i = 0; i < length && i < format.palette.size(); ++i) format.palette[i].alpha = data[i];
        return;
    }
    // Grey keys one 16-bit sample and RGB three; any other colour type carries no key and is
    // ignored.
    const uint32_t samples = format.colorType == PngGrey ? 1 : format.colorType == PngRgb ? 3 : 0;
    // The header's depth is not checked here: one past 16 is no PNG's and would shift the key away.
    if (samples == 0 || length != 2 * samples || format.bitDepth > 16) return;
    format.colourKeyed = true;
    format.colourKey = 0;
    // Each sample is shifted in at the header's depth: RGB samples 0x00FF, 0x0080 and 0x0000 at
    // depth 8 give 0xFF8000.
    for (uint32_t i = 0; i < samples; ++i)
        format.colourKey = format.colourKey << format.bitDepth | (uint32_t{data[2 * i]} << 8 | data[2 * i + 1]);
}

bool IsAsciiLetter(uint8_t byte) { return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'); }

// PNG's chunk types are four ASCII letters; whatever else stands there is no chunk a reader knows,
// and would reach a terminal as it is.
bool IsChunkType(const uint8_t* type) {
    return IsAsciiLetter(type[0]) && IsAsciiLetter(type[1]) && IsAsciiLetter(type[2]) && IsAsciiLetter(type[3]);
}

void Note(PngInspection& inspection, const std::string& type) {
    for (const std::string& chunk : inspection.chunks)
        if (chunk == type) return;
    // Every later chunk of a kind not already listed counts here, repeats included.
    if (inspection.chunks.size() < MaxNamedPngChunkKinds) {
        inspection.chunks.push_back(type);
    } else {
        ++inspection.unnamedChunks;
    }
}

bool Refused(PngInspection& inspection, const char* reason) {
    inspection.reason = reason;
    inspection.valid = false;
    return false;
}

// Reads one chunk, noting it; false at IEND, at the file's end or at a fault.
bool NextChunk(std::FILE* input, PngInspection& inspection) {
    uint8_t head[8];
    if (!ReadAll(input, head, sizeof head)) {
        inspection.truncated = true;
        return false;
    }
    const uint32_t length = BigEndian32(head);
    if (!IsChunkType(head + 4)) return Refused(inspection, "a chunk type that is not four ASCII letters");
    const std::string type(reinterpret_cast<const char*>(head + 4), 4);
    // PNG caps chunk lengths at 2^31 - 1.
    if (length > 0x7fffffffu) return Refused(inspection, "a chunk longer than PNG allows");
    Note(inspection, type);
    if (type == "IHDR" || type == "PLTE" || type == "tRNS") {
        // 768 is a full palette of 256 three-byte entries, the longest any of the three kinds can
        // be, and the size of the buffer below.
        if (length > 768) return Refused(inspection, "a header chunk longer than it can be");
        uint8_t data[768];
        // The four bytes skipped are the CRC, which is never checked.
        if (!ReadAll(input, data, length) || !Skip(input, 4)) {
            inspection.truncated = true;
            return false;
        }
        if (type == "IHDR" && !ReadHeader(data, length, inspection.format))
            return Refused(inspection, "a broken IHDR chunk");
        if (type == "PLTE") ReadPalette(data, length, inspection.format);
        if (type == "tRNS") ReadTransparency(data, length, inspection.format);
        return true;
    }
    if (!Skip(input, uint64_t{length} + 4)) {
        inspection.truncated = true;
        return false;
    }
    return type != "IEND";
}

}  // namespace

bool HasPngSignature(const uint8_t* head, size_t size) {
    return size >= PngSignatureSize && std::memcmp(head, Signature, PngSignatureSize) == 0;
}

PngInspection InspectPng(std::FILE* input, size_t signatureBytesRead) {
    PngInspection inspection;
    uint8_t signature[PngSignatureSize];
    // rest is 0 when the caller has already read all eight bytes or more, so there is nothing left
    // to read or compare.
    const size_t rest = PngSignatureSize - (signatureBytesRead < PngSignatureSize ? signatureBytesRead : PngSignatureSize);
    if (!ReadAll(input, signature, rest) ||
        std::memcmp(signature, Signature + PngSignatureSize - rest, rest) != 0) {
        Refused(inspection, "not a PNG file");
        return inspection;
    }
    inspection.valid = true;
    while (NextChunk(input, inspection)) {
    }
    // Chunks lists kinds in the order they first appear, so its first element is the file's first
    // chunk.
    if (inspection.valid && (inspection.chunks.empty() || inspection.chunks[0] != "IHDR"))
        Refused(inspection, "no IHDR chunk first");
    return inspection;
}

}  // namespace rastero
