#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace rastero {

// The one way the decoder takes bytes in: from an open stream, read forward only and never
// reopened (a regular file, a FIFO, standard input alike), or from bytes in memory. A stream is
// read through one block, so headers and tables cost one read, not one per field, and rows are
// handed out from the block in place where they lie there whole.
//
// Every read keeps the rule of a stream's end-of-file indicator: once a read came up short,
// nothing more is read, and a read that ends part way stores the bytes that did arrive.
class ByteSource {
public:
    // Reads `file` from where it stands; the file stays the caller's.
    explicit ByteSource(std::FILE* file);
    // Reads `length` bytes at `bytes`, which must outlive the source.
    ByteSource(const uint8_t* bytes, size_t length);
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    // False when a stream's block could not be had.
    bool Ready() const { return file == nullptr || block != nullptr; }
    // A read has come up short: the source holds nothing more.
    bool Ended() const { return ended; }
    // Bytes handed out or skipped since the start.
    int64_t Position() const { return position; }

    // Up to `count` bytes into `destination` (the first `count` bytes still to come, not taken);
    // returns how many there are. At most PeekLimit.
    size_t Peek(uint8_t* destination, size_t count);
    static constexpr size_t PeekLimit = 1024;

    // `count` items of `itemSize` bytes: false, reading nothing, once the source has ended; false
    // also when fewer whole items arrive, after storing the bytes that did.
    bool ReadItems(void* destination, size_t itemSize, int32_t count);
    // Up to `count` bytes; returns how many arrived (0 once the source has ended).
    size_t Read(uint8_t* destination, size_t count);
    // `count` bytes in one piece: in place where they lie whole in the block, else read into
    // `scratch`, which has room for them. Null when the source ends first.
    const uint8_t* Take(size_t count, uint8_t* scratch);
    // One byte, 0 past the end (Ended() tells it).
    uint8_t Next() {
        if (at < length) {
            ++position;
            return data[at++];
        }
        return NextFromRefill();
    }
    // Drops `count` bytes, or what is left before the end; nothing once the source has ended.
    void Skip(int64_t count);
    // The bytes still to come that lie in the block (a stream's block read again first when it is
    // used up), `count` of them, to be looked at in place and then taken with Skip. None once the
    // source has ended or when nothing more arrives; that end is told only by a read.
    const uint8_t* Window(size_t& count);

private:
    bool Refill();
    uint8_t NextFromRefill();
    // Up to `count` bytes, into `destination` when not null.
    size_t Move(uint8_t* destination, size_t count);

    std::FILE* file = nullptr;
    std::unique_ptr<uint8_t[]> block;
    const uint8_t* data = nullptr;
    size_t length = 0;
    size_t at = 0;
    int64_t position = 0;
    bool ended = false;
};

}  // namespace rastero
