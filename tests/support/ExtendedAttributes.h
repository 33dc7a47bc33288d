#pragma once

// User extended attributes, read and written by the tests themselves, apart from the code under
// test. Only Linux is spoken here; elsewhere every call fails, and tests that need them skip.

#include <string>

#if defined(__linux__)
#include <sys/xattr.h>
#endif

namespace rastero {

inline bool WriteAttribute(const std::string& path, const char* name, const std::string& value) {
#if defined(__linux__)
    return setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
#else
    (void)path, (void)name, (void)value;
    return false;
#endif
}

inline bool ReadAttribute(const std::string& path, const char* name, std::string& value) {
#if defined(__linux__)
    std::string buffer(65536, '\0');
    const ssize_t length = getxattr(path.c_str(), name, &buffer[0], buffer.size());
    if (length < 0) return false;
    value = buffer.substr(0, static_cast<size_t>(length));
    return true;
#else
    (void)path, (void)name, (void)value;
    return false;
#endif
}

// Whether the file at `path` (made by the caller, and left as it was) can carry a user attribute.
inline bool KeepsUserAttributes(const std::string& path) {
#if defined(__linux__)
    if (!WriteAttribute(path, "user.rastero-test.probe", "1")) return false;
    removexattr(path.c_str(), "user.rastero-test.probe");
    return true;
#else
    (void)path;
    return false;
#endif
}

}  // namespace rastero
