// The writer where POSIX gives files modes, links, devices, size limits and identities.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <rastero/BmpImage.h>
#include "tests/support/Files.h"
#include "tests/support/Pixels.h"
#include "tests/support/TempFolder.h"

namespace rastero {
namespace {

TEST(WriterTest, SuccessLeavesOnlyTheTargetWithTheModeOfTheOldOne) {
    TempFolder folder;
    const std::string path = folder.File("kept.bmp");
    WriteFileBytes(path, {1, 2, 3});
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    BmpImage image;
    ASSERT_TRUE(image.SaveFile(path.c_str()));
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"kept.bmp"});
    EXPECT_EQ(ReadFileBytes(path).size(), 58u);
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST(WriterTest, SymbolicLinksAreWrittenThrough) {
    TempFolder folder;
    WriteFileBytes(folder.File("real.bmp"), {1, 2, 3});
    ASSERT_EQ(symlink("real.bmp", folder.File("link.bmp").c_str()), 0);
    BmpImage image;
    ASSERT_TRUE(image.SaveFile(folder.File("link.bmp").c_str()));
    struct stat status;
    ASSERT_EQ(lstat(folder.File("link.bmp").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode)) << "the link stays a link";
    EXPECT_EQ(ReadFileBytes(folder.File("real.bmp")).size(), 58u) << "the file it points to is replaced";
}

TEST(WriterTest, DevicesAreWrittenInPlace) {
    BmpImage image;
    EXPECT_TRUE(image.SaveFile("/dev/null"));
    struct stat status;
    ASSERT_EQ(stat("/dev/null", &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode)) << "still the device";
    // A full device reports the failed write.
    if (stat("/dev/full", &status) == 0) {
        EXPECT_FALSE(image.SaveFile("/dev/full"));
    }
}

// Runs SaveFile of a 200 x 200 24-bit image in a child process prepared by `prepare`: 0 when it
// succeeded, 1 when it failed, 2 when the child could not be prepared. A child keeps limits and
// identities away from the test process.
int SaveInChild(const std::string& path, void (*prepare)()) {
    const pid_t child = fork();
    if (child == 0) {
        prepare();
        BmpImage image;
        image.Resize(200, 200);
        FillPattern(image);
        _exit(image.SaveFile(path.c_str()) ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void LimitFileSize() {
    // Writes past the limit then fail with an error instead of ending the process.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{60000, 60000};
    setrlimit(RLIMIT_FSIZE, &limit);
}

// Root passes every permission test, so the child gives up root first.
void BecomeUnprivileged() {
    if (geteuid() == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    }
}

void ExpectEarlierFileKept(const TempFolder& folder, const Bytes& earlier, const std::string& name) {
    EXPECT_EQ(ReadFileBytes(folder.File("target.bmp")), earlier) << name << ": the earlier file changed";
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"target.bmp"}) << name << ": a temporary file is left";
}

TEST(WriterTest, FailedWritesLeaveTheEarlierFileByteForByte) {
    const Bytes earlier = {'B', 'M', 'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    {
        TempFolder folder;
        WriteFileBytes(folder.File("target.bmp"), earlier);
        EXPECT_EQ(SaveInChild(folder.File("target.bmp"), LimitFileSize), 1) << "file size limit";
        ExpectEarlierFileKept(folder, earlier, "file size limit");
    }
    {
        TempFolder folder;
        WriteFileBytes(folder.File("target.bmp"), earlier);
        ASSERT_EQ(chmod(folder.File("target.bmp").c_str(), 0666), 0);
        ASSERT_EQ(chmod(folder.Path().c_str(), 0555), 0);
        const int result = SaveInChild(folder.File("target.bmp"), BecomeUnprivileged);
        ASSERT_EQ(chmod(folder.Path().c_str(), 0755), 0);
        if (result == 2) GTEST_SKIP() << "read-only folder: running as root without a way to drop root";
        EXPECT_EQ(result, 1) << "read-only folder";
        ExpectEarlierFileKept(folder, earlier, "read-only folder");
    }
    {
        // The folder lets anyone create and rename files, but the target itself is protected.
        TempFolder folder;
        WriteFileBytes(folder.File("target.bmp"), earlier);
        ASSERT_EQ(chmod(folder.File("target.bmp").c_str(), 0444), 0);
        ASSERT_EQ(chmod(folder.Path().c_str(), 0777), 0);
        const int result = SaveInChild(folder.File("target.bmp"), BecomeUnprivileged);
        ASSERT_EQ(chmod(folder.Path().c_str(), 0755), 0);
        if (result == 2) GTEST_SKIP() << "read-only file: running as root without a way to drop root";
        EXPECT_EQ(result, 1) << "read-only file";
        ExpectEarlierFileKept(folder, earlier, "read-only file");
    }
}

}  // namespace
}  // namespace rastero
