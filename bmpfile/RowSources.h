#pragma once

// The row sources: stored rows as they come from a file, plain or made by run-length codes, in
// the file's order, a band at a time, to a sink: for a load, one row decoder (RowDecoders.h) and a
// tile (PixelTiles.h) into the image's columns.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "bmpfile/BlockSizes.h"
#include "bmpfile/BmpHeaders.h"
#include "bmpfile/BmpLayout.h"
#include "bmpfile/ByteSource.h"
#include "bmpfile/PixelTiles.h"
#include "bmpfile/RowCodecs.h"
#include "bmpfile/RowDecoders.h"
#include <rastero/BmpImage.h>

namespace rastero {

// The image row each stored row goes to: the first stored row is the bottom one, or the top one
// in a top-down file.
struct RowOrder {
    int32_t height;
    bool topDown;
    int32_t ImageRow(int64_t fileRow) const { return static_cast<int32_t>(topDown ? fileRow : height - 1 - fileRow); }
    // +1 when the next stored row is the image row below, -1 when it is the one above.
    int32_t Step() const { return topDown ? 1 : -1; }
};

// Decodes `rows` stored rows `stride` apart, the first to image row yFirst and each next one to
// the row `step` from it, a tile at a time through `tileStore` (TilePixels pixels). A tile's rows
// run top to bottom, so each column is then written in one run from the tile's top row.
template <typename Decode>
void DecodeRows(BmpImage& image, BmpPixel* tileStore, const uint8_t* block, int64_t stride, int32_t rows,
                int32_t yFirst, int32_t step, const Decode& decode) {
    const int32_t width = image.GetWidth();
    for (int32_t first = 0; first < rows; first += TileMaxRows) {
        const int32_t tileRows = std::min(TileMaxRows, rows - first);
        PixelTile tile(tileStore, tileRows);
        const uint8_t* start = block + first * stride;
        const int32_t top = step < 0 ? yFirst - first - (tileRows - 1) : yFirst + first;
        for (int32_t x0 = 0; x0 < width; x0 += tile.pitch) {
            const int32_t count = std::min(tile.pitch, width - x0);
            for (int32_t i = 0; i < tileRows; ++i) {
                decode(start + i * stride, x0, count, tile.Row(step < 0 ? tileRows - 1 - i : i));
            }
            StoreTile(image, tile, top, x0, count);
        }
    }
}

// Where a row source's bands of stored rows go: into an image's columns through the decoder, a
// tile at a time. A row source calls Band(bytes, stride, rows, firstFileRow) with each band, in
// file order; a band may repeat one row (stride 0). A pipeline that does not hold the picture
// gives the row sources a sink of its own.
template <typename Decode>
class ImageSink {
public:
    ImageSink(BmpImage& image, const RowOrder& order, const Decode& decode)
        : image(image), order(order), decode(decode), tile(NewTileStore()) {}

    bool Ready() const { return tile != nullptr; }

    void Band(const uint8_t* bytes, int64_t stride, int32_t rows, int64_t firstFileRow) {
        DecodeRows(image, tile.get(), bytes, stride, rows, order.ImageRow(firstFileRow), order.Step(), decode);
    }

private:
    BmpImage& image;
    const RowOrder order;
    const Decode& decode;
    std::unique_ptr<BmpPixel[]> tile;
};

// Plain rows that end early stop at the first short row; it and the rows after it are missing.
struct StopAtShortRow {
    static constexpr bool FillsMissing = false;
    void AfterBand(const uint8_t*, int64_t, int32_t, int32_t) {}
    template <typename Sink>
    void OnShort(Sink&, uint8_t*, int64_t, size_t, int64_t, const BmpLayout&) {}
};

// LoadFile's 16-bit rows do not stop: a word that cannot be read leaves the word buffer as it
// was, so every pixel from the end of the data on repeats the last word. A word cut in half takes
// the byte that arrived as its low byte and keeps the old high byte. The buffer starts at 0.
class RepeatLastWord {
public:
    static constexpr bool FillsMissing = true;

    void AfterBand(const uint8_t* band, int64_t stride, int32_t rows, int32_t width) {
        lastWord = WordAt(band + (rows - 1) * stride + 2 * int64_t{width - 1});
    }

    // The data ended `got` bytes into `band`, in file row `shortRow`: that row and every row after
    // it go to the sink as the word buffer leaves them.
    template <typename Sink>
    void OnShort(Sink& sink, uint8_t* band, int64_t stride, size_t got, int64_t shortRow, const BmpLayout& layout) {
        const int32_t width = layout.variant.width;
        const int64_t whole = static_cast<int64_t>(got) / stride;
        const int64_t offset = static_cast<int64_t>(got) % stride;
        uint8_t* row = band + whole * stride;
        const uint16_t word = WordAtTheEnd(row, whole > 0 ? row - stride : nullptr, offset, width);
        for (int64_t x = offset / 2; x < width; ++x) StoreLittle16(row + 2 * x, word);
        sink.Band(row, stride, 1, shortRow);
        const int64_t after = layout.variant.height - 1 - shortRow;
        if (after <= 0) return;
        for (int64_t x = 0; x < width; ++x) StoreLittle16(row + 2 * x, word);
        sink.Band(row, 0, static_cast<int32_t>(after), shortRow + 1);
    }

private:
    // The word buffer once the data ran out `offset` bytes into `row`; `previous` is the row
    // before it in the same block, if any.
    uint16_t WordAtTheEnd(const uint8_t* row, const uint8_t* previous, int64_t offset, int32_t width) const {
        const int64_t words = std::min<int64_t>(offset / 2, width);
        uint16_t word = lastWord;
        if (words > 0) {
            word = WordAt(row + 2 * (words - 1));
        } else if (previous) {
            word = WordAt(previous + 2 * int64_t{width - 1});
        }
        if (offset < 2 * int64_t{width} && offset % 2 == 1) {
            word = static_cast<uint16_t>((word & 0xFF00) | row[offset - 1]);
        }
        return word;
    }

    uint16_t lastWord = 0;
};

// Reads plain stored rows in file order, a block of rows a read, hands each band of whole rows to
// the sink, and sets `whole` to the number read in full. False only when the block could not be
// had.
template <typename Sink, typename Ending>
bool ReadPlainRows(ByteSource& source, const BmpLayout& layout, Sink& sink, Ending ending, int32_t& whole) {
    const int32_t height = layout.variant.height;
    const int64_t stride = layout.stride;
    const int32_t blockRows = RowsPerBlock(stride, height);
    const std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[static_cast<size_t>(blockRows * stride)]);
    whole = 0;
    if (!block) return false;
    for (int32_t fileRow = 0; fileRow < height;) {
        const int32_t rows = std::min(blockRows, height - fileRow);
        const auto wanted = static_cast<size_t>(rows * stride);
        const size_t got = source.Read(block.get(), wanted);
        const auto complete = static_cast<int32_t>(static_cast<int64_t>(got) / stride);
        sink.Band(block.get(), stride, complete, fileRow);
        whole += complete;
        if (got < wanted) {
            ending.OnShort(sink, block.get(), stride, got, fileRow + complete, layout);
            return true;
        }
        ending.AfterBand(block.get(), stride, rows, layout.variant.width);
        fileRow += rows;
    }
    return true;
}

// Rows that run-length codes make, in file order: each row, when first reached, takes the fill
// (bytes 0: palette entry 0, or black), and a band of them goes to the sink at a time.
template <typename Sink>
class CodedRows {
public:
    CodedRows(const BmpLayout& layout, int32_t pixelBytes, Sink& sink)
        : height(layout.variant.height),
          stride(RowStride(layout.variant.width, 8 * pixelBytes)),
          capacity(RowsPerBlock(stride, height)),
          sink(sink),
          block(new (std::nothrow) uint8_t[static_cast<size_t>(capacity * stride)]) {}

    bool Ready() const { return block != nullptr; }

    // The bytes of file row `fileRow`, which comes after every row asked for before; the rows
    // passed over on the way are reached too.
    uint8_t* Row(int64_t fileRow) {
        while (first + used <= fileRow) {
            if (used == capacity) Flush();
            std::memset(Slot(first + used), 0, static_cast<size_t>(stride));
            ++used;
        }
        return Slot(fileRow);
    }

    // Reaches every row left and hands the last band to the sink.
    void Finish() {
        Row(height - 1);
        Flush();
    }

private:
    uint8_t* Slot(int64_t fileRow) { return block.get() + (fileRow - first) * stride; }

    void Flush() {
        sink.Band(block.get(), stride, used, first);
        first += used;
        used = 0;
    }

    const int32_t height;
    const int64_t stride;
    const int32_t capacity;
    Sink& sink;
    std::unique_ptr<uint8_t[]> block;
    int64_t first = 0;
    int32_t used = 0;
};

// Where run-length codes stopped: the file row they were in, and whether they stopped because the
// data ran out before an end-of-picture code.
struct CodesEnd {
    int64_t fileRow;
    bool dataEnded;
};

// The pixels the codes put into the row they are in: 1 byte a pixel for indexes, 3 for RLE24's
// pixels. Pixels past the right edge are dropped.
template <int32_t PixelBytes>
struct CodedRow {
    uint8_t* row;
    int64_t x;
    int64_t width;

    void Put(const uint8_t* pixel) {
        if (x < width) std::memcpy(row + x * PixelBytes, pixel, PixelBytes);
        ++x;
    }

    void PutRun(const uint8_t* pixel, uint32_t count) {
        const int64_t inside = std::min<int64_t>(count, width - x);
        if (inside > 0) {
            if constexpr (PixelBytes == 1) {
                std::memset(row + x, *pixel, static_cast<size_t>(inside));
            } else {
                FillPattern(row + x * PixelBytes, pixel, PixelBytes, inside);
            }
        }
        x += count;
    }

    // `count` pixels of `first` and `second` in turn, as an RLE4 run gives them.
    void PutAlternating(uint8_t first, uint8_t second, uint32_t count) {
        if (first == second) {
            PutRun(&first, count);
            return;
        }
        const int64_t inside = std::min<int64_t>(count, width - x);
        for (int64_t i = 0; i < inside; ++i) row[x + i] = i % 2 == 0 ? first : second;
        x += count;
    }
};

// A run of `count` pixels whose value is the code byte (RLE8), its two nibbles in turn (RLE4), or
// the code byte and the two after it (RLE24).
template <int32_t PixelBytes>
void PutRun(ByteSource& source, RowFormat format, uint32_t count, uint8_t code, CodedRow<PixelBytes>& row) {
    if constexpr (PixelBytes == 1) {
        if (format == RowFormat::RunLength8) {
            row.PutRun(&code, count);
            return;
        }
        row.PutAlternating(static_cast<uint8_t>(code >> 4), static_cast<uint8_t>(code & 15), count);
    } else {
        const uint8_t pixel[3] = {code, source.Next(), source.Next()};
        row.PutRun(pixel, count);
    }
}

// An absolute run of `count` pixels, padded to a whole number of 16-bit words.
template <int32_t PixelBytes>
void PutAbsolute(ByteSource& source, RowFormat format, uint32_t count, CodedRow<PixelBytes>& row) {
    int64_t bytes = 0;
    if constexpr (PixelBytes == 1) {
        if (format == RowFormat::RunLength8) {
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t index = source.Next();
                row.Put(&index);
            }
            bytes = count;
        } else {
            uint8_t pair = 0;
            for (uint32_t i = 0; i < count; ++i) {
                if (i % 2 == 0) pair = source.Next();
                const uint8_t index = i % 2 == 0 ? pair >> 4 : pair & 15;
                row.Put(&index);
            }
            bytes = (count + 1) / 2;
        }
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t pixel[3] = {source.Next(), source.Next(), source.Next()};
            row.Put(pixel);
        }
        bytes = 3 * int64_t{count};
    }
    if (bytes % 2 == 1) source.Next();
}

// The most bytes of codes read for a picture: what its largest honest encoding takes, so a stream
// that never ends costs bounded work.
inline int64_t CodeBudget(const BmpVariant& v) { return 4 * int64_t{v.width} * v.height + 8 * int64_t{v.height} + 4096; }

// Paints the rows the codes reach, PixelBytes bytes a pixel. Each code reads at least two bytes,
// and the bytes read are limited to `budget`. A delta past the right edge ends decoding there.
template <int32_t PixelBytes, typename Sink>
CodesEnd ReadCodes(ByteSource& source, const BmpLayout& layout, CodedRows<Sink>& rows, int64_t budget) {
    const BmpVariant& v = layout.variant;
    const int64_t start = source.Position();
    int64_t fileRow = 0;
    CodedRow<PixelBytes> row{rows.Row(0), 0, v.width};
    while (fileRow < v.height && source.Position() - start < budget) {
        const uint32_t count = source.Next();
        const uint8_t code = source.Next();
        if (source.Ended()) break;
        if (count > 0) {
            PutRun(source, layout.format, count, code, row);
        } else if (code == 0) {
            row.x = 0;
            if (++fileRow < v.height) row.row = rows.Row(fileRow);
        } else if (code == 1) {
            return CodesEnd{fileRow, false};
        } else if (code == 2) {
            row.x += source.Next();
            fileRow += source.Next();
            if (row.x > v.width) return CodesEnd{fileRow, false};
            if (fileRow < v.height) row.row = rows.Row(fileRow);
        } else {
            PutAbsolute(source, layout.format, code, row);
            if (source.Ended()) break;
        }
    }
    return CodesEnd{fileRow, source.Ended() && fileRow < v.height};
}

template <int32_t PixelBytes, typename Sink>
CodesEnd ReadCodes(ByteSource& source, const BmpLayout& layout, CodedRows<Sink>& rows) {
    return ReadCodes<PixelBytes>(source, layout, rows, CodeBudget(layout.variant));
}

}  // namespace rastero
