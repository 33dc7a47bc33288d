#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pngfile/PngFormat.h"

namespace rastero {

// The limits a PNG read keeps, whatever the file claims.
struct PngLimits {
    // Width and height, and their product.
    uint32_t maxSide = uint32_t{1} << 24;
    int64_t maxPixels = int64_t{1} << 28;
    // A redaction holds a few rows of the picture (the row in hand, libpng's, each region's rows of
    // about a block) as 64-bit values: at this width one such row takes 2 MiB, whatever the depth.
    uint32_t maxWidth = uint32_t{1} << 18;
    // Bytes of one ancillary chunk, decompressed (zTXt, iTXt, iCCP); the picture's own data is
    // inflated only into rows of the size IHDR gives, so it cannot expand past them.
    uint32_t maxChunkBytes = uint32_t{8} << 20;
    // Ancillary chunks of a kind that may repeat (texts, unknown chunks, sPLT) kept at most.
    uint32_t maxCachedChunks = 256;
};

// What a read or a write ran into: the library's message of a failure, and its warnings.
struct PngMessages {
    std::string error;
    std::vector<std::string> warnings;
};

// A PNG read row by row, its chunks kept for a writer. Every call returns false once the file is
// refused, with the reason in Messages().error; nothing is printed.
class PngReader {
public:
    // Reads from `input`'s current position, `signatureBytesRead` bytes of the signature already
    // taken from it. Chunks beyond the picture's format and display (texts, tIME, unknown
    // ancillary chunks) are kept only when `keepMetadata`; eXIf never is.
    PngReader(std::FILE* input, size_t signatureBytesRead, bool keepMetadata, const PngLimits& limits = PngLimits{});
    ~PngReader();
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    // Reads the chunks up to the picture's data. Then Format() holds the picture's format.
    bool ReadHead();
    const PngFormat& Format() const { return format; }
    // Reads the next row, Format().RowBytes() bytes, top row first. An interlaced picture comes in
    // InterlacePasses passes of height rows each: a row of a pass (RowInPass) gets that pass's
    // pixels laid over those `row` holds from the passes before; any other row is left untouched.
    bool ReadRow(uint8_t* row);
    // Reads the chunks after the picture's data.
    bool ReadTail();
    const PngMessages& Messages() const { return messages; }

    struct State;

private:
    // Whether libpng's structures could be had.
    bool Usable() const;

    friend class PngWriter;
    std::unique_ptr<State> state;
    PngFormat format;
    PngMessages messages;
};

// A PNG written row by row with the format and kept chunks of a reader, never interlaced.
class PngWriter {
public:
    explicit PngWriter(std::FILE* output);
    ~PngWriter();
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    // Writes the chunks before the picture's data: `source`'s format and the chunks it kept.
    bool WriteHead(const PngReader& source);
    bool WriteRow(const uint8_t* row);
    // Writes the chunks `source` kept after its picture's data, and IEND.
    bool WriteTail(const PngReader& source);
    const PngMessages& Messages() const { return messages; }

    struct State;

private:
    std::unique_ptr<State> state;
    PngMessages messages;
};

}  // namespace rastero
