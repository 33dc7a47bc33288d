#include "platform/WholeBlocks.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <new>

#include "platform/FileCopy.h"

namespace rastero {

namespace {

// Short writes, the rows of a region, go out in one piece of at most this; longer ones go out as
// their first and last blocks, padded, and the whole blocks between straight from the caller.
constexpr uint64_t PieceBytes = uint64_t{1} << 16;

uint64_t Min(uint64_t a, uint64_t b) { return a < b ? a : b; }
uint64_t Max(uint64_t a, uint64_t b) { return a < b ? b : a; }

// Copies the part of [from, to) that lies in [start, start + count) from `bytes`, which hold it.
void CopyPart(uint8_t* into, uint64_t from, uint64_t to, const uint8_t* bytes, uint64_t start, uint64_t count) {
    const uint64_t first = Max(from, start), end = Min(to, start + count);
    if (first < end) std::copy_n(bytes + (first - start), end - first, into + (first - from));
}

}  // namespace

void WholeBlocks::Hold(std::FILE* input, std::FILE* output) noexcept {
    Release();
    const intptr_t held = HoldCloneSource(input, output, inputBytes, blockBytes);
    if (held < 0) return;
    scratch.reset(new (std::nothrow) uint8_t[PieceBytes + 2 * blockBytes]);
    if (!scratch) {
        ReleaseCloneSource(held);
        return;
    }
    source = held;
}

void WholeBlocks::Release() noexcept {
    if (source >= 0) ReleaseCloneSource(source);
    source = -1;
    scratch.reset();
    std::vector<Blocks>().swap(written);
}

void WholeBlocks::Resized(uint64_t length) noexcept { inputBytes = Min(inputBytes, length); }

bool WholeBlocks::Written(uint64_t block) const {
    const auto after = std::upper_bound(written.begin(), written.end(), block,
                                        [](uint64_t b, const Blocks& range) { return b < range.first; });
    return after != written.begin() && std::prev(after)->second > block;
}

bool WholeBlocks::NoteWritten(uint64_t first, uint64_t end) {
    auto at = std::lower_bound(written.begin(), written.end(), first,
                               [](const Blocks& range, uint64_t b) { return range.first < b; });
    if (at != written.begin() && std::prev(at)->second >= first) --at;
    auto last = at;
    for (; last != written.end() && last->first <= end; ++last) {
        first = Min(first, last->first);
        end = Max(end, last->second);
    }
    try {
        written.insert(written.erase(at, last), Blocks{first, end});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool WholeBlocks::WriteAt(std::FILE* output, uint64_t offset, const void* data, size_t size) noexcept {
    if (source < 0 || size == 0 || offset > static_cast<uint64_t>(INT64_MAX) - size) {
        return WriteWholeAt(output, offset, data, size);
    }
    const uint64_t end = offset + size;
    // The padding is the input's bytes only in blocks that nothing was written to yet, and only
    // within what the output still holds of the input.
    uint64_t start = offset - offset % blockBytes;
    if (offset > inputBytes || Written(start / blockBytes)) start = offset;
    uint64_t stop = end % blockBytes == 0 ? end : Min(end - end % blockBytes + blockBytes, inputBytes);
    if (stop < end || Written((end - 1) / blockBytes)) stop = end;
    const auto* bytes = static_cast<const uint8_t*>(data);
    bool done;
    if (start == offset && stop == end) {
        done = WriteWholeAt(output, offset, data, size);
    } else if (stop - start <= PieceBytes) {
        done = WrittenInOne(output, start, stop, offset, bytes, size);
    } else {
        done = WrittenInThree(output, start, stop, offset, bytes, size);
    }
    if (done && !NoteWritten(start / blockBytes, (stop + blockBytes - 1) / blockBytes)) Release();
    return done;
}

// A short write: [start, stop) read from the input in one go, the caller's bytes laid over it.
bool WholeBlocks::WrittenInOne(std::FILE* output, uint64_t start, uint64_t stop, uint64_t offset, const uint8_t* data,
                               size_t size) {
    uint8_t* piece = scratch.get();
    if (!ReadWholeAt(source, start, piece, static_cast<size_t>(stop - start))) {
        return WriteWholeAt(output, offset, data, size);
    }
    std::copy_n(data, size, piece + (offset - start));
    return WriteWholeAt(output, start, piece, static_cast<size_t>(stop - start));
}

// A long write: its first and last blocks padded with the input's bytes, the whole blocks between
// straight from the caller.
bool WholeBlocks::WrittenInThree(std::FILE* output, uint64_t start, uint64_t stop, uint64_t offset,
                                 const uint8_t* data, size_t size) {
    const uint64_t end = offset + size;
    uint8_t* head = scratch.get() + PieceBytes;
    uint8_t* tail = head + blockBytes;
    if (!ReadWholeAt(source, start, head, static_cast<size_t>(offset - start)) ||
        !ReadWholeAt(source, end, tail, static_cast<size_t>(stop - end))) {
        return WriteWholeAt(output, offset, data, size);
    }
    const auto piece = [&](uint64_t from, uint64_t to) {
        uint8_t* into = scratch.get();
        CopyPart(into, from, to, head, start, offset - start);
        CopyPart(into, from, to, data, offset, size);
        CopyPart(into, from, to, tail, end, stop - end);
        return from == to || WriteWholeAt(output, from, into, static_cast<size_t>(to - from));
    };
    const uint64_t headEnd = start < offset ? start + blockBytes : start;
    const uint64_t tailStart = stop > end ? Max(headEnd, (stop - 1) - (stop - 1) % blockBytes) : stop;
    return piece(start, headEnd) &&
           WriteWholeAt(output, headEnd, data + (headEnd - offset), static_cast<size_t>(tailStart - headEnd)) &&
           piece(tailStart, stop);
}

}  // namespace rastero
