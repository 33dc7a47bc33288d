#pragma once

// Rewrites the pixel data of an RLE8 or RLE4 file so that only the rows a painter changes are
// encoded again: every other unit of rows (RunLengthUnits.h) keeps its codes byte for byte.
//
// The caller provides
//   - `source`, standing at the first byte of the pixel data (as ReadUpToRows leaves it), and the
//     file's `layout`, of RLE8 or RLE4 codes in a bottom-up file;
//   - `band`, the image rows the painter reads or paints, and `columns`, the part of each of them
//     it reads or paints (the pixels outside it stay as they are);
//   - a painter of palette indexes with RegionRows' interface, for the band's rows only:
//       Value* Row(int32_t y)          where the part of image row y (columns.count values) is to
//                                      go; rows come from
//                                      band.bottom up to band.top, each once;
//       bool Done(int32_t y, Give& g)  row y is in; calls g(int32_t y, const Value* values) for
//                                      each finished row, bottom row first, and by the time it is
//                                      handed band.top it has finished them all; false stops.
//     Value is an arithmetic type that holds an index; an RLE4 file keeps its low four bits.
//     A painter may also tell, with  bool Wants(int32_t y) const,  the band's rows it leaves as
//     they are and need not be handed: a unit none of whose rows it wants keeps its codes unread;
//   - `output` with  bool Write(const uint8_t* bytes, size_t count), written forward only (a
//     StreamOutput writes to an open stream: a temporary file, standard output).
//
// The output gets the new pixel data and everything the input holds after it (bytes past the end
// of the codes stay where they are relative to the codes' end). The headers are the caller's: they
// are the input's, with ShiftDataSizes(head, length, result.growth) applied (RunLengthEncoder.h).
// When the rewrite fails, what was written is of no use.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "bmpfile/BmpLayout.h"
#include "bmpfile/ByteSource.h"
#include "bmpfile/RowSources.h"
#include "bmpfile/RunLengthEncoder.h"
#include "bmpfile/RunLengthUnits.h"

namespace rastero {

// Image rows top .. bottom, both in; empty when top > bottom.
struct RowBand {
    int32_t top = 0;
    int32_t bottom = -1;
};

// Image columns first .. first + count - 1. A span that does not lie within the row, the default
// among them, stands for the whole row.
struct ColumnSpan {
    int32_t first = 0;
    int32_t count = 0;
};

enum class RewriteFailure {
    None,
    // Not RLE8 or RLE4 codes in a bottom-up file.
    NotRewritable,
    // One unit's codes take more than RunLengthRewriteLimits::UnitCodeBytes.
    UnitTooLong,
    OutOfMemory,
    // The painter returned false, or did not hand back every row of the band.
    PainterStopped,
    PainterHeldRows,
    WriteFailed,
};

struct RunLengthRewrite {
    RewriteFailure failure = RewriteFailure::None;
    // Bytes the output's pixel data has more than the input's (negative when fewer).
    int64_t growth = 0;
    // Where the codes stopped, as the decoder tells it (the rows they leave missing).
    int64_t stopRow = 0;
    bool dataEnded = false;
};

struct RunLengthRewriteLimits {
    // The most bytes of codes one unit may take.
    static constexpr size_t UnitCodeBytes = size_t{4} << 20;
    // A unit whose decoded rows take more than this (one byte a pixel and RowBytes a row) is
    // encoded again, row by row as its rows are done, once it has a row in the band, rather than
    // held until it is clear whether any of its rows changed.
    static constexpr int64_t HeldBytes = int64_t{4} << 20;
    static constexpr int64_t RowBytes = 64;
};

namespace detail {

template <typename Painter, typename = void>
struct TellsWantedRows : std::false_type {};
template <typename Painter>
struct TellsWantedRows<Painter, std::void_t<decltype(std::declval<const Painter&>().Wants(int32_t{0}))>>
    : std::true_type {};

template <typename Painter, typename Output>
class RunLengthRewriter {
public:
    using Value = std::remove_pointer_t<decltype(std::declval<Painter&>().Row(0))>;

    RunLengthRewriter(ByteSource& source, const BmpLayout& layout, RowBand band, ColumnSpan columns, Painter& painter,
                      Output& output)
        : source(source),
          layout(layout),
          width(layout.variant.width),
          height(layout.variant.height),
          style(StyleFor(layout.format == RowFormat::RunLength4, layout.dataAt)),
          firstBandRow(height - 1 - std::min<int64_t>(band.bottom, height - 1)),
          lastBandRow(height - 1 - std::max<int32_t>(band.top, 0)),
          columns(WithinRow(columns, width)),
          painter(painter),
          output(output),
          splitter(source, layout),
          codes(RunLengthRewriteLimits::UnitCodeBytes),
          rowCodes(new (std::nothrow) uint8_t[static_cast<size_t>(MaxRowCodeBytes(width))]) {}

    RunLengthRewrite Run() {
        if (!rowCodes) return Fail(RewriteFailure::OutOfMemory);
        CodeUnit unit;
        while (result.failure == RewriteFailure::None && splitter.Next(unit, codes)) {
            const int64_t lastRow = unit.firstRow + unit.rows - 1;
            if (!Wanted(unit.firstRow, lastRow)) {
                if (!units.empty()) return Fail(RewriteFailure::PainterHeldRows);
                // The units past the band are still split, so that where the codes end is known.
                Write(codes.Data(), codes.Size());
            } else {
                TakeUnit(unit);
            }
        }
        if (result.failure != RewriteFailure::None) return result;
        if (splitter.Overflowed()) return Fail(RewriteFailure::UnitTooLong);
        if (!units.empty()) return Fail(RewriteFailure::PainterHeldRows);
        result.stopRow = splitter.StopRow();
        result.dataEnded = splitter.DataEnded();
        CopyRest();
        return result;
    }

private:
    // A unit with a row in the band, until its rows are written.
    struct Unit {
        CodeBytes codes;
        int64_t firstRow;
        // Its rows that are written: to the end-of-line, or, when the codes stop in it, to the
        // last row the codes or the band reach (an end-of-bitmap stands for the rest).
        int64_t rows;
        bool codesStop;
        bool held;
        int64_t decoded = 0;
        int64_t written = 0;
        // No row changed and its codes were written as they came.
        bool kept = false;
    };

    struct Row {
        std::vector<uint8_t> values;
        bool done;
        bool changed;
    };

    // Decoded rows, one a call in file order, from the unit's own codes.
    struct UnitSink {
        RunLengthRewriter& rewriter;
        int64_t firstRow;
        void Band(const uint8_t* bytes, int64_t stride, int32_t rows, int64_t firstLocalRow) {
            for (int32_t i = 0; i < rows; ++i) rewriter.TakeRow(firstRow + firstLocalRow + i, bytes + i * stride);
        }
    };

    RunLengthRewrite Fail(RewriteFailure failure) {
        if (result.failure == RewriteFailure::None) result.failure = failure;
        return result;
    }

    static ColumnSpan WithinRow(ColumnSpan span, int64_t width) {
        const bool within = span.first >= 0 && span.count > 0 && span.count <= width - span.first;
        return within ? span : ColumnSpan{0, static_cast<int32_t>(width)};
    }

    bool InBand(int64_t fileRow) const { return fileRow >= firstBandRow && fileRow <= lastBandRow; }

    // Whether the painter is to be handed any of the file rows first .. last.
    bool Wanted(int64_t first, int64_t last) const {
        first = std::max(first, firstBandRow);
        last = std::min(last, lastBandRow);
        if constexpr (TellsWantedRows<Painter>::value) {
            for (int64_t row = first; row <= last; ++row) {
                if (painter.Wants(static_cast<int32_t>(height - 1 - row))) return true;
            }
            return false;
        }
        return first <= last;
    }

    void Write(const uint8_t* bytes, size_t count) {
        if (result.failure == RewriteFailure::None && count > 0 && !output.Write(bytes, count)) {
            Fail(RewriteFailure::WriteFailed);
        }
    }

    // Bytes of the new pixel data that take the place of a unit's codes.
    void WriteNew(const uint8_t* bytes, size_t count) {
        Write(bytes, count);
        result.growth += static_cast<int64_t>(count);
    }

    void TakeUnit(const CodeUnit& found) {
        const int64_t lastRow = found.codesStop ? std::max(found.lastCodeRow, lastBandRow) : found.firstRow + found.rows - 1;
        const int64_t rows = lastRow - found.firstRow + 1;
        units.push_back(Unit{std::move(codes), found.firstRow, rows, found.codesStop,
                             rows * (width + RunLengthRewriteLimits::RowBytes) <= RunLengthRewriteLimits::HeldBytes});
        codes = CodeBytes(RunLengthRewriteLimits::UnitCodeBytes);
        const Unit& unit = units.back();
        BmpLayout local = layout;
        local.variant.height = static_cast<int32_t>(rows);
        UnitSink sink{*this, unit.firstRow};
        CodedRows<UnitSink> decoded(local, 1, sink);
        if (!decoded.Ready()) {
            Fail(RewriteFailure::OutOfMemory);
            return;
        }
        ByteSource unitCodes(unit.codes.Data(), unit.codes.Size());
        ReadCodes<1>(unitCodes, local, decoded, INT64_MAX);
        decoded.Finish();
    }

    void TakeRow(int64_t fileRow, const uint8_t* values) {
        if (result.failure != RewriteFailure::None) return;
        Unit& unit = units.back();
        ++unit.decoded;
        if (!InBand(fileRow) && !unit.held && pending.empty() && units.size() == 1) {
            // Nothing waits on the painter: the row goes out at once, so a long run of rows
            // outside the band costs no memory.
            WriteNew(rowCodes.get(), EncodeRunLengthRow(values, static_cast<int32_t>(width), style, rowCodes.get()));
            ++unit.written;
            Flush();
            return;
        }
        pending.push_back(Row{std::vector<uint8_t>(values, values + width), !InBand(fileRow), false});
        if (InBand(fileRow)) Paint(fileRow, values);
        Flush();
    }

    void Paint(int64_t fileRow, const uint8_t* values) {
        const auto y = static_cast<int32_t>(height - 1 - fileRow);
        Value* row = painter.Row(y);
        const uint8_t* part = values + columns.first;
        for (int32_t x = 0; x < columns.count; ++x) row[x] = static_cast<Value>(part[x]);
        auto give = [this](int32_t paintedY, const Value* painted) { return Painted(height - 1 - paintedY, painted); };
        if (!painter.Done(y, give)) Fail(RewriteFailure::PainterStopped);
    }

    // The painter's row for `fileRow`: it must be the next band row not yet done.
    bool Painted(int64_t fileRow, const Value* painted) {
        const int64_t at = fileRow - FirstPendingRow();
        if (!InBand(fileRow) || at < 0 || at >= static_cast<int64_t>(pending.size()) || pending[at].done) {
            Fail(RewriteFailure::PainterHeldRows);
            return false;
        }
        Row& row = pending[at];
        const bool changed =
            StoreIndexes(painted, row.values.data() + columns.first, columns.count, style.fourBits ? 15 : 255);
        row.changed = row.changed || changed;
        row.done = true;
        return true;
    }

    // Stores `painted` as indexes over `values`; whether any differed. The pointers never overlap
    // and the loop has no exit, so that it stays a vector loop over the whole row.
    static bool StoreIndexes(const Value* __restrict painted, uint8_t* __restrict values, int64_t count,
                             uint8_t mask) {
        uint8_t differ = 0;
        for (int64_t x = 0; x < count; ++x) {
            const auto value = static_cast<uint8_t>(static_cast<uint8_t>(painted[x]) & mask);
            differ |= static_cast<uint8_t>(value ^ values[x]);
            values[x] = value;
        }
        return differ != 0;
    }

    int64_t FirstPendingRow() const { return units.front().firstRow + units.front().written; }

    // Writes what can be written, in file order.
    void Flush() {
        while (!units.empty() && result.failure == RewriteFailure::None) {
            Unit& unit = units.front();
            if (unit.held ? !FlushHeld(unit) : !FlushStreamed(unit)) return;
            if (!unit.kept) {
                result.growth -= static_cast<int64_t>(unit.codes.Size());
                if (unit.codesStop) WriteNew(EndOfBitmapCode, sizeof EndOfBitmapCode);
            }
            units.pop_front();
        }
    }

    // A held unit once all its rows are done: its codes when no row changed, else every row
    // encoded again. False while rows are still to come.
    bool FlushHeld(Unit& unit) {
        if (unit.decoded < unit.rows) return false;
        const auto rows = static_cast<size_t>(unit.rows);
        bool changed = false;
        for (size_t i = 0; i < rows; ++i) {
            if (!pending[i].done) return false;
            changed = changed || pending[i].changed;
        }
        if (!changed) {
            Write(unit.codes.Data(), unit.codes.Size());
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(rows));
            unit.kept = true;
            return true;
        }
        for (size_t i = 0; i < rows; ++i) WriteRow(pending.front(), unit);
        return true;
    }

    // A unit encoded again row by row: writes its done rows. False while rows are still to come.
    bool FlushStreamed(Unit& unit) {
        while (unit.written < unit.decoded && pending.front().done) WriteRow(pending.front(), unit);
        return unit.written == unit.rows;
    }

    void WriteRow(const Row& row, Unit& unit) {
        const size_t length = EncodeRunLengthRow(row.values.data(), static_cast<int32_t>(width), style, rowCodes.get());
        WriteNew(rowCodes.get(), length);
        pending.pop_front();
        ++unit.written;
    }

    void CopyRest() {
        constexpr size_t Block = 64 << 10;
        const std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[Block]);
        if (!block) {
            Fail(RewriteFailure::OutOfMemory);
            return;
        }
        for (size_t got = source.Read(block.get(), Block); got > 0 && result.failure == RewriteFailure::None;
             got = source.Read(block.get(), Block)) {
            Write(block.get(), got);
        }
    }

    ByteSource& source;
    const BmpLayout& layout;
    const int64_t width;
    const int64_t height;
    const RunLengthStyle style;
    // The band in file rows.
    const int64_t firstBandRow;
    const int64_t lastBandRow;
    const ColumnSpan columns;
    Painter& painter;
    Output& output;
    CodeSplitter splitter;
    CodeBytes codes;
    std::unique_ptr<uint8_t[]> rowCodes;
    std::deque<Unit> units;
    std::deque<Row> pending;
    RunLengthRewrite result;
};

}  // namespace detail

// An output to an open stream, for RewriteRunLength.
struct StreamOutput {
    std::FILE* file;
    bool Write(const uint8_t* bytes, size_t count) { return std::fwrite(bytes, 1, count, file) == count; }
};

// See the top of this file.
template <typename Painter, typename Output>
RunLengthRewrite RewriteRunLength(ByteSource& source, const BmpLayout& layout, RowBand band, ColumnSpan columns,
                                  Painter& painter, Output& output) {
    const bool codes = layout.format == RowFormat::RunLength8 || layout.format == RowFormat::RunLength4;
    if (!codes || layout.variant.topDown) return RunLengthRewrite{RewriteFailure::NotRewritable, 0};
    try {
        detail::RunLengthRewriter<Painter, Output> rewriter(source, layout, band, columns, painter, output);
        return rewriter.Run();
    } catch (const std::bad_alloc&) {
        return RunLengthRewrite{RewriteFailure::OutOfMemory, 0};
    }
}

// The same with the painter working on whole rows.
template <typename Painter, typename Output>
RunLengthRewrite RewriteRunLength(ByteSource& source, const BmpLayout& layout, RowBand band, Painter& painter,
                                  Output& output) {
    return RewriteRunLength(source, layout, band, ColumnSpan{}, painter, output);
}

}  // namespace rastero
