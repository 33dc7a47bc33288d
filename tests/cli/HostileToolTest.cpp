// The built tool under conditions a user's system can make hostile: a file size limit, requests to
// stop in the middle of a batch, inputs that can be read only once (FIFOs and pipes), links that
// lead two jobs to one file, another user's links, files and FIFOs where an output or the report
// goes, and readers that leave. POSIX only: processes, signals, FIFOs and links.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <rastero/BmpImage.h>
#include <rastero/Pixelate.h>
#include <rastero/Rescale.h>
#include "tests/support/PatternFiles.h"
#include "tests/support/TempFolder.h"

namespace rastero {
namespace {

using Clock = std::chrono::steady_clock;

// Long enough for a sanitizer build under an emulator; reached only when something hangs.
constexpr std::chrono::seconds patience{60};

// Wraps the text in single quotes so sh takes every character literally; each embedded quote
// becomes '\'' (close the quote, an escaped quote, reopen), so it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// An empty part is always found, so an empty expected message in a case table accepts any output.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// How a run of the tool ended.
struct Ending {
    // False only when Wait gave up and killed the tool; the other fields then keep their defaults.
    bool ended = false;
    bool exited = false;
    // The exit status for a normal exit, -1 when the tool was ended by a signal.
    int status = -1;
    // The ending signal, 0 when the tool exited normally.
    int signal = 0;
};

// Used only to make failure messages readable.
std::string Describe(const Ending& ending) {
    if (!ending.ended) return "still running when given up on";
    if (ending.exited) return "exit status " + std::to_string(ending.status);
    return "ended by signal " + std::to_string(ending.signal);
}

// Runs one tool process at a time. `folder` holds the files the tool is given and writes and is
// what Leftovers scans; `streams` holds the captured output, lists and expected pictures, so that
// scan never sees them.
class HostileToolTest : public ::testing::Test {
protected:
    // A reader of a FIFO that stops early must not end the test program.
    void SetUp() override { signal(SIGPIPE, SIG_IGN); }

    // Reached with a live child when an ASSERT returned early before Wait or PeakKilobytes. The
    // child is killed and reaped so no tool outlives its test.
    void TearDown() override {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }

    // Starts the tool with standard input from `input` (or /dev/null) and the given file size
    // limit; its output and messages go to files.
    void Start(const std::vector<std::string>& arguments, int input = -1, rlim_t fileSizeLimit = RLIM_INFINITY) {
        // "exec" makes the shell replace itself, so the pid kept in `child` is the tool's own.
        // Signals then reach the tool, and the ending Wait reports is the tool's. The launcher
        // text goes in unquoted as shell words, while the tool path and each argument are quoted.
        std::string command = std::string("exec ") + RASTERO_TOOL_LAUNCHER + ShellQuoted(RASTERO_TOOL_PATH);
        for (const std::string& argument : arguments) command += " " + ShellQuoted(argument);
        // Everything that allocates is done before fork, so the child makes only system calls
        // between fork and exec.
        const std::string out = streams.File("stdout");
        const std::string err = streams.File("stderr");
        // The parent returns at once. A failed fork makes ASSERT_GE return from Start with child
        // still negative.
        child = fork();
        ASSERT_GE(child, 0);
        if (child > 0) return;
        // With no input given, the tool reads /dev/null and sees end of file at once instead of
        // the test runner's own standard input.
        const int in = input >= 0 ? input : open("/dev/null", O_RDONLY);
        const int outFile = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errFile = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The parent then sees exit status 127 instead of a run of the tool.
        if (in < 0 || outFile < 0 || errFile < 0) _exit(127);
        dup2(in, 0);
        dup2(outFile, 1);
        dup2(errFile, 2);
        // Soft and hard limits are both set, so the tool cannot raise its own limit. A write past
        // this size raises SIGXFSZ, or fails with EFBIG when that signal is caught or ignored; the
        // first test expects the tool to report this and exit with status 3.
        const rlimit limit{fileSizeLimit, fileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
        // SetUp made this process ignore SIGPIPE, and an ignored disposition survives exec, so the
        // default is restored for the tool.
        signal(SIGPIPE, SIG_DFL);
        // The signal mask is inherited across fork and exec. Clearing it makes sure the SIGINT,
        // SIGTERM and SIGHUP the tests send are delivered even if the runner's thread blocked
        // them.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl itself fails.
        _exit(127);
    }

    // Polls waitpid with WNOHANG every 5 ms until the child ends, or until `patience` runs out. In
    // that case the child is killed and reaped, and an Ending with ended false is returned.
    // `child` is reset in both paths so TearDown never signals a pid that was already reaped.
    Ending Wait() {
        Ending ending;
        const auto deadline = Clock::now() + patience;
        int raw = 0;
        while (waitpid(child, &raw, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                kill(child, SIGKILL);
                waitpid(child, nullptr, 0);
                child = -1;
                return ending;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        child = -1;
        ending.ended = true;
        ending.exited = WIFEXITED(raw);
        ending.status = ending.exited ? WEXITSTATUS(raw) : -1;
        ending.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
        return ending;
    }

    // Runs the tool to its end and returns its peak resident memory in KiB (0 when it failed).
    long PeakKilobytes(const std::vector<std::string>& arguments) {
        Start(arguments);
        int raw = 0;
        rusage usage{};
        const pid_t ended = wait4(child, &raw, 0, &usage);
        child = -1;
        if (ended <= 0 || !WIFEXITED(raw) || WEXITSTATUS(raw) != 0) return 0;
        return usage.ru_maxrss;
    }

    // Each call rereads the whole capture file, so Err also works while the tool is still running.
    std::string Out() { return Text(ReadFileBytes(streams.File("stdout"))); }
    std::string Err() { return Text(ReadFileBytes(streams.File("stderr"))); }

    // Waits until the tool has said `part`; false when it has not by the deadline or has ended.
    bool WaitForMessage(const std::string& part) {
        const auto deadline = Clock::now() + patience;
        while (!Contains(Err(), part)) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Opens the FIFO for writing once the tool has opened it for reading, so the tool is then
    // known to be at that input. -1 when it never comes.
    static int OpenWhenRead(const std::string& fifo) {
        const auto deadline = Clock::now() + patience;
        for (;;) {
            const int descriptor = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (descriptor >= 0 || errno != ENXIO || Clock::now() > deadline) return descriptor;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Writes all of `bytes` to a non-blocking descriptor and closes it. False when the reader
    // stopped reading first or never took them.
    static bool Feed(int descriptor, const std::vector<uint8_t>& bytes) {
        const auto deadline = Clock::now() + patience;
        size_t done = 0;
        while (done < bytes.size() && Clock::now() < deadline) {
            pollfd wait{descriptor, POLLOUT, 0};
            // A timeout or a poll error only loops back to the deadline check.
            if (poll(&wait, 1, 100) <= 0) continue;
            const ssize_t written = write(descriptor, bytes.data() + done, bytes.size() - done);
            if (written < 0 && errno == EAGAIN) continue;
            if (written <= 0) break;
            done += static_cast<size_t>(written);
        }
        close(descriptor);
        return done == bytes.size();
    }

    // Builds the expected output in-process with the library and saves it. The tool's file must
    // then match the library's save byte for byte. EXPECT is used rather than ASSERT because
    // gtest's ASSERT needs a function returning void. The file goes to `streams` so it never
    // counts as a leftover.
    std::vector<uint8_t> Mosaic(const std::string& input, const std::vector<std::vector<int32_t>>& rectangles) {
        BmpImage image;
        EXPECT_TRUE(image.LoadFile(input.c_str()));
        for (const auto& r : rectangles) PixelateBlocksWithStride(image, r[0], r[1], r[2], r[3], 20);
        const std::string want = streams.File("want.bmp");
        EXPECT_TRUE(image.SaveFile(want.c_str()));
        return ReadFileBytes(want);
    }

    // rfind with position 0 is a prefix test: an entry is kept only when its name begins with
    // ".rastero-". Every test expects none after a run.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> found;
        for (const std::string& name : folder.Entries()) {
            if (name.rfind(".rastero-", 0) == 0) found.push_back(name);
        }
        return found;
    }

    // Created with mode 0600. EXPECT lets the test go on, and the path is returned even when
    // mkfifo failed.
    std::string MakeFifo(const std::string& name) {
        const std::string path = folder.File(name);
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
        return path;
    }

    // Always the same file in `streams`, so each call overwrites the previous list.
    std::string WriteList(const std::string& text) {
        const std::string list = streams.File("list.txt");
        WriteFileBytes(list, std::vector<uint8_t>(text.begin(), text.end()));
        return list;
    }

    // Where inputs, outputs and FIFOs live, and what Leftovers scans.
    TempFolder folder;
    // Captured standard output and error, lists and expected pictures.
    TempFolder streams;
    // -1 whenever no tool process is running or waiting to be reaped.
    pid_t child = -1;
};

// Under a 16 × 1024 = 16,384-byte limit, a 200 × 100 picture at 24 bits per pixel needs 600 bytes
// per row and 60,000 bytes in all, so the mosaic outputs cannot fit. Each case covers one path by
// which the tool writes an output.
TEST_F(HostileToolTest, FileSizeLimitIsToldAndLeavesTheEarlierFile) {
    const std::string input = folder.File("in.bmp");
    ASSERT_TRUE(SavePatternImage(input, 200, 100, 24));
    const std::string output = folder.File("out.bmp");
    const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"streamed mosaic", {"pixelate", input, output, "0", "0", "30", "30"}},
        {"mosaic in memory", {"pixelate", input, output, "--rect", "0,0,30,30", "--rect", "50,5,90,40"}},
        {"rescale", {"rescale", input, output, "P", "100"}},
        {"a job of a batch", {"pixelate", "--list", WriteList(input + " " + output + " 0 0 30 30\n")}},
    };
    for (const Case& c : cases) {
        // Rewritten before each case, so the later check shows this case left the file as it was,
        // neither truncated nor replaced.
        WriteFileBytes(output, earlier);
        // The limit applies only to the tool's process; the test writes its own files without it.
        Start(c.arguments, -1, 16 * 1024);
        const Ending ending = Wait();
        EXPECT_TRUE(ending.exited && ending.status == 3) << c.name << ": " << Describe(ending);
        const std::string want = "rastero: cannot write \"" + output + "\": it would be larger than the file "
                                 "system's size limit";
        EXPECT_TRUE(Contains(Err(), want)) << c.name << ": have \"" << Err() << "\"";
        // The seven earlier bytes still being there shows the tool did not write the output in
        // place.
        EXPECT_EQ(ReadFileBytes(output), earlier) << c.name;
        EXPECT_EQ(Leftovers(), std::vector<std::string>()) << c.name;
    }
}

// Two jobs wait on FIFOs while the interrupt comes, so which jobs finished is known: the two
// before them and the two themselves, which are let finish; the four after them never start. The
// second of them has no region, so a copy (which reads its FIFO once) counts among those written.
TEST_F(HostileToolTest, InterruptedBatchFinishesWhatRunsAndSaysWhatWasWritten) {
    std::filesystem::create_directory(folder.File("in"));
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    std::vector<std::string> fifos;
    std::string list;
    // Eight pictures with widths 40 to 47, 8 bits deep for odd i and 24 for even i, each with its
    // own fifth argument. Jobs 2 and 3 read FIFOs instead of their pictures.
    for (int32_t i = 0; i < 8; ++i) {
        const std::string picture = folder.File("in/" + std::to_string(i) + ".bmp");
        ASSERT_TRUE(SavePatternImage(picture, 40 + i, 30, i % 2 ? 8 : 24, i));
        inputs.push_back(picture);
        outputs.push_back(folder.File("out" + std::to_string(i) + ".bmp"));
        std::string source = picture;
        if (i == 2 || i == 3) {
            fifos.push_back(MakeFifo("fifo" + std::to_string(i)));
            source = fifos.back();
        }
        // Paths are quoted in the list. Job 3 gets no region, so the tool copies it.
        list += "\"" + source + "\" \"" + outputs.back() + "\"" + (i == 3 ? "\n" : " 0 0 30 25\n");
    }
    // Two workers, so both FIFO jobs can be open at once. Once OpenWhenRead has returned for both,
    // both workers are known to be taken.
    Start({"pixelate", "--jobs", "2", "--list", WriteList(list)});
    const int first = OpenWhenRead(fifos[0]);
    const int second = OpenWhenRead(fifos[1]);
    ASSERT_GE(first, 0) << Err();
    ASSERT_GE(second, 0) << Err();
    ASSERT_EQ(kill(child, SIGINT), 0);
    // The stop message must appear before either FIFO is fed. Otherwise a job could finish first
    // and free a worker to start job 4 before the stop takes effect.
    EXPECT_TRUE(WaitForMessage("rastero: SIGINT received: no more files are started")) << Err();
    // The real picture bytes go through each FIFO, followed by end of file when Feed closes it.
    EXPECT_TRUE(Feed(first, ReadFileBytes(inputs[2])));
    EXPECT_TRUE(Feed(second, ReadFileBytes(inputs[3])));
    const Ending ending = Wait();
    // After finishing its running jobs, the tool is expected to end by SIGINT itself, not with an
    // exit status.
    EXPECT_TRUE(ending.ended && ending.signal == SIGINT) << Describe(ending) << ": " << Err();
    std::string written;
    for (int32_t i = 0; i < 4; ++i) written += "  \"" + outputs[i] + "\"\n";
    // The count is of jobs, and the outputs are listed in job order, each quoted on its own line
    // indented by two spaces.
    const std::string want = "rastero: stopped by SIGINT with 4 of 8 files done; these were written:\n" + written;
    EXPECT_TRUE(Contains(Err(), want)) << "have \"" << Err() << "\", want \"" << want << "\"";
    for (int32_t i = 0; i < 8; ++i) {
        if (i == 3) {
            // With no region the output is the input byte for byte.
            EXPECT_EQ(ReadFileBytes(outputs[i]), ReadFileBytes(inputs[i])) << outputs[i];
        } else if (i < 4) {
            EXPECT_EQ(ReadFileBytes(outputs[i]), Mosaic(inputs[i], {{0, 0, 30, 25}})) << outputs[i];
        } else {
            // Jobs 4 to 7 were never started, so none of their outputs exists.
            EXPECT_FALSE(FileExists(outputs[i])) << outputs[i];
        }
    }
    EXPECT_EQ(Leftovers(), std::vector<std::string>());
}

// Each case holds the tool on a FIFO with no data, then sends its signals. The tool must end by
// the last signal it was sent, with no "stopped by" summary, and must leave no output.
TEST_F(HostileToolTest, StopRequestsOutsideABatchOrRepeatedEndAtOnce) {
    const std::string fifo = MakeFifo("fifo");
    const std::string output = folder.File("out.bmp");
    const std::string other = folder.File("other.bmp");
    ASSERT_TRUE(SavePatternImage(other, 20, 20, 24));
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<int> signals;
    };
    const Case cases[] = {
        {"a batch asked twice", {"pixelate", "--jobs", "1", "--list",
                                 WriteList(fifo + " " + output + " 0 0 9 9\n" + other + " " +
                                           folder.File("other-out.bmp") + " 0 0 9 9\n")},
         {SIGINT, SIGINT}},
        {"pixelate, terminated", {"pixelate", fifo, output, "0", "0", "9", "9"}, {SIGTERM}},
        {"rescale, hung up", {"rescale", fifo, output, "P", "50"}, {SIGHUP}},
        {"pixelate, interrupted", {"pixelate", fifo, output, "--rect", "0,0,9,9", "--rect", "1,1,5,5"}, {SIGINT}},
    };
    for (const Case& c : cases) {
        Start(c.arguments);
        // Held open without a byte, so the tool waits in the middle of its input.
        const int writer = OpenWhenRead(fifo);
        ASSERT_GE(writer, 0) << c.name << ": " << Err();
        // Before a second signal, the first one's message is awaited. Two standard signals of one
        // kind that are both pending are delivered as one, so sending them back to back could be
        // seen as a single request.
        for (size_t i = 0; i < c.signals.size(); ++i) {
            if (i > 0) {
                EXPECT_TRUE(WaitForMessage("received")) << c.name << ": " << Err();
            }
            kill(child, c.signals[i]);
        }
        const Ending ending = Wait();
        // Closed only after the tool has ended, so the tool never got end of file and could not
        // have finished on its own.
        close(writer);
        EXPECT_TRUE(ending.ended && ending.signal == c.signals.back()) << c.name << ": " << Describe(ending);
        EXPECT_FALSE(Contains(Err(), "stopped by")) << c.name << ": " << Err();
        EXPECT_FALSE(FileExists(output)) << c.name;
        // In the batch case the second job, whose input needs no FIFO, must not have been started
        // either.
        EXPECT_FALSE(FileExists(folder.File("other-out.bmp"))) << c.name;
        EXPECT_EQ(Leftovers(), std::vector<std::string>()) << c.name;
    }
}

TEST_F(HostileToolTest, FifoAndPipeInputsAreReadOnce) {
    const std::string picture = folder.File("picture.bmp");
    ASSERT_TRUE(SavePatternImage(picture, 40, 30, 8, 3));
    const std::vector<uint8_t> bmp = ReadFileBytes(picture);
    const std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e', '\n'};
    const std::string fifo = MakeFifo("fifo");
    const std::string output = folder.File("out.bmp");
    // The expected rescale, made with the library from the same 'P' and 50 the tool is given.
    const std::vector<uint8_t> rescaled = [&] {
        BmpImage image;
        EXPECT_TRUE(image.LoadFile(picture.c_str()) && RescaleImage(image, 'P', 50));
        const std::string want = streams.File("rescaled.bmp");
        EXPECT_TRUE(image.SaveFile(want.c_str()));
        return ReadFileBytes(want);
    }();
    enum class Through { Fifo, Pipe };
    struct Case {
        const char* name;
        Through through;
        std::vector<uint8_t> bytes;
        std::vector<std::string> arguments;
        // An empty errPart or outPart accepts any text, and an empty `written` means the output
        // file must not exist.
        int status;
        std::string errPart;
        std::vector<uint8_t> written;
        std::string outPart;
    };
    const Case cases[] = {
        {"a picture through a FIFO", Through::Fifo, bmp, {"pixelate", fifo, output, "0", "0", "30", "25"}, 0, "",
         Mosaic(picture, {{0, 0, 30, 25}}), ""},
        {"no picture through a FIFO", Through::Fifo, text, {"pixelate", fifo, output, "0", "0", "30", "25"}, 1,
         "rastero: cannot load \"" + fifo + "\": it is not a BMP file (it does not start with \"BM\")\n", {}, ""},
        {"headers cut short through a pipe", Through::Pipe, std::vector<uint8_t>(bmp.begin(), bmp.begin() + 20),
         {"pixelate", "/dev/stdin", output, "0", "0", "30", "25"}, 1,
         "rastero: cannot load \"/dev/stdin\": the file ends inside its headers (20 bytes", {}, ""},
        {"several rectangles through a pipe", Through::Pipe, bmp,
         {"pixelate", "/dev/stdin", output, "--rect", "0,0,30,25", "--rect", "5,5,20,20"}, 0, "",
         Mosaic(picture, {{0, 0, 30, 25}, {5, 5, 20, 20}}), ""},
        {"rescale through a FIFO", Through::Fifo, bmp, {"rescale", fifo, output, "P", "50"}, 0, "", rescaled, ""},
        {"info through a pipe", Through::Pipe, bmp, {"info", "--json", "/dev/stdin"}, 0, "", {},
         "\"fileHeader\": {\"bfType\": 19778, \"bfSize\": " + std::to_string(bmp.size()) +
             ", \"bfReserved1\": 0, \"bfReserved2\": 0, \"bfOffBits\": 1078}, \"infoHeader\": {\"biSize\": 40, "
             "\"biWidth\": 40, \"biHeight\": 30, \"biPlanes\": 1, \"biBitCount\": 8"},
        {"info of no picture through a FIFO", Through::Fifo, text, {"info", fifo}, 1,
         "rastero: cannot read the headers of \"" + fifo + "\": it is not a BMP file", {}, ""},
    };
    for (const Case& c : cases) {
        // Removed before each case, so an output checked later can only have come from that case.
        std::filesystem::remove(output);
        if (c.through == Through::Fifo) {
            Start(c.arguments);
            // A tool that rejects its input may stop reading before all bytes are taken, so a
            // failed feed is accepted when the case expects a failing status.
            EXPECT_TRUE(Feed(OpenWhenRead(fifo), c.bytes) || c.status != 0) << c.name;
        } else {
            int ends[2];
            ASSERT_EQ(pipe(ends), 0);
            // The tool must see the end of its input once the test has written all.
            fcntl(ends[1], F_SETFD, FD_CLOEXEC);
            Start(c.arguments, ends[0]);
            // The parent's read end is closed, so a tool that exits early makes Feed's writes fail
            // with EPIPE instead of filling the pipe.
            close(ends[0]);
            // O_NONBLOCK is set on the write end's own open file description after the fork. The
            // tool's read end is a separate description and stays blocking.
            fcntl(ends[1], F_SETFL, O_NONBLOCK);
            EXPECT_TRUE(Feed(ends[1], c.bytes) || c.status != 0) << c.name;
        }
        const Ending ending = Wait();
        EXPECT_TRUE(ending.exited && ending.status == c.status) << c.name << ": " << Describe(ending) << ": " << Err();
        EXPECT_TRUE(Contains(Err(), c.errPart)) << c.name << ": have \"" << Err() << "\", want \"" << c.errPart << "\"";
        EXPECT_TRUE(Contains(Out(), c.outPart)) << c.name << ": have \"" << Out() << "\", want \"" << c.outPart << "\"";
        if (c.written.empty()) {
            EXPECT_FALSE(FileExists(output)) << c.name;
        } else {
            EXPECT_EQ(ReadFileBytes(output), c.written) << c.name;
        }
    }
}

// Only an effective user ID of 0 may give a file to another user with lchown.
bool IsRoot() { return geteuid() == 0; }

// A folder anyone may add files to, with the sticky bit, as /tmp, where another user (nobody) has
// planted something at the report's name.
enum class Plant { OthersLink, OthersFile, OthersFifoWithReader, OwnFifoWithoutReader };

// The report path sits in a world-writable sticky folder where something was planted first. In
// each case the tool must refuse with status 2, giving the case's reason, before any job runs.
TEST_F(HostileToolTest, TheReportIsRefusedWhereAnOutputWouldBe) {
    const std::string input = folder.File("in.bmp");
    ASSERT_TRUE(SavePatternImage(input, 30, 20, 24));
    const std::string output = folder.File("out.bmp");
    const std::string list = WriteList(input + " " + output + " 0 0 9 9\n");
    const std::string victim = streams.File("secret");
    const std::vector<uint8_t> secret = {'s', 'e', 'c', 'r', 'e', 't'};
    struct Case {
        const char* name;
        Plant plant;
        std::string why;
    };
    const Case cases[] = {
        {"another user's link to a file of the runner", Plant::OthersLink, "it is a symbolic link of another user"},
        {"another user's file", Plant::OthersFile, "it belongs to another user"},
        {"another user's FIFO, read by them", Plant::OthersFifoWithReader, "it is a FIFO or device of another user"},
        {"the runner's FIFO that no one reads", Plant::OwnFifoWithoutReader, "it is a FIFO that no process is reading"},
    };
    for (const Case& c : cases) {
        const bool others = c.plant != Plant::OwnFifoWithoutReader;
        if (others && !IsRoot()) {
            std::printf("skipped (needs root to own a file as another user): %s\n", c.name);
            continue;
        }
        TempFolder shared;
        ASSERT_EQ(chmod(shared.Path().c_str(), 01777), 0);
        const std::string report = shared.File("report.jsonl");
        // The link's target is rewritten each case, so a write through the link would show in the
        // check below.
        WriteFileBytes(victim, secret);
        if (c.plant == Plant::OthersLink) { ASSERT_EQ(symlink(victim.c_str(), report.c_str()), 0); }
        if (c.plant == Plant::OthersFile) WriteFileBytes(report, secret);
        if (c.plant == Plant::OthersFifoWithReader || c.plant == Plant::OwnFifoWithoutReader) {
            // Mode 0622 lets other users open the FIFO for writing.
            ASSERT_EQ(mkfifo(report.c_str(), 0622), 0);
        }
        // lchown gives away the planted entry itself. For the link case, the victim it points to
        // stays the runner's.
        if (others) { ASSERT_EQ(lchown(report.c_str(), 65534, 65534), 0); }
        // A non-blocking open for reading succeeds with no writer and gives the FIFO a reader, so
        // the tool cannot refuse merely because no process reads it.
        const int reader = c.plant == Plant::OthersFifoWithReader ? open(report.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        Start({"pixelate", "--list", list, "--report", report});
        const Ending ending = Wait();
        EXPECT_TRUE(ending.exited && ending.status == 2) << c.name << ": " << Describe(ending) << ": " << Err();
        EXPECT_TRUE(Contains(Err(), "rastero: cannot write the report \"" + report + "\": " + c.why))
            << c.name << ": have \"" << Err() << "\"";
        EXPECT_EQ(ReadFileBytes(victim), secret) << c.name;
        if (c.plant == Plant::OthersFile) { EXPECT_EQ(ReadFileBytes(report), secret) << c.name; }
        if (reader >= 0) {
            char byte = 0;
            // A read that gets no byte, whether it returns 0 or fails, shows nothing was written
            // into the FIFO.
            EXPECT_LE(read(reader, &byte, 1), 0) << c.name << ": the other user read the report";
            close(reader);
        }
        EXPECT_FALSE(FileExists(output)) << c.name << ": the batch ran without its report";
    }
}

// An output FIFO: another user's in a shared sticky folder would hand the picture to them, and one
// that no process reads would hold the tool forever.
TEST_F(HostileToolTest, AnOutputFifoIsWrittenOnlyWhenItIsTheRunnersAndRead) {
    const std::string input = folder.File("in.bmp");
    ASSERT_TRUE(SavePatternImage(input, 30, 20, 24));
    struct Case {
        const char* name;
        bool others;
        bool reader;
        int status;
        std::string why;
        // A single 9 × 9 region at the corner, which the last two cases replace.
        std::vector<std::string> options = {"0", "0", "9", "9"};
    };
    // A job that fails closed gives the reader nothing, not the picture unhidden.
    const Case cases[] = {
        {"another user's FIFO, read by them", true, true, 3, "it is a FIFO or device of another user"},
        {"the runner's FIFO that no one reads", false, false, 3, "it is a FIFO that no process is reading"},
        {"the runner's FIFO, read", false, true, 0, ""},
        {"a job that paints nothing", false, true, 6, "not written: no region covers", {"40", "40", "50", "50"}},
        {"--strict and a region that misses", false, true, 5, "not written: --strict",
         {"--strict", "--rect", "0,0,9,9", "--box", "5x5+40+40"}},
    };
    for (const Case& c : cases) {
        if (c.others && !IsRoot()) {
            std::printf("skipped (needs root to own a file as another user): %s\n", c.name);
            continue;
        }
        TempFolder shared;
        ASSERT_EQ(chmod(shared.Path().c_str(), 01777), 0);
        const std::string output = shared.File("out.bmp");
        ASSERT_EQ(mkfifo(output.c_str(), 0622), 0);
        if (c.others) { ASSERT_EQ(lchown(output.c_str(), 65534, 65534), 0); }
        // The reader is opened before the tool starts, and O_CLOEXEC keeps the tool from
        // inheriting it and counting as its own reader.
        const int reader = c.reader ? open(output.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        std::vector<std::string> arguments = {"pixelate", input, output};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        Start(arguments);
        const Ending ending = Wait();
        EXPECT_TRUE(ending.exited && ending.status == c.status) << c.name << ": " << Describe(ending) << ": " << Err();
        EXPECT_TRUE(Contains(Err(), c.why)) << c.name << ": have \"" << Err() << "\"";
        if (reader >= 0) {
            // One read takes what the tool left in the FIFO before it ended.
            std::vector<uint8_t> received(64 * 1024);
            const ssize_t length = read(reader, received.data(), received.size());
            received.resize(length > 0 ? static_cast<size_t>(length) : 0);
            // The reader must get bytes exactly when the run succeeded.
            EXPECT_EQ(received.empty(), c.status != 0) << c.name << ": " << received.size() << " bytes read";
            close(reader);
        }
    }
}

// The report's reader goes away in the middle of the batch, which waits on a FIFO input at the
// time: the rest of the report is lost, not the files, and the status says so.
TEST_F(HostileToolTest, AReportFifoWhoseReaderLeavesCostsOnlyTheReport) {
    // Each run uses fresh FIFOs named by its run number.
    for (int run = 0; run < 3; ++run) {
        const std::string report = folder.File("report-" + std::to_string(run));
        ASSERT_EQ(mkfifo(report.c_str(), 0600), 0);
        const std::string held = folder.File("held-" + std::to_string(run));
        ASSERT_EQ(mkfifo(held.c_str(), 0600), 0);
        const std::string picture = folder.File("picture.bmp");
        ASSERT_TRUE(SavePatternImage(picture, 30, 20, 24));
        // Job 1 reads the picture, job 2 waits on the held FIFO, and five more jobs follow.
        std::string list = picture + " " + folder.File("out-first.bmp") + " 0 0 9 9\n" + held + " " +
                           folder.File("out-held.bmp") + " 0 0 9 9\n";
        for (int i = 0; i < 5; ++i) list += picture + " " + folder.File("out" + std::to_string(i) + ".bmp") + " 0 0 9 9\n";
        // Opened non-blocking before the tool starts, so the tool finds the report being read when
        // it opens it.
        const int reader = open(report.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        // With one worker, job 2 cannot be opened until job 1 has ended, which the read below
        // relies on.
        Start({"pixelate", "--jobs", "1", "--list", WriteList(list), "--report", report});
        const int feeder = OpenWhenRead(held);
        ASSERT_GE(feeder, 0) << Err();
        char first[64] = {};
        EXPECT_GT(read(reader, first, sizeof first), 0) << "the first job's line did not come before the second job";
        // From here the report has no reader while job 2 still waits.
        close(reader);
        // Feeding job 2 lets the batch run on, and its next report line then meets a FIFO no
        // process reads.
        EXPECT_TRUE(Feed(feeder, ReadFileBytes(picture)));
        const Ending ending = Wait();
        // Status 3 reports the lost report, while every output after the reader left still exists.
        EXPECT_TRUE(ending.exited && ending.status == 3) << "run " << run << ": " << Describe(ending) << ": " << Err();
        EXPECT_TRUE(Contains(Err(), "rastero: cannot write the report \"" + report +
                                        "\": no process reads it any more (its reader has closed it); the files go on "
                                        "without it\n"))
            << Err();
        EXPECT_TRUE(FileExists(folder.File("out-held.bmp")));
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(FileExists(folder.File("out" + std::to_string(i) + ".bmp"))) << i;
    }
}

// A job held on a FIFO input keeps the batch running: what the report holds then is what `tail -f`
// shows, and what a batch killed at that moment leaves. An earlier report is emptied in place.
TEST_F(HostileToolTest, TheReportHoldsEachJobAsItEndsAndKeepsItWhenTheBatchIsKilled) {
    const std::string picture = folder.File("picture.bmp");
    ASSERT_TRUE(SavePatternImage(picture, 30, 20, 24));
    const std::string held = MakeFifo("held");
    const std::string list = WriteList(picture + " " + folder.File("out-first.bmp") + " 0 0 9 9\n" + held + " " +
                                       folder.File("out-held.bmp") + " 0 0 9 9\n");
    const std::string report = folder.File("report.jsonl");
    // A hundred bytes of earlier report, and its inode, to show the report is emptied and written
    // in place.
    WriteFileBytes(report, std::vector<uint8_t>(100, 'x'));
    struct stat before;
    ASSERT_EQ(stat(report.c_str(), &before), 0);
    Start({"pixelate", "--jobs", "1", "--list", list, "--report", report});
    const int feeder = OpenWhenRead(held);
    ASSERT_GE(feeder, 0) << Err();
    const std::string firstLine = "{\"job\": 1, \"input\": \"" + picture + "\", \"output\": \"" +
                                  folder.File("out-first.bmp") + "\", \"status\": \"written\"";
    // Read while job 2 waits on its FIFO. Starting with job 1's line and holding one newline shows
    // the earlier bytes are gone and job 1's line is whole.
    const std::string during = Text(ReadFileBytes(report));
    EXPECT_EQ(during.rfind(firstLine, 0), 0u) << "have \"" << during << "\"";
    EXPECT_EQ(std::count(during.begin(), during.end(), '\n'), 1) << during;
    // SIGKILL cannot be caught, so whatever the report holds afterwards must already have been in
    // the file.
    kill(child, SIGKILL);
    const Ending ending = Wait();
    close(feeder);
    EXPECT_TRUE(ending.ended && ending.signal == SIGKILL) << Describe(ending);
    EXPECT_EQ(Text(ReadFileBytes(report)), during) << "the report changed when the batch was killed";
    struct stat after;
    ASSERT_EQ(stat(report.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the report was replaced, not written in place";
}

// Standard input has no name of its own; whatever name the report is given, it is compared by
// the file.
TEST_F(HostileToolTest, TheReportMayNotBeTheListReadFromStandardInput) {
    const std::string input = folder.File("in.bmp");
    ASSERT_TRUE(SavePatternImage(input, 30, 20, 24));
    const std::string text = input + " " + folder.File("out.bmp") + " 0 0 9 9\n";
    const std::string list = WriteList(text);
    // A hard link gives the list a second name with the same inode.
    ASSERT_EQ(link(list.c_str(), folder.File("list-link").c_str()), 0);
    // Three names for the list the tool reads from standard input. /proc/self resolves inside the
    // tool to the tool's own descriptors.
    for (const std::string& report : {std::string("/dev/stdin"), std::string("/proc/self/fd/0"), folder.File("list-link")}) {
        // A name the system does not have is skipped.
        if (!FileExists(report)) continue;
        // Opened fresh each time, so the tool reads the list from its start. dup2 clears
        // close-on-exec on descriptor 0, so the tool still gets it.
        const int in = open(list.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(in, 0);
        Start({"pixelate", "--list", "-", "--report", report}, in);
        close(in);
        const Ending ending = Wait();
        EXPECT_TRUE(ending.exited && ending.status == 2) << report << ": " << Describe(ending) << ": " << Err();
        EXPECT_TRUE(Contains(Err(), "is the list of jobs read from standard input")) << report << ": " << Err();
        // The list is unchanged, so it was not opened and truncated as a report.
        EXPECT_EQ(Text(ReadFileBytes(list)), text) << report;
        EXPECT_FALSE(FileExists(folder.File("out.bmp"))) << report;
    }
}

// The writer follows a link named as the output to its target, even one that does not exist yet,
// so such a link meets another job's output in one file.
TEST_F(HostileToolTest, BatchFollowsLinksAsTheWriterDoes) {
    std::filesystem::create_directory(folder.File("out"));
    const std::string first = folder.File("first.bmp");
    const std::string second = folder.File("second.bmp");
    ASSERT_TRUE(SavePatternImage(first, 30, 20, 24, 1));
    ASSERT_TRUE(SavePatternImage(second, 30, 20, 24, 2));
    const std::string target = folder.File("out/a.bmp");
    // out/link.bmp points to a.bmp, which does not exist until job 1 writes it. out/chain.bmp
    // points to link.bmp, and absolute.bmp points to out/a.bmp by its full path.
    std::filesystem::create_symlink("a.bmp", folder.File("out/link.bmp"));
    std::filesystem::create_symlink("link.bmp", folder.File("out/chain.bmp"));
    std::filesystem::create_symlink(folder.File("out/a.bmp"), folder.File("absolute.bmp"));
    struct Case {
        const char* name;
        std::string list;
        std::string errPart;
    };
    const Case cases[] = {
        {"dangling link to another output", first + " " + target + " 0 0 9 9\n" + second + " " +
                                                folder.File("out/link.bmp") + " 0 0 9 9\n",
         "is the output of two jobs"},
        {"chain of links, the first written", second + " " + folder.File("out/chain.bmp") + " 0 0 9 9\n" + first + " " +
                                                  target + " 0 0 9 9\n",
         "is the output of two jobs"},
        {"absolute link read as an input", first + " " + target + " 0 0 9 9\n" + folder.File("absolute.bmp") + " " +
                                               folder.File("out/b.bmp") + " 0 0 9 9\n",
         "run them in two batches"},
    };
    for (const Case& c : cases) {
        // Removed before each case, so the links dangle as the cases need.
        std::filesystem::remove(target);
        std::filesystem::remove(folder.File("out/b.bmp"));
        Start({"pixelate", "--jobs", "2", "--list", WriteList(c.list)});
        const Ending ending = Wait();
        // Status 2 with neither output written shows the batch was refused before any job ran.
        EXPECT_TRUE(ending.exited && ending.status == 2) << c.name << ": " << Describe(ending) << ": " << Err();
        EXPECT_TRUE(Contains(Err(), c.errPart)) << c.name << ": have \"" << Err() << "\"";
        EXPECT_FALSE(FileExists(target)) << c.name;
        EXPECT_FALSE(FileExists(folder.File("out/b.bmp"))) << c.name;
    }
}

// Headers that claim the largest picture the library holds (16384 x 16384) over almost no data: a
// 54-byte file whose rows are all missing, and a 1 KB RLE8 file whose codes end early. Every
// region kind streams them in what a small picture's job takes, never in the picture's size.
TEST_F(HostileToolTest, PicturesClaimingTheLargestSizeCostNoMoreMemoryThanASmallOne) {
    // Builds the 14-byte file header and 40-byte info header, 54 bytes in all. put appends the
    // `count` lowest bytes of `value`, least significant first.
    const auto header = [](uint16_t depth, uint32_t compression, uint32_t colours, uint32_t offset, uint32_t size) {
        Bytes bytes = {'B', 'M'};
        const auto put = [&bytes](uint32_t value, int count) {
            for (int i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        };
        put(size, 4), put(0, 4), put(offset, 4), put(40, 4), put(16384, 4), put(16384, 4), put(1, 2);
        put(depth, 2), put(compression, 4), put(0, 4), put(2835, 4), put(2835, 4), put(colours, 4), put(0, 4);
        return bytes;
    };
    const std::string empty = folder.File("empty-rows.bmp");
    WriteFileBytes(empty, header(24, 0, 0, 54, 54));
    // An 8-bit header with compression 1, two palette entries, and pixel data starting after the
    // 54 header bytes and the 8 palette bytes.
    Bytes codes = header(8, 1, 2, 54 + 8, 1024);
    codes.insert(codes.end(), {0, 0, 0, 0, 255, 255, 255, 0});
    // Runs of 255 pixels, each ending its line, until the data ends with no end-of-picture code.
    for (uint8_t i = 0; codes.size() < 1024; ++i) codes.insert(codes.end(), {255, static_cast<uint8_t>(i & 1), 0, 0});
    const std::string runLength = folder.File("codes-end-early.bmp");
    WriteFileBytes(runLength, codes);
    const std::string small = folder.File("small.bmp");
    ASSERT_TRUE(SavePatternImage(small, 64, 64, 24));
    const std::vector<std::vector<std::string>> jobs = {
        {"--box", "50x40+3+2"}, {"--fill", "black", "--rect", "1,1,30,30"}, {"--rect", "5,5,60,60", "--cell", "7"},
        // Blocks far taller than the box hold back only the rows the box paints.
        {"--cell", "1000000", "--box", "50x40+3+2"},
        {"--rect", "0,0,40,40", "--box", "20x20+10+10", "--fill", "white", "--box", "5x60+0+0"}};
    for (const std::vector<std::string>& regions : jobs) {
        const auto job = [&regions](const std::string& input) {
            // Writing to /dev/null keeps outputs off the disk, so only memory is measured.
            std::vector<std::string> arguments = {"pixelate", input, "/dev/null"};
            arguments.insert(arguments.end(), regions.begin(), regions.end());
            return arguments;
        };
        // The baseline is the same regions on a 64 × 64 picture. A zero here means the tool
        // failed.
        const long usual = PeakKilobytes(job(small));
        ASSERT_GT(usual, 0) << regions.front();
        for (const std::string& input : {empty, runLength}) {
            const long peak = PeakKilobytes(job(input));
            ASSERT_GT(peak, 0) << input << ": " << Err();
            // The margin is 16 × 1024 KiB, 16 MiB. A 16384 × 16384 picture at 3 bytes per pixel
            // would need 805,306,368 bytes, about 768 MiB, so holding it whole would exceed the
            // margin many times over.
            EXPECT_LT(peak, usual + 16 * 1024) << input << " " << regions.front();
        }
    }
}

}  // namespace
}  // namespace rastero
