// Windows copies in blocks: the ways that share blocks (ReFS's extent duplication) are left out.
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>

#include "platform/FileCopy.h"

namespace rastero {

namespace {

// One mebibyte, 1048576 bytes: the size of the copy buffer and the most that one ReadFile or
// WriteFile call is asked for.
constexpr DWORD CopyBlockBytes = DWORD{1} << 20;

HANDLE HandleOf(std::FILE* stream) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))); }

// Splits a 64-bit offset into the two 32-bit halves OVERLAPPED holds: 0x100000010 gives Offset
// 0x10 and OffsetHigh 1.
OVERLAPPED At(uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

bool WriteAll(HANDLE file, const uint8_t* data, size_t size, uint64_t offset) {
    while (size > 0) {
        // A size_t can exceed what a DWORD holds, so each call writes at most one block.
        const DWORD wanted = size < CopyBlockBytes ? static_cast<DWORD>(size) : CopyBlockBytes;
        OVERLAPPED at = At(offset);
        DWORD written = 0;
        // Zero bytes written counts as failure, or the loop would never end.
        if (!WriteFile(file, data, wanted, &written, &at) || written == 0) {
            errno = GetLastError() == ERROR_DISK_FULL ? ENOSPC : EIO;
            return false;
        }
        data += written;
        size -= written;
        offset += written;
    }
    return true;
}

// A read at an offset moves a synchronous handle's position, which the input's stream relies on.
class KeptPosition {
public:
    // A zero move from the current position reads the position without changing it. kept records
    // whether that worked, so the destructor restores only a position it actually read.
    explicit KeptPosition(HANDLE file) : file(file) { kept = SetFilePointerEx(file, LARGE_INTEGER{}, &position, FILE_CURRENT) != 0; }
    ~KeptPosition() {
        if (kept) SetFilePointerEx(file, position, nullptr, FILE_BEGIN);
    }
    KeptPosition(const KeptPosition&) = delete;
    KeptPosition& operator=(const KeptPosition&) = delete;

private:
    HANDLE file;
    LARGE_INTEGER position{};
    bool kept = false;
};

}  // namespace

StartingCopy CopyWholeFile(std::FILE* from, std::FILE* to, StartingCopy) noexcept {
    const HANDLE input = HandleOf(from), output = HandleOf(to);
    LARGE_INTEGER length{};
    if (input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE) return StartingCopy::Failed;
    // Pipes, consoles and other non-disk inputs have no size or offsets to copy by; None tells the
    // caller that no copy was made.
    if (GetFileType(input) != FILE_TYPE_DISK) return StartingCopy::None;
    if (!GetFileSizeEx(input, &length)) return StartingCopy::Failed;
    const std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[CopyBlockBytes]);
    if (!block) {
        errno = ENOMEM;
        return StartingCopy::Failed;
    }
    // Declared after the last early return that precedes the copy, it puts the input's position
    // back on every path below.
    const KeptPosition position(input);
    const uint64_t size = static_cast<uint64_t>(length.QuadPart);
    // The size is read once. If the file shrinks meanwhile, an end-of-file error or a zero-byte
    // read stops the copy early, and BlockCopy is still returned.
    for (uint64_t copied = 0; copied < size;) {
        const DWORD wanted = size - copied < CopyBlockBytes ? static_cast<DWORD>(size - copied) : CopyBlockBytes;
        OVERLAPPED at = At(copied);
        DWORD got = 0;
        if (!ReadFile(input, block.get(), wanted, &got, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            errno = EIO;
            return StartingCopy::Failed;
        }
        if (got == 0) break;
        // Each block lands in the output at the same offset it was read from.
        if (!WriteAll(output, block.get(), got, copied)) return StartingCopy::Failed;
        copied += got;
    }
    return StartingCopy::BlockCopy;
}

bool WriteWholeAt(std::FILE* file, uint64_t offset, const void* data, size_t size) noexcept {
    // Written this way so that offset plus size cannot wrap: offset INT64_MAX - 3 with size 4
    // fails with EFBIG.
    if (offset > static_cast<uint64_t>(INT64_MAX) - size) {
        errno = EFBIG;
        return false;
    }
    return WriteAll(HandleOf(file), static_cast<const uint8_t*>(data), size, offset);
}

bool ResizeFile(std::FILE* file, uint64_t length) noexcept {
    // LONGLONG holds at most INT64_MAX, so a longer length cannot be passed on.
    if (length > static_cast<uint64_t>(INT64_MAX)) {
        errno = EFBIG;
        return false;
    }
    const HANDLE handle = HandleOf(file);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(length);
    FILE_END_OF_FILE_INFO info{};
    info.EndOfFile = end;
    if (SetFileInformationByHandle(handle, FileEndOfFileInfo, &info, sizeof info)) return true;
    errno = EIO;
    return false;
}

// Windows never clones, so no rewrite is widened to whole blocks.
intptr_t HoldCloneSource(std::FILE*, std::FILE*, uint64_t&, uint64_t&) noexcept { return -1; }

void ReleaseCloneSource(intptr_t) noexcept {}

// No clone source is ever held, so there is nothing to read from.
bool ReadWholeAt(intptr_t, uint64_t, void*, size_t) noexcept { return false; }

}  // namespace rastero
