/*
 * Makes scratch files that have no name in any folder, so they vanish once their last descriptor
 * closes. OpenScratchStream and ScratchFile::Open both get a descriptor from MakeUnnamed in the
 * folder ScratchFolder picks. The first wraps it in a read-write stdio stream; the second keeps it
 * in handle and reads and writes at explicit offsets with pread and pwrite.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ScratchFile.h"

namespace rastero {

namespace {

std::string ScratchFolder() {
    const char* folder = std::getenv("TMPDIR");
    // An unset TMPDIR and an empty one both fall back to /tmp.
    return folder && *folder ? folder : "/tmp";
}

// Linux makes the file without a name; elsewhere, or on a file system that cannot, it is named
// and unlinked at once.
int MakeUnnamed(const std::string& folder) {
#ifdef O_TMPFILE
    const int unnamed = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
    // On failure, such as a file system that cannot make unnamed files, the named route below is
    // tried.
    if (unnamed >= 0) return unnamed;
#endif
    std::string name = folder + "/rastero-scratch-XXXXXX";
    // mkstemp replaces the six X characters in place, which is why the string's own buffer is
    // passed.
    const int named = mkstemp(&name[0]);
    if (named < 0) return -1;
    unlink(name.c_str());
    fcntl(named, F_SETFD, FD_CLOEXEC);
    return named;
}

}  // namespace

std::FILE* OpenScratchStream() noexcept {
    try {
        const int file = MakeUnnamed(ScratchFolder());
        if (file < 0) return nullptr;
        std::FILE* stream = fdopen(file, "w+b");
        // Closing here keeps a failed fdopen from leaking the descriptor.
        if (!stream) close(file);
        return stream;
    } catch (...) {
        errno = ENOMEM;
        return nullptr;
    }
}

ScratchFile::~ScratchFile() {
    if (handle >= 0) close(static_cast<int>(handle));
}

bool ScratchFile::Open() noexcept {
    try {
        const int file = MakeUnnamed(ScratchFolder());
        if (file < 0) return false;
        handle = file;
        return true;
    } catch (...) {
        errno = ENOMEM;
        return false;
    }
}

bool ScratchFile::WriteAt(uint64_t offset, const void* data, size_t size) noexcept {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t written = pwrite(static_cast<int>(handle), bytes, size, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A write of zero bytes would loop forever, so it ends the loop with EIO. A short
            // write of, say, 3 of 10 bytes moves the offset by 3 and writes the other 7 on the
            // next pass.
            if (written == 0) errno = EIO;
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
        offset += static_cast<uint64_t>(written);
    }
    return true;
}

bool ScratchFile::ReadAt(uint64_t offset, void* data, size_t size) noexcept {
    auto* bytes = static_cast<uint8_t*>(data);
    while (size > 0) {
        const ssize_t got = pread(static_cast<int>(handle), bytes, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // Zero means the end of the file came first: a read that cannot be filled fails with
            // EIO rather than returning fewer bytes.
            if (got == 0) errno = EIO;
            return false;
        }
        bytes += got;
        size -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

}  // namespace rastero
