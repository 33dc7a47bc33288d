#include "ops/RowStore.h"

#include <cerrno>
#include <cstring>
#include <new>

namespace rastero {

bool RowStore::Open(int32_t firstRow, int64_t count, uint64_t bytesPerRow, uint64_t memoryBound) {
    first = firstRow;
    rowBytes = bytesPerRow;
    if (count > 0 && rowBytes <= memoryBound / static_cast<uint64_t>(count)) {
        memory.reset(new (std::nothrow) uint8_t[static_cast<size_t>(rowBytes * static_cast<uint64_t>(count))]);
        if (memory) return true;
    }
    return file.Open();
}

// errno cleared first, so that a short read, which sets none, is not told as an older error.
bool RowStore::Put(int32_t y, const uint8_t* row) {
    errno = 0;
    if (!memory) return file.WriteAt(Offset(y), row, static_cast<size_t>(rowBytes));
    std::memcpy(memory.get() + Offset(y), row, static_cast<size_t>(rowBytes));
    return true;
}

bool RowStore::Get(int32_t y, uint8_t* row) {
    errno = 0;
    if (!memory) return file.ReadAt(Offset(y), row, static_cast<size_t>(rowBytes));
    std::memcpy(row, memory.get() + Offset(y), static_cast<size_t>(rowBytes));
    return true;
}

}  // namespace rastero
