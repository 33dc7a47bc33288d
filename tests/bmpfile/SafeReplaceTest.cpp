// The write path as an attacker on the same machine meets it: links, FIFOs and devices planted
// before the run and while it runs, files written in place, the temporary file's permissions, a
// process killed mid-write or ended while other threads write, and what a replaced file keeps
// (owner, group, access list, attributes) and loses (set-ID bits, the job record).
// Several cases need a second user; they run as root (as in CI) and are skipped otherwise.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bmpfile/BmpWriting.h"
#include "platform/FileReplace.h"
#include "tests/bmpfile/BmpFixture.h"
#include "tests/support/TempFolder.h"

namespace rastero {
namespace {

// IDs that the tests give files and links to with chown or lchown, and that the WriteAs child
// takes on. Only root may do this, so every case that uses them first checks IsRoot.
constexpr uid_t OtherUser = 65534;
constexpr gid_t OtherGroup = 65534;

// The content before and after a write. The two differ, so ReadFileBytes on any name shows whether
// the new write reached it. Both begin with 'B','M'.
const Bytes Earlier = {'B', 'M', 'e', 'a', 'r', 'l', 'i', 'e', 'r'};
const Bytes Fresh = {'B', 'M', 'f', 'r', 'e', 's', 'h'};

// The effective ID decides this, since that ID is the one the kernel checks for chown, lchown,
// mknod and setuid.
bool IsRoot() { return geteuid() == 0; }

// lstat, not stat, so the check sees the entry itself and not what it points to.
bool IsLink(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

bool Exists(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

// The tests count as the writer's leftovers the entries whose name starts with ".rastero-". rfind
// with position 0 matches only at the very start. An anonymous temporary file never has a name, so
// it never shows up here.
std::vector<std::string> TempEntries(const TempFolder& folder) {
    std::vector<std::string> temps;
    for (const std::string& name : folder.Entries()) {
        if (name.rfind(".rastero-", 0) == 0) temps.push_back(name);
    }
    return temps;
}

// Whether the folder's file system makes anonymous files; without them the writer uses named
// ones, and the cases that rely on having no name are skipped.
bool MakesAnonymousFiles(const TempFolder& folder) {
#ifdef O_TMPFILE
    // Opens an unnamed file in the folder itself and closes it at once, so the probe leaves
    // nothing behind. Any failure, including a file system without support, counts as no.
    const int descriptor = open(folder.Path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (descriptor < 0) return false;
    close(descriptor);
    return true;
#else
    (void)folder;
    return false;
#endif
}

// The write body has the shape (FILE*, void*). It ignores the context and reports success only
// when every byte of Fresh went through fwrite.
bool WriteFresh(std::FILE* file, void*) { return std::fwrite(Fresh.data(), 1, Fresh.size(), file) == Fresh.size(); }

// The body of a write runs once the temporary file exists and before it takes the target's place:
// the moment an attacker racing the writer aims at. `act` plays the attacker there.
struct Midway {
    // act gets the Midway itself, so a lambda with no captures (the only kind that converts to a
    // plain function pointer) can still reach folder and path.
    void (*act)(Midway&, std::FILE*) = nullptr;
    const TempFolder* folder = nullptr;
    std::string path;
};

// act runs before any byte is written, so its changes to the folder land while the temporary file
// exists and the target has not yet been replaced.
bool WriteFreshAfter(std::FILE* file, void* context) {
    auto& midway = *static_cast<Midway*>(context);
    midway.act(midway, file);
    return WriteFresh(file, nullptr);
}

class NamedTempFiles {
public:
    // Sets the process-wide preference on construction. The destructor always sets it back to
    // false, not to the value it had before.
    explicit NamedTempFiles(bool named) { PreferNamedTempFiles(named); }
    ~NamedTempFiles() { PreferNamedTempFiles(false); }
};

class Umask {
public:
    // umask returns the mask it replaces, so the constructor keeps that value and the destructor
    // puts it back.
    explicit Umask(mode_t mask) : previous(umask(mask)) {}
    ~Umask() { umask(previous); }

private:
    mode_t previous;
};

// A folder anyone may add files to, with the sticky bit, as /tmp.
void MakeSharedSticky(const TempFolder& folder, uid_t owner) {
    // 01777 lets anyone create entries but only the owners of an entry or of the folder remove it.
    // A group of -1 leaves the folder's group unchanged. A failed ASSERT here returns only from
    // this helper.
    ASSERT_EQ(chmod(folder.Path().c_str(), 01777), 0);
    ASSERT_EQ(chown(folder.Path().c_str(), owner, static_cast<gid_t>(-1)), 0);
}

// --- Links planted before the run ---------------------------------------------------------------

enum class Verdict { Followed, Refused };

struct PlantedLinkCase {
    const char* name;
    mode_t folderMode;
    // With folderOfOther set, the folder is chowned to the other user after it is made
    // sticky-shared.
    bool folderOfOther;  // the folder belongs to the other user
    bool linkOfOther;    // the link belongs to the other user
    Verdict verdict;
};

// The verdicts follow the kernel's protected_symlinks rule. In a sticky world-writable folder, a
// link is followed only when its owner is the follower or the folder's owner. So the first case is
// refused, while the second is followed because the link and the folder share an owner. A missing
// sticky bit or missing write access for others lifts the rule.
TEST(SafeReplaceTest, LinksPlantedBeforeTheRunAreFollowedOnlyWhereTheSystemWouldFollowThem) {
    const PlantedLinkCase cases[] = {
        {"another user's link in a shared sticky folder", 01777, false, true, Verdict::Refused},
        {"the folder owner's link in a shared sticky folder", 01777, true, true, Verdict::Followed},
        {"the runner's own link in a shared sticky folder", 01777, false, false, Verdict::Followed},
        {"another user's link in a shared folder without the sticky bit", 0777, false, true, Verdict::Followed},
        {"another user's link in a sticky folder others cannot write", 01775, false, true, Verdict::Followed},
    };
    // Each case builds fresh folders, so nothing from one case carries into the next.
    for (const PlantedLinkCase& c : cases) {
        if ((c.folderOfOther || c.linkOfOther) && !IsRoot()) {
            std::printf("skipped (needs root to own files as another user): %s\n", c.name);
            continue;
        }
        TempFolder victimFolder;
        TempFolder shared;
        const std::string victim = victimFolder.File("victim.bmp");
        WriteFileBytes(victim, Earlier);
        const std::string link = shared.File("out.bmp");
        // The link is made and given away while the folder still has its default mode. Only then
        // does the folder get the mode under test.
        ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
        if (c.linkOfOther) { ASSERT_EQ(lchown(link.c_str(), OtherUser, OtherGroup), 0); }
        ASSERT_EQ(chmod(shared.Path().c_str(), c.folderMode), 0);
        if (c.folderOfOther) { ASSERT_EQ(chown(shared.Path().c_str(), OtherUser, OtherGroup), 0); }

        // Whatever the verdict, the link entry must survive: a followed write lands in the victim
        // file and never replaces the link with a regular file.
        const bool written = WriteBmpFile(link.c_str(), WriteFresh, nullptr);
        EXPECT_TRUE(IsLink(link)) << c.name << ": the link stays a link";
        EXPECT_TRUE(TempEntries(shared).empty()) << c.name << ": a temporary file is left";
        if (c.verdict == Verdict::Refused) {
            EXPECT_FALSE(written) << c.name;
            EXPECT_EQ(ReadFileBytes(victim), Earlier) << c.name << ": the file behind the link changed";
            EXPECT_EQ(OutputRefusalOf(link.c_str()), OutputRefusal::ProtectedLink) << c.name;
        } else {
            EXPECT_TRUE(written) << c.name;
            EXPECT_EQ(ReadFileBytes(victim), Fresh) << c.name << ": the file behind the link was not written";
            EXPECT_EQ(OutputRefusalOf(link.c_str()), OutputRefusal::None) << c.name;
        }
        // Puts the folder back to a private mode before it goes out of scope.
        chmod(shared.Path().c_str(), 0700);
    }
}

// A link anywhere in the name, not only at its end, is judged where it lies: the folder part of a
// name leads through links the system follows without a look when fs.protected_symlinks is off.
struct FolderLinkCase {
    const char* name;
    // Links are made in list order. The bool says whether the link is then lchowned to the other
    // user.
    std::vector<std::pair<const char*, bool>> links;  // link in the shared folder -> target, of the other user
    const char* path;                                 // the name written, in the shared folder
    mode_t folderMode;
    bool followed;
};

// Three routes must agree on every case: OutputRefusalOf, opening in place, and a full replacing
// write. In "own/victim.bmp", the runner's link "own" leads to "d", which is the other user's link
// in the sticky folder. That second hop refuses the whole name.
TEST(SafeReplaceTest, LinksInTheFolderPartOfTheNameAreJudgedAsTheLastOneIs) {
    if (!IsRoot()) GTEST_SKIP() << "needs root to own links as another user";
    const FolderLinkCase cases[] = {
        {"another user's link as the folder", {{"d", true}}, "d/victim.bmp", 01777, false},
        {"another user's link deeper in the folder", {{"d", true}}, "d/./victim.bmp", 01777, false},
        {"the runner's link to another user's link as the folder", {{"own", false}, {"d", true}}, "own/victim.bmp",
         01777, false},
        {"the runner's link as the folder", {{"d", false}}, "d/victim.bmp", 01777, true},
        {"another user's link as the folder, not in a sticky folder", {{"d", true}}, "d/victim.bmp", 0777, true},
    };
    for (const FolderLinkCase& c : cases) {
        TempFolder victimFolder;
        TempFolder shared;
        const std::string victim = victimFolder.File("victim.bmp");
        WriteFileBytes(victim, Earlier);
        // "own" points at the relative name "d", so it resolves inside the shared folder and
        // reaches the other link.
        for (const auto& [link, ofOther] : c.links) {
            // "own" leads to "d"; "d" leads to the victim's folder.
            const std::string to = std::string(link) == "own" ? "d" : victimFolder.Path();
            ASSERT_EQ(symlink(to.c_str(), shared.File(link).c_str()), 0);
            if (ofOther) { ASSERT_EQ(lchown(shared.File(link).c_str(), OtherUser, OtherGroup), 0); }
        }
        ASSERT_EQ(chmod(shared.Path().c_str(), c.folderMode), 0);
        const std::string path = shared.File(c.path);

        EXPECT_EQ(OutputRefusalOf(path.c_str()), c.followed ? OutputRefusal::None : OutputRefusal::ProtectedLink)
            << c.name;
        // Only the open is judged. Abandon drops it without committing, and it is called even when
        // the open failed.
        OutputFile inPlace;
        EXPECT_EQ(inPlace.OpenInPlace(path.c_str()), c.followed) << c.name << ": written in place";
        inPlace.Abandon();
        EXPECT_EQ(WriteBmpFile(path.c_str(), WriteFresh, nullptr), c.followed) << c.name;
        EXPECT_EQ(ReadFileBytes(victim), c.followed ? Fresh : Earlier) << c.name;
        chmod(shared.Path().c_str(), 0700);
    }
}

// The file is 0666, so plain permissions would allow the write. The refusal comes from the owner
// differing from both the writer and the folder's owner (root here), in a sticky shared folder.
TEST(SafeReplaceTest, AnotherUsersFileInASharedStickyFolderIsNotReplaced) {
    if (!IsRoot()) GTEST_SKIP() << "needs root to own a file as another user";
    TempFolder shared;
    const std::string path = shared.File("out.bmp");
    WriteFileBytes(path, Earlier);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(chown(path.c_str(), OtherUser, OtherGroup), 0);
    MakeSharedSticky(shared, 0);
    EXPECT_FALSE(WriteBmpFile(path.c_str(), WriteFresh, nullptr));
    EXPECT_EQ(OutputRefusalOf(path.c_str()), OutputRefusal::ProtectedFile);
    EXPECT_EQ(ReadFileBytes(path), Earlier);
    // Only the original entry may remain, so no temporary file was made or left by the refused
    // write.
    EXPECT_EQ(shared.Entries(), std::vector<std::string>{"out.bmp"});
    chmod(shared.Path().c_str(), 0700);
}

// A FIFO or device planted at the output's name: what is written would go to its reader.
enum class Planted { OthersFifo, OthersDevice, OwnFifo, OwnFifoNoReader, OthersFifoThroughOwnLink };

struct PlantedSpecialCase {
    const char* name;
    Planted planted;
    bool written;
    OutputRefusal refusal;
};

// Makes the FIFO or device at `path`; false when the system does not let it be made here.
bool Plant(const std::string& path, Planted planted) {
    // mkfifo and mknod both take the umask, so the chmod after them sets 0666 exactly. A character
    // device needs privilege, so without root the device case returns false and is skipped.
    const bool fifo = planted != Planted::OthersDevice;
    // A device as /dev/null is, so that a write into it would harm nothing.
    if (fifo ? mkfifo(path.c_str(), 0666) != 0 : mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) return false;
    chmod(path.c_str(), 0666);
    // Only the others' kinds are given away. A failed lchown (not root) also reports that the
    // plant could not be made.
    return planted == Planted::OwnFifo || planted == Planted::OwnFifoNoReader || lchown(path.c_str(), OtherUser, OtherGroup) == 0;
}

// In the link case, the name written is the runner's own link in a private folder, but the FIFO it
// reaches lies in the sticky shared folder and belongs to the other user. So it is refused as a
// planted FIFO.
TEST(SafeReplaceTest, FifosAndDevicesOfOtherUsersInASharedStickyFolderAreNotWrittenInto) {
    const PlantedSpecialCase cases[] = {
        {"another user's FIFO with a reader", Planted::OthersFifo, false, OutputRefusal::ProtectedFifoOrDevice},
        {"another user's device", Planted::OthersDevice, false, OutputRefusal::ProtectedFifoOrDevice},
        {"the runner's own FIFO with a reader", Planted::OwnFifo, true, OutputRefusal::None},
        {"the runner's own FIFO without a reader", Planted::OwnFifoNoReader, false, OutputRefusal::None},
        {"another user's FIFO at the end of the runner's own link", Planted::OthersFifoThroughOwnLink, false,
         OutputRefusal::ProtectedFifoOrDevice},
    };
    for (const PlantedSpecialCase& c : cases) {
        const bool others = c.planted != Planted::OwnFifo && c.planted != Planted::OwnFifoNoReader;
        if (others && !IsRoot()) {
            std::printf("skipped (needs root to own a file as another user): %s\n", c.name);
            continue;
        }
        TempFolder shared;
        TempFolder own;
        const bool throughLink = c.planted == Planted::OthersFifoThroughOwnLink;
        const std::string planted = shared.File("out.bmp");
        const std::string path = throughLink ? own.File("out.bmp") : planted;
        if (throughLink) { ASSERT_EQ(symlink(planted.c_str(), path.c_str()), 0); }
        if (!Plant(planted, throughLink ? Planted::OthersFifo : c.planted)) {
            std::printf("skipped (cannot be made here): %s\n", c.name);
            continue;
        }
        MakeSharedSticky(shared, 0);
        // The reader opens non-blocking so this open does not wait for a writer. The no-reader and
        // device cases open none, and a write-only open of a FIFO without a reader must fail
        // rather than wait.
        const int reader = c.planted == Planted::OwnFifoNoReader || c.planted == Planted::OthersDevice
                               ? -1
                               : open(planted.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        const auto start = std::chrono::steady_clock::now();
        // errno is cleared before the write and saved right after it, because the later checks
        // make calls that may change it.
        errno = 0;
        const bool written = WriteBmpFile(path.c_str(), WriteFresh, nullptr);
        const int error = errno;
        // A blocking open of a FIFO with no reader would hang. Ten seconds bounds the whole write
        // to catch that.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.name << ": the open waited";
        EXPECT_EQ(written, c.written) << c.name;
        EXPECT_EQ(OutputRefusalOf(path.c_str()), c.refusal) << c.name;
        // ENXIO is what a non-blocking write-only open of a FIFO with no reader gives.
        if (c.planted == Planted::OwnFifoNoReader) { EXPECT_EQ(error, ENXIO) << c.name; }
        if (reader >= 0) {
            // One byte more than Fresh, so any extra byte would show. A non-blocking read of an
            // empty FIFO returns -1, which the resize turns into an empty result, as refused cases
            // expect.
            Bytes received(Fresh.size() + 1);
            const ssize_t length = read(reader, received.data(), received.size());
            received.resize(length > 0 ? static_cast<size_t>(length) : 0);
            EXPECT_EQ(received, c.written ? Fresh : Bytes()) << c.name << ": what the reader got";
            close(reader);
        }
        // The planted FIFO or device is the only entry, so no temporary file was made beside it.
        EXPECT_EQ(shared.Entries(), std::vector<std::string>{"out.bmp"}) << c.name;
        chmod(shared.Path().c_str(), 0700);
    }
}

// --- Files written in place (a batch's report) ---------------------------------------------------

enum class InPlaceTarget {
    OthersLink, OthersFile, OthersFifo, OwnFile, OwnDanglingLink, Missing, OwnFifoNoReader, HardLinkToOwnFile
};

struct InPlaceCase {
    const char* name;
    InPlaceTarget target;
    bool needsRoot;
    OutputRefusal refusal;
    // Set for the no-reader FIFO (ENXIO) and for the hard link (EMLINK). In both cases Refusal
    // stays None and only errno tells why the open failed.
    int error;               // errno of a refusal the resolution does not give, else 0
    const char* writtenName;  // the file the content lands in, or nullptr when refused
};

// Open in place writes into the existing file rather than replacing it, but it is judged by the
// same rules. A target with a second name elsewhere is refused, and a dangling link is followed,
// so "made" appears in the shared folder.
TEST(SafeReplaceTest, InPlaceWritesAreResolvedAndRefusedAsReplacementsAre) {
    const InPlaceCase cases[] = {
        {"another user's link", InPlaceTarget::OthersLink, true, OutputRefusal::ProtectedLink, 0, nullptr},
        {"another user's file", InPlaceTarget::OthersFile, true, OutputRefusal::ProtectedFile, 0, nullptr},
        {"another user's FIFO", InPlaceTarget::OthersFifo, true, OutputRefusal::ProtectedFifoOrDevice, 0, nullptr},
        {"the runner's FIFO without a reader", InPlaceTarget::OwnFifoNoReader, false, OutputRefusal::None, ENXIO,
         nullptr},
        // As another user plants one where the system lets anyone link any file (fs.protected_hardlinks off).
        {"a second name of the runner's file elsewhere", InPlaceTarget::HardLinkToOwnFile, false, OutputRefusal::None,
         EMLINK, nullptr},
        {"the runner's file", InPlaceTarget::OwnFile, false, OutputRefusal::None, 0, "report"},
        {"the runner's dangling link", InPlaceTarget::OwnDanglingLink, false, OutputRefusal::None, 0, "made"},
        {"no file yet", InPlaceTarget::Missing, false, OutputRefusal::None, 0, "report"},
    };
    for (const InPlaceCase& c : cases) {
        if (c.needsRoot && !IsRoot()) {
            std::printf("skipped (needs root to own a file as another user): %s\n", c.name);
            continue;
        }
        TempFolder victimFolder;
        TempFolder shared;
        const std::string victim = victimFolder.File("victim");
        WriteFileBytes(victim, Earlier);
        const std::string path = shared.File("report");
        switch (c.target) {
        case InPlaceTarget::OthersLink:
            ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
            ASSERT_EQ(lchown(path.c_str(), OtherUser, OtherGroup), 0);
            break;
        case InPlaceTarget::OthersFile:
        case InPlaceTarget::OwnFile:
            WriteFileBytes(path, Earlier);
            ASSERT_EQ(chmod(path.c_str(), 0640), 0);
            if (c.target == InPlaceTarget::OthersFile) { ASSERT_EQ(chown(path.c_str(), OtherUser, OtherGroup), 0); }
            break;
        case InPlaceTarget::OthersFifo:
        case InPlaceTarget::OwnFifoNoReader:
            ASSERT_TRUE(Plant(path, c.target == InPlaceTarget::OthersFifo ? Planted::OthersFifo : Planted::OwnFifo));
            break;
        // A relative target, so the file lands at shared/made.
        case InPlaceTarget::OwnDanglingLink: ASSERT_EQ(symlink("made", path.c_str()), 0); break;
        case InPlaceTarget::HardLinkToOwnFile: ASSERT_EQ(link(victim.c_str(), path.c_str()), 0); break;
        case InPlaceTarget::Missing: break;
        }
        // stat follows links: for the dangling link it fails, so existed is false and no inode or
        // mode is compared afterwards.
        struct stat before {};
        const bool existed = stat(path.c_str(), &before) == 0;
        // Everything is planted while the folder is private. The sticky shared mode is set only
        // for the open itself.
        MakeSharedSticky(shared, 0);

        OutputFile report;
        errno = 0;
        const bool opened = report.OpenInPlace(path.c_str());
        const int error = errno;
        EXPECT_EQ(opened, c.writtenName != nullptr) << c.name;
        EXPECT_EQ(report.Refusal(), c.refusal) << c.name;
        if (c.error != 0) { EXPECT_EQ(error, c.error) << c.name; }
        EXPECT_EQ(ReadFileBytes(victim), Earlier) << c.name << ": the file behind the link changed";
        if (opened) {
            const std::string written = shared.File(c.writtenName);
            // Each flushed line can be read at once, and the file is the one that was there.
            ASSERT_TRUE(WriteFresh(report.Stream(), nullptr) && std::fflush(report.Stream()) == 0) << c.name;
            EXPECT_EQ(ReadFileBytes(written), Fresh) << c.name << ": not readable before the end";
            EXPECT_TRUE(report.Commit()) << c.name;
            EXPECT_EQ(ReadFileBytes(written), Fresh) << c.name;
            struct stat after;
            ASSERT_EQ(stat(written.c_str(), &after), 0) << c.name;
            if (existed) {
                // The same inode and the earlier 0640 mode after Commit show the existing file was
                // written through, not swapped.
                EXPECT_EQ(after.st_ino, before.st_ino) << c.name << ": the file was replaced, not written in place";
                EXPECT_EQ(after.st_mode & 07777, 0640u) << c.name;
            }
        } else if (existed && S_ISREG(before.st_mode)) {
            EXPECT_EQ(ReadFileBytes(path), Earlier) << c.name;
        }
        EXPECT_TRUE(TempEntries(shared).empty()) << c.name;
        chmod(shared.Path().c_str(), 0700);
    }
}

// --- Links and folders swapped in while the file is written ------------------------------------

TEST(SafeReplaceTest, ALinkPlantedWhenTheTemporaryFileAppearsIsReplacedNotFollowed) {
    // Variant 0 uses a private folder, 1 the other user's link in a sticky shared folder, and 2 a
    // private folder with a named temporary file.
    for (const int variant : {0, 1, 2}) {
        const bool sticky = variant == 1;
        const char* name = variant == 0   ? "a link in a private folder"
                           : variant == 1 ? "another user's link in a shared sticky folder"
                                          : "a link in a private folder, named temporary file";
        if (sticky && !IsRoot()) {
            std::printf("skipped (needs root to own a link as another user): %s\n", name);
            continue;
        }
        // Declared before the folders, so the preference is reset only after they are gone.
        const NamedTempFiles named(variant == 2);
        TempFolder victimFolder;
        TempFolder shared;
        Midway midway;
        midway.folder = &shared;
        midway.path = victimFolder.File("victim.bmp");
        WriteFileBytes(midway.path, Earlier);
        const std::string target = shared.File("out.bmp");
        WriteFileBytes(target, Earlier);
        if (sticky) MakeSharedSticky(shared, 0);
        // Mid-write, the target is swapped for a link to the victim. The writer must put its file
        // in place over the name, removing the link, rather than write through the link it did not
        // see at the start.
        midway.act = [](Midway& m, std::FILE*) {
            const std::string target = m.folder->File("out.bmp");
            ASSERT_EQ(unlink(target.c_str()), 0);
            ASSERT_EQ(symlink(m.path.c_str(), target.c_str()), 0);
            // lchown only as root. Outside root, variants 0 and 2 still run, with the runner's own
            // link.
            if (IsRoot()) { ASSERT_EQ(lchown(target.c_str(), OtherUser, OtherGroup), 0); }
        };
        EXPECT_TRUE(WriteBmpFile(target.c_str(), WriteFreshAfter, &midway)) << name;
        EXPECT_EQ(ReadFileBytes(midway.path), Earlier) << name << ": the write went through the planted link";
        EXPECT_FALSE(IsLink(target)) << name;
        EXPECT_EQ(ReadFileBytes(target), Fresh) << name;
        EXPECT_TRUE(TempEntries(shared).empty()) << name;
        chmod(shared.Path().c_str(), 0700);
    }
}

TEST(SafeReplaceTest, AFolderSwappedForALinkMidwayDoesNotRedirectTheWrite) {
    TempFolder root;
    ASSERT_EQ(mkdir(root.File("work").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(root.File("elsewhere").c_str(), 0755), 0);
    Midway midway;
    midway.folder = &root;
    // Mid-write, the output's folder is moved away and a relative link "work" to "elsewhere" takes
    // its name. The file must land in the folder first opened, now "moved", so the writer must not
    // look up the path again.
    midway.act = [](Midway& m, std::FILE*) {
        ASSERT_EQ(rename(m.folder->File("work").c_str(), m.folder->File("moved").c_str()), 0);
        ASSERT_EQ(symlink("elsewhere", m.folder->File("work").c_str()), 0);
    };
    EXPECT_TRUE(WriteBmpFile(root.File("work/out.bmp").c_str(), WriteFreshAfter, &midway));
    EXPECT_EQ(ReadFileBytes(root.File("moved/out.bmp")), Fresh) << "the file belongs in the folder that was opened";
    EXPECT_FALSE(Exists(root.File("elsewhere/out.bmp"))) << "the name was resolved again";
}

// --- Dangling links ---------------------------------------------------------------------------

struct DanglingCase {
    const char* name;
    // Created in list order. Targets are relative to the folder, so "sub/made.bmp" lands in the
    // sub folder made just before.
    std::vector<std::pair<const char*, const char*>> links;  // link name, what it points to
    const char* created;                                       // the file the write makes, or nullptr
    OutputRefusal refusal;
};

// A link whose final target does not exist yet is written through, and the file is made at the
// link's end. Written is false when no file can be made there: a missing folder (which is not
// created), a folder, or a loop. Only the loop also gives a refusal reason.
TEST(SafeReplaceTest, DanglingLinksAreWrittenThroughToTheFileTheyName) {
    const DanglingCase cases[] = {
        {"a link to a missing file beside it", {{"out.bmp", "made.bmp"}}, "made.bmp", OutputRefusal::None},
        {"a link into another folder", {{"out.bmp", "sub/made.bmp"}}, "sub/made.bmp", OutputRefusal::None},
        {"a chain of links", {{"out.bmp", "next.bmp"}, {"next.bmp", "sub/made.bmp"}}, "sub/made.bmp",
         OutputRefusal::None},
        {"a link into a missing folder", {{"out.bmp", "missing/made.bmp"}}, nullptr, OutputRefusal::None},
        {"a link to a folder", {{"out.bmp", "sub/"}}, nullptr, OutputRefusal::None},
        {"links in a circle", {{"out.bmp", "next.bmp"}, {"next.bmp", "out.bmp"}}, nullptr, OutputRefusal::LinkLoop},
    };
    for (const DanglingCase& c : cases) {
        TempFolder folder;
        ASSERT_EQ(mkdir(folder.File("sub").c_str(), 0755), 0);
        for (const auto& [link, to] : c.links) ASSERT_EQ(symlink(to, folder.File(link).c_str()), 0);
        const std::string path = folder.File("out.bmp");
        std::string resolved;
        // The name is resolved before the write, while the file does not exist yet. realpath,
        // called after the write, needs the file to exist, so the two are compared only in created
        // cases.
        const bool resolvable = ResolveOutputName(path.c_str(), resolved);
        const bool written = WriteBmpFile(path.c_str(), WriteFresh, nullptr);
        EXPECT_TRUE(IsLink(path)) << c.name << ": the link stays a link";
        EXPECT_EQ(OutputRefusalOf(path.c_str()), c.refusal) << c.name;
        EXPECT_TRUE(TempEntries(folder).empty()) << c.name;
        if (c.created) {
            EXPECT_TRUE(written) << c.name;
            EXPECT_EQ(ReadFileBytes(folder.File(c.created)), Fresh) << c.name;
            ASSERT_TRUE(resolvable) << c.name;
            char* real = realpath(folder.File(c.created).c_str(), nullptr);
            EXPECT_EQ(resolved, std::string(real ? real : "")) << c.name << ": the writer's file, by name";
            std::free(real);
        } else {
            EXPECT_FALSE(written) << c.name;
            EXPECT_FALSE(Exists(folder.File("missing"))) << c.name;
        }
    }
}

TEST(SafeReplaceTest, LinksToPipesAndDevicesAreWrittenInPlaceThroughTheLink) {
    TempFolder folder;
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // As /dev/stdout leads to the standard output when it is a pipe.
    const std::string toPipe = "/proc/self/fd/" + std::to_string(pipeEnds[1]);
    ASSERT_EQ(symlink(toPipe.c_str(), folder.File("pipe.bmp").c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", folder.File("null.bmp").c_str()), 0);
    // Without /proc the pipe link dangles, so its part is skipped. The /dev/null part still runs.
    if (Exists("/proc/self/fd")) {
        EXPECT_TRUE(WriteBmpFile(folder.File("pipe.bmp").c_str(), WriteFresh, nullptr));
        Bytes received(Fresh.size() + 1);
        const ssize_t length = read(pipeEnds[0], received.data(), received.size());
        received.resize(length > 0 ? static_cast<size_t>(length) : 0);
        EXPECT_EQ(received, Fresh);
    }
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    EXPECT_TRUE(WriteBmpFile(folder.File("null.bmp").c_str(), WriteFresh, nullptr));
    // A device behind a link is written in place, so the link is not replaced by a regular file.
    EXPECT_TRUE(IsLink(folder.File("null.bmp")));
    EXPECT_TRUE(TempEntries(folder).empty());
}

// --- The temporary file's permissions ----------------------------------------------------------

struct ModeCase {
    const char* name;
    bool named;
    mode_t mask;
    int earlierMode;   // the target's mode, or -1 when there is none
    // firstMode is the mode seen before the first byte. For a target with set-ID bits or a wider
    // mode than the umask allows, finalMode differs: 02750 starts as 0750, and 0640 under umask
    // 077 starts as 0600.
    mode_t firstMode;  // the temporary file's mode before its first byte
    mode_t finalMode;
};

struct ModeWatch {
    const TempFolder* folder = nullptr;
    bool named = false;
    // seen is the open file's mode by fstat. namedSeen is the mode under its name, read only when
    // exactly one temporary name exists.
    mode_t seen = 0;
    std::vector<std::string> temps;
    mode_t namedSeen = 0;
};

// Samples the modes while no byte has been written yet, then writes. The temporary file's list is
// kept, so the test can check there is exactly one named file, or none.
bool WatchModeThenWrite(std::FILE* file, void* context) {
    auto& watch = *static_cast<ModeWatch*>(context);
    struct stat status;
    if (fstat(fileno(file), &status) == 0) watch.seen = status.st_mode & 07777;
    watch.temps = TempEntries(*watch.folder);
    if (watch.temps.size() == 1 && stat(watch.folder->File(watch.temps[0]).c_str(), &status) == 0) {
        watch.namedSeen = status.st_mode & 07777;
    }
    return WriteFresh(file, nullptr);
}

// A new file gets 0666 less the umask: 022 gives 0644 and 077 gives 0600. An existing target's
// mode is copied over the umask, so 0640 under 077 ends at 0640. Set-ID bits appear only once the
// file is in place.
TEST(SafeReplaceTest, TheTemporaryFileHasItsFinalModeFromItsFirstByte) {
    const ModeCase cases[] = {
        {"new file, anonymous", false, 022, -1, 0644, 0644},
        {"new file, named", true, 022, -1, 0644, 0644},
        {"new file under a strict umask, named", true, 077, -1, 0600, 0600},
        {"private target, anonymous", false, 022, 0600, 0600, 0600},
        {"private target, named", true, 022, 0600, 0600, 0600},
        {"group-readable target under a strict umask, named", true, 077, 0640, 0600, 0640},
        {"setgid target, named", true, 022, 02750, 0750, 02750},
    };
    for (const ModeCase& c : cases) {
        TempFolder folder;
        if (!c.named && !MakesAnonymousFiles(folder)) {
            std::printf("skipped (no anonymous files on this file system): %s\n", c.name);
            continue;
        }
        const std::string path = folder.File("out.bmp");
        if (c.earlierMode >= 0) {
            WriteFileBytes(path, Earlier);
            ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(c.earlierMode)), 0);
        }
        // Set after the earlier file is made, so the umask and the preference affect only the
        // write under test.
        const NamedTempFiles named(c.named);
        const Umask mask(c.mask);
        ModeWatch watch;
        watch.folder = &folder;
        EXPECT_TRUE(WriteBmpFile(path.c_str(), WatchModeThenWrite, &watch)) << c.name;
        EXPECT_EQ(watch.seen, c.firstMode) << c.name << ": the open file's mode before its first byte";
        if (c.named) {
            ASSERT_EQ(watch.temps.size(), 1u) << c.name << ": one named temporary file";
            EXPECT_EQ(watch.namedSeen, c.firstMode) << c.name << ": the named file's mode before its first byte";
        } else {
            EXPECT_TRUE(watch.temps.empty()) << c.name << ": an anonymous file has no name while it is written";
        }
        struct stat status;
        ASSERT_EQ(stat(path.c_str(), &status), 0) << c.name;
        EXPECT_EQ(status.st_mode & 07777, c.finalMode) << c.name;
        EXPECT_EQ(ReadFileBytes(path), Fresh) << c.name;
        EXPECT_EQ(folder.Entries(), std::vector<std::string>{"out.bmp"}) << c.name;
    }
}

TEST(SafeReplaceTest, AReplacedFileKeepsItsOwnerAndGroup) {
    if (!IsRoot()) GTEST_SKIP() << "only root may give a file to another user";
    // Both kinds of temporary file are run. Root may give the new file any owner, so the earlier
    // owner, group and mode 0640 all survive.
    for (const bool named : {false, true}) {
        TempFolder folder;
        const std::string path = folder.File("theirs.bmp");
        WriteFileBytes(path, Earlier);
        ASSERT_EQ(chown(path.c_str(), OtherUser, OtherGroup), 0);
        ASSERT_EQ(chmod(path.c_str(), 0640), 0);
        const NamedTempFiles prefer(named);
        EXPECT_TRUE(WriteBmpFile(path.c_str(), WriteFresh, nullptr));
        struct stat status;
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, OtherUser) << (named ? "named" : "anonymous");
        EXPECT_EQ(status.st_gid, OtherGroup) << (named ? "named" : "anonymous");
        EXPECT_EQ(status.st_mode & 07777, 0640u) << (named ? "named" : "anonymous");
        EXPECT_EQ(ReadFileBytes(path), Fresh);
    }
}

// A group the test gives files to; no name is needed for it.
constexpr gid_t TeamGroup = 4242;

enum class Writer { Root, TeamMember, Stranger };

// Runs the write of `path` in a child as `writer`: root as is, the others as the other user with
// the team as their only supplementary group, or none. The child's exit status: 0 written, 1 not,
// 2 could not become the user.
int WriteAs(Writer writer, const std::string& path) {
    const pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) {
        // Root keeps its IDs and writes as itself.
        if (writer != Writer::Root) {
            const gid_t team = TeamGroup;
            // The order matters: supplementary groups, then the primary group, then the user. Once
            // the user ID is dropped, the other two calls are no longer permitted. A stranger gets
            // an empty supplementary list.
            if (setgroups(writer == Writer::TeamMember ? 1 : 0, &team) != 0 || setgid(OtherGroup) != 0 ||
                setuid(OtherUser) != 0) {
                // _exit, not exit, so the child does not run the parent's exit handlers or test
                // teardown.
                _exit(2);
            }
        }
        _exit(WriteBmpFile(path.c_str(), WriteFresh, nullptr) ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal also reports 2.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

struct OwnershipCase {
    const char* name;
    Writer writer;
    uid_t owner;
    gid_t group;
    mode_t mode;
    uid_t keptOwner;
    gid_t keptGroup;
    mode_t keptMode;
};

// The writer keeps the group only if it is a member. A team member replacing a file of
// root:TeamGroup 06770 yields OtherUser:TeamGroup 0770. A stranger with no team group replacing
// 0:0 04666 yields OtherUser:OtherGroup 0666. Only root keeps another owner, and with it the
// set-ID bits (06755).
TEST(SafeReplaceTest, AReplacedFileKeepsWhatOwnershipTheWriterMayGiveAndLosesSetIdBitsWithIt) {
    if (!IsRoot()) GTEST_SKIP() << "needs root to own files as others and to write as a group member";
    const OwnershipCase cases[] = {
        {"a team member replaces the team's file", Writer::TeamMember, 0, TeamGroup, 0660, OtherUser, TeamGroup, 0660},
        {"a team member replaces a set-ID file of the team", Writer::TeamMember, 0, TeamGroup, 06770, OtherUser,
         TeamGroup, 0770},
        {"a stranger replaces a set-user-ID file anyone may write", Writer::Stranger, 0, 0, 04666, OtherUser,
         OtherGroup, 0666},
        {"root replaces another user's set-ID file", Writer::Root, OtherUser, TeamGroup, 06755, OtherUser, TeamGroup,
         06755},
    };
    for (const bool named : {false, true}) {
        for (const OwnershipCase& c : cases) {
            const std::string label = std::string(c.name) + (named ? ", named" : ", anonymous");
            TempFolder folder;
            // World-writable, so the other user may create the replacement in the folder.
            ASSERT_EQ(chmod(folder.Path().c_str(), 0777), 0);
            const std::string path = folder.File("shared.bmp");
            WriteFileBytes(path, Earlier);
            ASSERT_EQ(chown(path.c_str(), c.owner, c.group), 0);
            ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
            const NamedTempFiles prefer(named);
            ASSERT_EQ(WriteAs(c.writer, path), 0) << label;
            struct stat status;
            ASSERT_EQ(stat(path.c_str(), &status), 0) << label;
            EXPECT_EQ(status.st_uid, c.keptOwner) << label;
            EXPECT_EQ(status.st_gid, c.keptGroup) << label;
            EXPECT_EQ(status.st_mode & 07777, c.keptMode) << label;
            EXPECT_EQ(ReadFileBytes(path), Fresh) << label;
        }
    }
}

// An access control list as the system keeps it: owner rw-, the other user ---, the group r--,
// mask r--, others r--. The named entry denies the other user what others have.
Bytes DenyingAccessList() {
    // The list starts with a four-byte header. Each entry then adds eight bytes: the tag's two low
    // bytes, the permissions' two low bytes, then the ID's four bytes, lowest first.
    Bytes list = {2, 0, 0, 0};
    const auto entry = [&list](uint32_t tag, uint32_t permissions, uint32_t id) {
        for (const uint32_t value : {tag, tag >> 8, permissions, permissions >> 8}) {
            list.push_back(static_cast<uint8_t>(value));
        }
        for (int shift = 0; shift < 32; shift += 8) list.push_back(static_cast<uint8_t>(id >> shift));
    };
    entry(0x01, 6, 0xFFFFFFFFu);
    entry(0x02, 0, OtherUser);
    entry(0x04, 4, 0xFFFFFFFFu);
    entry(0x10, 4, 0xFFFFFFFFu);
    entry(0x20, 4, 0xFFFFFFFFu);
    return list;
}

Bytes Attribute(const std::string& path, const char* name) {
    // 4096 bytes is enough for every value these tests set. A failed read, whether the attribute
    // is missing or too long, returns the "-none-" marker, so a missing attribute never equals a
    // stored one.
    Bytes value(4096);
    const ssize_t length = getxattr(path.c_str(), name, value.data(), value.size());
    value.resize(length >= 0 ? static_cast<size_t>(length) : 0);
    return length >= 0 ? value : Bytes{'-', 'n', 'o', 'n', 'e', '-'};
}

bool SetAttribute(const std::string& path, const char* name, const Bytes& value) {
    return setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

// The user attribute, the access list and, as root, a trusted attribute carry over to the new
// file. The job record is the one attribute expected to be gone.
TEST(SafeReplaceTest, AReplacedFileKeepsItsAccessListAndAttributesButNotItsJobRecord) {
    const Bytes note = {'k', 'e', 'p', 't'};
    const Bytes record = {'o', 'l', 'd', ' ', 'j', 'o', 'b'};
    for (const bool named : {false, true}) {
        const char* label = named ? "named" : "anonymous";
        TempFolder folder;
        const std::string path = folder.File("out.bmp");
        WriteFileBytes(path, Earlier);
        ASSERT_EQ(chmod(path.c_str(), 0644), 0);
        // GTEST_SKIP here ends the whole test, both loop passes, when user attributes cannot be
        // set.
        if (!SetAttribute(path, "user.note", note)) GTEST_SKIP() << "no user attributes on this file system";
        ASSERT_TRUE(SetAttribute(path, kJobRecordAttribute, record));
        const Bytes list = DenyingAccessList();
        const bool hasLists = SetAttribute(path, "system.posix_acl_access", list);
        if (!hasLists) std::printf("not checked (no access control lists on this file system): the list is kept\n");
        const bool trusted = IsRoot() && SetAttribute(path, "trusted.note", note);
        const NamedTempFiles prefer(named);
        ASSERT_TRUE(WriteBmpFile(path.c_str(), WriteFresh, nullptr)) << label;
        EXPECT_EQ(ReadFileBytes(path), Fresh) << label;
        EXPECT_EQ(Attribute(path, "user.note"), note) << label;
        EXPECT_EQ(Attribute(path, kJobRecordAttribute), (Bytes{'-', 'n', 'o', 'n', 'e', '-'})) << label;
        if (trusted) { EXPECT_EQ(Attribute(path, "trusted.note"), note) << label; }
        if (hasLists) {
            // The list must come back byte for byte, so the other user's deny entry is still
            // present.
            EXPECT_EQ(Attribute(path, "system.posix_acl_access"), list) << label << ": the deny entry is gone";
            struct stat status;
            ASSERT_EQ(stat(path.c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0644u) << label;
        }
    }
}

// --- Interrupted runs --------------------------------------------------------------------------

// A write in a child process that tells the parent, through `ready`, once part of the file is
// written, then waits to be killed.
struct Stalled {
    // The write end of the pipe to the parent.
    int ready = -1;
};

bool WritePartThenStall(std::FILE* file, void* context) {
    // 256 KiB of 0x5A, flushed, so the bytes reach the temporary file before the parent is told.
    const std::vector<uint8_t> part(256 * 1024, 0x5A);
    if (std::fwrite(part.data(), 1, part.size(), file) != part.size() || std::fflush(file) != 0) return false;
    const char byte = 1;
    if (write(static_cast<Stalled*>(context)->ready, &byte, 1) != 1) return false;
    // Never returns: the child stays inside the write body until the signal ends it.
    for (;;) pause();
}

void RemoveAndLeave(int) {
    // Runs as the SIGTERM handler: it clears named leftovers, then ends the child with _exit(3) at
    // once.
    RemoveLeftoverTempFiles();
    _exit(3);
}

struct KillCase {
    const char* name;
    bool named;
    int signal;
};

// SIGKILL allows no handler, so the anonymous file must vanish with the process. SIGTERM runs
// RemoveAndLeave, which must delete the named file. In both cases the target keeps Earlier and is
// the only entry.
TEST(SafeReplaceTest, ARunKilledMidWriteLeavesTheEarlierFileAndNoTemporaryFile) {
    const KillCase cases[] = {
        {"SIGKILL, anonymous temporary file", false, SIGKILL},
        {"SIGTERM whose handler removes leftovers, named temporary file", true, SIGTERM},
    };
    for (const KillCase& c : cases) {
        TempFolder folder;
        if (!c.named && !MakesAnonymousFiles(folder)) {
            std::printf("skipped (no anonymous files on this file system): %s\n", c.name);
            continue;
        }
        const std::string path = folder.File("target.bmp");
        WriteFileBytes(path, Earlier);
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeEnds[0]);
            PreferNamedTempFiles(c.named);
            signal(SIGTERM, RemoveAndLeave);
            Stalled stalled{pipeEnds[1]};
            WriteBmpFile(path.c_str(), WritePartThenStall, &stalled);
            _exit(1);
        }
        close(pipeEnds[1]);
        char byte = 0;
        // read returns 1 only after the child has written and flushed its part. If the child ends
        // first, it returns 0 and midway is false.
        const bool midway = read(pipeEnds[0], &byte, 1) == 1;
        close(pipeEnds[0]);
        // Confirms the named file existed at kill time, so its absence afterwards is due to the
        // handler.
        if (midway && c.named) { EXPECT_EQ(TempEntries(folder).size(), 1u) << c.name << ": the named file is there"; }
        kill(child, c.signal);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(midway) << c.name << ": the child never got halfway";
        EXPECT_EQ(ReadFileBytes(path), Earlier) << c.name;
        EXPECT_EQ(folder.Entries(), std::vector<std::string>{"target.bmp"}) << c.name;
    }
}

// What the tool does on a second request to stop: the last sweep runs while other threads are still
// writing, and the process ends right after it. No temporary file may outlive it, and no write
// after it may make one.
TEST(SafeReplaceTest, TheLastSweepLeavesNoTemporaryFileWhileOtherThreadsGoOnWriting) {
    // Twenty trials alternate between anonymous and named temporary files. Anonymous trials are
    // skipped where the file system lacks them.
    for (int trial = 0; trial < 20; ++trial) {
        const bool named = trial % 2 == 1;
        const char* label = named ? "named" : "anonymous";
        TempFolder folder;
        if (!named && !MakesAnonymousFiles(folder)) continue;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            PreferNamedTempFiles(named);
            for (int t = 0; t < 4; ++t) {
                // Four detached threads each cycle over eight names forever. They are still
                // writing when the sweep runs, and _exit ends them wherever they are.
                std::thread([&folder, t] {
                    for (int i = 0;; ++i) {
                        const std::string path = folder.File(std::to_string(t) + "-" + std::to_string(i % 8) + ".bmp");
                        WriteBmpFile(path.c_str(), WriteFresh, nullptr);
                    }
                }).detach();
            }
            // Twenty milliseconds lets the writers be mid-write when the sweep comes.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            RemoveLeftoverTempFilesForGood();
            // Any write after the final sweep must fail, so it cannot leave a new temporary file.
            // The exit code reports that: 0 if it failed, 1 if it succeeded.
            const bool writtenAfter = WriteBmpFile(folder.File("after.bmp").c_str(), WriteFresh, nullptr);
            _exit(writtenAfter ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << label << ": a write after the sweep succeeded";
        EXPECT_EQ(TempEntries(folder), std::vector<std::string>()) << label << ", trial " << trial;
        EXPECT_FALSE(Exists(folder.File("after.bmp"))) << label;
    }
}

struct LeftoverWatch {
    const TempFolder* folder = nullptr;
    std::vector<std::string> before, after;
};

// Lists the temporary files, clears them from inside the write body, and lists them again, then
// still writes. The body's own success does not save the write.
bool RemoveLeftoversThenWrite(std::FILE* file, void* context) {
    auto& watch = *static_cast<LeftoverWatch*>(context);
    watch.before = TempEntries(*watch.folder);
    RemoveLeftoverTempFiles();
    watch.after = TempEntries(*watch.folder);
    return WriteFresh(file, nullptr);
}

// The removal list holds only files not yet put in place. Removing one mid-write makes that write
// fail, while a file already in place stays untouched.
TEST(SafeReplaceTest, LeftoverRemovalTakesOnlyNamedTemporaryFilesNotYetInPlace) {
    {
        // What a handler running mid-write does: the named file goes, the write then fails
        // and the earlier file stays.
        TempFolder folder;
        const std::string path = folder.File("target.bmp");
        WriteFileBytes(path, Earlier);
        const NamedTempFiles named(true);
        LeftoverWatch watch;
        watch.folder = &folder;
        EXPECT_FALSE(WriteBmpFile(path.c_str(), RemoveLeftoversThenWrite, &watch));
        EXPECT_EQ(watch.before.size(), 1u);
        EXPECT_TRUE(watch.after.empty());
        EXPECT_EQ(ReadFileBytes(path), Earlier);
        EXPECT_EQ(folder.Entries(), std::vector<std::string>{"target.bmp"});
    }
    {
        // Files already in place are no longer on the list.
        TempFolder folder;
        const std::string path = folder.File("target.bmp");
        const NamedTempFiles named(true);
        ASSERT_TRUE(WriteBmpFile(path.c_str(), WriteFresh, nullptr));
        RemoveLeftoverTempFiles();
        EXPECT_EQ(ReadFileBytes(path), Fresh);
    }
}

TEST(SafeReplaceTest, LeftoverRemovalRacingManyWritersLeavesNoTemporaryFile) {
    // As a handler on one thread while other threads write: every write either lands whole or
    // fails, and no temporary file outlives it.
    TempFolder folder;
    const NamedTempFiles named(true);
    constexpr int Threads = 4;
    constexpr int Writes = 40;
    // Each writer decrements running when its forty writes are done. The main thread keeps
    // removing leftovers until all four are done.
    std::atomic<int> running{Threads};
    std::atomic<int> written{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < Threads; ++t) {
        writers.emplace_back([&folder, &running, &written, t] {
            for (int i = 0; i < Writes; ++i) {
                const std::string path = folder.File(std::to_string(t) + "-" + std::to_string(i) + ".bmp");
                // A write counts only if WriteBmpFile reported success.
                if (WriteBmpFile(path.c_str(), WriteFresh, nullptr)) ++written;
            }
            --running;
        });
    }
    while (running.load() > 0) RemoveLeftoverTempFiles();
    for (std::thread& writer : writers) writer.join();
    EXPECT_TRUE(TempEntries(folder).empty());
    const std::vector<std::string> entries = folder.Entries();
    // Entries equal to successes means no failed write left a file under its final name. Each
    // entry holding Fresh means no write landed partly.
    EXPECT_EQ(static_cast<int>(entries.size()), written.load());
    for (const std::string& entry : entries) EXPECT_EQ(ReadFileBytes(folder.File(entry)), Fresh) << entry;
}

}  // namespace
}  // namespace rastero
