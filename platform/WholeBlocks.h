#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

// Rewrites of an output that shares its input's blocks on disk (a clone), widened to whole blocks.
// A write into part of a shared block makes the file system read the rest of that block from disk
// before it can give the output a block of its own; the same bytes lie in the input's page cache,
// so the writer reads them from there and hands the file system whole blocks. On a loop-mounted
// XFS that turns a rewrite of 400 short rows from tens of milliseconds into about one.

namespace rastero {

class WholeBlocks {
public:
    WholeBlocks() = default;
    ~WholeBlocks() { Release(); }
    WholeBlocks(const WholeBlocks&) = delete;
    WholeBlocks& operator=(const WholeBlocks&) = delete;

    // Starts widening the writes to `output`, which has just been made a clone of the whole of
    // `input`. Without a descriptor of its own for the input, or the memory, writes stay as given.
    void Hold(std::FILE* input, std::FILE* output) noexcept;
    // Stops widening and lets the input go.
    void Release() noexcept;
    // Writes `size` bytes at `offset` of `output`, padded to whole blocks with the input's bytes
    // where the padding lies in a block not written before and within the output's length.
    bool WriteAt(std::FILE* output, uint64_t offset, const void* data, size_t size) noexcept;
    // Notes that the output was cut or extended to `length`: padding never reaches past the
    // shortest length it had, as the bytes there are no longer the input's.
    void Resized(uint64_t length) noexcept;

private:
    // Half-open ranges of block numbers written so far, sorted and apart.
    using Blocks = std::pair<uint64_t, uint64_t>;

    bool Written(uint64_t block) const;
    bool NoteWritten(uint64_t first, uint64_t end);
    bool WrittenInOne(std::FILE* output, uint64_t start, uint64_t stop, uint64_t offset, const uint8_t* data, size_t size);
    bool WrittenInThree(std::FILE* output, uint64_t start, uint64_t stop, uint64_t offset, const uint8_t* data,
                        size_t size);

    intptr_t source = -1;       // the input, by a descriptor of its own
    uint64_t inputBytes = 0;    // how far the output still holds the input's bytes
    uint64_t blockBytes = 0;
    std::unique_ptr<uint8_t[]> scratch;  // a piece, then the head and the tail padding
    std::vector<Blocks> written;
};

}  // namespace rastero
