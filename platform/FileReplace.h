#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/WholeBlocks.h"

// The few file-system steps a safe replace needs beyond standard C++. One implementation per
// platform; platform/CMakeLists.txt picks it.

namespace rastero {

// The extended attribute in which the tool records which job wrote an output. It describes the
// content it was written with, so a replaced file's record is never carried over to new content.
inline constexpr char kJobRecordAttribute[] = "user.rastero.job";

// Why an output is refused before anything is made.
enum class OutputRefusal {
    None,
    // A symbolic link at the end of the name lies in a shared folder with the sticky bit (such as
    // /tmp) and belongs neither to this process's user nor to the folder's owner: the system
    // refuses to open such a link for writing (protected symlinks), and so does the writer.
    ProtectedLink,
    // An existing file in such a folder that belongs neither to this process's user nor to the
    // folder's owner, which the system refuses to open for writing (protected regular files).
    ProtectedFile,
    // A FIFO or a device in such a folder that belongs neither to this process's user nor to the
    // folder's owner: what is written into it would go to whoever reads it, and the system's
    // protection of FIFOs acts only on opens that may create them.
    ProtectedFifoOrDevice,
    // The symbolic links at the end of the name lead round in a circle or too far.
    LinkLoop,
    // Windows: the name ends in a symbolic link or another reparse point, which the writer neither
    // follows nor replaces.
    Link,
};

// What becomes of a file already at the output's name.
enum class ExistingOutput {
    Replace,
    // Left alone: the write fails with errno EEXIST, whether the file was there when the output
    // was opened or appeared while it was written. The new file takes the name only if it is still
    // free at that moment, in the same step that gives it the name.
    Keep,
};

// How a new output came to start as a copy of its input (OutputFile::OpenCopy), ordered from
// the least to the most that the file system does itself.
enum class StartingCopy {
    // Nothing opened: errno and Refusal() say why, as after a failed Open.
    Failed,
    // Nothing copied: the output is a FIFO or a device, written in place, or the input is not a
    // regular file. The output is open as Open opens it and takes its whole content through
    // Stream(): the caller streams.
    None,
    // Read and written in large blocks by this process.
    BlockCopy,
    // Copied by the kernel (copy_file_range) without passing through this process; on NFS the
    // server copies.
    KernelCopy,
    // The new file shares the input's blocks on disk (FICLONE: XFS with reflink, Btrfs, OCFS2):
    // nothing is copied until a block is rewritten.
    SharedExtents,
};

// A short name of each way, for reports and benchmarks: "reflink", "copy_file_range",
// "block copy", "none", "failed".
const char* StartingCopyName(StartingCopy copy) noexcept;

// A new file being written in place of an output, and its way into place. The output's name is
// resolved once, when it is opened: its folder is held open and everything after (the temporary
// file, its rename over the target) happens relative to that folder, so a link or a folder
// swapped in later cannot redirect the write. A symbolic link at the end of the name is written
// through, as opening it for writing would be: the file it points to is replaced (a dangling
// one's target is created) and the link stays, unless the link is a protected one (see above).
// The temporary file has its final permission bits from the moment it exists; where the system
// can (Linux, O_TMPFILE) it has no name until complete, so a process killed at any point leaves
// nothing behind. A device or a FIFO is written in place; a FIFO that no process reads is refused
// (errno ENXIO) rather than waited on. A replaced file's content is new and the rest stays (see
// Commit). On Windows the temporary file is shared with no one and marked for deletion until the
// moment it is moved, so a process ended at any point leaves nothing either; it is moved by its
// handle into the folder opened at the start.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() { Abandon(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens the output `path` for writing. False, with nothing created, when the name is empty,
    // names a folder, its folder does not exist or cannot be written, the file is write-protected,
    // or the output is refused (see Refusal); or, when `existing` says to keep it, when something
    // already has the name (errno EEXIST).
    bool Open(const char* path, ExistingOutput existing = ExistingOutput::Replace) noexcept;
    // Opens `path` to be written in place, for a file that is read while it grows and must keep
    // what was written should the process end (a log, a batch's report): resolved and refused
    // exactly as Open does, then an existing file is emptied, keeping its identity and everything
    // about it but its content, and a missing one is created with a new file's default mode. No
    // name is looked up twice: a file that is not the one judged is not written. A file with other
    // names (hard links) in a shared sticky folder is refused (errno EMLINK), as emptying it would
    // empty whatever file a planted link shares it with. Commit then only flushes and closes.
    bool OpenInPlace(const char* path) noexcept;
    // Opens the output `path` exactly as Open does, and has the new file start as a copy of the
    // whole of `input`, an open stream that may be the output itself: it is copied from its
    // descriptor, whatever its position (which stays as it was), before anything takes the
    // output's name. The best way the file system and the kernel allow is taken (see StartingCopy);
    // one that fails is followed by the next from where it stopped, so a real fault (a full disk,
    // the size limit) fails the open, with nothing left behind. Once copied, the content is changed
    // only through WriteAt and Resize, and Stream() is null; StartingCopy::None means the caller
    // must write the whole content to Stream() instead. Windows copies in blocks, and an input
    // that is its own output must be closed before Commit there: the C run-time opens files
    // without letting them be replaced while open.
    StartingCopy OpenCopy(const char* path, std::FILE* input, ExistingOutput existing = ExistingOutput::Replace) noexcept;
    // How the output opened last started; it stays readable after Commit, for reports.
    StartingCopy Copy() const { return copy; }
    // Writes `size` bytes at `offset` of a copied output, the rest of it untouched; past its end the
    // file grows, any gap reading as zeros. False, with errno, when the output is not a copy or the
    // write fails (the caller then abandons the output).
    bool WriteAt(uint64_t offset, const void* data, size_t size) noexcept;
    // Cuts a copied output to `length` bytes or extends it with zeros to that length.
    bool Resize(uint64_t length) noexcept;
    // The stream to write the new content to; valid between a successful Open and Commit, null for
    // an output opened as a copy.
    std::FILE* Stream() const { return copied() ? nullptr : stream; }
    // Has Commit record `job` with the new file, under kJobRecordAttribute, once its last byte is
    // written and before it takes the target's place, together with the file's own state at that
    // moment, so that a later change to the file voids the record (ReadJobRecord). A file system
    // that keeps no such attribute gets the file without it. Call after Open; `job` must outlive
    // Commit.
    void RecordJob(const char* job) noexcept { jobRecord = job; }
    // Flushes and closes the stream and puts the new file in the target's place in one step.
    // The new file keeps the replaced one's permissions, its owner and group where this process
    // may set them (the group alone when only that is allowed), its access control list and its
    // extended attributes but the job record and the security ones (capabilities are a privilege
    // like the set-user-ID bit; labels come from the folder). When the owner or the group cannot
    // be kept, the set-user-ID and set-group-ID bits are dropped, as `cp -p` drops them. False,
    // with the earlier file unchanged and no temporary file left, on failure (errno EEXIST when an
    // output to keep appeared meanwhile; an access control list that cannot be copied fails too).
    bool Commit() noexcept;
    // Closes the stream and removes the unfinished file; the earlier file stays as it was.
    void Abandon() noexcept;
    OutputRefusal Refusal() const { return refusal; }

private:
    bool copied() const { return stream != nullptr && copy > StartingCopy::None; }

    std::FILE* stream = nullptr;
    intptr_t folder = -1;           // the target's folder, held open
    std::string name;               // the target's name in that folder
    std::string tempName;           // the temporary file's name, once it has one
    int slot = -1;                  // its entry among the leftover temporary files
    bool inPlace = false;           // a device, a FIFO or a file opened in place, written directly
    bool exists = false;            // a file is replaced, not created
    uint64_t device = 0, inode = 0; // the replaced file's identity, to copy its attributes
    bool keepExisting = false;      // a file that takes the name meanwhile is not replaced
    uint32_t mode = 0, owner = 0, group = 0;  // the replaced file's
    OutputRefusal refusal = OutputRefusal::None;
    const char* jobRecord = nullptr;  // recorded with the new file, when given
    StartingCopy copy = StartingCopy::None;
    WholeBlocks rewrites;             // a clone's rewrites, widened to whole blocks
};

// Removes every named temporary file this process has made and not yet put in place or
// removed. Async-signal-safe, for signal handlers.
void RemoveLeftoverTempFiles() noexcept;

// The same for a process about to end while other threads may still be writing: from the start of
// the call no write gives a temporary file a name (such writes fail), and a name being given at
// that moment is waited for and removed, so none is left once the process ends.
void RemoveLeftoverTempFilesForGood() noexcept;

// Makes later writes use named temporary files even where the system could make anonymous ones,
// as on file systems without them; for tests of that path.
void PreferNamedTempFiles(bool named) noexcept;

// Makes later copies (OutputFile::OpenCopy) take no better way than `best`, as on file systems or
// kernels without the better ones; for tests and benchmarks of those paths.
void LimitStartingCopy(StartingCopy best) noexcept;

// Why Open would refuse `path`, with OutputRefusal::None when it would not (or fails otherwise).
OutputRefusal OutputRefusalOf(const char* path);

// The name of the file a write to `path` creates or replaces: symbolic links at the end of the
// name followed as the writer follows them (a dangling one to the file it would create), the
// folder in its canonical form. False when the writer would refuse or fail to resolve it.
bool ResolveOutputName(const char* path, std::string& resolved);

// True when `path` names an existing file that this process may not write: replacing it through
// its folder would get round its protection.
bool IsExistingUnwritableFile(const char* path);

// True when both names exist and lead to one file (through links, other spellings, other folders).
bool IsSameFile(const char* first, const char* second);

// True when `path` leads to the file this process reads as its standard input, by whatever name;
// a terminal does not count, as writing to it takes nothing away from what is read.
bool IsStandardInputFile(const char* path);

// True when `path` names something that exists and is not a regular file (a device, a FIFO).
bool IsExistingNonRegularFile(const char* path);

}  // namespace rastero
