#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The two stream habits every layer's file routines share: a stream closed on every path out, and
// a block read that stops for good at the end of the input.

namespace rastero {

// One stream read of `length` bytes, refused once the end-of-file indicator is set, so that a
// terminal or a FIFO that ended is not asked again. Returns the number of bytes that arrived.
inline size_t ReadBlock(uint8_t* destination, size_t length, std::FILE* stream) {
    if (std::feof(stream)) return 0;
    return std::fread(destination, 1, length, stream);
}

// Closes the stream it holds on every path out of a file routine.
class StreamGuard {
public:
    explicit StreamGuard(std::FILE* stream) : stream(stream) {}
    ~StreamGuard() { Close(); }
    StreamGuard(const StreamGuard&) = delete;
    StreamGuard& operator=(const StreamGuard&) = delete;

    std::FILE* Get() const { return stream; }
    // True when the stream was closed cleanly (its last buffered bytes reached the file).
    bool Close() {
        if (!stream) return true;
        const bool closed = std::fclose(stream) == 0;
        stream = nullptr;
        return closed;
    }

private:
    std::FILE* stream;
};

}  // namespace rastero
