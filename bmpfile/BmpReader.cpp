#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "bmpfile/BmpHeaders.h"
#include "bmpfile/BmpReading.h"
#include "bmpfile/HeaderRefusal.h"
#include "bmpfile/PixelTiles.h"
#include "bmpfile/RowCodecs.h"
#include <rastero/BmpImage.h>

namespace rastero {

namespace {

// Decodes `rows` stored rows, the first being image row yFirst and each next one the row above,
// a tile at a time through `tileStore` (TilePixels pixels). A tile's rows are filled bottom up, so
// each column is then written upwards from the tile's top row.
template <typename Decode>
void DecodeRows(BmpImage& image, BmpPixel* tileStore, const uint8_t* block, int64_t stride, int32_t rows,
                int32_t yFirst, const Decode& decode) {
    const int32_t width = image.GetWidth();
    for (int32_t first = 0; first < rows; first += TileMaxRows) {
        const int32_t tileRows = std::min(TileMaxRows, rows - first);
        PixelTile tile(tileStore, tileRows);
        const uint8_t* bottom = block + first * stride;
        for (int32_t x0 = 0; x0 < width; x0 += tile.pitch) {
            const int32_t count = std::min(tile.pitch, width - x0);
            for (int32_t i = 0; i < tileRows; ++i) decode(bottom + i * stride, x0, count, tile.Row(tileRows - 1 - i));
            StoreTile(image, tile, yFirst - first - (tileRows - 1), x0, count);
        }
    }
}

template <typename Decode>
bool DecodeOneRow(BmpImage& image, const uint8_t* bytes, int32_t length, int32_t y, bool fits,
                  const Decode& decode) {
    if (!fits) return false;
    const std::unique_ptr<BmpPixel[]> tile = NewTileStore();
    if (!tile) return false;
    DecodeRows(image, tile.get(), bytes, length, 1, y, decode);
    return true;
}

template <int32_t Bits>
bool DecodeIndexedRow(BmpImage& image, const uint8_t* bytes, int32_t length, int32_t y, bool fits) {
    if (!fits) return false;
    const auto decoder = RowCodecs<Bits>::NewDecoder(image, StoredRows{});
    return decoder.Ready() && DecodeOneRow(image, bytes, length, y, true, decoder.Get());
}

// Rows of 1, 4, 8, 24 and 32 bits stop at the first short row; it and the rows above stay white.
struct StopAtShortRow {
    void AfterBand(const uint8_t*, int64_t, int32_t, int32_t) {}
    int32_t OnShort(BmpImage&, BmpPixel*, uint8_t*, int64_t, size_t, int32_t yShort) { return yShort + 1; }
};

// Rows of 16 bits do not stop: a word that cannot be read leaves the word buffer as it was, so
// every pixel from the end of the data on repeats the last word. A word cut in half takes the
// byte that arrived as its low byte and keeps the old high byte. The buffer starts at 0.
class RepeatLastWord {
public:
    explicit RepeatLastWord(const Decode16& decode) : decode(decode) {}

    void AfterBand(const uint8_t* band, int64_t stride, int32_t rows, int32_t width) {
        lastWord = WordAt(band + (rows - 1) * stride + 2 * int64_t{width - 1});
    }

    int32_t OnShort(BmpImage& image, BmpPixel* tileStore, uint8_t* band, int64_t stride, size_t got, int32_t yShort) {
        const int32_t width = image.GetWidth();
        const int64_t whole = static_cast<int64_t>(got) / stride;
        const int64_t offset = static_cast<int64_t>(got) % stride;
        uint8_t* row = band + whole * stride;
        const uint16_t word = WordAtTheEnd(row, whole > 0 ? row - stride : nullptr, offset, width);
        for (int64_t x = offset / 2; x < width; ++x) {
            row[2 * x] = static_cast<uint8_t>(word);
            row[2 * x + 1] = static_cast<uint8_t>(word >> 8);
        }
        DecodeRows(image, tileStore, row, stride, 1, yShort, decode);
        const BmpPixel repeated = decode.Apply(word);
        for (int32_t x = 0; x < width; ++x) std::fill(image.Column(x), image.Column(x) + yShort, repeated);
        return 0;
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

    const Decode16& decode;
    uint16_t lastWord = 0;
};

// Reads the rows bottom row first, a block of rows per stream read, and sets `unreached` to the
// number of top rows that no data reached. False only when the block or the tile could not be had.
template <typename Decode, typename Ending>
bool ReadRows(BmpImage& image, std::FILE* file, const Decode& decode, Ending ending, int32_t& unreached) {
    const int32_t width = image.GetWidth();
    const int32_t height = image.GetHeight();
    const int64_t stride = RowStride(width, image.GetDepth());
    const int32_t blockRows = RowsPerBlock(stride, height);
    const std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[static_cast<size_t>(blockRows * stride)]);
    const std::unique_ptr<BmpPixel[]> tile = NewTileStore();
    unreached = height;
    if (!block || !tile) return false;
    unreached = 0;
    ForEachBandBottomUp(height, blockRows, [&](int32_t y, int32_t rows) {
        const auto wanted = static_cast<size_t>(rows * stride);
        const size_t got = ReadBlock(block.get(), wanted, file);
        const auto whole = static_cast<int32_t>(static_cast<int64_t>(got) / stride);
        DecodeRows(image, tile.get(), block.get(), stride, whole, y, decode);
        if (got < wanted) {
            unreached = ending.OnShort(image, tile.get(), block.get(), stride, got, y - whole);
            return false;
        }
        ending.AfterBand(block.get(), stride, rows, width);
        return true;
    });
    return true;
}

// Where the bytes after the 40 header fields go, as the file declares them.
struct Layout {
    // Bytes of a larger info header past its standard 40.
    int64_t headerTail;
    // Bytes from the end of the info header to bfOffBits; negative in a damaged file.
    int64_t room;
};

// The palette length comes from the pixel offset, not from biClrUsed. A larger info header
// (108 or 124 bytes from current editors) pushes the palette back by its extra bytes; without
// reading past them every entry would be shifted.
Layout LayoutOf(const BmpFileHeader& fileHeader, const BmpInfoHeader& info) {
    const int64_t room = AsSigned32(fileHeader.bfOffBits - static_cast<uint32_t>(BmpHeadersSize));
    if (IsIndexedDepth(info.biBitCount)) {
        const int64_t infoSize = AsSigned32(info.biSize);
        const int64_t afterFileHeader = AsSigned32(fileHeader.bfOffBits - static_cast<uint32_t>(BmpFileHeaderSize));
        if (infoSize > BmpInfoHeaderSize && infoSize <= afterFileHeader) {
            return Layout{infoSize - BmpInfoHeaderSize, afterFileHeader - infoSize};
        }
    }
    return Layout{0, room};
}

// Ends a refused load in the fixed fallback state: one white pixel at depth 1.
bool Refuse(BmpImage& image) {
    image.Resize(1, 1);
    image.SetDepth(1);
    return false;
}

}  // namespace

bool BmpImage::DecodeRow1(const uint8_t* bytes, int32_t length, int32_t y) {
    return DecodeIndexedRow<1>(*this, bytes, length, y, width <= 8 * int64_t{length});
}

bool BmpImage::DecodeRow4(const uint8_t* bytes, int32_t length, int32_t y) {
    return DecodeIndexedRow<4>(*this, bytes, length, y, width <= 2 * int64_t{length});
}

bool BmpImage::DecodeRow8(const uint8_t* bytes, int32_t length, int32_t y) {
    return DecodeIndexedRow<8>(*this, bytes, length, y, width <= length);
}

// Unlike the loader's rows, a row decoded on its own keeps each pixel's alpha.
bool BmpImage::DecodeRow24(const uint8_t* bytes, int32_t length, int32_t y) {
    if (3 * int64_t{width} > length) return false;
    for (int32_t x = 0; x < width; ++x) {
        const uint8_t* source = bytes + 3 * static_cast<size_t>(x);
        BmpPixel& pixel = columns[x][y];
        pixel = BmpPixel{source[0], source[1], source[2], pixel.alpha};
    }
    return true;
}

bool BmpImage::DecodeRow32(const uint8_t* bytes, int32_t length, int32_t y) {
    return DecodeOneRow(*this, bytes, length, y, 4 * int64_t{width} <= length, Decode32{});
}

namespace {

// The header reads take a stream or a HeadReader alike.
struct StreamReads {
    std::FILE* file;
    bool ReadItems(void* destination, size_t itemSize, int32_t count) {
        return rastero::ReadItems(destination, itemSize, count, file);
    }
    void Skip(int64_t count) { SkipBytes(file, count); }
};

// Entries the file holds keep what they read (a partial entry keeps its standard colour in the
// bytes that did not arrive); the entries after them are white.
template <typename Reads>
void ReadPalette(BmpImage& image, Reads& file, const Layout& layout) {
    const int64_t count = std::min<int64_t>(layout.room / BmpPaletteEntrySize, IntPower(2, image.GetDepth()));
    BmpPixel* entries = image.PaletteEntries();
    for (int64_t i = 0; i < count; ++i) file.ReadItems(&entries[i], BmpPaletteEntrySize, 1);
    for (auto i = static_cast<int32_t>(std::max<int64_t>(count, 0)); i < image.PaletteSize(); ++i) {
        image.SetPaletteColor(i, WhitePixel);
    }
}

// Only the low half of each 32-bit slot carries the mask; a mask that cannot be read keeps, in
// the bytes that did not arrive, its default.
template <typename Reads>
void ReadMasks(StoredRows& rows, Reads& file) {
    uint16_t unused = 0;
    file.ReadItems(&rows.redMask, 2, 1);
    file.ReadItems(&unused, 2, 1);
    file.ReadItems(&rows.greenMask, 2, 1);
    file.ReadItems(&unused, 2, 1);
    file.ReadItems(&rows.blueMask, 2, 1);
    file.ReadItems(&unused, 2, 1);
}

// The colour table or mask block, then the bytes between it and where the rows are read from.
template <typename Reads>
void ReadUpToFirstRow(BmpImage& image, Reads& file, const Layout& layout, uint32_t compression,
                      StoredRows& rows) {
    int64_t extra = layout.room;
    if (IsIndexedDepth(image.GetDepth())) {
        ReadPalette(image, file, layout);
        extra -= int64_t{BmpPaletteEntrySize} * IntPower(2, image.GetDepth());
    } else if (image.GetDepth() == 16 && compression == BI_BITFIELDS) {
        ReadMasks(rows, file);
        extra -= BmpMaskBlockSize;
    }
    file.Skip(extra);
}

bool ReadPixelRows(BmpImage& image, std::FILE* file, const StoredRows& rows, int32_t& unreached) {
    return VisitDepth(image.GetDepth(), [&](auto depth) {
        using Codecs = RowCodecs<decltype(depth)::value>;
        const auto decoder = Codecs::NewDecoder(image, rows);
        if (!decoder.Ready()) return false;
        if constexpr (Codecs::RepeatsLastWord) {
            return ReadRows(image, file, decoder.Get(), RepeatLastWord(decoder.Get()), unreached);
        } else {
            return ReadRows(image, file, decoder.Get(), StopAtShortRow{}, unreached);
        }
    });
}

template <typename Reads>
HeaderVerdict JudgeAndReadOn(BmpImage& image, Reads& file, const BmpFileHeader& fileHeader, const BmpInfoHeader& info,
                             bool complete, StoredRows& rows) {
    const HeaderRefusal refusal = RefusalOf(fileHeader, info, complete);
    if (refusal == HeaderRefusal::NotBitmap) return HeaderVerdict::NotBitmap;
    if (refusal == HeaderRefusal::Truncated) return HeaderVerdict::Refused;

    // Taken before the refusal counts: a refused file still leaves its resolution, and its depth
    // once its compression passed. SetDepth also fails when the palette's memory cannot be had.
    image.SetPixelsPerMeter(info.biXPelsPerMeter, info.biYPelsPerMeter);
    if (IsAcceptedCompression(info) && !image.SetDepth(info.biBitCount)) return HeaderVerdict::Refused;
    if (refusal != HeaderRefusal::None) return HeaderVerdict::Refused;

    rows.width = info.biWidth;
    rows.height = info.biHeight;
    const Layout layout = LayoutOf(fileHeader, info);
    file.Skip(layout.headerTail);
    ReadUpToFirstRow(image, file, layout, info.biCompression, rows);
    return HeaderVerdict::Accepted;
}

}  // namespace

HeaderVerdict ReadUpToRows(BmpImage& image, std::FILE* file, StoredRows& rows) {
    // Every header byte is read before any is judged; an empty file leaves the constructed
    // signature in place and is refused as one that ends inside its headers.
    BmpFileHeader fileHeader;
    bool complete = fileHeader.Read(file);
    BmpInfoHeader info;
    complete &= info.Read(file);
    return ReadAfterHeaders(image, file, fileHeader, info, complete, rows);
}

HeaderVerdict ReadAfterHeaders(BmpImage& image, std::FILE* file, const BmpFileHeader& fileHeader,
                               const BmpInfoHeader& info, bool complete, StoredRows& rows) {
    StreamReads reads{file};
    return JudgeAndReadOn(image, reads, fileHeader, info, complete, rows);
}

HeaderVerdict ReadUpToRows(BmpImage& image, HeadReader& head, StoredRows& rows) {
    // The records read field by field stop at the end of the file, so the fields it cuts keep
    // their constructed values in the bytes that did not arrive: the bytes that did, laid over
    // the stored defaults, load as the same records.
    uint8_t bytes[BmpHeadersSize];
    BmpFileHeader{}.Store(bytes);
    BmpInfoHeader{}.Store(bytes + BmpFileHeaderSize);
    const bool complete = head.ReadItems(bytes, BmpHeadersSize, 1);
    BmpFileHeader fileHeader;
    fileHeader.Load(bytes);
    BmpInfoHeader info;
    info.Load(bytes + BmpFileHeaderSize);
    return JudgeAndReadOn(image, head, fileHeader, info, complete, rows);
}

HeadReader::HeadReader(std::FILE* file) : file(file), block(new (std::nothrow) uint8_t[HeadBlockBytes]) {}

size_t HeadReader::Take(uint8_t* destination, size_t count) {
    size_t got = 0;
    while (got < count) {
        if (at == length) {
            length = ReadBlock(block.get(), HeadBlockBytes, file);
            at = 0;
            if (length == 0) break;
        }
        const size_t take = std::min(count - got, length - at);
        if (destination) std::memcpy(destination + got, block.get() + at, take);
        at += take;
        got += take;
    }
    position += static_cast<int64_t>(got);
    ended = got < count;
    return got;
}

bool HeadReader::ReadItems(void* destination, size_t itemSize, int32_t count) {
    if (ended) return false;
    if (count <= 0) return true;
    const size_t wanted = itemSize * static_cast<size_t>(count);
    return Take(static_cast<uint8_t*>(destination), wanted) == wanted;
}

void HeadReader::Skip(int64_t count) {
    // As SkipBytes: nothing once a read came up short, else until the count or the end.
    if (ended || count <= 0) return;
    while (count > 0 && !ended) {
        const auto chunk = static_cast<size_t>(std::min<int64_t>(count, HeadBlockBytes));
        Take(nullptr, chunk);
        count -= static_cast<int64_t>(chunk);
    }
}

bool BmpImage::LoadFile(const char* path) {
    if (!CheckTypeSizes()) return false;
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        SetDepth(1);
        Resize(1, 1);
        return false;
    }
    const StreamGuard guard(file);
    StoredRows rows;
    const HeaderVerdict verdict = ReadUpToRows(*this, file, rows);
    if (verdict == HeaderVerdict::NotBitmap) return false;
    if (verdict == HeaderVerdict::Refused || !ResizeUnfilled(rows.width, rows.height)) return Refuse(*this);
    int32_t unreached = height;
    if (!ReadPixelRows(*this, file, rows, unreached)) return Refuse(*this);
    FillRowsWhite(0, unreached);
    return true;
}

bool LoadAcceptedRows(BmpImage& image, std::FILE* file, const BmpFileHeader& fileHeader, const BmpInfoHeader& info,
                      StoredRows& rows) {
    const HeaderVerdict verdict = ReadAfterHeaders(image, file, fileHeader, info, true, rows);
    if (verdict != HeaderVerdict::Accepted) return verdict == HeaderVerdict::NotBitmap ? false : Refuse(image);
    if (!UnfilledResize::Resize(image, rows.width, rows.height)) return Refuse(image);
    int32_t unreached = rows.height;
    if (!ReadPixelRows(image, file, rows, unreached)) return Refuse(image);
    UnfilledResize::FillRowsWhite(image, 0, unreached);
    return true;
}

}  // namespace rastero
