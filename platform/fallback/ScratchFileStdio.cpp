/*
 * Gives the program a scratch file backed by the standard library's temporary stream, with the
 * FILE pointer kept in the integer `handle`. Open must succeed before WriteAt or ReadAt, and each
 * call seeks to an absolute offset and then moves exactly `size` bytes.
 */
#include <climits>
#include <cstdio>

#include "platform/ScratchFile.h"

// The standard library's temporary file, removed when closed; Windows seeks it with 64-bit offsets.

namespace rastero {

namespace {

std::FILE* StreamOf(intptr_t handle) { return reinterpret_cast<std::FILE*>(handle); }

bool SeekTo(std::FILE* stream, uint64_t offset) {
#ifdef _WIN32
    return _fseeki64(stream, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
    // fseek takes a long, so an offset past LONG_MAX fails instead of wrapping; with a 32-bit
    // long, an offset of 3 GiB returns false.
    if (offset > static_cast<uint64_t>(LONG_MAX)) return false;
    return std::fseek(stream, static_cast<long>(offset), SEEK_SET) == 0;
#endif
}

}  // namespace

std::FILE* OpenScratchStream() noexcept { return std::tmpfile(); }

ScratchFile::~ScratchFile() {
    if (handle != -1) std::fclose(StreamOf(handle));
}

bool ScratchFile::Open() noexcept {
    std::FILE* stream = std::tmpfile();
    if (!stream) return false;
    handle = reinterpret_cast<intptr_t>(stream);
    return true;
}

bool ScratchFile::WriteAt(uint64_t offset, const void* data, size_t size) noexcept {
    return SeekTo(StreamOf(handle), offset) && std::fwrite(data, 1, size, StreamOf(handle)) == size;
}

bool ScratchFile::ReadAt(uint64_t offset, void* data, size_t size) noexcept {
    // A read that reaches the end of the file early returns false.
    return SeekTo(StreamOf(handle), offset) && std::fread(data, 1, size, StreamOf(handle)) == size;
}

}  // namespace rastero
