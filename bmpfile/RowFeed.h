#pragma once

// The rows of a file handed out one at a time, decoded, in the file's order, to a target that
// holds no picture: the streamed redaction's source. The same row decoders, run-length code reader
// and rules for data that ends early as the loader's (BmpDecoder.cpp), so a row handed out is the
// row the loader would have put into the image.
//
// A Target has
//   BmpPixel* Row(int32_t y)  where image row y (width pixels) is to be decoded;
//   bool Done(int32_t y)      row y is there; false stops the feed.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "bmpfile/BlockSizes.h"
#include "bmpfile/BmpDecoder.h"
#include "bmpfile/LayoutDecoder.h"
#include "bmpfile/RowSources.h"

namespace rastero {

// Rows of plain pixels, a block of them a read. Rows the data does not reach take white, or, under
// a policy that repeats the last word, the colour of the last 16-bit word read.
template <typename Decode, typename Target>
bool FeedPlainRows(ByteSource& source, const BmpLayout& layout, const AcceptancePolicy& policy, const Decode& decode,
                   Target& target, MissingRows& missing) {
    const BmpVariant& v = layout.variant;
    const RowOrder order{v.height, v.topDown};
    const int64_t stride = layout.stride;
    const int32_t blockRows = RowsPerBlock(stride, v.height, StreamBlockBytes);
    const std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[static_cast<size_t>(blockRows * stride)]);
    if (!block) return false;
    bool repeats = false;
    if constexpr (std::is_same<Decode, Decode16>::value) repeats = policy.repeatLastWord && !v.topDown;
    const auto put = [&](int64_t fileRow, const uint8_t* row) {
        const int32_t y = order.ImageRow(fileRow);
        decode(row, 0, v.width, target.Row(y));
        return target.Done(y);
    };
    const auto putColour = [&](int64_t fileRow, const BmpPixel& colour) {
        const int32_t y = order.ImageRow(fileRow);
        std::fill_n(target.Row(y), v.width, colour);
        return target.Done(y);
    };
    // The last pixel's word of the last whole block, for the repeated word.
    uint16_t lastWord = 0;
    for (int32_t fileRow = 0; fileRow < v.height;) {
        const int32_t rows = std::min(blockRows, v.height - fileRow);
        const auto wanted = static_cast<size_t>(rows * stride);
        const size_t got = source.Read(block.get(), wanted);
        const auto complete = static_cast<int32_t>(static_cast<int64_t>(got) / stride);
        for (int32_t i = 0; i < complete; ++i) {
            if (!put(fileRow + i, block.get() + i * stride)) return false;
        }
        if (got == wanted) {
            if constexpr (std::is_same<Decode, Decode16>::value) {
                lastWord = WordAt(block.get() + (rows - 1) * stride + 2 * int64_t{v.width - 1});
            }
            fileRow += rows;
            continue;
        }
        const int32_t whole = fileRow + complete;
        missing = RowsNotReached(v, whole, repeats ? MissingFill::LastColour : MissingFill::White);
        BmpPixel rest = WhitePixel;
        if constexpr (std::is_same<Decode, Decode16>::value) {
            if (repeats) {
                // The word buffer keeps the last word read: the short row takes it from where the
                // data ends, and every row after it is that word's colour.
                uint8_t* row = block.get() + complete * stride;
                const int64_t offset = static_cast<int64_t>(got) % stride;
                const RepeatLastWord ending(decode, lastWord);
                const uint16_t word = ending.WordAtTheEnd(row, complete > 0 ? row - stride : nullptr, offset, v.width);
                for (int64_t x = offset / 2; x < v.width; ++x) StoreLittle16(row + 2 * x, word);
                if (!put(whole, row)) return false;
                rest = decode.Apply(word);
                for (int64_t r = whole + 1; r < v.height; ++r) {
                    if (!putColour(r, rest)) return false;
                }
                return true;
            }
        }
        for (int64_t r = whole; r < v.height; ++r) {
            if (!putColour(r, rest)) return false;
        }
        return true;
    }
    missing = RowsNotReached(v, v.height, MissingFill::White);
    return true;
}

// Rows that run-length codes make, kept as the codes fill them, a band of them handed out once the
// codes have moved past it: as CodedRows (RowSources.h), to a target instead of the image.
template <typename Decode, typename Target>
class CodedRowFeed {
public:
    CodedRowFeed(Target& target, const BmpVariant& variant, int32_t pixelBytes, const Decode& decode)
        : target(target),
          order{variant.height, variant.topDown},
          width(variant.width),
          stride(RowStride(variant.width, 8 * pixelBytes)),
          capacity(RowsPerBlock(stride, variant.height, StreamBlockBytes)),
          decode(decode),
          block(new (std::nothrow) uint8_t[static_cast<size_t>(capacity * stride)]) {}

    bool Ready() const { return block != nullptr; }
    // The target stopped the feed; the codes are still read to their end, into rows that go nowhere.
    bool Stopped() const { return stopped; }

    uint8_t* Row(int64_t fileRow) {
        while (first + used <= fileRow) {
            if (used == capacity) Flush();
            std::memset(Slot(first + used), 0, static_cast<size_t>(stride));
            ++used;
        }
        return Slot(fileRow);
    }

    void Finish() {
        Row(order.height - 1);
        Flush();
    }

private:
    uint8_t* Slot(int64_t fileRow) { return block.get() + (fileRow - first) * stride; }

    void Flush() {
        for (int32_t i = 0; i < used && !stopped; ++i) {
            const int32_t y = order.ImageRow(first + i);
            decode(block.get() + i * stride, 0, width, target.Row(y));
            stopped = !target.Done(y);
        }
        first += used;
        used = 0;
    }

    Target& target;
    const RowOrder order;
    const int32_t width;
    const int64_t stride;
    const int32_t capacity;
    const Decode& decode;
    std::unique_ptr<uint8_t[]> block;
    int64_t first = 0;
    int32_t used = 0;
    bool stopped = false;
};

template <typename Decode, typename Target>
bool FeedCodedRows(ByteSource& source, const BmpLayout& layout, const Decode& decode, Target& target,
                   MissingRows& missing) {
    const BmpVariant& v = layout.variant;
    const bool pixels = layout.format == RowFormat::RunLength24;
    CodedRowFeed<Decode, Target> rows(target, v, pixels ? 3 : 1, decode);
    if (!rows.Ready()) return false;
    const CodesEnd end = pixels ? ReadCodes<3>(source, layout, rows) : ReadCodes<1>(source, layout, rows);
    rows.Finish();
    missing = RowsNotReached(v, end.dataEnded ? end.fileRow : v.height,
                             pixels ? MissingFill::Black : MissingFill::FirstEntry);
    return !rows.Stopped();
}

// Top-down plain rows handed out bottom row first: read a block of rows at a time from the last
// backwards through `file`, a regular file of `size` bytes whose rows start at `rowsAt`. The rows
// the data does not reach, at the bottom, are white, as the loader leaves them. False when the
// file no longer holds what its size said, memory could not be had or the target stopped the feed.
template <typename Decode, typename Target>
bool FeedRowsBackwards(std::FILE* file, int64_t rowsAt, int64_t size, const BmpLayout& layout, const Decode& decode,
                       Target& target, MissingRows& missing) {
    const BmpVariant& v = layout.variant;
    const int64_t stride = layout.stride;
    const int64_t whole = size > rowsAt ? std::min<int64_t>(v.height, (size - rowsAt) / stride) : 0;
    missing = RowsNotReached(v, whole, MissingFill::White);
    for (auto y = static_cast<int32_t>(v.height - 1); y >= whole; --y) {
        std::fill_n(target.Row(y), v.width, WhitePixel);
        if (!target.Done(y)) return false;
    }
    const int32_t blockRows = RowsPerBlock(stride, v.height, StreamBlockBytes);
    const std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[static_cast<size_t>(blockRows * stride)]);
    if (!block) return false;
    for (int64_t last = whole - 1; last >= 0;) {
        const int64_t rows = std::min<int64_t>(blockRows, last + 1);
        const int64_t first = last - rows + 1;
        const auto bytes = static_cast<size_t>(rows * stride);
        // Every offset lies within the size the stream itself reported, so it fits its seek.
        if (std::fseek(file, static_cast<long>(rowsAt + first * stride), SEEK_SET) != 0 ||
            std::fread(block.get(), 1, bytes, file) != bytes) {
            return false;
        }
        for (int64_t y = last; y >= first; --y) {
            decode(block.get() + (y - first) * stride, 0, v.width, target.Row(static_cast<int32_t>(y)));
            if (!target.Done(static_cast<int32_t>(y))) return false;
        }
        last = first - 1;
    }
    return true;
}

// Hands every row of the file to `target` in the file's order, the source standing where the rows
// start (after ReadUpToRows, whose image gives the palette). `missing` gets the rows the data does
// not reach. False when memory could not be had or the target stopped the feed.
template <typename Target>
bool FeedRows(const BmpImage& header, ByteSource& source, const BmpLayout& layout, const AcceptancePolicy& policy,
              Target& target, MissingRows& missing) {
    return WithDecoder(header, layout, [&](const auto& decode) {
        using Decode = std::decay_t<decltype(decode)>;
        if constexpr (std::is_same<Decode, DecodeIndexed<8>>::value || std::is_same<Decode, Decode24>::value) {
            if (IsRunLength(layout.format)) return FeedCodedRows(source, layout, decode, target, missing);
        }
        return FeedPlainRows(source, layout, policy, decode, target, missing);
    });
}

// The rows of a top-down file of plain rows bottom row first, as FeedRowsBackwards reads them.
template <typename Target>
bool FeedTopDownRows(const BmpImage& header, std::FILE* file, int64_t rowsAt, int64_t size, const BmpLayout& layout,
                     Target& target, MissingRows& missing) {
    return WithDecoder(header, layout, [&](const auto& decode) {
        return FeedRowsBackwards(file, rowsAt, size, layout, decode, target, missing);
    });
}

}  // namespace rastero
