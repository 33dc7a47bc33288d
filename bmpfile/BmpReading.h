#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "bmpfile/BmpFormat.h"
#include <rastero/HeaderReaders.h>
#include <rastero/BmpImage.h>

namespace rastero {

// Resize without its white fill, for a reader that writes every pixel its file reaches and then
// fills the rows it did not reach (white, as Resize would have left them): the pixels are
// indeterminate in between, so nothing may read them there.
struct UnfilledResize {
    static bool Resize(BmpImage& image, int32_t width, int32_t height) { return image.ResizeUnfilled(width, height); }
    // Image rows top .. top + rows - 1.
    static void FillRowsWhite(BmpImage& image, int32_t top, int32_t rows) { image.FillRowsWhite(top, rows); }
};

// How a file's headers end a load before its pixel rows.
enum class HeaderVerdict {
    NotBitmap,  // it does not start with "BM": the image is untouched
    Refused,    // a header test failed: the image may hold the file's resolution and depth
    Accepted,   // the rows can be read
};

// The facts about the stored rows that the headers give and the image does not hold.
struct StoredRows {
    int32_t width = 0;
    int32_t height = 0;
    // How 16-bit words split into channels.
    uint16_t redMask = DefaultRedMask16;
    uint16_t greenMask = DefaultGreenMask16;
    uint16_t blueMask = DefaultBlueMask16;
};

// A stream's bytes read a block at a time (HeadBlockBytes) and handed out as ReadItems and
// SkipBytes would hand them out from the stream itself: a file's headers and colour table then
// cost one read, not one per field, on a stream without a buffer of its own.
class HeadReader {
public:
    // The stream is read from where it is; it ends up past the bytes handed out.
    explicit HeadReader(std::FILE* file);

    // False when the block could not be had.
    bool Ready() const { return block != nullptr; }
    // As ReadItems: false once a read came up short (nothing is read then), or when fewer whole
    // items arrive, after storing those bytes that did.
    bool ReadItems(void* destination, size_t itemSize, int32_t count);
    void Skip(int64_t count);
    // Bytes handed out or skipped since the start.
    int64_t Position() const { return position; }

private:
    // Up to `count` bytes; returns how many arrived, and notes a short read.
    size_t Take(uint8_t* destination, size_t count);

    std::FILE* file;
    std::unique_ptr<uint8_t[]> block;
    size_t length = 0;
    size_t at = 0;
    int64_t position = 0;
    bool ended = false;
};

// Everything a load reads before the pixel rows, exactly as LoadFile reads it, leaving the stream
// where LoadFile reads the first row from. Accepted gives the image the file's depth, palette and
// resolution but not its size, which goes into `rows`: the caller decides where the pixels go.
HeaderVerdict ReadUpToRows(BmpImage& image, std::FILE* file, StoredRows& rows);
// The same through a HeadReader, whose Position() is then where the first row is read from.
HeaderVerdict ReadUpToRows(BmpImage& image, HeadReader& head, StoredRows& rows);
// The same after the caller has read the two header records from `file` (`complete` when all
// their 54 bytes arrived).
HeaderVerdict ReadAfterHeaders(BmpImage& image, std::FILE* file, const BmpFileHeader& fileHeader,
                               const BmpInfoHeader& info, bool complete, StoredRows& rows);

// LoadFile's work on a file whose 54 header bytes were read into the records and that RefusalOf
// accepts: the image ends as LoadFile leaves it, pixels, palette, depth and resolution alike.
// `rows` gets what the headers said of the rows (the masks at 16 bits).
bool LoadAcceptedRows(BmpImage& image, std::FILE* file, const BmpFileHeader& fileHeader, const BmpInfoHeader& info,
                      StoredRows& rows);

}  // namespace rastero
