// The Windows replace as an attacker or a crash meets it: the temporary file is shared with no one
// and goes whenever its writer ends before it is in place.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/FileReplace.h"
#include "tests/support/TempFolder.h"

namespace rastero {
namespace {

// Reads the file in binary, 256 bytes at a time, until fread returns 0; a file that cannot be
// opened yields an empty string rather than a failure.
std::string ReadAll(const std::string& path) {
    std::string text;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[256];
        size_t length;
        while ((length = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, length);
        std::fclose(file);
    }
    return text;
}

// ASSERT_NE in a void helper only returns from this helper on failure, so the calling test goes
// on; the text is written as raw bytes in binary mode.
void WriteAll(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

TEST(WindowsOutputFileTest, TheTemporaryFileIsSharedWithNoOneAndGoesWhenAbandoned) {
    TempFolder folder;
    const std::string target = folder.File("out.bmp");
    WriteAll(target, "earlier");
    {
        OutputFile output;
        ASSERT_TRUE(output.Open(target.c_str()));
        std::fputs("partial", output.Stream());
        std::fflush(output.Stream());
        // While the output is open the folder holds the target and exactly one other entry, the
        // temporary file.
        const std::vector<std::string> entries = folder.Entries();
        ASSERT_EQ(entries.size(), 2u);
        // The temporary's name is not known here, so it is taken as whichever entry is not the
        // target.
        const std::string temp = entries[0] == "out.bmp" ? entries[1] : entries[0];
        // Asking for every share mode means this open can fail only because of how the writer
        // holds the file, not because of this reader's own request.
        const HANDLE reader = CreateFileA(folder.File(temp).c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(reader, INVALID_HANDLE_VALUE) << "another reader opened the unfinished file";
        if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
        // Abandon is called before the block ends, so the checks below show that nothing written
        // reaches the target.
        output.Abandon();
    }
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"out.bmp"});
    EXPECT_EQ(ReadAll(target), "earlier");

    OutputFile output;
    ASSERT_TRUE(output.Open(target.c_str()));
    std::fputs("fresh", output.Stream());
    // No flush comes before Commit, so Commit itself must get the buffered bytes into the target.
    EXPECT_TRUE(output.Commit());
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"out.bmp"});
    EXPECT_EQ(ReadAll(target), "fresh");
}

// Run as a child by the test below: writes part of the file, says so and waits to be ended.
TEST(WindowsOutputFileTest, StalledWriter) {
    const char* target = std::getenv("RASTERO_STALLED_WRITE");
    const char* ready = std::getenv("RASTERO_STALLED_READY");
    if (target == nullptr || ready == nullptr) GTEST_SKIP() << "run by AProcessEndedMidWriteLeavesNothing";
    OutputFile output;
    ASSERT_TRUE(output.Open(target));
    std::fputs("partial", output.Stream());
    std::fflush(output.Stream());
    const HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, ready);
    ASSERT_NE(event, nullptr);
    SetEvent(event);
    Sleep(INFINITE);
}

TEST(WindowsOutputFileTest, AProcessEndedMidWriteLeavesNothing) {
    TempFolder folder;
    const std::string target = folder.File("out.bmp");
    WriteAll(target, "earlier");
    // The process id keeps the event name apart from that of any other run of this test binary.
    const std::string readyName = "rastero-stalled-" + std::to_string(GetCurrentProcessId());
    // A manual-reset event, created unsignaled, stays signaled once the child sets it.
    const HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, readyName.c_str());
    ASSERT_NE(ready, nullptr);
    // The child gets a copy of this environment because CreateProcessA is passed a null
    // environment. The variables are cleared right after, so StalledWriter run in this process
    // still skips.
    SetEnvironmentVariableA("RASTERO_STALLED_WRITE", target.c_str());
    SetEnvironmentVariableA("RASTERO_STALLED_READY", readyName.c_str());
    char program[MAX_PATH];
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    // The program path is quoted in case it holds spaces, and the filter limits the child to the
    // stalled writer.
    std::string command = std::string("\"") + program + "\" --gtest_filter=WindowsOutputFileTest.StalledWriter";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    const bool started = CreateProcessA(program, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                        &startup, &child) != 0;
    SetEnvironmentVariableA("RASTERO_STALLED_WRITE", nullptr);
    SetEnvironmentVariableA("RASTERO_STALLED_READY", nullptr);
    ASSERT_TRUE(started);
    const bool midway = WaitForSingleObject(ready, 60000) == WAIT_OBJECT_0;
    if (midway) {
        EXPECT_EQ(folder.Entries().size(), 2u) << "the unfinished file is there while it is written";
    }
    // TerminateProcess runs no destructors and no Abandon in the child, so the single entry
    // checked below shows that the temporary went with the process.
    TerminateProcess(child.hProcess, 9);
    // Waiting for the child to end means its handles are closed before the folder is inspected.
    WaitForSingleObject(child.hProcess, 60000);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    CloseHandle(ready);
    // This check comes after the cleanup, so the child is ended even when it never signaled.
    EXPECT_TRUE(midway) << "the child never got halfway";
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"out.bmp"});
    EXPECT_EQ(ReadAll(target), "earlier");
}

// The output starts as a block copy of its input, here the output itself, and is rewritten in
// place; the input reads on from where it stood.
TEST(WindowsOutputFileTest, AnOutputStartsAsACopyOfItsInputAndOnlyChosenRangesChange) {
    TempFolder folder;
    const std::string target = folder.File("picture.bmp");
    // One mebibyte plus 3 bytes. Byte i is i*7 + i/251 truncated to a char; for example, i = 251
    // gives 1758, which is 222.
    std::string earlier((1 << 20) + 3, '\0');
    for (size_t i = 0; i < earlier.size(); ++i) earlier[i] = static_cast<char>(i * 7 + i / 251);
    WriteAll(target, earlier);

    std::FILE* input = std::fopen(target.c_str(), "rb");
    ASSERT_NE(input, nullptr);
    // The input is left at offset 10 to show that OpenCopy reads the input without moving its
    // position.
    std::fseek(input, 10, SEEK_SET);
    OutputFile output;
    ASSERT_EQ(output.OpenCopy(target.c_str(), input), StartingCopy::BlockCopy);
    EXPECT_EQ(output.Stream(), nullptr);
    EXPECT_TRUE(output.WriteAt(5, "painted", 7));
    // This writes 2 bytes past the old end, and the gap is expected to read back as zero bytes.
    EXPECT_TRUE(output.WriteAt(earlier.size() + 2, "end", 3));
    EXPECT_EQ(std::fgetc(input), static_cast<unsigned char>(earlier[10])) << "the input's position moved";
    // The run-time opens files without letting them be replaced while open.
    std::fclose(input);
    ASSERT_TRUE(output.Commit());
    // The expected result is 7 bytes replaced at offset 5, then two zero bytes and "end".
    std::string expected = earlier;
    expected.replace(5, 7, "painted");
    expected += std::string(2, '\0') + "end";
    EXPECT_EQ(ReadAll(target), expected);
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"picture.bmp"});

    input = std::fopen(target.c_str(), "rb");
    ASSERT_NE(input, nullptr);
    {
        // This output is dropped by its destructor with no Abandon call, and the target must stay
        // as it was.
        OutputFile abandoned;
        ASSERT_EQ(abandoned.OpenCopy(target.c_str(), input), StartingCopy::BlockCopy);
        EXPECT_TRUE(abandoned.Resize(100));
    }
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"picture.bmp"});
    // The same object is reused after its earlier Commit.
    ASSERT_EQ(output.OpenCopy(target.c_str(), input), StartingCopy::BlockCopy);
    EXPECT_TRUE(output.Resize(100));
    std::fclose(input);
    ASSERT_TRUE(output.Commit());
    // Resize cut the output to its first 100 bytes.
    EXPECT_EQ(ReadAll(target), expected.substr(0, 100));
}

}  // namespace
}  // namespace rastero
