#include "platform/posix/ExtendedAttributes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/FileReplace.h"

#ifdef __linux__
#include <sys/types.h>
#include <sys/xattr.h>
#endif

namespace rastero {

#ifdef __linux__

namespace {

constexpr char AccessControlList[] = "system.posix_acl_access";

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

bool IsCopied(const char* name) {
    if (std::strcmp(name, kJobRecordAttribute) == 0) return false;
    return std::strcmp(name, AccessControlList) == 0 || StartsWith(name, "user.") || StartsWith(name, "trusted.");
}

// Where the attributes are read from: an open file or, for a path-only handle, which has no
// attribute calls of its own, the handle's name in /proc.
struct Source {
    int descriptor;
    const char* name;

    ssize_t List(char* buffer, size_t size) const {
        return name ? listxattr(name, buffer, size) : flistxattr(descriptor, buffer, size);
    }
    ssize_t Get(const char* attribute, void* buffer, size_t size) const {
        return name ? getxattr(name, attribute, buffer, size) : fgetxattr(descriptor, attribute, buffer, size);
    }
};

// A size asked for first may have grown by the time the content is read: the call then fails with
// ERANGE and is made again.
template <typename Read>
bool ReadGrowing(std::vector<char>& buffer, Read read) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0) return false;
        buffer.resize(static_cast<size_t>(size) + 1);
        const ssize_t got = read(buffer.data(), buffer.size());
        if (got >= 0) {
            buffer.resize(static_cast<size_t>(got));
            return true;
        }
        if (errno != ERANGE) return false;
    }
    return false;
}

// False only when the access control list could not be copied.
bool CopyOne(const Source& source, const char* name, int to) {
    std::vector<char> value;
    const bool read = ReadGrowing(value, [&](char* buffer, size_t size) { return source.Get(name, buffer, size); });
    const bool isList = std::strcmp(name, AccessControlList) == 0;
    if (!read) return !isList || errno == ENODATA;
    return fsetxattr(to, name, value.data(), value.size(), 0) == 0 || !isList;
}

bool CopyFrom(const Source& source, int to) {
    std::vector<char> names;
    // Nothing is known to be lost where the list cannot be had (a file system without attributes).
    if (!ReadGrowing(names, [&](char* buffer, size_t size) { return source.List(buffer, size); })) return true;
    bool copied = true;
    for (size_t at = 0; at < names.size();) {
        const char* name = names.data() + at;
        const size_t length = strnlen(name, names.size() - at);
        if (at + length == names.size()) break;  // not ended by a NUL: cut off
        if (IsCopied(name) && !CopyOne(source, name, to)) copied = false;
        at += length + 1;
    }
    return copied;
}

}  // namespace

bool CopyExtendedAttributes(int from, int to) {
    if (flistxattr(from, nullptr, 0) >= 0 || errno != EBADF) return CopyFrom(Source{from, nullptr}, to);
    char procName[64];
    std::snprintf(procName, sizeof procName, "/proc/self/fd/%d", from);
    return CopyFrom(Source{from, procName}, to);
}

#else

bool CopyExtendedAttributes(int, int) { return true; }

#endif

}  // namespace rastero
