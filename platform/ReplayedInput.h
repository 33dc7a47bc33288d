#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace rastero {

// An input that can be read only once (a FIFO, a pipe, a terminal, a character device), opened
// once. Its first bytes are taken and kept, for whoever must later say what the input held, and
// the whole input, those bytes first, can then be read again under another name while a thread
// passes it on. Nothing but the first bytes and one buffer of the passage is held.
class ReplayedInput {
public:
    static constexpr size_t MaxHeadLength = 64;

    // Whether the platform can pass an input on under another name at all.
    static bool Supported();

    ReplayedInput();
    ~ReplayedInput();
    ReplayedInput(const ReplayedInput&) = delete;
    ReplayedInput& operator=(const ReplayedInput&) = delete;

    // Opens `path` and reads up to `headLength` bytes (at most MaxHeadLength); fewer only when the
    // input ends there or a read fails. False when the input cannot be opened.
    bool Open(const char* path, size_t headLength);
    // The same for the process's standard input, whatever it is (a pipe, a file, a device); it is
    // read from where it stands. False when it is closed.
    bool OpenStandardInput(size_t headLength);
    const uint8_t* Head() const { return head; }
    size_t HeadLength() const { return headLength; }

    // Starts passing the input on from its first byte, and gives a name that can be opened once
    // to read it; null where the platform offers no such name, or the means to pass it on cannot
    // be had. The name lasts as long as this object.
    const char* Replay();

private:
    void ReadHead(size_t wanted);

    struct Passage;
    uint8_t head[MaxHeadLength] = {};
    size_t headLength = 0;
    int input = -1;
    std::unique_ptr<Passage> passage;
};

}  // namespace rastero
