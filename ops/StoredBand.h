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
template <typename Value>
class StoredBand {
public:
    // `fills` as for RegionRows; rows of `bits` a pixel, `stride` bytes each.
    StoredBand(const std::vector<Region>& regions, const std::vector<Value>& fills, int32_t width, int32_t height,
               int32_t bits, int64_t stride, RowBand band)
        : rows(regions, width, height, fills, band),
          width(width),
          bits(bits),
          stride(stride),
          capacity(std::min<int64_t>(int64_t{band.last} - band.first + 1, rows.Lag() + 2)),
          held(new (std::nothrow) uint8_t[static_cast<size_t>(capacity * stride)]),
          scratch(new (std::nothrow) uint8_t[static_cast<size_t>(stride)]) {}

    bool Ready() const { return rows.Ready() && held && scratch; }

    // Where stored row y, the next one in (from the band's last row up to its first), goes; then Take.
    uint8_t* Slot(int32_t y) { return held.get() + (y % capacity) * stride; }

    // Stored row y is in: hands every row that can now be made to `give(y, bytes, changed)`, bottom
    // row first; false as soon as one returns false.
    template <typename Give>
    bool Take(int32_t y, Give& give) {
        UnpackStoredRow(Slot(y), width, bits, rows.Row(y));
        const auto made = [&](int32_t z, const Value* values) {
            uint8_t* row = Slot(z);
            std::memcpy(scratch.get(), row, static_cast<size_t>(stride));
            PackStoredRow(values, width, bits, scratch.get());
            const bool changed = std::memcmp(scratch.get(), row, static_cast<size_t>(stride)) != 0;
            if (changed) std::memcpy(row, scratch.get(), static_cast<size_t>(stride));
            return give(z, static_cast<const uint8_t*>(row), changed);
        };
        return rows.Done(y, made);
    }

private:
    RegionRows<Value> rows;
    int32_t width;
    int32_t bits;
    int64_t stride;
    int64_t capacity;
    std::unique_ptr<uint8_t[]> held;
    std::unique_ptr<uint8_t[]> scratch;
};

}  // namespace rastero
