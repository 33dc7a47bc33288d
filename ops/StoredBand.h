#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "bmpfile/StoredValues.h"
#include "ops/RegionRows.h"

namespace rastero {

// The regions painted over a file's stored rows as they stand: each row of the band is taken as
// the values its pixels store, passes the regions' stages and comes back as stored bytes whose
// every bit that no painted pixel owns (the fill, the unused bits of a last byte, the pixels left
// unpainted) is the input's. Holds the stored rows taken in until they come out: the stages' lag.
// The regions may paint a part of each row (`width` pixels from byte `partOffset`, a byte boundary),
// with the regions as they are in that part (ShiftedLeft); the rows held may be that part alone or
// the whole stored rows.
template <typename Value>
class StoredBand {
public:
    // `fills` and `colours` (the file's format, for the means) as for RegionRows; rows of `bits` a
    // pixel, `stride` bytes each, of which those from `partOffset` hold the `width` pixels painted.
    StoredBand(const std::vector<Region>& regions, const std::vector<Value>& fills, int32_t width, int32_t height,
               int32_t bits, int64_t stride, Band band, const StoredColours* colours, int64_t partOffset = 0)
        : rows(regions, width, height, fills, band, colours),
          width(width),
          bits(bits),
          stride(stride),
          partOffset(partOffset),
          capacity(std::min<int64_t>(int64_t{band.last} - band.first + 1, rows.Lag() + 2)),
          held(new (std::nothrow) uint8_t[static_cast<size_t>(capacity * stride)]),
          scratch(new (std::nothrow) uint8_t[static_cast<size_t>(stride)]) {}

    bool Ready() const { return rows.Ready() && held && scratch; }

    // Whether stored row y is to be taken in: a row no region paints or samples stays as it is.
    bool Wants(int32_t y) const { return rows.Wants(y); }

    // Where stored row y, the next one wanted (from the band's last row up to its first), goes; then
    // Take.
    uint8_t* Slot(int32_t y) { return held.get() + (y % capacity) * stride; }

    // Stored row y is in: hands every row that can now be made to `give(y, bytes, first, end)`,
    // bottom row first, bytes first up to end (none when equal) being those that changed; false as
    // soon as one returns false.
    template <typename Give>
    bool Take(int32_t y, Give& give) {
        UnpackStoredRow(Slot(y) + partOffset, width, bits, rows.Row(y));
        const auto made = [&](int32_t z, const Value* values) {
            uint8_t* row = Slot(z);
            std::memcpy(scratch.get(), row, static_cast<size_t>(stride));
            PackStoredRow(values, width, bits, scratch.get() + partOffset);
            int64_t first = 0, end = stride;
            while (first < end && scratch[first] == row[first]) ++first;
            while (end > first && scratch[end - 1] == row[end - 1]) --end;
            std::memcpy(row + first, scratch.get() + first, static_cast<size_t>(end - first));
            return give(z, static_cast<const uint8_t*>(row), first, end);
        };
        return rows.Done(y, made);
    }

private:
    RegionRows<Value> rows;
    int32_t width;
    int32_t bits;
    int64_t stride;
    int64_t partOffset;
    int64_t capacity;
    std::unique_ptr<uint8_t[]> held;
    std::unique_ptr<uint8_t[]> scratch;
};

}  // namespace rastero
