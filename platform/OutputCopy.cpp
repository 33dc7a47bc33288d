/*
 * Starts an output from a copy of its input and then rewrites parts of it. OpenCopy opens the
 * output and copies the input by the best method that bestCopy still allows. After a shared-extent
 * copy, `rewrites` keeps the input held so later writes can be padded with its bytes. WriteAt and
 * Resize refuse with EBADF unless copied() holds.
 */
#include <atomic>
#include <cerrno>

#include "platform/FileCopy.h"
#include "platform/FileReplace.h"

namespace rastero {

namespace {

// Begins at the most capable method; LimitStartingCopy lowers it for every later OpenCopy.
std::atomic<StartingCopy> bestCopy{StartingCopy::SharedExtents};

}  // namespace

const char* StartingCopyName(StartingCopy copy) noexcept {
    switch (copy) {
        case StartingCopy::Failed: return "failed";
        case StartingCopy::None: return "none";
        case StartingCopy::BlockCopy: return "block copy";
        case StartingCopy::KernelCopy: return "copy_file_range";
        case StartingCopy::SharedExtents: return "reflink";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "failed";
}

void LimitStartingCopy(StartingCopy best) noexcept { bestCopy.store(best, std::memory_order_relaxed); }

StartingCopy OutputFile::OpenCopy(const char* path, std::FILE* input, ExistingOutput existing) noexcept {
    if (input == nullptr) {
        Abandon();
        copy = StartingCopy::Failed;
        errno = EBADF;
        return copy;
    }
    // Lets go of any input held by an earlier copy before the output is reopened.
    rewrites.Release();
    if (!Open(path, existing)) {
        copy = StartingCopy::Failed;
        return copy;
    }
    // A FIFO or a device is written as it is read: there is nothing to start from.
    if (inPlace) return copy = StartingCopy::None;
    copy = CopyWholeFile(input, stream, bestCopy.load(std::memory_order_relaxed));
    if (copy == StartingCopy::Failed) Abandon();
    // Only a shared-extent copy keeps the input, so partial blocks can later be padded from it.
    if (copy == StartingCopy::SharedExtents) rewrites.Hold(input, stream);
    return copy;
}

bool OutputFile::WriteAt(uint64_t offset, const void* data, size_t size) noexcept {
    if (!copied()) {
        errno = EBADF;
        return false;
    }
    return rewrites.WriteAt(stream, offset, data, size);
}

bool OutputFile::Resize(uint64_t length) noexcept {
    if (!copied()) {
        errno = EBADF;
        return false;
    }
    if (!ResizeFile(stream, length)) return false;
    // Stops rewrites from padding with input bytes beyond the new length.
    rewrites.Resized(length);
    return true;
}

}  // namespace rastero
