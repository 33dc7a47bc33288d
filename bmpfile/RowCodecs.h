#pragma once

// Each depth's row codecs in one place: the decoder the reader uses, the encoder the writer uses
// and the transcoder the streamed mosaic passes rows through, picked through one depth dispatch
// (VisitDepth), and the one mapping of the file's bottom-up row order (ForEachBandBottomUp,
// StoredRowOffset).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "bmpfile/BmpReading.h"
#include "bmpfile/RowDecoders.h"
#include "bmpfile/RowEncoders.h"
#include <rastero/BmpImage.h>

namespace rastero {

template <int32_t Depth>
using DepthConstant = std::integral_constant<int32_t, Depth>;

// The one switch on the depth: calls `visit` with the depth as a DepthConstant, so the code of each
// depth is made once and the row routine is picked once per file, never per pixel. `depth` is one
// an image holds (1, 4, 8, 16, 24 or 32).
template <typename Visit>
auto VisitDepth(int32_t depth, Visit&& visit) {
    switch (depth) {
        case 1: return visit(DepthConstant<1>{});
        case 4: return visit(DepthConstant<4>{});
        case 8: return visit(DepthConstant<8>{});
        case 16: return visit(DepthConstant<16>{});
        case 24: return visit(DepthConstant<24>{});
        default: return visit(DepthConstant<32>{});
    }
}

// Stored rows run bottom up: the file's first row is the image's last. Calls band(y, rows) for
// bands of at most `bandRows` stored rows, in file order; a band holds the stored rows of image
// rows y, y - 1, ..., y - rows + 1, one after another. Stops at a band that returns false.
template <typename Band>
void ForEachBandBottomUp(int32_t height, int32_t bandRows, Band&& band) {
    for (int32_t y = height - 1; y >= 0;) {
        const int32_t rows = std::min(bandRows, y + 1);
        if (!band(y, rows)) return;
        y -= rows;
    }
}

// Where the stored row of image row y starts, counted from the start of the first stored row.
inline int64_t StoredRowOffset(int32_t height, int64_t stride, int64_t y) { return (height - 1 - y) * stride; }

// A codec that needs no storage of its own, held by value.
template <typename Codec>
struct HeldCodec {
    bool Ready() const { return true; }
    const Codec& Get() const { return codec; }
    Codec codec;
};

// A decoder whose colour table (up to 8 KiB: eight 1-bit pixels for each of 256 bytes) would crowd
// a small thread stack, on the heap; not Ready when the memory cannot be had.
template <int32_t Bits>
struct IndexedDecoder {
    explicit IndexedDecoder(const BmpImage& image) : decode(new (std::nothrow) DecodeIndexed<Bits>(image)) {}
    bool Ready() const { return decode != nullptr; }
    const DecodeIndexed<Bits>& Get() const { return *decode; }
    std::unique_ptr<DecodeIndexed<Bits>> decode;
};

// The matcher's cache (17 KiB) and a tile row of indexes (8 KiB, not needed at 8 bits, where the
// indexes are the bytes) would take a small thread stack's room; they live on the heap.
template <int32_t Bits>
struct IndexedEncoder {
    explicit IndexedEncoder(const BmpImage& image)
        : matcher(new (std::nothrow) PaletteMatcher(image)),
          indexes(Bits == 8 ? nullptr : new (std::nothrow) uint8_t[TilePixels]) {}

    bool Ready() const { return matcher && (Bits == 8 || indexes); }
    EncodeIndexed<Bits> Get() const { return EncodeIndexed<Bits>{matcher.get(), indexes.get()}; }

    std::unique_ptr<PaletteMatcher> matcher;
    std::unique_ptr<uint8_t[]> indexes;
};

// Row transcoders turn one stored input row into the stored output row that loading, painting
// and saving would give. Each has:
//   PaintValue        what a block's colour becomes in the output row;
//   PixelAt(row, x)   the colour the reader gives pixel x of a stored row;
//   ToPaintValues     colours to paint values;
//   Copy(in, out)     a row that nothing paints;
//   Paint(in, out, runs, values)  a row whose runs of pixels each take one value. `runs` gives
//                     Count() runs, run i from pixel First(i) to Last(i), left to right, apart.
// Only the bytes of the pixels are written, so the output rows keep the zero fill they start with.

// 16, 24 and 32 bits: the row passes through colours. At 24 and 32 bits a decoded pixel encodes
// back to its own bytes, so the bytes outside the runs are copied as they stand.
template <typename Decode, typename Encode>
class PixelTranscoder {
public:
    using PaintValue = BmpPixel;

    PixelTranscoder(Decode decode, Encode encode, int32_t width, int32_t bytesPerPixel, bool keepsBytes)
        : decode(decode), encode(encode), width(width), bytesPerPixel(bytesPerPixel), keepsBytes(keepsBytes),
          pixels(new (std::nothrow) BmpPixel[static_cast<size_t>(width)]) {}

    bool Ready() const { return pixels != nullptr; }

    BmpPixel PixelAt(const uint8_t* row, int64_t x) const {
        BmpPixel pixel;
        decode(row, static_cast<int32_t>(x), 1, &pixel);
        return pixel;
    }

    void ToPaintValues(const BmpPixel* colours, int64_t count, BmpPixel* values) {
        std::copy(colours, colours + count, values);
    }

    void Copy(const uint8_t* in, uint8_t* out) const {
        if (keepsBytes) {
            CopyBytes(in, out, 0, width);
            return;
        }
        decode(in, 0, width, pixels.get());
        encode(pixels.get(), 0, width, out);
    }

    template <typename Runs>
    void Paint(const uint8_t* in, uint8_t* out, const Runs& runs, const BmpPixel* values) const {
        const int64_t count = runs.Count();
        const auto first = static_cast<int32_t>(runs.First(0));
        const auto last = static_cast<int32_t>(runs.Last(count - 1));
        for (int64_t i = 0; i < count; ++i) {
            const int64_t from = runs.First(i);
            FillPixels(pixels.get() + from, runs.Last(i) - from + 1, values[i]);
        }
        if (keepsBytes) {
            CopyBytes(in, out, 0, first);
            encode(pixels.get() + first, first, last - first + 1, out);
            // After the runs, since the encoder may use the bytes past its pixels as scratch.
            CopyBytes(in, out, last + 1, width);
            return;
        }
        decode(in, 0, first, pixels.get());
        decode(in, last + 1, width - last - 1, pixels.get() + last + 1);
        encode(pixels.get(), 0, width, out);
    }

private:
    void CopyBytes(const uint8_t* in, uint8_t* out, int64_t from, int64_t to) const {
        std::memcpy(out + from * bytesPerPixel, in + from * bytesPerPixel, static_cast<size_t>((to - from) * bytesPerPixel));
    }

    Decode decode;
    Encode encode;
    int32_t width;
    int64_t bytesPerPixel;
    bool keepsBytes;
    std::unique_ptr<BmpPixel[]> pixels;
};

// 1, 4 and 8 bits: every index the file can hold decodes to a palette colour, which the writer
// maps to the first entry of that colour, so a row passes through one table of indexes, usually
// the identity. Runs take the index their colour maps to.
template <int32_t Bits>
class IndexTranscoder {
public:
    using PaintValue = uint8_t;
    static constexpr int32_t PerByte = 8 / Bits;
    static constexpr uint32_t IndexMask = (1u << Bits) - 1;

    IndexTranscoder(const BmpImage& image, int32_t width)
        : image(image), matcher(image), pixelBytes((int64_t{width} * Bits + 7) / 8) {
        // Each index through the same matcher that gives the runs theirs.
        BmpPixel entries[1 << Bits];
        for (int32_t i = 0; i < (1 << Bits); ++i) entries[i] = image.PaletteColor(i);
        uint8_t remap[1 << Bits];
        matcher.IndexesOf(entries, 1 << Bits, remap);
        for (uint32_t byte = 0; byte < 256; ++byte) {
            uint32_t mapped = 0;
            for (int32_t k = 0; k < PerByte; ++k) mapped |= uint32_t{remap[(byte >> Shift(k)) & IndexMask]} << Shift(k);
            byteMap[byte] = static_cast<uint8_t>(mapped);
            identity &= mapped == byte;
        }
        // The writer leaves the unused low bits of a row's last byte 0, whatever the file held.
        const int32_t used = width % PerByte;
        lastByteMask = used == 0 ? 0xFF : static_cast<uint8_t>(0xFF << (8 - Bits * used));
    }

    // Needs no storage beyond itself.
    bool Ready() const { return true; }

    BmpPixel PixelAt(const uint8_t* row, int64_t x) const {
        const uint32_t byte = row[x / PerByte];
        return image.PaletteColor(static_cast<int32_t>((byte >> Shift(static_cast<int32_t>(x % PerByte))) & IndexMask));
    }

    void ToPaintValues(const BmpPixel* colours, int64_t count, uint8_t* values) {
        matcher.IndexesOf(colours, static_cast<int32_t>(count), values);
    }

    void Copy(const uint8_t* in, uint8_t* out) const {
        const int64_t bytes = pixelBytes;
        if (identity) {
            std::memcpy(out, in, static_cast<size_t>(bytes));
        } else {
            // Locals, since a store through a byte pointer could change any member.
            const uint8_t* map = byteMap;
            for (int64_t j = 0; j < bytes; ++j) out[j] = map[in[j]];
        }
        out[bytes - 1] &= lastByteMask;
    }

    template <typename Runs>
    void Paint(const uint8_t* in, uint8_t* out, const Runs& runs, const uint8_t* values) const {
        Copy(in, out);
        const int64_t count = runs.Count();
        for (int64_t i = 0; i < count; ++i) SetIndexes(out, runs.First(i), runs.Last(i), values[i]);
    }

private:
    static constexpr int32_t Shift(int32_t slot) { return 8 - Bits * (slot + 1); }

    // Pixels from .. to of a row take `index`: whole bytes at once, the pixels of a shared byte
    // one by one.
    static void SetIndexes(uint8_t* row, int64_t from, int64_t to, uint8_t index) {
        int64_t x = from;
        for (; x <= to && x % PerByte != 0; ++x) SetIndex(row, x, index);
        uint32_t pattern = 0;
        for (int32_t k = 0; k < PerByte; ++k) pattern |= uint32_t{index} << Shift(k);
        const int64_t wholeBytes = (to + 1 - x) / PerByte;
        std::memset(row + x / PerByte, static_cast<int>(pattern), static_cast<size_t>(wholeBytes));
        for (x += wholeBytes * PerByte; x <= to; ++x) SetIndex(row, x, index);
    }

    static void SetIndex(uint8_t* row, int64_t x, uint8_t index) {
        const int32_t shift = Shift(static_cast<int32_t>(x % PerByte));
        uint8_t& byte = row[x / PerByte];
        byte = static_cast<uint8_t>((byte & ~(IndexMask << shift)) | uint32_t{index} << shift);
    }

    const BmpImage& image;
    PaletteMatcher matcher;
    int64_t pixelBytes;
    uint8_t byteMap[256];
    bool identity = true;
    uint8_t lastByteMask;
};

// The codecs of one depth. The image gives the palette; `rows` the width and, at 16 bits, the
// masks. Each New... result says Ready() (or is non-null) when its memory could be had:
//   NewDecoder(image, rows)     the reader's decoder (see RowDecoders.h), through Get();
//   NewEncoder(image, rows)     the writer's encoder (see RowEncoders.h), through Get();
//   NewTranscoder(image, rows)  the stream's transcoder, on the heap;
//   RepeatsLastWord             whether rows that end early repeat the last word read rather
//                               than stop (the reader's rule for them).
template <int32_t Depth>
struct RowCodecs;

template <int32_t Bits>
struct IndexedRowCodecs {
    static constexpr bool RepeatsLastWord = false;
    static IndexedDecoder<Bits> NewDecoder(const BmpImage& image, const StoredRows&) { return IndexedDecoder<Bits>(image); }
    static IndexedEncoder<Bits> NewEncoder(const BmpImage& image, const StoredRows&) { return IndexedEncoder<Bits>(image); }
    // The matcher's cache is large for a stack that may be a worker thread's.
    static std::unique_ptr<IndexTranscoder<Bits>> NewTranscoder(const BmpImage& image, const StoredRows& rows) {
        return std::unique_ptr<IndexTranscoder<Bits>>(new (std::nothrow) IndexTranscoder<Bits>(image, rows.width));
    }
};

template <>
struct RowCodecs<1> : IndexedRowCodecs<1> {};
template <>
struct RowCodecs<4> : IndexedRowCodecs<4> {};
template <>
struct RowCodecs<8> : IndexedRowCodecs<8> {};

// Direct colours: `BytesPerPixel` bytes a pixel; `KeepsBytes` when a decoded pixel encodes back to
// its own bytes.
template <typename Decode, typename Encode, int32_t BytesPerPixel, bool KeepsBytes>
struct DirectRowCodecs {
    static std::unique_ptr<PixelTranscoder<Decode, Encode>> MakeTranscoder(const Decode& decode, const Encode& encode,
                                                                          int32_t width) {
        return std::unique_ptr<PixelTranscoder<Decode, Encode>>(
            new (std::nothrow) PixelTranscoder<Decode, Encode>(decode, encode, width, BytesPerPixel, KeepsBytes));
    }
};

template <>
struct RowCodecs<16> : DirectRowCodecs<Decode16, Encode16, 2, false> {
    static constexpr bool RepeatsLastWord = true;
    static HeldCodec<Decode16> NewDecoder(const BmpImage&, const StoredRows& rows) {
        return {Decode16(rows.redMask, rows.greenMask, rows.blueMask)};
    }
    static HeldCodec<Encode16> NewEncoder(const BmpImage&, const StoredRows&) { return {Encode16{}}; }
    static auto NewTranscoder(const BmpImage& image, const StoredRows& rows) {
        return MakeTranscoder(NewDecoder(image, rows).Get(), Encode16{}, rows.width);
    }
};

template <>
struct RowCodecs<24> : DirectRowCodecs<Decode24, Encode24, 3, true> {
    static constexpr bool RepeatsLastWord = false;
    static HeldCodec<Decode24> NewDecoder(const BmpImage&, const StoredRows& rows) { return {Decode24{rows.width}}; }
    static HeldCodec<Encode24> NewEncoder(const BmpImage&, const StoredRows& rows) { return {Encode24{rows.width}}; }
    static auto NewTranscoder(const BmpImage&, const StoredRows& rows) {
        return MakeTranscoder(Decode24{rows.width}, Encode24{rows.width}, rows.width);
    }
};

template <>
struct RowCodecs<32> : DirectRowCodecs<Decode32, Encode32, 4, true> {
    static constexpr bool RepeatsLastWord = false;
    static HeldCodec<Decode32> NewDecoder(const BmpImage&, const StoredRows&) { return {Decode32{}}; }
    static HeldCodec<Encode32> NewEncoder(const BmpImage&, const StoredRows&) { return {Encode32{}}; }
    static auto NewTranscoder(const BmpImage&, const StoredRows& rows) {
        return MakeTranscoder(Decode32{}, Encode32{}, rows.width);
    }
};

// The sizes the writer's and the stream's rows take from an image or a file.
inline StoredRows RowsOf(const BmpImage& image) {
    StoredRows rows;
    rows.width = image.GetWidth();
    rows.height = image.GetHeight();
    return rows;
}

}  // namespace rastero
