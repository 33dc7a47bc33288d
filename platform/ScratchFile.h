#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// A file without a name for bytes a job cannot hold in memory but must read back out of order,
// such as rows that arrive top row first and are painted bottom row first. Nothing is left behind
// however the process ends: the file has no name from the moment it exists (or loses it at once).
// It lies in the folder TMPDIR names, /tmp without it (the system's temporary folder on Windows).

namespace rastero {

// The same kind of file as a stream, read and written, gone once closed: for a whole output that
// must be judged before it goes where nothing can be taken back. Null, with errno, when none can be
// made.
std::FILE* OpenScratchStream() noexcept;

class ScratchFile {
public:
    ScratchFile() = default;
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // False, with errno, when no such file can be made.
    bool Open() noexcept;
    // Writes `size` bytes at `offset`, the file growing as needed.
    bool WriteAt(uint64_t offset, const void* data, size_t size) noexcept;
    // Reads `size` bytes at `offset`; false when they are not all there.
    bool ReadAt(uint64_t offset, void* data, size_t size) noexcept;

private:
    // A descriptor, or where the system has none the standard library's stream.
    intptr_t handle = -1;
};

}  // namespace rastero
