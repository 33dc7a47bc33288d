/*
 * Carries out ByteSource's forward-only reading. A stream source reads into one owned block of
 * StreamBlock bytes and hands bytes out from it. A memory source uses the caller's bytes as its
 * only block and never refills. `data`, `length` and `at` describe the block in both cases, and
 * `position` counts bytes handed out or skipped. `ended` latches once a read comes up short.
 */
#include "bmpfile/ByteSource.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "bmpfile/BlockSizes.h"

namespace rastero {

namespace {

// The block of a stream: at least what a peek needs, so that a peek never has to read past it.
constexpr size_t StreamBlock = static_cast<size_t>(HeadBlockBytes) > ByteSource::PeekLimit
                                   ? static_cast<size_t>(HeadBlockBytes)
                                   : ByteSource::PeekLimit;

}  // namespace

// A failed allocation leaves `data` null and `length` 0: Ready() reports it, and the first read
// ends the source.
ByteSource::ByteSource(std::FILE* file) : file(file), block(new (std::nothrow) uint8_t[StreamBlock]) {
    data = block.get();
}

ByteSource::ByteSource(const uint8_t* bytes, size_t length) : data(bytes), length(length) {}

// Refuses at end-of-file without reading; otherwise the block is replaced whole, so an empty read
// leaves `length` 0.
bool ByteSource::Refill() {
    if (!file || !block || std::feof(file)) return false;
    length = std::fread(block.get(), 1, StreamBlock, file);
    at = 0;
    return length > 0;
}

uint8_t ByteSource::NextFromRefill() {
    // Once set, `ended` stays set, and every later byte reads as 0.
    if (ended || !Refill()) {
        ended = true;
        return 0;
    }
    ++position;
    return data[at++];
}

size_t ByteSource::Peek(uint8_t* destination, size_t count) {
    count = std::min(count, PeekLimit);
    // Only a stream with too few bytes buffered compacts. Since StreamBlock is at least PeekLimit,
    // room for `count` bytes always remains after the move. For example, at 1000 of 1024, 24 bytes
    // move to the front before reading more. Peek never sets `ended` or moves `position`.
    if (length - at < count && file && block && !ended && !std::feof(file)) {
        // The bytes still to come move to the block's start and more are read behind them.
        std::memmove(block.get(), block.get() + at, length - at);
        length -= at;
        at = 0;
        // A short read before end-of-file, as from a FIFO, is read again until `count` bytes
        // arrive or nothing more comes.
        while (length < count && !std::feof(file)) {
            const size_t got = std::fread(block.get() + length, 1, StreamBlock - length, file);
            if (got == 0) break;
            length += got;
        }
    }
    const size_t available = std::min(count, length - at);
    if (available > 0) std::memcpy(destination, data + at, available);
    return available;
}

size_t ByteSource::Move(uint8_t* destination, size_t count) {
    size_t got = 0;
    while (got < count && !ended) {
        if (at == length) {
            // A long read goes straight to its destination rather than through the block.
            if (destination && file && count - got >= StreamBlock && !std::feof(file)) {
                const size_t direct = std::fread(destination + got, 1, count - got, file);
                got += direct;
                if (got < count) ended = true;
                break;
            }
            if (!Refill()) {
                ended = true;
                break;
            }
        }
        const size_t take = std::min(count - got, length - at);
        if (destination) std::memcpy(destination + got, data + at, take);
        at += take;
        got += take;
    }
    // Counts the bytes read directly as well as those from the block.
    position += static_cast<int64_t>(got);
    return got;
}

bool ByteSource::ReadItems(void* destination, size_t itemSize, int32_t count) {
    if (ended) return false;
    // A non-positive count succeeds without reading, but only while the source has not ended.
    if (count <= 0) return true;
    const size_t wanted = itemSize * static_cast<size_t>(count);
    return Move(static_cast<uint8_t*>(destination), wanted) == wanted;
}

size_t ByteSource::Read(uint8_t* destination, size_t count) { return Move(destination, count); }

const uint8_t* ByteSource::Take(size_t count, uint8_t* scratch) {
    // The in-place pointer stays valid only until the block is next refilled or compacted. A short
    // read into `scratch` still consumes what arrived and ends the source.
    if (length - at >= count) {
        const uint8_t* bytes = data + at;
        at += count;
        position += static_cast<int64_t>(count);
        return bytes;
    }
    return Move(scratch, count) == count ? scratch : nullptr;
}

const uint8_t* ByteSource::Window(size_t& count) {
    // A block that refills empty yields a count of 0 without setting `ended`.
    if (at == length && !ended) Refill();
    count = ended ? 0 : length - at;
    return data + at;
}

void ByteSource::Skip(int64_t count) {
    while (count > 0 && !ended) {
        // Chunks of at most 2^30 keep each size within a 32-bit size_t.
        const auto chunk = static_cast<size_t>(std::min<int64_t>(count, int64_t{1} << 30));
        Move(nullptr, chunk);
        count -= static_cast<int64_t>(chunk);
    }
}

}  // namespace rastero
