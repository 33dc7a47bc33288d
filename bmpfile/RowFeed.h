#pragma once

// The rows of a file read in the file's order through the row sources to a sink, plain or made by
// run-length codes, with the rules for data that ends early: one reading for the load (ImageSink,
// into the image) and for the streamed redaction (RowFeedSink, to rows that pass through).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <type_traits>

#include "bmpfile/BlockSizes.h"
#include "bmpfile/BmpDecoder.h"
#include "bmpfile/LayoutDecoder.h"
#include "bmpfile/RowSources.h"

namespace rastero {

template <typename Sink>
bool ReadCodedRows(ByteSource& source, const BmpLayout& layout, Sink& sink, MissingRows& missing) {
    const BmpVariant& v = layout.variant;
    const bool pixels = layout.format == RowFormat::RunLength24;
    CodedRows<Sink> rows(layout, pixels ? 3 : 1, sink);
    if (!rows.Ready()) return false;
    const CodesEnd end = pixels ? ReadCodes<3>(source, layout, rows) : ReadCodes<1>(source, layout, rows);
    rows.Finish();
    const MissingFill fill = pixels ? MissingFill::Black : MissingFill::FirstEntry;
    missing = RowsNotReached(v, end.dataEnded ? end.fileRow : v.height, fill);
    return true;
}

// Plain rows. The rows the data does not reach go to the sink only under a policy that repeats
// the last 16-bit word; else they are white, which `whiteMissing` asks of the caller.
template <typename Decode, typename Sink>
bool ReadStoredRows(ByteSource& source, const BmpLayout& layout, const AcceptancePolicy& policy, Sink& sink,
                    MissingRows& missing, bool& whiteMissing) {
    int32_t whole = 0;
    bool filled = false;
    bool read = false;
    if constexpr (std::is_same<Decode, Decode16>::value) {
        if (policy.repeatLastWord) {
            read = ReadPlainRows(source, layout, sink, RepeatLastWord{}, whole);
            filled = true;
        }
    }
    if (!filled) read = ReadPlainRows(source, layout, sink, StopAtShortRow{}, whole);
    if (!read) return false;
    missing = RowsNotReached(layout.variant, whole, filled ? MissingFill::LastColour : MissingFill::White);
    whiteMissing = !filled && missing.count > 0;
    return true;
}

// A Target has
//   BmpPixel* Row(int32_t y)  where image row y (width pixels) is to be decoded;
//   bool Done(int32_t y)      row y is there; false stops the feed.
// Each stored row of a band is decoded into the target's row; once the target stops, the rest of
// the file is still read to its end (bounded as ever), into nothing.
template <typename Decode, typename Target>
class RowFeedSink {
public:
    RowFeedSink(Target& target, const BmpVariant& variant, const Decode& decode)
        : target(target), order{variant.height, variant.topDown}, width(variant.width), decode(decode) {}

    bool Stopped() const { return stopped; }

    void Band(const uint8_t* bytes, int64_t stride, int32_t rows, int64_t firstFileRow) {
        for (int32_t i = 0; i < rows && !stopped; ++i) {
            const int32_t y = order.ImageRow(firstFileRow + i);
            decode(bytes + i * stride, 0, width, target.Row(y));
            stopped = !target.Done(y);
        }
    }

    // Image rows from `firstRow` on, `count` of them, in one colour, in the file's order.
    void Fill(int32_t firstRow, int32_t count, const BmpPixel& colour) {
        for (int32_t i = 0; i < count && !stopped; ++i) {
            const int32_t y = order.topDown ? firstRow + i : firstRow + count - 1 - i;
            std::fill_n(target.Row(y), width, colour);
            stopped = !target.Done(y);
        }
    }

private:
    Target& target;
    const RowOrder order;
    const int32_t width;
    const Decode& decode;
    bool stopped = false;
};

// Hands every row of the file to `target` in the file's order, the source standing where the rows
// start (after ReadUpToRows, whose image gives the palette). `missing` gets the rows the data does
// not reach. False when memory could not be had or the target stopped the feed.
template <typename Target>
bool FeedRows(const BmpImage& header, ByteSource& source, const BmpLayout& layout, const AcceptancePolicy& policy,
              Target& target, MissingRows& missing) {
    return WithDecoder(header, layout, [&](const auto& decode) {
        using Decode = std::decay_t<decltype(decode)>;
        RowFeedSink<Decode, Target> sink(target, layout.variant, decode);
        if constexpr (std::is_same<Decode, DecodeIndexed<8>>::value || std::is_same<Decode, Decode24>::value) {
            if (IsRunLength(layout.format)) return ReadCodedRows(source, layout, sink, missing) && !sink.Stopped();
        }
        bool whiteMissing = false;
        if (!ReadStoredRows<Decode>(source, layout, policy, sink, missing, whiteMissing)) return false;
        if (whiteMissing) sink.Fill(missing.firstRow, missing.count, WhitePixel);
        return !sink.Stopped();
    });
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

// The rows of a top-down file of plain rows bottom row first, as FeedRowsBackwards reads them.
template <typename Target>
bool FeedTopDownRows(const BmpImage& header, std::FILE* file, int64_t rowsAt, int64_t size, const BmpLayout& layout,
                     Target& target, MissingRows& missing) {
    return WithDecoder(header, layout, [&](const auto& decode) {
        return FeedRowsBackwards(file, rowsAt, size, layout, decode, target, missing);
    });
}

}  // namespace rastero
