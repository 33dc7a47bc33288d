#include <rastero/WideReading.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "bmpfile/BmpHeaders.h"
#include "bmpfile/BmpReading.h"
#include "bmpfile/HeaderRefusal.h"
#include "bmpfile/PixelTiles.h"
#include "bmpfile/RowCodecs.h"

namespace rastero {

namespace {

constexpr uint32_t CompressionJpeg = 4;
constexpr uint32_t CompressionPng = 5;
constexpr uint32_t CompressionAlphaBitfields = 6;
// OS/2 2.x headers give 3 and 4 other meanings: Huffman 1D and RLE24.

constexpr int32_t Os2Version1HeaderSize = 12;
constexpr int32_t LargestReadHeader = 124;

uint32_t Little32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}
uint16_t Little16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

// Reads a stream through one heap buffer; bytes past the end read as 0 and are counted, so a
// decoder can stop on Ended() without checking every read.
class ByteSource {
public:
    ByteSource(std::FILE* file, const uint8_t* head, size_t headLength)
        : file(file), buffer(new (std::nothrow) uint8_t[BufferBytes]) {
        if (!buffer) return;
        std::memcpy(buffer.get(), head, headLength);
        length = headLength;
    }

    bool Ready() const { return buffer != nullptr; }
    bool Ended() const { return ended; }
    int64_t Position() const { return consumed; }

    uint8_t Next() {
        if (at == length && !Refill()) {
            ended = true;
            return 0;
        }
        ++consumed;
        return buffer[at++];
    }

    // Copies up to `count` bytes; returns how many arrived.
    size_t Read(uint8_t* out, size_t count) {
        size_t got = 0;
        while (got < count) {
            if (at == length && !Refill()) {
                ended = true;
                break;
            }
            const size_t take = std::min(count - got, length - at);
            std::memcpy(out + got, buffer.get() + at, take);
            at += take;
            got += take;
        }
        consumed += static_cast<int64_t>(got);
        return got;
    }

    // `count` bytes in one piece: in place in the buffer when they lie there whole, else copied
    // into `scratch`, which has room for them. Null when the stream ends first.
    const uint8_t* Take(size_t count, uint8_t* scratch) {
        if (length - at >= count) {
            const uint8_t* bytes = buffer.get() + at;
            at += count;
            consumed += static_cast<int64_t>(count);
            return bytes;
        }
        return Read(scratch, count) == count ? scratch : nullptr;
    }

    void Skip(int64_t count) {
        while (count > 0 && !ended) {
            if (at == length && !Refill()) {
                ended = true;
                break;
            }
            const auto take = static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(length - at)));
            at += take;
            consumed += static_cast<int64_t>(take);
            count -= static_cast<int64_t>(take);
        }
    }

private:
    static constexpr size_t BufferBytes = 64 * 1024;

    bool Refill() {
        length = ReadBlock(buffer.get(), BufferBytes, file);
        at = 0;
        return length > 0;
    }

    std::FILE* file;
    std::unique_ptr<uint8_t[]> buffer;
    size_t length = 0;
    size_t at = 0;
    int64_t consumed = 0;
    bool ended = false;
};

// Everything the headers say that decoding needs.
struct WideHeader {
    BmpVariant variant;
    uint32_t offBits = 0;
    int32_t xPixelsPerMeter = 0;
    int32_t yPixelsPerMeter = 0;
    int32_t paletteEntrySize = 4;
    int64_t paletteCount = 0;
    // Bytes of masks stored after a 40-byte header.
    int32_t maskBytesAfter = 0;
};

BmpHeaderKind KindOf(uint32_t size) {
    if (size == Os2Version1HeaderSize) return BmpHeaderKind::Os2Version1;
    if (size == 40) return BmpHeaderKind::Info;
    if (size == 52) return BmpHeaderKind::InfoV2;
    if (size == 56) return BmpHeaderKind::InfoV3;
    if (size >= 16 && size <= 64) return BmpHeaderKind::Os2Version2;
    if (size == 108) return BmpHeaderKind::InfoV4;
    if (size == 124) return BmpHeaderKind::InfoV5;
    return BmpHeaderKind::InfoLarger;
}

BmpStorage StorageOf(BmpHeaderKind kind, uint32_t compression) {
    const bool os2 = kind == BmpHeaderKind::Os2Version2;
    switch (compression) {
        case BI_RGB: return BmpStorage::Plain;
        case BI_RLE8: return BmpStorage::Rle8;
        case BI_RLE4: return BmpStorage::Rle4;
        case BI_BITFIELDS: return os2 ? BmpStorage::Os2Huffman : BmpStorage::Bitfields;
        case CompressionJpeg: return os2 ? BmpStorage::Rle24 : BmpStorage::Jpeg;
        case CompressionPng: return os2 ? BmpStorage::Unknown : BmpStorage::Png;
        case CompressionAlphaBitfields: return os2 ? BmpStorage::Unknown : BmpStorage::AlphaBitfields;
        default: return BmpStorage::Unknown;
    }
}

bool IsWideDepth(int32_t bits) {
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32 || bits == 64;
}

WideRefusal StorageRefusal(BmpStorage storage, int32_t bits) {
    switch (storage) {
        case BmpStorage::Jpeg: return WideRefusal::EmbeddedJpeg;
        case BmpStorage::Png: return WideRefusal::EmbeddedPng;
        case BmpStorage::Os2Huffman: return WideRefusal::Os2Huffman;
        case BmpStorage::Unknown: return WideRefusal::OtherCompression;
        default: break;
    }
    if (!IsWideDepth(bits)) return WideRefusal::UnsupportedDepth;
    const bool fits = (storage == BmpStorage::Plain) || (storage == BmpStorage::Rle8 && bits == 8) ||
                      (storage == BmpStorage::Rle4 && bits == 4) || (storage == BmpStorage::Rle24 && bits == 24) ||
                      ((storage == BmpStorage::Bitfields || storage == BmpStorage::AlphaBitfields) &&
                       (bits == 16 || bits == 32));
    return fits ? WideRefusal::None : WideRefusal::MismatchedCompression;
}

// Parses the headers from `head` (the first `length` bytes of the file, at most 14 + 124 + 16).
WideRefusal ParseHeader(const uint8_t* head, size_t length, WideHeader& header) {
    if (length < 2 || Little16(head) != BmpSignature) return WideRefusal::NotBitmap;
    if (length < 18) return WideRefusal::Truncated;
    BmpVariant& v = header.variant;
    header.offBits = Little32(head + 10);
    v.headerSize = Little32(head + 14);
    if (v.headerSize < Os2Version1HeaderSize || (v.headerSize > Os2Version1HeaderSize && v.headerSize < 16)) {
        return WideRefusal::UnknownHeader;
    }
    v.kind = KindOf(v.headerSize);
    const size_t read = std::min<uint32_t>(v.headerSize, LargestReadHeader);
    if (length < BmpFileHeaderSize + read) return WideRefusal::Truncated;
    uint8_t info[LargestReadHeader] = {};
    std::memcpy(info, head + BmpFileHeaderSize, read);
    int64_t width = 0;
    int64_t height = 0;
    if (v.kind == BmpHeaderKind::Os2Version1) {
        width = Little16(info + 4);
        height = Little16(info + 6);
        v.bitCount = Little16(info + 10);
        header.paletteEntrySize = 3;
    } else {
        width = AsSigned32(Little32(info + 4));
        height = AsSigned32(Little32(info + 8));
        v.bitCount = Little16(info + 14);
        v.compression = Little32(info + 16);
        header.xPixelsPerMeter = static_cast<int32_t>(Little32(info + 24));
        header.yPixelsPerMeter = static_cast<int32_t>(Little32(info + 28));
    }
    v.storage = StorageOf(v.kind, v.compression);
    const WideRefusal storage = StorageRefusal(v.storage, v.bitCount);
    if (storage != WideRefusal::None) return storage;

    v.topDown = height < 0;
    if (width <= 0 || height == 0) return WideRefusal::NotAPicture;
    height = v.topDown ? -height : height;
    if (width * v.bitCount > INT32_MAX || width * height > MaxPixelCount) return WideRefusal::TooLarge;
    v.width = static_cast<int32_t>(width);
    v.height = static_cast<int32_t>(height);

    if (v.storage == BmpStorage::Bitfields || v.storage == BmpStorage::AlphaBitfields) {
        const bool alpha = v.storage == BmpStorage::AlphaBitfields;
        const uint8_t* masks = info + 40;
        if (v.headerSize == 40) {
            header.maskBytesAfter = alpha ? 16 : 12;
            if (length < BmpHeadersSize + static_cast<size_t>(header.maskBytesAfter)) return WideRefusal::Truncated;
            masks = head + BmpHeadersSize;
        }
        v.redMask = Little32(masks);
        v.greenMask = Little32(masks + 4);
        v.blueMask = Little32(masks + 8);
        if (alpha || v.headerSize >= 56) v.alphaMask = Little32(masks + 12);
    } else if (v.bitCount == 16) {
        v.redMask = DefaultRedMask16;
        v.greenMask = DefaultGreenMask16;
        v.blueMask = DefaultBlueMask16;
    }

    if (v.bitCount <= 8) {
        const int64_t full = int64_t{1} << v.bitCount;
        const uint32_t used = v.kind == BmpHeaderKind::Os2Version1 ? 0 : Little32(info + 32);
        header.paletteCount = used > 0 && used < full ? used : full;
        // Entries that would run into the pixel data are not the file's palette.
        const int64_t paletteAt = BmpFileHeaderSize + int64_t{v.headerSize};
        const int64_t room = int64_t{header.offBits} - paletteAt;
        if (room >= 0) header.paletteCount = std::min(header.paletteCount, room / header.paletteEntrySize);
    }
    return WideRefusal::None;
}

// The depth an image takes for a file of this variant: the writer's depth that keeps all it can.
int32_t ImageDepthOf(const BmpVariant& v) {
    switch (v.bitCount) {
        case 2: return 4;
        case 64: return 32;
        default: return v.bitCount;
    }
}

// Pixel rows as they arrive, mapped to image rows once, here.
struct RowMap {
    int32_t height;
    bool topDown;
    int32_t ImageRow(int32_t fileRow) const { return topDown ? fileRow : height - 1 - fileRow; }
};

// Rows arrive one at a time in the file's order, and the image holds columns: storing a row
// pixel by pixel touches a cache line for every pixel. So rows gather in a band, made in the
// file's order and moved into the columns a few rows at a time, a run down each column.
class RowBand {
public:
    // Rows opened are first painted `fill` when `fillOpened`, for codes that leave pixels out.
    RowBand(BmpImage& image, const RowMap& map, bool fillOpened, const BmpPixel& fill)
        : image(image),
          map(map),
          width(image.GetWidth()),
          capacity(std::min(BandRows, map.height)),
          fillOpened(fillOpened),
          fill(fill),
          store(new (std::nothrow) BmpPixel[static_cast<size_t>(width) * static_cast<size_t>(capacity)]) {}

    bool Ready() const { return store != nullptr; }

    // The pixels of file row `fileRow`, which comes after every row asked for before. The rows
    // skipped on the way are opened too, so every row up to it is written.
    BmpPixel* Row(int32_t fileRow) {
        while (first + used <= fileRow) {
            if (used == capacity) Flush();
            if (fillOpened) std::fill(Slot(first + used), Slot(first + used) + width, fill);
            ++used;
        }
        return Slot(fileRow);
    }

    // Moves the rows opened into the image's columns.
    void Flush() {
        if (used == 0) return;
        // Bottom-up files fill the band from its end, so in either order the band's rows run top
        // to bottom as the image's do.
        const int32_t last = first + used - 1;
        PixelTile tile(map.topDown ? Slot(first) : Slot(last), used);
        tile.pitch = width;
        StoreTile(image, tile, std::min(map.ImageRow(first), map.ImageRow(last)), 0, width);
        first += used;
        used = 0;
    }

private:
    // A few cache lines down each column at a time; small-block builds make bands of few rows so
    // that short files cross them.
    static constexpr int32_t BandRows = std::min<int32_t>(32, TileMaxRows);

    BmpPixel* Slot(int32_t fileRow) {
        const int32_t i = map.topDown ? fileRow - first : capacity - 1 - (fileRow - first);
        return store.get() + static_cast<size_t>(i) * static_cast<size_t>(width);
    }

    BmpImage& image;
    const RowMap map;
    const int32_t width;
    const int32_t capacity;
    const bool fillOpened;
    const BmpPixel fill;
    std::unique_ptr<BmpPixel[]> store;
    int32_t first = 0;
    int32_t used = 0;
};

// A masked channel scaled to 0..255: up to 8 bits v x 255 / (2^n - 1), rounded down, beyond that
// the top 8 bits; n counts from the lowest to the highest set bit.
struct MaskChannel {
    explicit MaskChannel(uint32_t mask) : mask(mask) {
        if (mask == 0) return;
        while (((mask >> shift) & 1) == 0) ++shift;
        uint32_t span = mask >> shift;
        while (span != 0) {
            ++bits;
            span >>= 1;
        }
        if (bits > 8) {
            drop = static_cast<uint32_t>(bits - 8);
            return;
        }
        // A division per channel and pixel would cost more than the rest of the decoding.
        const uint32_t top = (uint32_t{1} << bits) - 1;
        for (uint32_t v = 0; v <= top; ++v) scaled[v] = static_cast<uint8_t>(v * 255 / top);
    }

    uint8_t Value(uint32_t word) const {
        const uint32_t v = (word & mask) >> shift;
        return bits > 8 ? static_cast<uint8_t>(v >> drop) : scaled[v];
    }

    uint32_t mask;
    uint32_t shift = 0;
    int32_t bits = 0;
    uint32_t drop = 0;
    // Values of up to 8 bits scaled to 0..255; all 0 for an empty mask.
    uint8_t scaled[256] = {};
};

// Linear 64-bit values (s2.13 fixed point, 8192 being 1.0) to sRGB bytes, one entry for each value
// from 0 to 8192.
std::unique_ptr<uint8_t[]> NewSrgbTable() {
    std::unique_ptr<uint8_t[]> table(new (std::nothrow) uint8_t[8193]);
    if (!table) return table;
    for (int32_t i = 0; i <= 8192; ++i) {
        const double linear = i / 8192.0;
        const double encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
        table[i] = static_cast<uint8_t>(std::lround(std::min(1.0, std::max(0.0, encoded)) * 255));
    }
    return table;
}

// 32-bit masks that are each one whole byte of the word, or empty, as most files have them: a
// channel of 8 bits scales to itself, so a pixel is its word's bytes moved into place.
struct ByteMasks {
    // False when a mask is not a whole byte; the pixels then take the general loop.
    bool Set(const BmpVariant& v) {
        const uint32_t masks[4] = {v.blueMask, v.greenMask, v.redMask, v.alphaMask};
        for (int32_t i = 0; i < 4; ++i) {
            if (masks[i] == 0) continue;
            int32_t byte = 0;
            while (byte < 4 && masks[i] != uint32_t{0xff} << 8 * byte) ++byte;
            if (byte == 4) return false;
            shift[i] = static_cast<uint32_t>(8 * byte);
            keep[i] = 0xff;
        }
        return true;
    }

    void operator()(const uint8_t* row, int32_t count, BmpPixel* out) const {
        for (int32_t x = 0; x < count; ++x) {
            const uint32_t word = Little32(row + 4 * static_cast<size_t>(x));
            const uint32_t color = (word >> shift[0] & keep[0]) | (word >> shift[1] & keep[1]) << 8 |
                                   (word >> shift[2] & keep[2]) << 16 | (word >> shift[3] & keep[3]) << 24;
            std::memcpy(&out[x], &color, sizeof color);
        }
    }

    // Blue, green, red, alpha: the byte each comes from, and 0 for an empty mask.
    uint32_t shift[4] = {};
    uint32_t keep[4] = {};
};

int32_t Clamp8192(uint16_t raw) {
    const auto value = static_cast<int16_t>(raw);
    return std::min<int32_t>(8192, std::max<int32_t>(0, value));
}

// Uncompressed rows: one stored row at a time. Rows the data does not reach are made white.
bool ReadPlainRows(BmpImage& image, ByteSource& source, const WideHeader& header) {
    const BmpVariant& v = header.variant;
    const int64_t stride = (int64_t{v.width} * v.bitCount + 31) / 32 * 4;
    const std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[static_cast<size_t>(stride) + 8]);
    RowBand band(image, RowMap{v.height, v.topDown}, false, WhitePixel);
    if (!row || !band.Ready()) return false;
    std::unique_ptr<uint8_t[]> srgb;
    if (v.bitCount == 64) {
        srgb = NewSrgbTable();
        if (!srgb) return false;
    }
    std::unique_ptr<DecodeIndexed<8>> indexed;
    if (v.bitCount <= 8) {
        // The 8-bit table serves every palette depth once indexes are unpacked to bytes.
        indexed.reset(new (std::nothrow) DecodeIndexed<8>(image));
        if (!indexed) return false;
    }
    const Decode16 decode16(static_cast<uint16_t>(v.redMask), static_cast<uint16_t>(v.greenMask),
                            static_cast<uint16_t>(v.blueMask));
    const MaskChannel red(v.redMask), green(v.greenMask), blue(v.blueMask), alpha(v.alphaMask);
    const bool masked32 = v.bitCount == 32 && v.storage != BmpStorage::Plain;
    ByteMasks byteMasks;
    const bool byteMasked = masked32 && byteMasks.Set(v);
    std::unique_ptr<uint8_t[]> unpacked;
    if (v.bitCount < 8) {
        unpacked.reset(new (std::nothrow) uint8_t[static_cast<size_t>(v.width)]);
        if (!unpacked) return false;
    }
    int32_t fileRow = 0;
    for (; fileRow < v.height; ++fileRow) {
        const uint8_t* bytes = source.Take(static_cast<size_t>(stride), row.get());
        if (!bytes) break;
        BmpPixel* out = band.Row(fileRow);
        switch (v.bitCount) {
            case 1:
            case 2:
            case 4: {
                const int32_t bits = v.bitCount;
                const int32_t perByte = 8 / bits;
                for (int32_t x = 0; x < v.width; ++x) {
                    const int32_t shift = 8 - bits * (x % perByte + 1);
                    unpacked[x] = static_cast<uint8_t>((bytes[x / perByte] >> shift) & ((1 << bits) - 1));
                }
                (*indexed)(unpacked.get(), 0, v.width, out);
                break;
            }
            case 8: (*indexed)(bytes, 0, v.width, out); break;
            case 16: decode16(bytes, 0, v.width, out); break;
            case 24: Decode24{v.width}(bytes, 0, v.width, out); break;
            case 32:
                if (!masked32) {
                    Decode32{}(bytes, 0, v.width, out);
                    break;
                }
                if (byteMasked) {
                    byteMasks(bytes, v.width, out);
                    break;
                }
                for (int32_t x = 0; x < v.width; ++x) {
                    const uint32_t word = Little32(bytes + 4 * static_cast<size_t>(x));
                    out[x] = BmpPixel{blue.Value(word), green.Value(word), red.Value(word), alpha.Value(word)};
                }
                break;
            default:
                for (int32_t x = 0; x < v.width; ++x) {
                    const uint8_t* p = bytes + 8 * static_cast<size_t>(x);
                    out[x] = BmpPixel{srgb[Clamp8192(Little16(p))], srgb[Clamp8192(Little16(p + 2))],
                                      srgb[Clamp8192(Little16(p + 4))],
                                      static_cast<uint8_t>(Clamp8192(Little16(p + 6)) * 255 / 8192)};
                }
                break;
        }
    }
    band.Flush();
    const int32_t unreached = v.height - fileRow;
    UnfilledResize::FillRowsWhite(image, v.topDown ? fileRow : 0, unreached);
    return true;
}

// Run-length encoded rows. Every pixel first takes the fill colour; the codes then paint what
// they reach. Each code reads at least two bytes, and the bytes read are limited to what the
// largest honest encoding of the picture takes, so a stream that never ends costs bounded work.
bool ReadRunLengthRows(BmpImage& image, ByteSource& source, const WideHeader& header) {
    const BmpVariant& v = header.variant;
    const BmpPixel fill = v.storage == BmpStorage::Rle24 ? BmpPixel{0, 0, 0, 0} : image.PaletteColor(0);
    // Every row passes through the band, which paints it `fill` before the codes reach it.
    RowBand band(image, RowMap{v.height, v.topDown}, true, fill);
    if (!band.Ready()) return false;
    BmpPixel palette[256];
    for (int32_t i = 0; i < 256; ++i) palette[i] = image.PaletteColor(i);
    // Counted from the first code: the palette and any gap before the pixel data are not the codes'.
    const int64_t start = source.Position();
    const int64_t budget = 4 * int64_t{v.width} * v.height + 8 * int64_t{v.height} + 4096;
    int64_t x = 0;
    int64_t fileRow = 0;
    BmpPixel* row = v.height > 0 ? band.Row(0) : nullptr;
    const auto put = [&](const BmpPixel& color) {
        if (x < v.width) row[x] = color;
        ++x;
    };
    const auto putRun = [&](const BmpPixel& color, uint32_t count) {
        if (x < v.width) std::fill_n(row + x, std::min<int64_t>(count, v.width - x), color);
        x += count;
    };
    const auto readPixel24 = [&source]() {
        const uint8_t b = source.Next();
        const uint8_t g = source.Next();
        const uint8_t r = source.Next();
        return BmpPixel{b, g, r, 0};
    };
    while (fileRow < v.height && source.Position() - start < budget) {
        const uint32_t count = source.Next();
        const uint32_t code = source.Next();
        if (source.Ended()) break;
        if (count > 0) {
            if (v.storage == BmpStorage::Rle8) {
                putRun(palette[code], count);
            } else if (v.storage == BmpStorage::Rle4) {
                for (uint32_t i = 0; i < count; ++i) put(palette[i % 2 == 0 ? code >> 4 : code & 15]);
            } else {
                // The code byte is the first of the pixel's three.
                const uint8_t g = source.Next();
                const uint8_t r = source.Next();
                putRun(BmpPixel{static_cast<uint8_t>(code), g, r, 0}, count);
            }
            continue;
        }
        if (code == 0) {
            x = 0;
            ++fileRow;
            if (fileRow < v.height) row = band.Row(static_cast<int32_t>(fileRow));
        } else if (code == 1) {
            break;
        } else if (code == 2) {
            const uint32_t dx = source.Next();
            const uint32_t dy = source.Next();
            x += dx;
            fileRow += dy;
            if (x > v.width) break;
            if (fileRow < v.height) row = band.Row(static_cast<int32_t>(fileRow));
        } else {
            // An absolute run of `code` pixels, padded to a whole number of 16-bit words.
            int64_t bytes = 0;
            if (v.storage == BmpStorage::Rle8) {
                for (uint32_t i = 0; i < code; ++i) put(palette[source.Next()]);
                bytes = code;
            } else if (v.storage == BmpStorage::Rle4) {
                uint8_t pair = 0;
                for (uint32_t i = 0; i < code; ++i) {
                    if (i % 2 == 0) pair = source.Next();
                    put(palette[i % 2 == 0 ? pair >> 4 : pair & 15]);
                }
                bytes = (code + 1) / 2;
            } else {
                for (uint32_t i = 0; i < code; ++i) put(readPixel24());
                bytes = 3 * int64_t{code};
            }
            if (bytes % 2 == 1) source.Next();
            if (source.Ended()) break;
        }
    }
    band.Row(v.height - 1);
    band.Flush();
    return true;
}

// The variant of a file LoadFile accepts, as LoadFile reads it.
BmpVariant AcceptedVariant(const BmpInfoHeader& info, const StoredRows& rows) {
    BmpVariant v;
    v.headerSize = info.biSize;
    v.kind = KindOf(info.biSize);
    v.compression = info.biCompression;
    v.storage = info.biCompression == BI_BITFIELDS ? BmpStorage::Bitfields : BmpStorage::Plain;
    v.width = rows.width;
    v.height = rows.height;
    v.bitCount = info.biBitCount;
    if (v.bitCount == 16) {
        v.redMask = rows.redMask;
        v.greenMask = rows.greenMask;
        v.blueMask = rows.blueMask;
    }
    return v;
}

WideRefusal Refused(BmpImage& image, WideRefusal refusal) {
    if (refusal != WideRefusal::CannotOpen && refusal != WideRefusal::NotBitmap) {
        image.Resize(1, 1);
        image.SetDepth(1);
    }
    return refusal;
}

// The headers' bytes: the two records, the largest info header read and 16 bytes of masks.
constexpr size_t HeadBytes = BmpFileHeaderSize + LargestReadHeader + 16;

}  // namespace

const char* WideRefusalText(WideRefusal refusal) {
    switch (refusal) {
        case WideRefusal::None: return "";
        case WideRefusal::CannotOpen: return "the file cannot be opened";
        case WideRefusal::NotBitmap: return "it is not a BMP file (it does not start with \"BM\")";
        case WideRefusal::Truncated: return "the file ends inside its headers";
        case WideRefusal::UnknownHeader: return "its info header has a size no BMP variant uses";
        case WideRefusal::EmbeddedJpeg: return "it holds an embedded JPEG picture, which is not read";
        case WideRefusal::EmbeddedPng: return "it holds an embedded PNG picture, which is not read";
        case WideRefusal::Os2Huffman: return "it is compressed with OS/2 Huffman 1D coding, which is not read";
        case WideRefusal::OtherCompression: return "its compression method is unknown";
        case WideRefusal::MismatchedCompression: return "its compression method does not apply to its bit depth";
        case WideRefusal::UnsupportedDepth:
            return "its bit depth is not supported (1, 2, 4, 8, 16, 24, 32 and 64 are)";
        case WideRefusal::NotAPicture: return "its width or height is 0, or its width is negative";
        case WideRefusal::TooLarge: return "its dimensions are too large";
        case WideRefusal::OutOfMemory: return "there is not enough memory for the picture";
    }
    return "";
}

const char* HeaderKindName(BmpHeaderKind kind) {
    switch (kind) {
        case BmpHeaderKind::Os2Version1: return "OS/2 1.x";
        case BmpHeaderKind::Os2Version2: return "OS/2 2.x";
        case BmpHeaderKind::Info: return "BITMAPINFOHEADER";
        case BmpHeaderKind::InfoV2: return "BITMAPV2INFOHEADER";
        case BmpHeaderKind::InfoV3: return "BITMAPV3INFOHEADER";
        case BmpHeaderKind::InfoV4: return "BITMAPV4HEADER";
        case BmpHeaderKind::InfoV5: return "BITMAPV5HEADER";
        case BmpHeaderKind::InfoLarger: return "larger info header";
    }
    return "";
}

const char* StorageName(BmpStorage storage) {
    switch (storage) {
        case BmpStorage::Plain: return "none";
        case BmpStorage::Bitfields: return "BI_BITFIELDS";
        case BmpStorage::AlphaBitfields: return "BI_ALPHABITFIELDS";
        case BmpStorage::Rle8: return "RLE8";
        case BmpStorage::Rle4: return "RLE4";
        case BmpStorage::Rle24: return "RLE24";
        case BmpStorage::Os2Huffman: return "Huffman 1D";
        case BmpStorage::Jpeg: return "JPEG";
        case BmpStorage::Png: return "PNG";
        case BmpStorage::Unknown: return "unknown";
    }
    return "";
}

WideRefusal InspectBmpVariant(const uint8_t* bytes, size_t length, BmpVariant& variant) {
    WideHeader header;
    const WideRefusal refusal = ParseHeader(bytes, length, header);
    variant = header.variant;
    return refusal;
}

WideRefusal InspectBmpVariant(const char* path, BmpVariant& variant) {
    const StreamGuard guard(std::fopen(path, "rb"));
    if (!guard.Get()) return WideRefusal::CannotOpen;
    uint8_t head[HeadBytes] = {};
    return InspectBmpVariant(head, ReadBlock(head, sizeof head, guard.Get()), variant);
}

WideRefusal LoadWideFile(BmpImage& image, const char* path, BmpVariant* variant) {
    if (!CheckTypeSizes()) return WideRefusal::CannotOpen;
    const StreamGuard guard(std::fopen(path, "rb"));
    if (!guard.Get()) return WideRefusal::CannotOpen;
    std::FILE* file = guard.Get();

    // The 54 bytes LoadFile judges come first, read as LoadFile reads them, so a file it accepts
    // goes on through its own path from exactly where it would be.
    uint8_t head[HeadBytes] = {};
    size_t length = ReadBlock(head, BmpHeadersSize, file);
    if (length == static_cast<size_t>(BmpHeadersSize)) {
        BmpFileHeader fileHeader;
        fileHeader.Load(head);
        BmpInfoHeader info;
        info.Load(head + BmpFileHeaderSize);
        if (RefusalOf(fileHeader, info, true) == HeaderRefusal::None) {
            StoredRows rows;
            if (!LoadAcceptedRows(image, file, fileHeader, info, rows)) return Refused(image, WideRefusal::OutOfMemory);
            if (variant) *variant = AcceptedVariant(info, rows);
            return WideRefusal::None;
        }
        length += ReadBlock(head + BmpHeadersSize, sizeof head - BmpHeadersSize, file);
    }
    WideHeader header;
    const WideRefusal refusal = ParseHeader(head, length, header);
    if (variant) *variant = header.variant;
    if (refusal != WideRefusal::None) return Refused(image, refusal);
    const BmpVariant& v = header.variant;

    const int32_t depth = ImageDepthOf(v);
    // The row readers write or fill every pixel.
    if (!image.SetDepth(depth) || !UnfilledResize::Resize(image, v.width, v.height)) {
        return Refused(image, WideRefusal::OutOfMemory);
    }
    image.SetPixelsPerMeter(header.xPixelsPerMeter, header.yPixelsPerMeter);

    // The bytes after the header (and masks) as one stream: the palette, then the rows at
    // bfOffBits, or right after the palette when bfOffBits points back into it.
    const int64_t tableAt = BmpFileHeaderSize + int64_t{v.headerSize} + header.maskBytesAfter;
    const auto buffered = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(length), tableAt));
    ByteSource source(file, head + buffered, length - buffered);
    if (!source.Ready()) return Refused(image, WideRefusal::OutOfMemory);
    source.Skip(tableAt - static_cast<int64_t>(buffered));
    if (image.HasPalette()) {
        for (int32_t i = 0; i < image.PaletteSize(); ++i) image.SetPaletteColor(i, WhitePixel);
        for (int64_t i = 0; i < header.paletteCount; ++i) {
            uint8_t entry[4] = {};
            source.Read(entry, static_cast<size_t>(header.paletteEntrySize));
            image.SetPaletteColor(static_cast<int32_t>(i), BmpPixel{entry[0], entry[1], entry[2], entry[3]});
        }
    }
    source.Skip(int64_t{header.offBits} - static_cast<int64_t>(buffered) - source.Position());

    const bool runLength = v.storage == BmpStorage::Rle8 || v.storage == BmpStorage::Rle4 ||
                           v.storage == BmpStorage::Rle24;
    const bool read = runLength ? ReadRunLengthRows(image, source, header) : ReadPlainRows(image, source, header);
    return read ? WideRefusal::None : Refused(image, WideRefusal::OutOfMemory);
}

}  // namespace rastero
