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

// Row transcoders turn a stored input row, in place, into the stored output row that loading,
// painting and saving would give. Each has:
//   BitsPerPixel      bits a pixel;
//   PaintValue        what a block's colour becomes in the output row;
//   PixelAt(row, x)   the colour the reader gives pixel x of a stored row;
//   ToPaintValues     colours to paint values;
//   Pass(row, from, to)  bytes from .. to - 1 of a row that nothing paints, in place; the bounds
//                     fall between pixels (and at 16 bits between words);
//   Fill(row, runs, values)  the runs of a row each take one value. `runs` gives Count() runs,
//                     run i from pixel First(i) to Last(i), left to right, apart.
// Neither touches a byte or bit beyond the row's pixels: the caller clears the fill the writer
// leaves 0 (see ClearRowFill).

// The pixels of one run in one direct colour: `bytes` bytes a pixel, the pattern written once and
// then doubled, so a long run costs a few copies rather than an encode a pixel.
inline void FillPattern(uint8_t* start, const uint8_t* pattern, int64_t bytes, int64_t pixels) {
    const int64_t total = bytes * pixels;
    if (total <= 0) return;
    std::memcpy(start, pattern, static_cast<size_t>(bytes));
    for (int64_t done = bytes; done < total;) {
        const int64_t part = std::min(done, total - done);
        std::memcpy(start + done, start, static_cast<size_t>(part));
        done += part;
    }
}

// 1 and 4 bits: the bits of a byte that hold its pixels from pixel x on, and up to pixel x.
template <int32_t Bits>
constexpr uint8_t BitsFrom(int64_t x) {
    return static_cast<uint8_t>(0xFFu >> (Bits * (x % (8 / Bits))));
}
template <int32_t Bits>
constexpr uint8_t BitsUpTo(int64_t x) {
    return static_cast<uint8_t>(0xFFu << (8 - Bits * (x % (8 / Bits) + 1)));
}

inline void MergeBits(uint8_t& byte, uint8_t value, uint8_t mask) {
    byte = static_cast<uint8_t>((byte & ~mask) | (value & mask));
}

// Pixels from .. to of `row` take the same pixels of `source`: whole bytes copied, the pixels of
// a byte shared with pixels outside merged under a mask.
template <int32_t Bits>
void CopyPixelSpan(uint8_t* row, const uint8_t* source, int64_t from, int64_t to) {
    if constexpr (Bits % 8 == 0) {
        constexpr int64_t Bytes = Bits / 8;
        std::memcpy(row + from * Bytes, source + from * Bytes, static_cast<size_t>((to - from + 1) * Bytes));
    } else {
        const int64_t first = from / (8 / Bits);
        const int64_t last = to / (8 / Bits);
        if (first == last) {
            MergeBits(row[first], source[first], BitsFrom<Bits>(from) & BitsUpTo<Bits>(to));
            return;
        }
        MergeBits(row[first], source[first], BitsFrom<Bits>(from));
        std::memcpy(row + first + 1, source + first + 1, static_cast<size_t>(last - first - 1));
        MergeBits(row[last], source[last], BitsUpTo<Bits>(to));
    }
}

// The bytes of a row all of whose pixels lie in pixels from .. last: from FirstWholeByte(from) up
// to, not including, EndOfWholeBytes(last); none when the first is not below the end.
template <int32_t Bits>
int64_t FirstWholeByte(int64_t pixel) {
    return (pixel * Bits + 7) / 8;
}
template <int32_t Bits>
int64_t EndOfWholeBytes(int64_t lastPixel) {
    return (lastPixel + 1) * Bits / 8;
}

// The writer leaves a row's fill bytes, and the unused low bits of its last byte of pixels, 0
// whatever the file held.
template <int32_t Bits>
void ClearRowFill(uint8_t* row, int64_t width, int64_t stride) {
    const int64_t pixelBytes = (width * Bits + 7) / 8;
    std::memset(row + pixelBytes, 0, static_cast<size_t>(stride - pixelBytes));
    if constexpr (Bits < 8) {
        if (width > 0) row[pixelBytes - 1] &= BitsUpTo<Bits>(width - 1);
    }
}

// 24 and 32 bits: a decoded pixel encodes back to its own bytes, so a row nothing paints passes
// as it stands.
template <typename Decode, typename Encode, int32_t BytesPerPixel>
class KeptBytesTranscoder {
public:
    static constexpr int32_t BitsPerPixel = 8 * BytesPerPixel;
    using PaintValue = BmpPixel;

    KeptBytesTranscoder(Decode decode, Encode encode) : decode(decode), encode(encode) {}

    bool Ready() const { return true; }

    BmpPixel PixelAt(const uint8_t* row, int64_t x) const {
        BmpPixel pixel;
        decode(row, static_cast<int32_t>(x), 1, &pixel);
        return pixel;
    }

    void ToPaintValues(const BmpPixel* colours, int64_t count, BmpPixel* values) const {
        std::copy(colours, colours + count, values);
    }

    void Pass(uint8_t*, int64_t, int64_t) const {}

    template <typename Runs>
    void Fill(uint8_t* row, const Runs& runs, const BmpPixel* values) const {
        for (int64_t i = 0; i < runs.Count(); ++i) {
            // Room for the encoder's scratch past its one pixel.
            uint8_t pattern[16];
            encode(&values[i], 0, 1, pattern);
            const int64_t from = runs.First(i);
            FillPattern(row + from * BytesPerPixel, pattern, BytesPerPixel, runs.Last(i) - from + 1);
        }
    }

private:
    Decode decode;
    Encode encode;
};

// 16 bits: the output word is a function of the input word alone (the file's masks decode it,
// 5-6-5 encodes it). Each of its three fields follows one channel, and the decoder reads a
// channel from its mask's bits alone, so the output of any word is put together from the outputs
// of the words that hold one mask's bits only: a few dozen a channel for the usual masks, where a
// table of every word would work out 65,536. Most masks move each bit they keep to one other
// place (5-5-5 widens to 5-6-5; 5-6-5 drops the low bit of green, which the decoder does not
// keep); then a row passes through a few masked shifts, done many words at a time. Otherwise it
// passes through one table of all the words, on the heap (128 KiB).
class WordTranscoder {
public:
    static constexpr int32_t BitsPerPixel = 16;
    using PaintValue = uint16_t;

    explicit WordTranscoder(const StoredRows& rows)
        : decode(rows.redMask, rows.greenMask, rows.blueMask),
          channels{{rows.redMask, Encoded(BmpPixel{0, 0, 255, 0})},
                   {rows.greenMask, Encoded(BmpPixel{0, 255, 0, 0})},
                   {rows.blueMask, Encoded(BmpPixel{255, 0, 0, 0})}} {
        shifted = FindShifts();
        if (shifted) return;
        table.reset(new (std::nothrow) uint16_t[WordCount]);
        if (table) FillTable();
    }

    bool Ready() const { return shifted || table != nullptr; }

    BmpPixel PixelAt(const uint8_t* row, int64_t x) const { return decode.Apply(WordAt(row + 2 * x)); }

    void ToPaintValues(const BmpPixel* colours, int64_t count, uint16_t* values) const {
        for (int64_t i = 0; i < count; ++i) values[i] = Encoded(colours[i]);
    }

    void Pass(uint8_t* row, int64_t from, int64_t to) const {
        uint8_t* words = row + from;
        const int64_t count = (to - from) / 2;
        if (shifted) {
            ShiftWords(words, count, shifts, used);
            return;
        }
        const uint16_t* map = table.get();
        for (int64_t i = 0; i < count; ++i) Store(words + 2 * i, map[WordAt(words + 2 * i)]);
    }

    template <typename Runs>
    void Fill(uint8_t* row, const Runs& runs, const uint16_t* values) const {
        for (int64_t i = 0; i < runs.Count(); ++i) {
            uint8_t pattern[2];
            Store(pattern, values[i]);
            const int64_t from = runs.First(i);
            FillPattern(row + 2 * from, pattern, 2, runs.Last(i) - from + 1);
        }
    }

private:
    static constexpr uint32_t WordCount = 1u << 16;
    static constexpr uint32_t AllFields = WordCount - 1;
    static constexpr int32_t MaxShifts = 4;

    // A channel's mask in the input word, and the bits of the output word its colour sets.
    struct Channel {
        uint32_t mask;
        uint32_t field;
    };

    static uint16_t Encoded(const BmpPixel& colour) {
        uint8_t bytes[2];
        Encode16{}(&colour, 0, 1, bytes);
        return WordAt(bytes);
    }

    static void Store(uint8_t* bytes, uint16_t word) { StoreLittle16(bytes, word); }

    uint16_t Output(uint32_t word) const { return Encoded(decode.Apply(static_cast<uint16_t>(word))); }

    uint32_t Shifted(uint32_t word) const {
        uint32_t out = 0;
        for (int32_t k = 0; k < used; ++k) out |= shifts[k].Apply(word);
        return out;
    }

    // Calls visit(word, field) for every word that holds one channel's mask bits only, with the
    // output bits that channel sets; stops at the first call that returns false. Masks of many
    // bits would give more such words than there are words: then every word is visited once,
    // with every output bit.
    template <typename Visit>
    bool ForEachChannelWord(Visit&& visit) const {
        uint32_t total = 0;
        for (const Channel& channel : channels) total += WordsOf(channel.mask);
        if (total > WordCount) {
            for (uint32_t word = 0; word < WordCount; ++word) {
                if (!visit(word, AllFields)) return false;
            }
            return true;
        }
        for (const Channel& channel : channels) {
            uint32_t word = 0;
            do {
                if (!visit(word, channel.field)) return false;
                word = (word - channel.mask) & channel.mask;
            } while (word != 0);
        }
        return true;
    }

    static uint32_t WordsOf(uint32_t mask) {
        uint32_t words = 1;
        for (; mask != 0; mask &= mask - 1) words *= 2;
        return words;
    }

    // The shifts follow from the words of one bit; they hold for every word when they hold for
    // the words of each channel's bits in that channel's field, since both sides put a word's
    // output together from those.
    bool FindShifts() {
        if (Output(0) != 0) return false;
        for (uint32_t bit = 0; bit < 16; ++bit) {
            const uint32_t out = Output(1u << bit);
            if (out == 0) continue;
            if ((out & (out - 1)) != 0) return false;
            uint32_t place = 0;
            while ((out >> place) != 1) ++place;
            const uint32_t left = place > bit ? place - bit : 0;
            const uint32_t right = bit > place ? bit - place : 0;
            int32_t k = 0;
            while (k < used && (shifts[k].left != left || shifts[k].right != right)) ++k;
            if (k == used) {
                if (used == MaxShifts) return false;
                shifts[used++] = WordShift{0, left, right};
            }
            shifts[k].mask |= 1u << bit;
        }
        return ForEachChannelWord(
            [this](uint32_t word, uint32_t field) { return ((Shifted(word) ^ Output(word)) & field) == 0; });
    }

    // The words of one channel's bits first; then each word takes each channel's field from the
    // word of its bits in that channel's mask, one of those (whose entry, if already replaced, was
    // replaced by the same value).
    void FillTable() {
        uint16_t* map = table.get();
        ForEachChannelWord([this, map](uint32_t word, uint32_t) {
            map[word] = Output(word);
            return true;
        });
        const Channel& red = channels[0];
        const Channel& green = channels[1];
        const Channel& blue = channels[2];
        for (uint32_t word = 0; word < WordCount; ++word) {
            map[word] = static_cast<uint16_t>((map[word & red.mask] & red.field) |
                                              (map[word & green.mask] & green.field) |
                                              (map[word & blue.mask] & blue.field));
        }
    }

    Decode16 decode;
    Channel channels[3];
    std::unique_ptr<uint16_t[]> table;
    WordShift shifts[MaxShifts];
    int32_t used = 0;
    bool shifted = false;
};

// 1, 4 and 8 bits: every index the file can hold decodes to a palette colour, which the writer
// maps to the first entry of that colour, so a row passes through one table of indexes; that is
// usually the identity, and then the row stays as it is. Runs take the index their colour maps to.
template <int32_t Bits>
class IndexTranscoder {
public:
    static constexpr int32_t BitsPerPixel = Bits;
    using PaintValue = uint8_t;
    static constexpr int32_t PerByte = 8 / Bits;
    static constexpr uint32_t IndexMask = (1u << Bits) - 1;

    explicit IndexTranscoder(const BmpImage& image) : matcher(image) {
        // Each index through the same matcher that gives the runs theirs.
        for (int32_t i = 0; i < (1 << Bits); ++i) entries[i] = image.PaletteColor(i);
        uint8_t remap[1 << Bits];
        matcher.IndexesOf(entries, 1 << Bits, remap);
        for (uint32_t byte = 0; byte < 256; ++byte) {
            uint32_t mapped = 0;
            for (int32_t k = 0; k < PerByte; ++k) mapped |= uint32_t{remap[(byte >> Shift(k)) & IndexMask]} << Shift(k);
            byteMap[byte] = static_cast<uint8_t>(mapped);
            if (mapped != byte) {
                if (changes < MaxChanges) {
                    changedFrom[changes] = static_cast<uint8_t>(byte);
                    changedTo[changes] = static_cast<uint8_t>(mapped);
                }
                ++changes;
            }
        }
    }

    // Needs no storage beyond itself.
    bool Ready() const { return true; }

    BmpPixel PixelAt(const uint8_t* row, int64_t x) const {
        const uint32_t byte = row[x / PerByte];
        return entries[(byte >> Shift(static_cast<int32_t>(x % PerByte))) & IndexMask];
    }

    void ToPaintValues(const BmpPixel* colours, int64_t count, uint8_t* values) {
        matcher.IndexesOf(colours, static_cast<int32_t>(count), values);
    }

    void Pass(uint8_t* row, int64_t from, int64_t to) const {
        if (changes == 0) return;
        uint8_t* bytes = row + from;
        const int64_t count = to - from;
        // A palette that repeats a few colours (the standard 8-bit one repeats six) changes a few
        // indexes.
        if (Bits == 8 && changes <= MaxChanges) {
            ReplaceBytes(bytes, count, changedFrom, changedTo, changes);
            return;
        }
        // A local, since a store through a byte pointer could change any member.
        const uint8_t* map = byteMap;
        for (int64_t j = 0; j < count; ++j) bytes[j] = map[bytes[j]];
    }

    template <typename Runs>
    void Fill(uint8_t* row, const Runs& runs, const uint8_t* values) const {
        if constexpr (Bits == 8) {
            for (int64_t i = 0; i < runs.Count(); ++i) {
                std::memset(row + runs.First(i), values[i], static_cast<size_t>(runs.Last(i) - runs.First(i) + 1));
            }
        } else {
            FillPacked(row, runs, values);
        }
    }

private:
    static constexpr int32_t Shift(int32_t slot) { return 8 - Bits * (slot + 1); }

    static uint8_t Repeated(uint8_t index) {
        uint32_t pattern = 0;
        for (int32_t k = 0; k < PerByte; ++k) pattern |= uint32_t{index} << Shift(k);
        return static_cast<uint8_t>(pattern);
    }

    // 1 and 4 bits: the runs, one after another, are put together a byte at a time in a register:
    // the part of a byte a run fills under a mask, the bytes it fills whole at once. Only the
    // bytes at the two ends of all the runs keep bits of pixels outside them.
    template <typename Runs>
    static void FillPacked(uint8_t* row, const Runs& runs, const uint8_t* values) {
        const int64_t from = runs.First(0);
        int64_t at = from / PerByte;
        int32_t slot = static_cast<int32_t>(from % PerByte);
        uint32_t byte = row[at] & static_cast<uint8_t>(~BitsFrom<Bits>(from));
        for (int64_t i = 0; i < runs.Count(); ++i) {
            const uint8_t pattern = Repeated(values[i]);
            int64_t left = runs.Last(i) - runs.First(i) + 1;
            if (slot != 0) {
                const int32_t taken = static_cast<int32_t>(std::min<int64_t>(left, PerByte - slot));
                byte |= pattern & BitsFrom<Bits>(slot) & BitsUpTo<Bits>(slot + taken - 1);
                slot += taken;
                left -= taken;
                if (slot < PerByte) continue;
                row[at++] = static_cast<uint8_t>(byte);
                slot = 0;
                byte = 0;
            }
            for (; left >= PerByte; left -= PerByte) row[at++] = pattern;
            if (left > 0) {
                byte = pattern & BitsUpTo<Bits>(left - 1);
                slot = static_cast<int32_t>(left);
            }
        }
        if (slot != 0) row[at] = static_cast<uint8_t>(byte | (row[at] & ~BitsUpTo<Bits>(slot - 1)));
    }

    static constexpr int32_t MaxChanges = MaxReplacedBytes;

    PaletteMatcher matcher;
    // The colour the reader gives each index.
    BmpPixel entries[1 << Bits];
    uint8_t byteMap[256];
    int32_t changes = 0;
    uint8_t changedFrom[MaxChanges] = {};
    uint8_t changedTo[MaxChanges] = {};
};

// The codecs of one depth. The image gives the palette; `rows` the width and, at 16 bits, the
// masks. Each New... result says Ready() (or is non-null) when its memory could be had:
//   NewDecoder(image, rows)     the reader's decoder (see RowDecoders.h), through Get();
//   NewEncoder(image, rows)     the writer's encoder (see RowEncoders.h), through Get();
//   NewTranscoder(image, rows)  the stream's transcoder, on the heap.
template <int32_t Depth>
struct RowCodecs;

template <int32_t Bits>
struct IndexedRowCodecs {
    static IndexedDecoder<Bits> NewDecoder(const BmpImage& image, const StoredRows&) { return IndexedDecoder<Bits>(image); }
    static IndexedEncoder<Bits> NewEncoder(const BmpImage& image, const StoredRows&) { return IndexedEncoder<Bits>(image); }
    // The matcher's cache is large for a stack that may be a worker thread's.
    static std::unique_ptr<IndexTranscoder<Bits>> NewTranscoder(const BmpImage& image, const StoredRows&) {
        return std::unique_ptr<IndexTranscoder<Bits>>(new (std::nothrow) IndexTranscoder<Bits>(image));
    }
};

template <>
struct RowCodecs<1> : IndexedRowCodecs<1> {};
template <>
struct RowCodecs<4> : IndexedRowCodecs<4> {};
template <>
struct RowCodecs<8> : IndexedRowCodecs<8> {};

// Transcoders of the direct colours, on the heap like the others.
template <typename Transcoder, typename... Arguments>
std::unique_ptr<Transcoder> NewOnHeap(const Arguments&... arguments) {
    return std::unique_ptr<Transcoder>(new (std::nothrow) Transcoder(arguments...));
}

template <>
struct RowCodecs<16> {
    static HeldCodec<Decode16> NewDecoder(const BmpImage&, const StoredRows& rows) {
        return {Decode16(rows.redMask, rows.greenMask, rows.blueMask)};
    }
    static HeldCodec<Encode16> NewEncoder(const BmpImage&, const StoredRows&) { return {Encode16{}}; }
    static auto NewTranscoder(const BmpImage&, const StoredRows& rows) { return NewOnHeap<WordTranscoder>(rows); }
};

template <>
struct RowCodecs<24> {
    static HeldCodec<Decode24> NewDecoder(const BmpImage&, const StoredRows& rows) { return {Decode24{rows.width}}; }
    static HeldCodec<Encode24> NewEncoder(const BmpImage&, const StoredRows& rows) { return {Encode24{rows.width}}; }
    static auto NewTranscoder(const BmpImage&, const StoredRows& rows) {
        return NewOnHeap<KeptBytesTranscoder<Decode24, Encode24, 3>>(Decode24{rows.width}, Encode24{rows.width});
    }
};

template <>
struct RowCodecs<32> {
    static HeldCodec<Decode32> NewDecoder(const BmpImage&, const StoredRows&) { return {Decode32{}}; }
    static HeldCodec<Encode32> NewEncoder(const BmpImage&, const StoredRows&) { return {Encode32{}}; }
    static auto NewTranscoder(const BmpImage&, const StoredRows&) {
        return NewOnHeap<KeptBytesTranscoder<Decode32, Encode32, 4>>(Decode32{}, Encode32{});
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
