#include "ops/BandRewrite.h"

#include <algorithm>
#include <memory>
#include <new>

#include "bmpfile/BlockSizes.h"
#include "bmpfile/StoredColours.h"
#include "bmpfile/StoredValues.h"
#include "ops/StoredBand.h"

namespace rastero {

namespace {

// Reads stored rows by their offsets, seeking only where a row does not follow the last one read;
// rows that follow each other in the file come in one read, a block at a time.
class RowReader {
public:
    RowReader(std::FILE* file, int64_t rowBytes)
        : file(file),
          rowBytes(rowBytes),
          rowsPerRead(static_cast<int32_t>(std::max<int64_t>(1, StreamBlockBytes / rowBytes))),
          block(new (std::nothrow) uint8_t[static_cast<size_t>(rowsPerRead * rowBytes)]) {}

    bool Ready() const { return block != nullptr; }
    int32_t RowsPerRead() const { return rowsPerRead; }
    int64_t RowBytes() const { return rowBytes; }

    // `count` rows (at most RowsPerRead) lying one after another from `offset`; null when they
    // cannot be read. Offsets lie within the size the stream reported, so they fit its seek.
    const uint8_t* Read(int64_t offset, int32_t count) {
        if (offset != position && std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0) return nullptr;
        const auto bytes = static_cast<size_t>(count * rowBytes);
        const size_t got = std::fread(block.get(), 1, bytes, file);
        position = offset + static_cast<int64_t>(got);
        return got == bytes ? block.get() : nullptr;
    }

private:
    std::FILE* file;
    int64_t rowBytes;
    int32_t rowsPerRead;
    std::unique_ptr<uint8_t[]> block;
    int64_t position = -1;
};

// Writes changed rows back, rows that follow each other in the file gathered into one write.
class RowWriter {
public:
    RowWriter(OutputFile& output, int64_t stride)
        : output(output),
          capacity(std::max<int64_t>(1, StreamBlockBytes / stride) * stride),
          block(new (std::nothrow) uint8_t[static_cast<size_t>(capacity)]) {}

    bool Ready() const { return block != nullptr; }

    bool Put(int64_t offset, const uint8_t* row, int64_t bytes) {
        if ((used > 0 && offset != start + used) || used + bytes > capacity) {
            if (!Flush()) return false;
        }
        if (used == 0) start = offset;
        std::copy_n(row, bytes, block.get() + used);
        used += bytes;
        return true;
    }

    bool Flush() {
        const bool written = used == 0 || output.WriteAt(static_cast<uint64_t>(start), block.get(), static_cast<size_t>(used));
        used = 0;
        return written;
    }

private:
    OutputFile& output;
    int64_t capacity;
    std::unique_ptr<uint8_t[]> block;
    int64_t start = 0;
    int64_t used = 0;
};

// The part of every row that the regions paint or sample, from a byte boundary: its first pixel,
// its offset in the row and its length in pixels and bytes.
struct RowPart {
    int32_t first;
    int64_t offset;
    int32_t width;
    int64_t bytes;
};

RowPart PartOf(const std::vector<Region>& regions, const BmpVariant& v) {
    const Band columns = PaintedColumns(regions, v.width, v.height);
    const int32_t perByte = v.bitCount < 8 ? 8 / v.bitCount : 1;
    const int32_t first = columns.first - columns.first % perByte;
    const int64_t end = (int64_t{columns.last} + 1) * v.bitCount;
    const int64_t offset = int64_t{first} * v.bitCount / 8;
    return RowPart{first, offset, columns.last - first + 1, (end + 7) / 8 - offset};
}

// Rows whose part leaves out at most this many bytes are read whole, many in one call where they
// follow each other: a system call costs about as much as copying that many bytes.
constexpr int64_t WholeRowGap = 2048;

int64_t RowOffset(const BmpLayout& layout, int64_t y) {
    const BmpVariant& v = layout.variant;
    return layout.dataAt + (v.topDown ? y : v.height - 1 - y) * layout.stride;
}

// Reads the rows of `rows` that the painter wants, bottom row first, each as the painter holds
// it, and passes them through it: whole rows (`runs`, of a bottom-up file) many at a time.
template <typename Value, typename Give>
BandEnd PassRows(RowReader& reader, StoredBand<Value>& painter, const BmpLayout& layout, int64_t skipped, Band rows,
                 bool runs, Give& give) {
    for (int32_t y = rows.last; y >= rows.first;) {
        if (!painter.Wants(y)) {
            --y;
            continue;
        }
        int32_t count = 1;
        while (runs && count < reader.RowsPerRead() && y - count >= rows.first && painter.Wants(y - count)) ++count;
        const uint8_t* read = reader.Read(RowOffset(layout, y) + skipped, count);
        if (!read) return BandEnd::InputFailed;
        for (int32_t i = 0; i < count; ++i, --y) {
            std::copy_n(read + i * reader.RowBytes(), reader.RowBytes(), painter.Slot(y));
            if (!painter.Take(y, give)) return BandEnd::OutputFailed;
        }
    }
    return BandEnd::Written;
}

template <typename Value>
BandEnd Rewrite(std::FILE* input, OutputFile& output, const BmpLayout& layout, const StoredColours& colours,
                const std::vector<Region>& regions, const std::vector<uint64_t>& fills, Band rows) {
    const BmpVariant& v = layout.variant;
    RowPart part = PartOf(regions, v);
    std::vector<Region> shifted;
    if (!ShiftedLeft(regions, part.first, shifted)) {
        part = RowPart{0, 0, v.width, layout.stride};
        shifted = regions;
    }
    // Rows that the part leaves little of are held whole: the rows of a bottom-up file follow each
    // other upwards, so a run of them is read at once and changed ones go back in one write.
    const bool runs = layout.stride - part.bytes <= WholeRowGap && !v.topDown;
    const int64_t held = runs ? layout.stride : part.bytes;
    const int64_t skipped = runs ? 0 : part.offset;
    const std::vector<Value> values(fills.begin(), fills.end());
    StoredBand<Value> painter(shifted, values, part.width, v.height, v.bitCount, held, rows, &colours,
                              part.offset - skipped);
    RowWriter writer(output, held);
    RowReader reader(input, held);
    if (!painter.Ready() || !writer.Ready() || !reader.Ready()) return BandEnd::InputFailed;
    bool writeFailed = false;
    const auto give = [&](int32_t y, const uint8_t* row, int64_t first, int64_t end) {
        if (runs && first < end) {
            first = 0;
            end = held;
        }
        const int64_t at = RowOffset(layout, y) + skipped + first;
        writeFailed = first < end && !writer.Put(at, row + first, end - first);
        return !writeFailed;
    };
    const BandEnd end = PassRows(reader, painter, layout, skipped, rows, runs, give);
    if (end != BandEnd::Written) return end;
    return writer.Flush() && !writeFailed ? BandEnd::Written : BandEnd::OutputFailed;
}

}  // namespace

bool RewritesBand(const BmpLayout& layout, int64_t size) {
    const BmpVariant& v = layout.variant;
    if (IsRunLength(layout.format) || !HoldsStoredValues(v.bitCount) || layout.stride <= 0 || size < layout.dataAt) {
        return false;
    }
    return (size - layout.dataAt) / layout.stride >= v.height;
}

StoredFills NearestFills(const std::vector<Region>& regions, const BmpLayout& layout, const BmpImage& palette) {
    StoredFills fills;
    for (const Region& region : regions) {
        BmpPixel held = region.color;
        fills.values.push_back(region.fill ? NearestStoredValue(layout, palette, region.color, held) : 0);
        fills.held.push_back(held);
    }
    return fills;
}

BandEnd RewriteBand(std::FILE* input, OutputFile& output, const BmpLayout& layout, const BmpImage& palette,
                    const std::vector<Region>& given, const std::vector<uint64_t>& fills) {
    // Grown and cut against the whole picture, before any part of its rows is taken.
    std::vector<Region> regions;
    for (const Region& region : given) regions.push_back(Resolved(region, layout.variant.width, layout.variant.height));
    const Band rows = PaintedRows(regions, layout.variant.width, layout.variant.height);
    if (rows.Empty()) return BandEnd::Written;
    const StoredColours colours(layout, palette);
    if (!colours.Ready()) return BandEnd::InputFailed;
    if (layout.variant.bitCount == 64) return Rewrite<uint64_t>(input, output, layout, colours, regions, fills, rows);
    return Rewrite<uint32_t>(input, output, layout, colours, regions, fills, rows);
}

}  // namespace rastero
