// An output that starts as a copy of its input and is then rewritten in chosen byte ranges: each
// way of copying (shared blocks, the kernel's copy, the block copy), rewrites and length changes,
// an output written over its own input, the outputs that cannot start as a copy, failures, and on
// a loop-mounted XFS with reflink whether the copy really shares the input's blocks and whether its
// rewrites, widened to whole blocks with the input's bytes, keep every other byte.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ops/Redaction.h"
#include "platform/FileReplace.h"
#include "tests/support/PatternFiles.h"
#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"

namespace rastero {

// Failures name the way, not its number.
void PrintTo(StartingCopy copy, std::ostream* out) { *out << StartingCopyName(copy); }

namespace {

// Over one block of the block copy, and not a whole number of them, so that every loop turns and
// ends on a part.
constexpr size_t LargeBytes = (size_t{3} << 19) + 5;

Bytes Pattern(size_t size, uint32_t seed = 1) {
    Bytes bytes(size);
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

std::vector<std::string> TempEntries(const TempFolder& folder) {
    std::vector<std::string> temps;
    for (const std::string& name : folder.Entries()) {
        if (name.rfind(".rastero-", 0) == 0) temps.push_back(name);
    }
    return temps;
}

struct StreamCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using Stream = std::unique_ptr<std::FILE, StreamCloser>;

Stream OpenForReading(const std::string& path) { return Stream(std::fopen(path.c_str(), "rb")); }

// Restores the defaults whatever a test fails on.
class CopyLimit {
public:
    CopyLimit(StartingCopy best, bool namedTempFiles) {
        LimitStartingCopy(best);
        PreferNamedTempFiles(namedTempFiles);
    }
    ~CopyLimit() {
        LimitStartingCopy(StartingCopy::SharedExtents);
        PreferNamedTempFiles(false);
    }
};

// Whether the system itself does what a way of copying needs, between two files of `folder`.
bool SystemCopies(const TempFolder& folder, StartingCopy way) {
    const std::string from = folder.File("probe-from"), to = folder.File("probe-to");
    WriteFileBytes(from, Bytes(4096, 7));
    const int in = open(from.c_str(), O_RDONLY), out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    bool works = false;
    if (way == StartingCopy::SharedExtents) works = ioctl(out, FICLONE, in) == 0;
    if (way == StartingCopy::KernelCopy) works = copy_file_range(in, nullptr, out, nullptr, 4096, 0) == 4096;
    close(in);
    close(out);
    unlink(from.c_str());
    unlink(to.c_str());
    return works;
}

// The way a copy limited to `best` takes in `folder`: the best one the system does, or the blocks.
StartingCopy ExpectedWay(const TempFolder& folder, StartingCopy best) {
    for (StartingCopy way : {StartingCopy::SharedExtents, StartingCopy::KernelCopy}) {
        if (best >= way && SystemCopies(folder, way)) return way;
    }
    return StartingCopy::BlockCopy;
}

const StartingCopy AllWays[] = {StartingCopy::SharedExtents, StartingCopy::KernelCopy, StartingCopy::BlockCopy};

// --- Each way of copying -----------------------------------------------------------------------

TEST(OutputCopyTest, EachWayCopiesTheWholeInputWhateverItsStreamPositionAndLeavesThatPosition) {
    const size_t sizes[] = {0, 1, LargeBytes};
    for (StartingCopy best : AllWays) {
        for (size_t size : sizes) {
            for (bool named : {false, true}) {
                const std::string label = std::string(StartingCopyName(best)) + ", " + std::to_string(size) +
                                          " bytes" + (named ? ", named temporary file" : "");
                const CopyLimit limit(best, named);
                TempFolder folder;
                const Bytes input = Pattern(size);
                WriteFileBytes(folder.File("in.bmp"), input);
                const Stream in = OpenForReading(folder.File("in.bmp"));
                ASSERT_TRUE(in) << label;
                // The caller has read part of its input already, and reads on from there; without a
                // buffer every read is one of the descriptor.
                std::setvbuf(in.get(), nullptr, _IONBF, 0);
                const size_t position = size / 2;
                std::fseek(in.get(), static_cast<long>(position), SEEK_SET);

                OutputFile output;
                const StartingCopy way = output.OpenCopy(folder.File("out.bmp").c_str(), in.get());
                EXPECT_EQ(way, ExpectedWay(folder, best)) << label;
                EXPECT_EQ(output.Copy(), way) << label;
                EXPECT_EQ(output.Stream(), nullptr) << label << ": a copy is changed in place, not streamed";
                ASSERT_TRUE(output.Commit()) << label;
                EXPECT_EQ(output.Copy(), way) << label << ": the way is still known after the commit";
                EXPECT_EQ(ReadFileBytes(folder.File("out.bmp")), input) << label;
                EXPECT_EQ(std::fgetc(in.get()), size > 0 ? input[position] : EOF) << label << ": the input's position moved";
                EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"in.bmp", "out.bmp"})) << label;
            }
        }
    }
}

// --- Rewrites ----------------------------------------------------------------------------------

struct Edit {
    bool resize;
    uint64_t at;  // the offset written, or the new length
    size_t length;
};

struct RewriteCase {
    const char* name;
    std::vector<Edit> edits;
};

void Apply(const Edit& edit, Bytes& model, uint32_t seed) {
    if (edit.resize) {
        model.resize(static_cast<size_t>(edit.at), 0);
        return;
    }
    const Bytes patch = Pattern(edit.length, seed);
    if (model.size() < edit.at + edit.length) model.resize(static_cast<size_t>(edit.at + edit.length), 0);
    std::copy(patch.begin(), patch.end(), model.begin() + static_cast<std::ptrdiff_t>(edit.at));
}

// Rewrites of every kind; on a clone each is widened to whole blocks with the input's bytes, which
// must never reach past a cut nor over what an earlier rewrite put in the same block.
std::vector<RewriteCase> RewriteCases() {
    const uint64_t end = LargeBytes;
    return {
        {"nothing rewritten", {}},
        {"a few bytes at the start, inside and at the last byte", {{false, 0, 2}, {false, 54, 3}, {false, end - 1, 1}}},
        {"a range over a block boundary", {{false, (1u << 20) - 7, 20}}},
        {"a range over the end grows the file", {{false, end - 4, 10}}},
        {"a range past the end leaves zeros between", {{false, end + 1000, 6}}},
        {"cut short", {{true, 1000, 0}}},
        {"cut to nothing, then written", {{true, 0, 0}, {false, 10, 4}}},
        {"extended with zeros, then written inside", {{true, end + 5000, 0}, {false, end + 100, 8}}},
        {"a rewrite, then cut through it", {{false, 500, 100}, {true, 550, 0}}},
        {"two rewrites in one block, the second after the first", {{false, 8200, 10}, {false, 8300, 10}}},
        {"two rewrites in one block, the second before the first", {{false, 8300, 10}, {false, 8200, 10}}},
        {"a rewrite, then a longer one around it", {{false, 5000, 10}, {false, 4000, 3000}}},
        {"a rewrite over many blocks, from and to the middle of one", {{false, 4000, 200000}}},
        {"a rewrite over many blocks ending where an earlier one lies", {{false, 204100, 10}, {false, 4000, 200100}}},
        {"a rewrite inside the last, partial block", {{false, end - 3000, 10}}},
        {"cut inside a block, then a rewrite before the cut in that block", {{true, 10000, 0}, {false, 9000, 10}}},
        {"extended, then a rewrite in the block where the input ended", {{true, end + 9000, 0}, {false, end - 2, 4}}},
    };
}

// Copies `inPath` (made a pattern of LargeBytes) to `outPath`, applies the case's edits and checks
// every byte of both; `expectedWay`, unless None, is the way the copy must take.
void CheckRewrite(const std::string& inPath, const std::string& outPath, const RewriteCase& c, const std::string& label,
                  StartingCopy expectedWay) {
    Bytes model = Pattern(LargeBytes);
    WriteFileBytes(inPath, model);
    const Stream in = OpenForReading(inPath);
    OutputFile output;
    const StartingCopy way = output.OpenCopy(outPath.c_str(), in.get());
    ASSERT_GT(way, StartingCopy::None) << label;
    if (expectedWay != StartingCopy::None) {
        EXPECT_EQ(way, expectedWay) << label;
    }
    uint32_t seed = 100;
    for (const Edit& edit : c.edits) {
        const Bytes patch = Pattern(edit.length, seed);
        EXPECT_TRUE(edit.resize ? output.Resize(edit.at) : output.WriteAt(edit.at, patch.data(), patch.size())) << label;
        Apply(edit, model, seed++);
    }
    ASSERT_TRUE(output.Commit()) << label;
    EXPECT_EQ(ReadFileBytes(outPath), model) << label;
    EXPECT_EQ(ReadFileBytes(inPath), Pattern(LargeBytes)) << label << ": the input changed";
}

TEST(OutputCopyTest, RewritesAndLengthChangesLeaveEveryOtherByteOfTheInput) {
    for (StartingCopy best : AllWays) {
        const CopyLimit limit(best, false);
        for (const RewriteCase& c : RewriteCases()) {
            TempFolder folder;
            CheckRewrite(folder.File("in.bmp"), folder.File("out.bmp"), c,
                         std::string(StartingCopyName(best)) + ": " + c.name, StartingCopy::None);
        }
    }
}

TEST(OutputCopyTest, AnOutputWrittenOverItsOwnInputIsCopiedBeforeItIsReplaced) {
    for (StartingCopy best : AllWays) {
        for (bool named : {false, true}) {
            const std::string label = std::string(StartingCopyName(best)) + (named ? ", named" : ", anonymous");
            const CopyLimit limit(best, named);
            TempFolder folder;
            const std::string path = folder.File("picture.bmp");
            const Bytes earlier = Pattern(LargeBytes);
            WriteFileBytes(path, earlier);
            ASSERT_EQ(chmod(path.c_str(), 0640), 0);
            const Stream in = OpenForReading(path);
            OutputFile output;
            ASSERT_GT(output.OpenCopy(path.c_str(), in.get()), StartingCopy::None) << label;
            const Bytes painted(300, 0xEE);
            ASSERT_TRUE(output.WriteAt(2000, painted.data(), painted.size())) << label;
            EXPECT_EQ(ReadFileBytes(path), earlier) << label << ": the input changed before the commit";
            ASSERT_TRUE(output.Commit()) << label;

            Bytes expected = earlier;
            std::copy(painted.begin(), painted.end(), expected.begin() + 2000);
            EXPECT_EQ(ReadFileBytes(path), expected) << label;
            struct stat status;
            ASSERT_EQ(stat(path.c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0640u) << label;
            EXPECT_EQ(folder.Entries(), std::vector<std::string>{"picture.bmp"}) << label;
            // The open input is the replaced file, still whole.
            Bytes reread(earlier.size());
            std::rewind(in.get());
            EXPECT_EQ(std::fread(reread.data(), 1, reread.size(), in.get()), earlier.size()) << label;
            EXPECT_EQ(reread, earlier) << label;
        }
    }
}

// --- What cannot start as a copy ---------------------------------------------------------------

TEST(OutputCopyTest, AFifoOrADeviceOutputAndAPipedInputAreStreamedWhole) {
    TempFolder folder;
    const Bytes content = Pattern(70000);
    WriteFileBytes(folder.File("in.bmp"), content);
    const Stream file = OpenForReading(folder.File("in.bmp"));

    // A FIFO output: a reader takes everything written.
    ASSERT_EQ(mkfifo(folder.File("fifo").c_str(), 0600), 0);
    Bytes received;
    std::thread reader([&] { received = ReadFileBytes(folder.File("fifo")); });
    {
        OutputFile output;
        // Opening a FIFO without a reader is refused, so the reader may need a moment.
        StartingCopy way = StartingCopy::Failed;
        for (int attempt = 0; attempt < 500 && way == StartingCopy::Failed; ++attempt) {
            way = output.OpenCopy(folder.File("fifo").c_str(), file.get());
            if (way == StartingCopy::Failed) usleep(2000);
        }
        EXPECT_EQ(way, StartingCopy::None);
        ASSERT_NE(output.Stream(), nullptr);
        EXPECT_FALSE(output.WriteAt(0, "x", 1)) << "a stream has no positions";
        EXPECT_FALSE(output.Resize(0)) << "a stream has no length";
        EXPECT_EQ(std::fwrite(content.data(), 1, content.size(), output.Stream()), content.size());
        EXPECT_TRUE(output.Commit());
    }
    reader.join();
    EXPECT_EQ(received, content);

    {
        OutputFile output;
        EXPECT_EQ(output.OpenCopy("/dev/null", file.get()), StartingCopy::None);
        EXPECT_NE(output.Stream(), nullptr);
        EXPECT_TRUE(output.Commit());
    }

    // A piped input: a regular output that starts empty and takes the whole content.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const Stream piped(fdopen(ends[0], "rb"));
    OutputFile output;
    EXPECT_EQ(output.OpenCopy(folder.File("out.bmp").c_str(), piped.get()), StartingCopy::None);
    ASSERT_NE(output.Stream(), nullptr);
    EXPECT_FALSE(output.WriteAt(0, "x", 1));
    EXPECT_EQ(std::fwrite(content.data(), 1, 10, output.Stream()), 10u);
    EXPECT_TRUE(output.Commit());
    close(ends[1]);
    EXPECT_EQ(ReadFileBytes(folder.File("out.bmp")), Bytes(content.begin(), content.begin() + 10));
}

// --- Failures ----------------------------------------------------------------------------------

// Copies a file over the size limit in a child process: 0 when the copy was opened, 1 when it
// failed, with errno EFBIG.
int CopyOverTheSizeLimit(const std::string& input, const std::string& target, StartingCopy best) {
    const pid_t child = fork();
    if (child == 0) {
        LimitStartingCopy(best);
        PreferNamedTempFiles(true);
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{LargeBytes / 2, LargeBytes / 2};
        setrlimit(RLIMIT_FSIZE, &limit);
        const Stream in = OpenForReading(input);
        OutputFile output;
        const bool opened = output.OpenCopy(target.c_str(), in.get()) != StartingCopy::Failed;
        _exit(opened ? 0 : errno == EFBIG ? 1 : 2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(OutputCopyTest, AFailedOrAbandonedCopyLeavesTheEarlierOutputAndNoTemporaryFile) {
    const Bytes earlier = {'B', 'M', 'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    for (StartingCopy best : {StartingCopy::KernelCopy, StartingCopy::BlockCopy}) {
        const std::string label = StartingCopyName(best);
        TempFolder folder;
        WriteFileBytes(folder.File("in.bmp"), Pattern(LargeBytes));
        WriteFileBytes(folder.File("out.bmp"), earlier);
        EXPECT_EQ(CopyOverTheSizeLimit(folder.File("in.bmp"), folder.File("out.bmp"), best), 1)
            << label << ": a copy past the size limit fails with EFBIG";
        EXPECT_EQ(ReadFileBytes(folder.File("out.bmp")), earlier) << label;
        EXPECT_TRUE(TempEntries(folder).empty()) << label;
    }
    for (bool named : {false, true}) {
        const CopyLimit limit(StartingCopy::SharedExtents, named);
        TempFolder folder;
        WriteFileBytes(folder.File("in.bmp"), Pattern(5000));
        WriteFileBytes(folder.File("out.bmp"), earlier);
        const Stream in = OpenForReading(folder.File("in.bmp"));
        {
            OutputFile output;
            ASSERT_GT(output.OpenCopy(folder.File("out.bmp").c_str(), in.get()), StartingCopy::None);
            ASSERT_TRUE(output.WriteAt(3, "painted", 7));
            if (named) { EXPECT_EQ(TempEntries(folder).size(), 1u); }
        }
        EXPECT_EQ(ReadFileBytes(folder.File("out.bmp")), earlier) << "abandoned, named: " << named;
        EXPECT_TRUE(TempEntries(folder).empty()) << "abandoned, named: " << named;
    }

    TempFolder folder;
    WriteFileBytes(folder.File("in.bmp"), Pattern(5000));
    WriteFileBytes(folder.File("out.bmp"), earlier);
    const Stream in = OpenForReading(folder.File("in.bmp"));
    OutputFile output;
    errno = 0;
    EXPECT_EQ(output.OpenCopy(folder.File("out.bmp").c_str(), in.get(), ExistingOutput::Keep), StartingCopy::Failed);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(output.OpenCopy(folder.File("new.bmp").c_str(), nullptr), StartingCopy::Failed) << "no input";
    EXPECT_EQ(output.OpenCopy(folder.File("missing/out.bmp").c_str(), in.get()), StartingCopy::Failed);
    EXPECT_FALSE(output.WriteAt(0, "x", 1)) << "nothing is open";
    EXPECT_FALSE(output.Resize(0)) << "nothing is open";
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"in.bmp", "out.bmp"}));
}

// --- Shared blocks on a loop-mounted XFS with reflink ------------------------------------------

// Runs a program with its output discarded; its exit status, or -1.
int Run(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int nothing = open("/dev/null", O_RDWR);
        dup2(nothing, STDOUT_FILENO);
        dup2(nothing, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The program's path in the system's folders, or empty.
std::string FindProgram(const std::string& name) {
    for (const char* folder : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        const std::string path = folder + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

// A small XFS with reflink in a file, mounted through a loop device for the life of the object;
// unmounted, and its file removed, whatever the test does.
class LoopXfs {
public:
    LoopXfs() {
        if (geteuid() != 0) {
            why = "not root: mounting needs it";
            return;
        }
        const std::string mkfs = FindProgram("mkfs.xfs"), mount = FindProgram("mount");
        umount = FindProgram("umount");
        if (mkfs.empty()) {
            why = "no mkfs.xfs (Debian package xfsprogs)";
            return;
        }
        if (access("/dev/loop-control", F_OK) != 0 && access("/dev/loop0", F_OK) != 0) {
            why = "no loop devices";
            return;
        }
        const std::string image = folder.File("xfs.img");
        mountPoint = folder.File("mnt");
        WriteFileBytes(image, {});
        if (truncate(image.c_str(), 300 << 20) != 0 || mkdir(mountPoint.c_str(), 0700) != 0) {
            why = "no room for the image";
            return;
        }
        if (Run({mkfs, "-q", "-m", "reflink=1", image}) != 0) {
            why = "mkfs.xfs could not make a file system with reflink";
            return;
        }
        if (mount.empty() || Run({mount, "-o", "loop", image, mountPoint}) != 0) {
            why = "the loop mount failed (no free loop device, or not allowed here)";
            return;
        }
        mounted = true;
    }
    ~LoopXfs() {
        if (!mounted) return;
        // The test's own files are closed by now; a moment's business elsewhere is waited out.
        for (int attempt = 0; attempt < 50 && Run({umount, mountPoint}) != 0; ++attempt) usleep(100000);
    }
    LoopXfs(const LoopXfs&) = delete;
    LoopXfs& operator=(const LoopXfs&) = delete;

    bool Mounted() const { return mounted; }
    const std::string& WhyNot() const { return why; }
    std::string File(const std::string& name) const { return mountPoint + "/" + name; }

private:
    TempFolder folder;  // made first, removed last
    std::string mountPoint, umount;
    std::string why;
    bool mounted = false;
};

struct Extent {
    uint64_t logical, physical, length;
    bool shared;
};

// The file's extents as the file system reports them, its data first written to disk.
std::vector<Extent> ExtentsOf(const std::string& path) {
    constexpr unsigned MaxExtents = 256;
    std::vector<uint8_t> buffer(sizeof(fiemap) + MaxExtents * sizeof(fiemap_extent));
    auto* map = reinterpret_cast<fiemap*>(buffer.data());
    map->fm_length = FIEMAP_MAX_OFFSET;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = MaxExtents;
    const int file = open(path.c_str(), O_RDONLY);
    std::vector<Extent> extents;
    if (file >= 0 && ioctl(file, FS_IOC_FIEMAP, map) == 0) {
        for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent& e = map->fm_extents[i];
            extents.push_back({e.fe_logical, e.fe_physical, e.fe_length, (e.fe_flags & FIEMAP_EXTENT_SHARED) != 0});
        }
    }
    if (file >= 0) close(file);
    return extents;
}

// How many of the file's bytes lie in shared extents at the same place on disk as the input's.
uint64_t BytesSharedWith(const std::vector<Extent>& file, const std::vector<Extent>& input) {
    uint64_t shared = 0;
    for (const Extent& e : file) {
        if (!e.shared) continue;
        for (const Extent& i : input) {
            const uint64_t from = std::max(e.logical, i.logical), to = std::min(e.logical + e.length, i.logical + i.length);
            if (from < to && i.shared && e.physical - e.logical == i.physical - i.logical) shared += to - from;
        }
    }
    return shared;
}

TEST(OutputCopyTest, OnXfsWithReflinkTheCopySharesTheInputsBlocksAndARewriteLeavesTheInputAlone) {
    const LoopXfs xfs;
    if (!xfs.Mounted()) GTEST_SKIP() << xfs.WhyNot();
    const Bytes input = Pattern(size_t{8} << 20);
    WriteFileBytes(xfs.File("in.bmp"), input);
    const Bytes painted(4096, 0xEE);
    Bytes expected = input;
    std::copy(painted.begin(), painted.end(), expected.begin() + (1 << 20));
    for (StartingCopy best : {StartingCopy::SharedExtents, StartingCopy::BlockCopy}) {
        const std::string label = StartingCopyName(best);
        const CopyLimit limit(best, false);
        {
            const Stream in = OpenForReading(xfs.File("in.bmp"));
            OutputFile output;
            EXPECT_EQ(output.OpenCopy(xfs.File("out.bmp").c_str(), in.get()), best) << label;
            ASSERT_TRUE(output.WriteAt(1 << 20, painted.data(), painted.size())) << label;
            ASSERT_TRUE(output.Commit()) << label;
        }
        EXPECT_EQ(ReadFileBytes(xfs.File("out.bmp")), expected) << label;
        EXPECT_EQ(ReadFileBytes(xfs.File("in.bmp")), input) << label << ": the rewrite reached the input";
        const uint64_t shared = BytesSharedWith(ExtentsOf(xfs.File("out.bmp")), ExtentsOf(xfs.File("in.bmp")));
        if (best == StartingCopy::SharedExtents) {
            // All but the rewritten block (and what the file system copied around it) is shared.
            EXPECT_GE(shared, input.size() - (uint64_t{1} << 20)) << label;
        } else {
            EXPECT_EQ(shared, 0u) << label << ": a block copy shares nothing";
        }
        ASSERT_EQ(unlink(xfs.File("out.bmp").c_str()), 0);
    }
}

TEST(OutputCopyTest, OnXfsWithReflinkRewritesInPartsOfSharedBlocksLeaveEveryOtherByteOfTheInput) {
    const LoopXfs xfs;
    if (!xfs.Mounted()) GTEST_SKIP() << xfs.WhyNot();
    for (const RewriteCase& c : RewriteCases()) {
        CheckRewrite(xfs.File("in.bmp"), xfs.File("out.bmp"), c, std::string("reflink: ") + c.name,
                     StartingCopy::SharedExtents);
        ASSERT_EQ(unlink(xfs.File("out.bmp").c_str()), 0);
    }
}

// Written over its own input, a clone's widened rewrites take their padding from the file being
// replaced, which stays whole until the new one takes its name.
TEST(OutputCopyTest, OnXfsWithReflinkAnOutputWrittenOverItsOwnInputKeepsEveryOtherByte) {
    const LoopXfs xfs;
    if (!xfs.Mounted()) GTEST_SKIP() << xfs.WhyNot();
    const std::string path = xfs.File("picture.bmp");
    const Bytes earlier = Pattern(LargeBytes);
    WriteFileBytes(path, earlier);
    Bytes expected = earlier;
    {
        const Stream in = OpenForReading(path);
        OutputFile output;
        ASSERT_EQ(output.OpenCopy(path.c_str(), in.get()), StartingCopy::SharedExtents);
        for (const uint64_t at : {uint64_t{2000}, uint64_t{2600}, uint64_t{LargeBytes - 700}}) {
            const Bytes painted(300, static_cast<uint8_t>(at));
            ASSERT_TRUE(output.WriteAt(at, painted.data(), painted.size())) << at;
            std::copy(painted.begin(), painted.end(), expected.begin() + static_cast<std::ptrdiff_t>(at));
        }
        EXPECT_EQ(ReadFileBytes(path), earlier) << "the input changed before the commit";
        ASSERT_TRUE(output.Commit());
    }
    EXPECT_EQ(ReadFileBytes(path), expected);
}

// A redaction's output starts as a clone of its input and rewrites only the painted rows: all
// but the blocks of those rows stay shared.
TEST(OutputCopyTest, OnXfsWithReflinkARedactionsOutputSharesAllButThePaintedRows) {
    const LoopXfs xfs;
    if (!xfs.Mounted()) GTEST_SKIP() << xfs.WhyNot();
    ASSERT_TRUE(SavePatternImage(xfs.File("in.bmp"), 2000, 1500, 24, 3));
    const Bytes input = ReadFileBytes(xfs.File("in.bmp"));
    const std::vector<Region> regions{Region{Shape::Box, Rectangle{300, 700, 200, 40}, 8, false, BmpPixel{}}};
    const RedactionJudge always{[](const RedactionOutcome&, void*) { return true; }, nullptr};
    const RedactionOutcome outcome = RedactFile(xfs.File("in.bmp").c_str(), xfs.File("out.bmp").c_str(), regions,
                                                ExistingOutput::Replace, always);
    ASSERT_EQ(outcome.end, RedactionEnd::Written);
    EXPECT_EQ(outcome.startingCopy, StartingCopy::SharedExtents);
    EXPECT_EQ(ReadFileBytes(xfs.File("in.bmp")), input) << "the rewrite reached the input";
    // 41 rows of 6,000 bytes, and the blocks of the file system around them.
    const uint64_t shared = BytesSharedWith(ExtentsOf(xfs.File("out.bmp")), ExtentsOf(xfs.File("in.bmp")));
    EXPECT_GE(shared, input.size() - (uint64_t{1} << 20));
    EXPECT_NE(ReadFileBytes(xfs.File("out.bmp")), input);
}

}  // namespace
}  // namespace rastero
