// Names are narrow strings in the system code page, as fopen takes them, so the narrow (ANSI)
// file functions see exactly the names the rest of the library uses.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <new>

#include "platform/FileReplace.h"
#include "platform/TempFileRegistry.h"

namespace rastero {

namespace {

// The folder part of a path, its last separator or a drive's colon included. In a double-byte
// code page a trail byte may equal '\\', so a lead byte takes its trail byte with it.
size_t FolderLength(const std::string& target) {
    size_t end = 0;
    for (size_t i = 0; i < target.size(); ++i) {
        const char c = target[i];
        if (IsDBCSLeadByte(static_cast<BYTE>(c)) && i + 1 < target.size()) {
            ++i;
            continue;
        }
        if (c == '\\' || c == '/' || (c == ':' && i == 1)) end = i + 1;
    }
    return end;
}

// A name no other writer is likely to pick: the process, the time and the attempt.
std::string CandidateName(const std::string& folder, int attempt) {
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return folder + ".rastero-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(ticks) + "-" +
           std::to_string(attempt) + ".tmp";
}

std::FILE* StreamOver(HANDLE handle) {
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* stream = _fdopen(descriptor, "wb");
    if (!stream) _close(descriptor);
    return stream;
}

HANDLE HandleOf(std::FILE* stream) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))); }

// A file marked for deletion goes when its last handle closes, however the process ends.
bool MarkForDeletion(HANDLE file, bool deleted) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = deleted ? TRUE : FALSE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

void RemoveListed(intptr_t file, const char*) noexcept { MarkForDeletion(reinterpret_cast<HANDLE>(file), true); }

// The system's own rename, which takes the new name relative to a folder handle; the Win32 one
// turns every name into a full path first.
struct RenameInformation {
    BOOLEAN ReplaceIfExists;
    HANDLE RootDirectory;
    ULONG FileNameLength;
    WCHAR FileName[1];
};
struct StatusBlock {
    union {
        LONG Status;
        PVOID Pointer;
    };
    ULONG_PTR Information;
};
using SetInformationFile = LONG(NTAPI*)(HANDLE, StatusBlock*, PVOID, ULONG, int);
constexpr int FileRenameInformationClass = 10;

constexpr LONG NameCollision = static_cast<LONG>(0xC0000035);  // STATUS_OBJECT_NAME_COLLISION

// Moves the open file to `name` in the folder held open, replacing what is there or, when asked
// to keep it, failing with errno EEXIST: neither the file's name nor the folder's is looked up
// again.
bool MoveInto(HANDLE file, HANDLE folder, const std::string& name, bool keepExisting) {
    const HMODULE system = GetModuleHandleA("ntdll.dll");
    const auto setInformation =
        system ? reinterpret_cast<SetInformationFile>(
                     reinterpret_cast<void (*)()>(GetProcAddress(system, "NtSetInformationFile")))
               : nullptr;
    if (!setInformation) return false;
    const int wideLength = MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    if (wideLength <= 0) return false;
    const size_t bytes = sizeof(RenameInformation) + static_cast<size_t>(wideLength) * sizeof(WCHAR);
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[bytes]());
    if (!buffer) return false;
    auto* rename = reinterpret_cast<RenameInformation*>(buffer.get());
    rename->ReplaceIfExists = keepExisting ? FALSE : TRUE;
    rename->RootDirectory = folder;
    rename->FileNameLength = static_cast<ULONG>(wideLength * sizeof(WCHAR));
    MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), rename->FileName, wideLength);
    StatusBlock status{};
    const LONG result = setInformation(file, &status, rename, static_cast<ULONG>(bytes), FileRenameInformationClass);
    if (result == NameCollision) errno = EEXIST;
    return result >= 0;
}

// Callers tell why an output could not be made from errno, as on other systems: the reasons a
// name can fail for, from the system's last error. False, for the caller to return.
bool FailWithLastError() {
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
            errno = ENOENT;
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            errno = EACCES;
            break;
        case ERROR_WRITE_PROTECT:
            errno = EROFS;
            break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            errno = ENOSPC;
            break;
        case ERROR_FILENAME_EXCED_RANGE:
            errno = ENAMETOOLONG;
            break;
        case ERROR_INVALID_NAME:
            errno = EINVAL;
            break;
        default:
            errno = EIO;
            break;
    }
    return false;
}

}  // namespace

bool OutputFile::Open(const char* path, ExistingOutput existing) noexcept {
    Abandon();
    refusal = OutputRefusal::None;
    copy = StartingCopy::None;
    try {
        if (path == nullptr || *path == '\0') return false;
        keepExisting = existing == ExistingOutput::Keep;
        const std::string target = path;
        const size_t folderLength = FolderLength(target);
        std::string finalName = target.substr(folderLength);
        if (finalName.empty() || finalName == "." || finalName == "..") return false;
        const std::string folderName = target.substr(0, folderLength);

        const DWORD attributes = GetFileAttributesA(path);
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if (keepExisting) {
                errno = EEXIST;
                return false;
            }
            if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
                errno = EISDIR;
                return false;
            }
            if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                refusal = OutputRefusal::Link;
                return false;
            }
            // Opening a protected file for writing fails; so does replacing one.
            if (attributes & FILE_ATTRIBUTE_READONLY) {
                errno = EACCES;
                return false;
            }
        }
        // Devices such as NUL or COM1 answer to any folder's name and cannot be replaced; the
        // handle, not the name, says what was opened.
        const HANDLE existing = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, 0, nullptr);
        if (existing != INVALID_HANDLE_VALUE) {
            if (GetFileType(existing) != FILE_TYPE_DISK) {
                stream = StreamOver(existing);
                inPlace = stream != nullptr;
                return inPlace;
            }
            CloseHandle(existing);
        }

        const HANDLE folderHandle = CreateFileA(folderName.empty() ? "." : folderName.c_str(), FILE_TRAVERSE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (folderHandle == INVALID_HANDLE_VALUE) return FailWithLastError();
        folder = reinterpret_cast<intptr_t>(folderHandle);
        name = std::move(finalName);
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string candidate = CandidateName(folderName, attempt);
            // Shared with no one while it is written, and gone whenever the process ends before
            // it is moved into place.
            const HANDLE handle = CreateFileA(candidate.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                              FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle == INVALID_HANDLE_VALUE) {
                if (GetLastError() == ERROR_FILE_EXISTS) continue;
                FailWithLastError();
                Abandon();
                return false;
            }
            if (!MarkForDeletion(handle, true)) {
                CloseHandle(handle);
                DeleteFileA(candidate.c_str());
                Abandon();
                return false;
            }
            stream = StreamOver(handle);
            if (!stream) {
                Abandon();
                return false;
            }
            tempName = std::move(candidate);
            return true;
        }
        Abandon();
        return false;
    } catch (const std::bad_alloc&) {
        Abandon();
        return false;
    }
}

// Windows lets no one else's link or pipe into a folder of this user's; the checks are those of Open.
bool OutputFile::OpenInPlace(const char* path) noexcept {
    Abandon();
    refusal = OutputRefusal::None;
    copy = StartingCopy::None;
    if (path == nullptr || *path == '\0') return false;
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            refusal = OutputRefusal::Link;
            return false;
        }
        if (attributes & FILE_ATTRIBUTE_READONLY) return false;
    }
    // A reparse point that appears meanwhile is opened itself, not followed, and refused.
    const HANDLE handle = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool disk = GetFileType(handle) == FILE_TYPE_DISK;
    if (disk && (!GetFileInformationByHandle(handle, &info) ||
                 (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
                 !SetEndOfFile(handle))) {
        CloseHandle(handle);
        return false;
    }
    stream = StreamOver(handle);
    inPlace = stream != nullptr;
    return inPlace;
}

bool OutputFile::Commit() noexcept {
    if (!stream) return false;
    const bool flushed = std::fflush(stream) == 0;
    if (inPlace) {
        const bool closed = std::fclose(stream) == 0;
        stream = nullptr;
        Abandon();
        return flushed && closed;
    }
    const HANDLE file = HandleOf(stream);
    // Between the end of its deletion mark and the move the file has a name that can outlive the
    // process; a handler marks it again.
    slot = ListTempFile(reinterpret_cast<intptr_t>(file), "");
    bool moved = flushed && MarkForDeletion(file, false);
    moved = moved && MoveInto(file, reinterpret_cast<HANDLE>(folder), name, keepExisting);
    if (!moved) MarkForDeletion(file, true);
    ForgetTempFile(slot);
    slot = -1;
    const bool closed = std::fclose(stream) == 0;
    stream = nullptr;
    tempName.clear();
    Abandon();
    return moved && closed;
}

void OutputFile::Abandon() noexcept {
    // Callers tell why a write failed from errno; cleaning up must not hide it.
    const int reason = errno;
    if (stream) {
        if (!inPlace) MarkForDeletion(HandleOf(stream), true);
        std::fclose(stream);
    }
    stream = nullptr;
    rewrites.Release();
    tempName.clear();
    ForgetTempFile(slot);
    slot = -1;
    if (folder != -1) CloseHandle(reinterpret_cast<HANDLE>(folder));
    folder = -1;
    inPlace = false;
    exists = false;
    keepExisting = false;
    // No record is written here: see platform/JobRecord.h.
    jobRecord = nullptr;
    errno = reason;
}

void RemoveLeftoverTempFiles() noexcept { RemoveListedTempFiles(RemoveListed); }

void RemoveLeftoverTempFilesForGood() noexcept {
    SealTempFiles();
    RemoveListedTempFiles(RemoveListed);
}

// Windows makes every temporary file the same way.
void PreferNamedTempFiles(bool) noexcept {}

OutputRefusal OutputRefusalOf(const char* path) {
    if (path == nullptr) return OutputRefusal::None;
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
               ? OutputRefusal::Link
               : OutputRefusal::None;
}

bool ResolveOutputName(const char* path, std::string& resolved) {
    if (path == nullptr || *path == '\0' || OutputRefusalOf(path) != OutputRefusal::None) return false;
    char full[MAX_PATH];
    const DWORD length = GetFullPathNameA(path, MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH) return false;
    resolved.assign(full, length);
    return true;
}

// Folders, and devices such as NUL or COM1 that answer to any folder's name.
bool IsExistingUnwritableFile(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
           (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool IsExistingNonRegularFile(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
    const HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool device = GetFileType(handle) != FILE_TYPE_DISK;
    CloseHandle(handle);
    return device;
}

namespace {

// The volume and the file's index on it name a file, whatever path led to it.
bool FileIdentity(const char* path, BY_HANDLE_FILE_INFORMATION& info) {
    const HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    return known;
}

}  // namespace

bool IsStandardInputFile(const char* path) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    BY_HANDLE_FILE_INFORMATION a, b;
    if (path == nullptr || input == nullptr || input == INVALID_HANDLE_VALUE || GetFileType(input) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(input, &a) || !FileIdentity(path, b)) {
        return false;
    }
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

bool IsSameFile(const char* first, const char* second) {
    BY_HANDLE_FILE_INFORMATION a, b;
    if (first == nullptr || second == nullptr || !FileIdentity(first, a) || !FileIdentity(second, b)) return false;
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace rastero
