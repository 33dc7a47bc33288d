#include "platform/posix/JobRecordPosix.h"

#include <sys/stat.h>
#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

#include "platform/FileReplace.h"
#include "platform/JobRecord.h"

namespace rastero {

#if defined(__linux__)

namespace {

// The system's limit on one attribute's value: a longer record cannot have been written.
constexpr ssize_t MaxRecordBytes = 65536;

std::string StateText(const struct stat& status) {
    char text[128];
    std::snprintf(text, sizeof text, "%ju %ju %jd %jd.%09ld", static_cast<uintmax_t>(status.st_dev),
                  static_cast<uintmax_t>(status.st_ino), static_cast<intmax_t>(status.st_size),
                  static_cast<intmax_t>(status.st_mtim.tv_sec), static_cast<long>(status.st_mtim.tv_nsec));
    return text;
}

// The record's first line: the file as it was once its last byte was written. Setting the
// attribute changes neither its size nor its modification time, and a rename keeps its inode.
std::string PinLine(const struct stat& status) { return "output " + StateText(status) + "\n"; }

}  // namespace

void AttachJobRecord(int descriptor, const char* job) noexcept {
    const int reason = errno;
    try {
        struct stat status;
        if (job != nullptr && fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
            const std::string value = PinLine(status) + job;
            fsetxattr(descriptor, kJobRecordAttribute, value.data(), value.size(), 0);
        }
    } catch (const std::bad_alloc&) {
    }
    errno = reason;
}

bool DescribeFileState(const char* path, std::string& state) {
    struct stat status;
    if (path == nullptr || stat(path, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    state = StateText(status);
    return true;
}

// The attribute is read before the file is looked at, so a change in between voids the record
// rather than passing for the recorded state.
bool ReadJobRecord(const char* path, std::string& job) {
    if (path == nullptr) return false;
    try {
        const ssize_t size = getxattr(path, kJobRecordAttribute, nullptr, 0);
        if (size <= 0 || size > MaxRecordBytes) return false;
        std::string value(static_cast<size_t>(size), '\0');
        if (getxattr(path, kJobRecordAttribute, &value[0], value.size()) != size) return false;
        struct stat status;
        if (stat(path, &status) != 0 || !S_ISREG(status.st_mode)) return false;
        const std::string pin = PinLine(status);
        if (value.compare(0, pin.size(), pin) != 0) return false;
        job = value.substr(pin.size());
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

#else

// Other systems spell extended attributes each their own way; their outputs carry no record.
void AttachJobRecord(int, const char*) noexcept {}

bool DescribeFileState(const char*, std::string&) { return false; }

bool ReadJobRecord(const char*, std::string&) { return false; }

#endif

}  // namespace rastero
