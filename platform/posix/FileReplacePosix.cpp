#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/FileReplace.h"
#include "platform/TempFileRegistry.h"
#include "platform/posix/ExtendedAttributes.h"
#include "platform/posix/JobRecordPosix.h"

namespace rastero {

namespace {

// A folder is only ever a place to resolve names in; where the system has it, a path-only handle
// needs no permission to read the folder's list.
#ifdef O_PATH
constexpr int FolderOpenFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int FolderOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Room for a temporary file's name: the prefix, three numbers and the suffix.
constexpr size_t TempNameBytes = 96;

// As many links as the system itself follows in one name.
constexpr int MaxLinkHops = 40;

std::atomic<bool> namedTempFiles{false};

class Descriptor {
public:
    explicit Descriptor(int value = -1) : value(value) {}
    ~Descriptor() { Reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return value; }
    int Release() {
        const int kept = value;
        value = -1;
        return kept;
    }
    void Reset(int next = -1) {
        if (value >= 0) close(value);
        value = next;
    }

private:
    int value;
};

// Splits a name at its last slash: the folder part keeps a leading "/" of the root.
void SplitName(const std::string& path, std::string& folder, std::string& name) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        folder.clear();
        name = path;
        return;
    }
    folder = path.substr(0, slash == 0 ? 1 : slash);
    name = path.substr(slash + 1);
}

std::string JoinNames(const std::string& folder, const std::string& name) {
    if (name.empty()) return folder;
    if (folder.empty() || name[0] == '/') return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool IsSharedStickyFolder(const struct stat& folder) {
    return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
}

// The system's protected links and files: in a sticky folder anyone may write, only what belongs
// to the one who follows or opens it, or to the folder's owner, is followed or opened.
bool IsProtectedEntry(int folder, const struct stat& entry) {
    struct stat folderStatus;
    if (fstat(folder, &folderStatus) != 0) return true;
    return IsSharedStickyFolder(folderStatus) && entry.st_uid != geteuid() && entry.st_uid != folderStatus.st_uid;
}

// What the system protects in a shared sticky folder, and what the writer protects beside it: a
// FIFO or a device would hand what is written to whoever reads it.
OutputRefusal ProtectionOf(int folder, const struct stat& entry) {
    const mode_t type = entry.st_mode & S_IFMT;
    const bool regular = type == S_IFREG;
    if (!regular && type != S_IFIFO && type != S_IFCHR && type != S_IFBLK) return OutputRefusal::None;
    if (!IsProtectedEntry(folder, entry)) return OutputRefusal::None;
    return regular ? OutputRefusal::ProtectedFile : OutputRefusal::ProtectedFifoOrDevice;
}

bool IsSameIdentity(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool ReadLink(int folder, const std::string& name, size_t sizeHint, std::string& text) {
    text.assign(sizeHint + 1 < 64 ? 64 : sizeHint + 1, '\0');
    for (;;) {
        const ssize_t length = readlinkat(folder, name.c_str(), &text[0], text.size());
        if (length < 0) return false;
        if (static_cast<size_t>(length) < text.size()) {
            text.resize(static_cast<size_t>(length));
            return true;
        }
        text.resize(text.size() * 2);
    }
}

// Where an output name leads: its final folder, held open, and the name in it, with the entry
// there when there is one (a link only when it leads to something other than a regular file, which
// is written in place). Every link, in the folder part (OpenFolder) or at the end, is followed
// here, so that each is judged as the system judges a link it is asked to follow, and so a dangling
// one can lead to the file to create.
struct Resolution {
    Descriptor folder;
    std::string folderText;  // the folder as a name, for diagnostics and comparisons only
    std::string name;
    bool exists = false;
    bool throughLink = false;  // `name` is a link to something that is not a regular file
    struct stat entry {};
    OutputRefusal refusal = OutputRefusal::None;
};

bool IsPlainName(const std::string& name) { return !name.empty() && name != "." && name != ".."; }

// Opens the folder `path` names, from `start` (a folder or AT_FDCWD), one name at a time, so that a
// link met on the way is judged where it lies as the last one of an output's name is: the system
// follows the links of a folder part unjudged when fs.protected_symlinks is off. Sets `refusal`
// when a link is refused or the links go round too far.
int OpenFolder(int start, const std::string& path, OutputRefusal& refusal) {
    std::vector<std::string> pending;  // the names still to walk, the next one last
    const auto push = [&pending](const std::string& text) {
        size_t end = text.size();
        while (end > 0) {
            const size_t slash = text.rfind('/', end - 1);
            const size_t begin = slash == std::string::npos ? 0 : slash + 1;
            if (end > begin) pending.push_back(text.substr(begin, end - begin));
            if (slash == std::string::npos) break;
            end = slash;
        }
    };
    // The root is opened together with the name under it ("/tmp" rather than "/" and then "tmp"):
    // the same folder for the system, but an emulator that lays another system's files over the
    // root (qemu-arm -L) sends a bare "/" to its own.
    bool atRoot = !path.empty() && path[0] == '/';
    Descriptor current(atRoot ? -1 : openat(start, ".", FolderOpenFlags));
    push(path);
    for (int hops = 0; (atRoot || current.Get() >= 0) && !pending.empty();) {
        const std::string next = std::move(pending.back());
        pending.pop_back();
        if (next == ".") continue;
        const int base = atRoot ? AT_FDCWD : current.Get();
        const std::string name = atRoot ? "/" + next : next;
        const int opened = openat(base, name.c_str(), FolderOpenFlags | O_NOFOLLOW);
        if (opened >= 0) {
            current.Reset(opened);
            atRoot = false;
            continue;
        }
        struct stat entry;
        if (errno != ENOTDIR && errno != ELOOP) return -1;
        if (fstatat(base, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return -1;
        if (!S_ISLNK(entry.st_mode)) {
            errno = ENOTDIR;
            return -1;
        }
        if (atRoot) current.Reset(open("/", FolderOpenFlags));
        if (++hops > MaxLinkHops || IsProtectedEntry(current.Get(), entry)) {
            refusal = hops > MaxLinkHops ? OutputRefusal::LinkLoop : OutputRefusal::ProtectedLink;
            errno = hops > MaxLinkHops ? ELOOP : EACCES;
            return -1;
        }
        // In a sticky folder only the link's owner, the folder's owner or root may replace the
        // link, so the link read next is the one judged here.
        std::string text;
        if (!ReadLink(base, name, static_cast<size_t>(entry.st_size), text)) return -1;
        // A relative link's text is read from the folder that holds the link, the root included.
        atRoot = atRoot || (!text.empty() && text[0] == '/');
        push(text);
    }
    if (atRoot) current.Reset(open("/", FolderOpenFlags));
    return current.Release();
}

// Whether a link's text names an entry that can be found by name. The links of /proc to pipes and
// sockets ("pipe:[1234]") name none: those are written through the link. A link whose folder
// cannot be walked to is followed by name, where that walk refuses or fails.
bool LinkNamesAnEntry(int folder, const std::string& link, size_t sizeHint) {
    std::string text, targetFolder, targetName;
    if (!ReadLink(folder, link, sizeHint, text)) return false;
    SplitName(text, targetFolder, targetName);
    if (!IsPlainName(targetName)) return false;
    OutputRefusal ignored = OutputRefusal::None;
    Descriptor opened(targetFolder.empty() ? -1 : OpenFolder(folder, targetFolder, ignored));
    if (!targetFolder.empty() && opened.Get() < 0) return true;
    struct stat entry;
    return fstatat(targetFolder.empty() ? folder : opened.Get(), targetName.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
}

bool Resolve(const char* path, Resolution& out) {
    if (path == nullptr || *path == '\0') return false;
    std::string folderText;
    SplitName(path, folderText, out.name);
    if (!IsPlainName(out.name)) return false;
    out.folder.Reset(OpenFolder(AT_FDCWD, folderText, out.refusal));
    if (out.folder.Get() < 0) return false;
    out.folderText = folderText.empty() ? "." : folderText;
    for (int hops = 0;; ++hops) {
        if (fstatat(out.folder.Get(), out.name.c_str(), &out.entry, AT_SYMLINK_NOFOLLOW) != 0) {
            out.exists = false;
            return errno == ENOENT;
        }
        if (!S_ISLNK(out.entry.st_mode)) {
            out.exists = true;
            out.refusal = ProtectionOf(out.folder.Get(), out.entry);
            return out.refusal == OutputRefusal::None;
        }
        if (hops == MaxLinkHops) {
            out.refusal = OutputRefusal::LinkLoop;
            return false;
        }
        // In a sticky folder only the link's owner, the folder's owner or root may replace the
        // link, so the link read next is the one judged here.
        if (IsProtectedEntry(out.folder.Get(), out.entry)) {
            out.refusal = OutputRefusal::ProtectedLink;
            return false;
        }
        // A link to a pipe or a socket that has no name (/dev/stdout, the links in /proc) is
        // written in place, through the link. Other links are followed by name, so that a FIFO
        // or a device at the end is judged where it lies.
        struct stat followed;
        if (fstatat(out.folder.Get(), out.name.c_str(), &followed, 0) == 0 && !S_ISREG(followed.st_mode) &&
            !LinkNamesAnEntry(out.folder.Get(), out.name, static_cast<size_t>(out.entry.st_size))) {
            out.exists = true;
            out.throughLink = true;
            out.entry = followed;
            return true;
        }
        std::string target;
        if (!ReadLink(out.folder.Get(), out.name, static_cast<size_t>(out.entry.st_size), target)) {
            if (errno == EINVAL || errno == ENOENT) continue;  // changed since it was looked at: look again
            return false;
        }
        std::string targetFolder;
        SplitName(target, targetFolder, out.name);
        if (!IsPlainName(out.name)) return false;
        if (!targetFolder.empty()) {
            out.folder.Reset(OpenFolder(out.folder.Get(), targetFolder, out.refusal));
            if (out.folder.Get() < 0) return false;
            out.folderText = JoinNames(out.folderText, targetFolder);
        }
    }
}

// Opens for writing the existing file a resolution judged, following no link it did not follow,
// and only when it is still that file (errno ESTALE otherwise). A FIFO that no process reads
// fails at once with ENXIO instead of waiting for a reader that may never come; once open, writes
// wait for a slow reader as any would.
int OpenJudged(const Resolution& target) {
    Descriptor file(openat(target.folder.Get(), target.name.c_str(),
                           O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | (target.throughLink ? 0 : O_NOFOLLOW)));
    if (file.Get() < 0) return -1;
    struct stat status;
    if (fstat(file.Get(), &status) != 0) return -1;
    if (!IsSameIdentity(status, target.entry)) {
        errno = ESTALE;
        return -1;
    }
    const int flags = fcntl(file.Get(), F_GETFL);
    if (flags < 0 || fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return -1;
    return file.Release();
}

// A file with other names (hard links) in a shared sticky folder: one of them may be another
// user's way to make an emptying write land on a file of the writer's elsewhere, where the system
// does not protect hard links (fs.protected_hardlinks off). A replacement leaves the other names
// alone; a write in place would not.
bool IsSharedHardLink(const Resolution& target) {
    struct stat folderStatus;
    return target.exists && S_ISREG(target.entry.st_mode) && target.entry.st_nlink > 1 &&
           fstat(target.folder.Get(), &folderStatus) == 0 && IsSharedStickyFolder(folderStatus);
}

// Creates the missing file a resolution found room for; errno EEXIST when something took the name.
int CreateJudged(const Resolution& target) {
    return openat(target.folder.Get(), target.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                  0666);
}

// The replaced file's owner and group, where this process may give them: only a privileged process
// may give a file away, but the owner of a file may give it any group it belongs to. False on
// another error; `kept` says whether both are the replaced file's now.
bool KeepOwnerAndGroup(int descriptor, uid_t owner, gid_t group, bool& kept) {
    struct stat status;
    if (fstat(descriptor, &status) != 0) return false;
    if (status.st_uid != owner || status.st_gid != group) {
        if (fchown(descriptor, owner, group) != 0) {
            if (errno != EPERM) return false;
            if (status.st_gid != group && fchown(descriptor, static_cast<uid_t>(-1), group) != 0 && errno != EPERM) {
                return false;
            }
        }
        if (fstat(descriptor, &status) != 0) return false;
    }
    kept = status.st_uid == owner && status.st_gid == group;
    return true;
}

// Copies the access control list and extended attributes of the file at `name`, when it is still
// the one that is replaced; one that took its name meanwhile is replaced with nothing of it kept.
// Read through a path-only handle where this process may not read the file.
bool KeepAttributes(int folder, const std::string& name, uint64_t device, uint64_t inode, int to) {
    Descriptor replaced(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
#ifdef O_PATH
    if (replaced.Get() < 0 && errno == EACCES) replaced.Reset(openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
#endif
    struct stat status;
    if (replaced.Get() < 0 || fstat(replaced.Get(), &status) != 0) return true;
    if (static_cast<uint64_t>(status.st_dev) != device || static_cast<uint64_t>(status.st_ino) != inode) return true;
    return CopyExtendedAttributes(replaced.Get(), to);
}

// A name for a temporary file no other writer is likely to pick, made without allocating: the
// process, a counter and the clock.
void MakeTempName(char* buffer, size_t size) {
    static std::atomic<unsigned> counter{0};
    const auto ticks = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::snprintf(buffer, size, ".rastero-%ld-%u-%llx.tmp", static_cast<long>(getpid()),
                  counter.fetch_add(1, std::memory_order_relaxed), ticks & 0xFFFFFFFFFFull);
}

void RemoveListed(intptr_t folder, const char* name) noexcept {
    const int saved = errno;
    unlinkat(static_cast<int>(folder), name, 0);
    errno = saved;
}

// An anonymous file in the folder, where the system and the file system allow one.
int CreateAnonymous(int folder, mode_t mode) {
#ifdef O_TMPFILE
    // Without /proc such a file could be given a name only by a privileged process.
    if (!namedTempFiles.load(std::memory_order_relaxed) && access("/proc/self/fd", X_OK) == 0) {
        return openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    }
#else
    (void)folder;
    (void)mode;
#endif
    return -1;
}

// Gives the anonymous file `descriptor` a name in the folder, through its entry in /proc or,
// without /proc, by its handle (allowed to privileged processes only).
bool LinkAnonymous(int descriptor, int folder, const char* name) {
#ifdef O_TMPFILE
    char procName[64];
    std::snprintf(procName, sizeof procName, "/proc/self/fd/%d", descriptor);
    if (linkat(AT_FDCWD, procName, folder, name, AT_SYMLINK_FOLLOW) == 0) return true;
#ifdef AT_EMPTY_PATH
    if (errno != EEXIST) return linkat(descriptor, "", folder, name, AT_EMPTY_PATH) == 0;
#endif
    return false;
#else
    (void)descriptor;
    (void)folder;
    (void)name;
    return false;
#endif
}

// Gives the temporary file the target's name only while no file has it, in one step.
bool PlaceWithoutReplacing(int folder, const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
    if (renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
    // File systems without that rename: a second name is refused just as surely while the name
    // is taken.
    if (linkat(folder, from, folder, to, 0) != 0) return false;
    unlinkat(folder, from, 0);
    return true;
}

}  // namespace

bool OutputFile::Open(const char* path, ExistingOutput existing) noexcept {
    Abandon();
    refusal = OutputRefusal::None;
    copy = StartingCopy::None;
    try {
        Resolution target;
        const bool resolved = Resolve(path, target);
        refusal = target.refusal;
        if (!resolved) return false;
        if (target.exists && existing == ExistingOutput::Keep) {
            errno = EEXIST;
            return false;
        }
        keepExisting = existing == ExistingOutput::Keep;
        exists = target.exists;
        if (exists && !S_ISREG(target.entry.st_mode)) {
            // A device or a FIFO cannot be replaced.
            Descriptor device(OpenJudged(target));
            if (device.Get() < 0) return false;
            stream = fdopen(device.Get(), "wb");
            if (!stream) return false;
            device.Release();
            inPlace = true;
            return true;
        }
        // Opening a protected file for writing fails; so does replacing one.
        if (exists && faccessat(target.folder.Get(), target.name.c_str(), W_OK, AT_EACCESS) != 0) return false;
        mode = exists ? static_cast<uint32_t>(target.entry.st_mode & 07777) : 0;
        owner = static_cast<uint32_t>(target.entry.st_uid);
        group = static_cast<uint32_t>(target.entry.st_gid);
        device = static_cast<uint64_t>(target.entry.st_dev);
        inode = static_cast<uint64_t>(target.entry.st_ino);
        // Created with the old file's permission bits (the umask still narrowing them) or a new
        // file's default, so no one may open it who could not open the result. The special bits
        // wait until it is complete: a write by its owner would clear them.
        const mode_t createMode = exists ? static_cast<mode_t>(mode & 0777) : 0666;
        Descriptor temp(CreateAnonymous(target.folder.Get(), createMode));
        // Reserved now, so that no allocation can fail once a named file exists.
        tempName.reserve(TempNameBytes);
        if (temp.Get() < 0) {
            char candidate[TempNameBytes];
            for (int attempt = 0; attempt < 100 && temp.Get() < 0; ++attempt) {
                MakeTempName(candidate, sizeof candidate);
                slot = ListTempFile(target.folder.Get(), candidate);
                if (!BeginNaming(slot)) {
                    ForgetTempFile(slot);
                    slot = -1;
                    errno = ECANCELED;
                    return false;
                }
                temp.Reset(openat(target.folder.Get(), candidate, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                  createMode));
                const int error = errno;
                EndNaming(slot);
                if (temp.Get() >= 0) break;
                ForgetTempFile(slot);
                slot = -1;
                if (error != EEXIST) return false;
            }
            if (temp.Get() < 0) return false;
            tempName = candidate;
        }
        name = std::move(target.name);
        folder = target.folder.Release();
        stream = fdopen(temp.Get(), "wb");
        if (!stream) {
            Abandon();
            return false;
        }
        temp.Release();
        return true;
    } catch (const std::bad_alloc&) {
        Abandon();
        return false;
    }
}

bool OutputFile::OpenInPlace(const char* path) noexcept {
    Abandon();
    refusal = OutputRefusal::None;
    copy = StartingCopy::None;
    try {
        // A name that changes between the look and the open is looked at again, a few times.
        for (int attempt = 0; attempt < 8; ++attempt) {
            Resolution target;
            const bool resolved = Resolve(path, target);
            refusal = target.refusal;
            if (!resolved) return false;
            if (IsSharedHardLink(target)) {
                errno = EMLINK;
                return false;
            }
            Descriptor file(target.exists ? OpenJudged(target) : CreateJudged(target));
            if (file.Get() < 0 && (errno == EEXIST || errno == ESTALE)) continue;
            if (file.Get() < 0) return false;
            if (S_ISREG(target.entry.st_mode) && target.exists && ftruncate(file.Get(), 0) != 0) return false;
            stream = fdopen(file.Get(), "wb");
            if (!stream) return false;
            file.Release();
            inPlace = true;
            return true;
        }
        errno = ESTALE;
        return false;
    } catch (const std::bad_alloc&) {
        Abandon();
        return false;
    }
}

bool OutputFile::Commit() noexcept {
    if (!stream) return false;
    if (inPlace) {
        const bool flushed = std::fflush(stream) == 0;
        const bool closed = std::fclose(stream) == 0;
        stream = nullptr;
        Abandon();
        return flushed && closed;
    }
    try {
        const int descriptor = fileno(stream);
        bool ready = std::fflush(stream) == 0;
        if (ready && jobRecord) AttachJobRecord(descriptor, jobRecord);
        if (ready && exists) {
            // The owner first, as giving a file away clears its special bits; the mode last, as an
            // access control list sets the group's bits.
            bool ownerKept = false;
            ready = KeepOwnerAndGroup(descriptor, owner, group, ownerKept) &&
                    KeepAttributes(static_cast<int>(folder), name, device, inode, descriptor);
            const mode_t kept = ownerKept ? mode : mode & ~static_cast<mode_t>(S_ISUID | S_ISGID);
            struct stat status;
            if (ready && fstat(descriptor, &status) == 0 && (status.st_mode & 07777) != kept) fchmod(descriptor, kept);
        }
        if (ready && tempName.empty()) {
            char candidate[TempNameBytes];
            ready = false;
            for (int attempt = 0; attempt < 100 && !ready; ++attempt) {
                MakeTempName(candidate, sizeof candidate);
                slot = ListTempFile(folder, candidate);
                if (!BeginNaming(slot)) {
                    errno = ECANCELED;
                    break;
                }
                ready = LinkAnonymous(descriptor, static_cast<int>(folder), candidate);
                const int error = errno;
                EndNaming(slot);
                if (ready) break;
                ForgetTempFile(slot);
                slot = -1;
                if (error != EEXIST) break;
            }
            if (ready) tempName = candidate;
        }
        // The close reports the last write errors on some file systems, so it comes before the rename.
        const bool closed = std::fclose(stream) == 0;
        stream = nullptr;
        const int folderDescriptor = static_cast<int>(folder);
        if (!ready || !closed ||
            !(keepExisting ? PlaceWithoutReplacing(folderDescriptor, tempName.c_str(), name.c_str())
                           : renameat(folderDescriptor, tempName.c_str(), folderDescriptor, name.c_str()) == 0)) {
            Abandon();
            return false;
        }
        tempName.clear();
        Abandon();
        return true;
    } catch (const std::bad_alloc&) {
        Abandon();
        return false;
    }
}

void OutputFile::Abandon() noexcept {
    // Callers tell why a write failed from errno (a full disk, the size limit); cleaning up must
    // not hide it.
    const int reason = errno;
    if (stream) std::fclose(stream);
    stream = nullptr;
    rewrites.Release();
    if (!tempName.empty()) unlinkat(static_cast<int>(folder), tempName.c_str(), 0);
    tempName.clear();
    ForgetTempFile(slot);
    slot = -1;
    if (folder >= 0) close(static_cast<int>(folder));
    folder = -1;
    inPlace = false;
    exists = false;
    keepExisting = false;
    jobRecord = nullptr;
    errno = reason;
}

void RemoveLeftoverTempFiles() noexcept { RemoveListedTempFiles(RemoveListed); }

void RemoveLeftoverTempFilesForGood() noexcept {
    SealTempFiles();
    RemoveListedTempFiles(RemoveListed);
}

void PreferNamedTempFiles(bool named) noexcept { namedTempFiles.store(named, std::memory_order_relaxed); }

OutputRefusal OutputRefusalOf(const char* path) {
    Resolution target;
    Resolve(path, target);
    return target.refusal;
}

bool ResolveOutputName(const char* path, std::string& resolved) {
    Resolution target;
    if (!Resolve(path, target)) return false;
    const std::unique_ptr<char, void (*)(void*)> folder(realpath(target.folderText.c_str(), nullptr), std::free);
    if (!folder) return false;
    resolved = JoinNames(folder.get(), target.name);
    return true;
}

bool IsExistingUnwritableFile(const char* path) {
    return access(path, F_OK) == 0 && faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0;
}

bool IsExistingNonRegularFile(const char* path) {
    struct stat status;
    return stat(path, &status) == 0 && !S_ISREG(status.st_mode);
}

bool IsStandardInputFile(const char* path) {
    struct stat input, named;
    if (path == nullptr || fstat(STDIN_FILENO, &input) != 0 || stat(path, &named) != 0) return false;
    return !S_ISCHR(input.st_mode) && IsSameIdentity(input, named);
}

bool IsSameFile(const char* first, const char* second) {
    struct stat a, b;
    if (first == nullptr || second == nullptr || stat(first, &a) != 0 || stat(second, &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace rastero
