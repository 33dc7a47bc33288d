#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>

#include "platform/FileCopy.h"

namespace rastero {

namespace {

// Large enough that the system calls cost nothing beside the bytes, small enough for any heap.
constexpr size_t CopyBlockBytes = size_t{1} << 20;

// The kernel copies at most this much a call; the loop asks again.
constexpr uint64_t KernelCopyChunk = uint64_t{1} << 30;

bool WriteAll(int file, const uint8_t* data, size_t size, uint64_t offset) {
    while (size > 0) {
        const ssize_t written = pwrite(file, data, size, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = EIO;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
        offset += static_cast<uint64_t>(written);
    }
    return true;
}

// The whole file in one step, sharing its blocks: only where both files lie on one file system
// that can. Any failure leaves the new file empty for the next way.
bool ShareExtents(int from, int to) {
#ifdef FICLONE
    return ioctl(to, FICLONE, from) == 0;
#else
    (void)from;
    (void)to;
    return false;
#endif
}

// Copies by the kernel from `copied` on, as far as it will; `copied` says how far it got. A
// kernel or a file system without the call, a pair of files it will not copy between, or one
// that claims an early end (some pseudo files do) leaves the rest to the block copy.
bool KernelCopy(int from, int to, uint64_t size, uint64_t& copied) {
#ifdef __linux__
    while (copied < size) {
        off_t in = static_cast<off_t>(copied), out = static_cast<off_t>(copied);
        const uint64_t wanted = size - copied < KernelCopyChunk ? size - copied : KernelCopyChunk;
        const ssize_t moved = copy_file_range(from, &in, to, &out, static_cast<size_t>(wanted), 0);
        if (moved < 0 && errno == EINTR) continue;
        if (moved <= 0) return false;
        copied += static_cast<uint64_t>(moved);
    }
    return true;
#else
    (void)from;
    (void)to;
    (void)size;
    (void)copied;
    return false;
#endif
}

// Reads and writes from `copied` on until `size` or the input's end, whichever comes first.
bool BlockCopy(int from, int to, uint64_t size, uint64_t copied) {
    const std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[CopyBlockBytes]);
    if (!block) {
        errno = ENOMEM;
        return false;
    }
    while (copied < size) {
        const uint64_t wanted = size - copied < CopyBlockBytes ? size - copied : CopyBlockBytes;
        const ssize_t got = pread(from, block.get(), static_cast<size_t>(wanted), static_cast<off_t>(copied));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        if (!WriteAll(to, block.get(), static_cast<size_t>(got), copied)) return false;
        copied += static_cast<uint64_t>(got);
    }
    return true;
}

}  // namespace

StartingCopy CopyWholeFile(std::FILE* from, std::FILE* to, StartingCopy best) noexcept {
    const int input = fileno(from), output = fileno(to);
    struct stat status;
    if (input < 0 || output < 0 || fstat(input, &status) != 0) return StartingCopy::Failed;
    if (!S_ISREG(status.st_mode)) return StartingCopy::None;
    if (best >= StartingCopy::SharedExtents && ShareExtents(input, output)) return StartingCopy::SharedExtents;
    // The input's length when the copy starts: a file that grows meanwhile is not followed.
    const uint64_t size = static_cast<uint64_t>(status.st_size);
    uint64_t copied = 0;
    if (best >= StartingCopy::KernelCopy && KernelCopy(input, output, size, copied)) return StartingCopy::KernelCopy;
    return BlockCopy(input, output, size, copied) ? StartingCopy::BlockCopy : StartingCopy::Failed;
}

bool WriteWholeAt(std::FILE* file, uint64_t offset, const void* data, size_t size) noexcept {
    if (offset > static_cast<uint64_t>(INT64_MAX) - size) {
        errno = EFBIG;
        return false;
    }
    return WriteAll(fileno(file), static_cast<const uint8_t*>(data), size, offset);
}

bool ResizeFile(std::FILE* file, uint64_t length) noexcept {
    if (length > static_cast<uint64_t>(INT64_MAX)) {
        errno = EFBIG;
        return false;
    }
    for (;;) {
        if (ftruncate(fileno(file), static_cast<off_t>(length)) == 0) return true;
        if (errno != EINTR) return false;
    }
}

intptr_t HoldCloneSource(std::FILE* input, std::FILE* output, uint64_t& inputBytes, uint64_t& blockBytes) noexcept {
    struct stat status;
    if (fstat(fileno(output), &status) != 0) return -1;
    // The clone's length is the input's at the moment of the clone, whatever the input did since.
    inputBytes = static_cast<uint64_t>(status.st_size);
    const auto preferred = static_cast<uint64_t>(status.st_blksize);
    // Blocks of a sane size only; a file system that reports something odd gets the page size.
    const bool sane = preferred >= 512 && preferred <= (uint64_t{1} << 16) && (preferred & (preferred - 1)) == 0;
    blockBytes = sane ? preferred : 4096;
    return fcntl(fileno(input), F_DUPFD_CLOEXEC, 0);
}

void ReleaseCloneSource(intptr_t source) noexcept { close(static_cast<int>(source)); }

bool ReadWholeAt(intptr_t source, uint64_t offset, void* data, size_t size) noexcept {
    auto* into = static_cast<uint8_t*>(data);
    while (size > 0) {
        const ssize_t got = pread(static_cast<int>(source), into, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        into += got;
        size -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

}  // namespace rastero
