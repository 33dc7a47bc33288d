#pragma once

#include <cstdint>
#include <memory>

#include "platform/ScratchFile.h"

namespace rastero {

// Rows of one size that a job writes in one order and reads back in another (a PNG's rows come top
// row first, the regions' stages take them bottom row first): held in memory while they fit in a
// bound, in a scratch file beyond it, so a job's memory does not grow with the rows it puts aside.
class RowStore {
public:
    // Rows first .. first + count - 1 of `rowBytes` bytes each, in memory when they take at most
    // `memoryBound` bytes. False, with errno, when neither memory nor a scratch file can be had.
    bool Open(int32_t first, int64_t count, uint64_t rowBytes, uint64_t memoryBound);
    // Whether the rows went to a scratch file.
    bool InFile() const { return !memory; }
    // Both false, with errno (0 for a scratch file cut short), when the scratch file fails.
    bool Put(int32_t y, const uint8_t* row);
    // Reads back row y, which must have been put.
    bool Get(int32_t y, uint8_t* row);

private:
    uint64_t Offset(int32_t y) const { return static_cast<uint64_t>(int64_t{y} - first) * rowBytes; }

    int32_t first = 0;
    uint64_t rowBytes = 0;
    std::unique_ptr<uint8_t[]> memory;
    ScratchFile file;
};

}  // namespace rastero
