// The built tool with "-" for standard input and standard output: pipes in and out, a redirected
// file, a closed input, a full output, a terminal. POSIX only: shell pipelines, /dev/full and
// pseudo-terminals.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <rastero/BmpImage.h>
#include <rastero/Pixelate.h>
#include <rastero/Rescale.h>
#include "tests/support/Files.h"
#include "tests/support/PatternFiles.h"
#include "tests/support/TempFolder.h"

namespace rastero {
namespace {

std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

struct StreamRun {
    int status;
    Bytes out;
    std::string err;
};

class StreamToolTest : public ::testing::Test {
protected:
    // Runs the tool in an empty working folder as `source | rastero ARGUMENTS | sink`, or with
    // `source` and `sink` as redirections when they start with '<' or '>'. The tool's own exit
    // status is kept, not the pipeline's.
    StreamRun Run(const std::vector<std::string>& arguments, const std::string& source, const std::string& sink = "cat") {
        std::string tool = RASTERO_TOOL_LAUNCHER + ShellQuoted(RASTERO_TOOL_PATH);
        for (const std::string& argument : arguments) tool += " " + ShellQuoted(argument);
        tool += " 2>" + ShellQuoted(files.File("stderr"));
        if (source[0] == '<') {
            tool += " " + source;
        } else {
            tool = source + " | " + tool;
        }
        const std::string status = files.File("status");
        const std::string out = files.File("stdout");
        std::string command = "cd " + ShellQuoted(work.Path()) + " && ";
        if (sink[0] == '>') {
            command += "{ " + tool + " " + sink + "; echo $? >" + ShellQuoted(status) + "; } >" + ShellQuoted(out);
        } else {
            command += "{ " + tool + "; echo $? >" + ShellQuoted(status) + "; } | " + sink + " >" + ShellQuoted(out);
        }
        const int raw = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << command;
        const std::string statusText = Text(ReadFileBytes(status));
        return StreamRun{statusText.empty() ? -1 : std::stoi(statusText), ReadFileBytes(out),
                         Text(ReadFileBytes(files.File("stderr")))};
    }

    std::string From(const std::string& path) { return "cat " + ShellQuoted(path); }

    // What the module's export writes: the library's own load, mosaics in order, save.
    Bytes Pixelated(const std::string& input, const std::vector<std::vector<int32_t>>& rectangles) {
        BmpImage image;
        EXPECT_TRUE(image.LoadFile(input.c_str()));
        for (const auto& r : rectangles) PixelateBlocksWithStride(image, r[0], r[1], r[2], r[3], DefaultBlockStride);
        const std::string want = files.File("want.bmp");
        EXPECT_TRUE(image.SaveFile(want.c_str()));
        return ReadFileBytes(want);
    }

    TempFolder files;
    // The tool's working folder, where nothing may appear.
    TempFolder work;
};

// Streams write what the job on files writes: the input kept but for the painted pixels (at 16
// bits its stored words, not the export's), under --strict too, where the output is judged first.
TEST_F(StreamToolTest, PipesInAndOutWriteTheFileJobsBytes) {
    for (const int32_t depth : {1, 4, 8, 16, 24, 32}) {
        const std::string input = files.File("in" + std::to_string(depth) + ".bmp");
        ASSERT_TRUE(SavePatternImage(input, 70, 45, depth));
        const std::string output = files.File("out.bmp");
        ASSERT_EQ(Run({"pixelate", input, output, "-5", "4", "50", "30"}, "true").status, 0);
        const Bytes kept = ReadFileBytes(output);
        struct Case {
            const char* name;
            std::vector<std::string> arguments;
            std::string source;
            std::string sink;
            bool toFile;
        };
        const Case cases[] = {
            {"pipe in, pipe out", {"pixelate", "-", "-", "-5", "4", "50", "30"}, From(input), "cat", false},
            {"file in, pipe out", {"pixelate", input, "-", "-5", "4", "50", "30"}, "true", "cat", false},
            {"pipe in, file out", {"pixelate", "-", output, "-5", "4", "50", "30"}, From(input), "cat", true},
            {"redirected file in and out", {"pixelate", "-", "-", "--rect", "-5,4,50,30"}, "<" + ShellQuoted(input),
             ">" + ShellQuoted(output), true},
            {"pipe in, pipe out, --strict", {"pixelate", "--strict", "-", "-", "-5", "4", "50", "30"}, From(input),
             "cat", false},
        };
        for (const Case& c : cases) {
            std::filesystem::remove(output);
            const StreamRun run = Run(c.arguments, c.source, c.sink);
            EXPECT_EQ(run.status, 0) << depth << " bits, " << c.name << ": " << run.err;
            EXPECT_EQ(run.err, "") << depth << " bits, " << c.name;
            EXPECT_EQ(c.toFile ? ReadFileBytes(output) : run.out, kept)
                << depth << " bits, " << c.name;
            if (c.toFile && c.sink[0] != '>') {
                EXPECT_TRUE(run.out.empty()) << c.name;
            }
            EXPECT_TRUE(work.Entries().empty()) << depth << " bits, " << c.name;
        }
    }
}

TEST_F(StreamToolTest, SeveralRectanglesAndRescaleThroughPipes) {
    const std::string input = files.File("in.bmp");
    ASSERT_TRUE(SavePatternImage(input, 61, 37, 8));
    const StreamRun mosaic = Run({"pixelate", "-", "-", "--rect", "0,0,30,20", "--rect", "25,10,60,36"}, From(input));
    EXPECT_EQ(mosaic.status, 0) << mosaic.err;
    EXPECT_EQ(mosaic.out, Pixelated(input, {{0, 0, 30, 20}, {25, 10, 60, 36}}));

    const StreamRun rescaled = Run({"rescale", "-", "-", "P", "150"}, From(input));
    EXPECT_EQ(rescaled.status, 0) << rescaled.err;
    BmpImage want;
    ASSERT_TRUE(want.LoadFile(input.c_str()));
    ASSERT_TRUE(RescaleImage(want, 'P', 150));
    const std::string wantFile = files.File("want.bmp");
    ASSERT_TRUE(want.SaveFile(wantFile.c_str()));
    EXPECT_EQ(rescaled.out, ReadFileBytes(wantFile));
    EXPECT_TRUE(work.Entries().empty());
}

TEST_F(StreamToolTest, StreamsThatFailAreNamedAndNothingIsWritten) {
    const std::string input = files.File("in.bmp");
    ASSERT_TRUE(SavePatternImage(input, 40, 30, 24));
    const std::string output = files.File("out.bmp");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string source;
        std::string sink;
        int status;
        const char* errPart;
    };
    const Case cases[] = {
        {"not a picture", {"pixelate", "-", output, "0", "0", "20", "20"}, "echo hello", "cat", 1,
         "rastero: cannot load standard input: it is not a BMP file (it does not start with \"BM\")\n"},
        {"empty", {"rescale", "-", "-", "P", "50"}, "true", "cat", 1, "rastero: cannot load standard input: the file is empty\n"},
        {"ends inside its headers", {"pixelate", "-", "-", "0", "0", "20", "20"}, "head -c 20 " + ShellQuoted(input),
         "cat", 1, "the file ends inside its headers (20 bytes"},
        {"closed", {"pixelate", "-", "-", "0", "0", "20", "20"}, "<&-", "cat", 1,
         "rastero: cannot load standard input: it is closed\n"},
        {"full output", {"pixelate", input, "-", "0", "0", "20", "20"}, "true", ">/dev/full", 3,
         "rastero: cannot write standard output: No space left on device\n"},
        {"rescale to a full output", {"rescale", "-", "-", "P", "50"}, From(input), ">/dev/full", 3,
         "rastero: cannot write standard output: No space left on device\n"},
        {"full device by name", {"pixelate", input, "/dev/full", "0", "0", "20", "20"}, "true", "cat", 3,
         "rastero: cannot write \"/dev/full\": there is no space left on the device\n"},
        {"too large, from a pipe", {"rescale", "-", "-", "P", "2000000000"}, From(input), "cat", 4,
         "rastero: cannot rescale standard input: the requested size is too large"},
        {"the module refuses top-down rows, to a file", {"pixelate", "--as-module", "-", output, "0", "0", "9", "9"},
         From(std::string(RASTERO_TEST_DATA) + "/bmpsuite/g/pal8topdown.bmp"), "cat", 1,
         "rastero: cannot load standard input: it is a top-down bitmap"},
        {"the module refuses top-down rows, to a pipe", {"pixelate", "--as-module", "-", "-", "0", "0", "9", "9"},
         From(std::string(RASTERO_TEST_DATA) + "/bmpsuite/g/pal8topdown.bmp"), "cat", 1,
         "rastero: cannot load standard input: it is a top-down bitmap"},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // A terminal takes no picture and gives none; the tool says so before it reads anything.
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal >= 0 && grantpt(terminal) == 0 && unlockpt(terminal) == 0 && ptsname(terminal)) {
        const std::string name = ptsname(terminal);
        all.push_back({"output to a terminal", {"pixelate", input, "-", "0", "0", "20", "20"}, "true",
                       ">" + ShellQuoted(name), 3,
                       "rastero: will not write a picture to standard output: it is a terminal"});
        all.push_back({"rescale to a terminal", {"rescale", "-", "-", "P", "50"}, From(input), ">" + ShellQuoted(name), 3,
                       "rastero: will not write a picture to standard output: it is a terminal"});
        all.push_back({"input from a terminal", {"pixelate", "-", output, "0", "0", "20", "20"}, "<" + ShellQuoted(name),
                       "cat", 1, "rastero: cannot load standard input: it is a terminal"});
    } else {
        ADD_FAILURE() << "no pseudo-terminal to test with";
    }
    for (const Case& c : all) {
        std::filesystem::remove(output);
        const StreamRun run = Run(c.arguments, c.source, c.sink);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        EXPECT_TRUE(Contains(run.err, c.errPart)) << c.name << ": have \"" << run.err << "\", want \"" << c.errPart << "\"";
        EXPECT_TRUE(run.out.empty()) << c.name;
        EXPECT_FALSE(FileExists(output)) << c.name;
        EXPECT_TRUE(work.Entries().empty()) << c.name;
    }
    if (terminal >= 0) close(terminal);
}

// Boxes, fills, mean colours and the conventions go through the streams as through files: the same bytes, the
// file kept as the job on a regular file keeps it (16-bit words, header kinds, gaps and trailing
// bytes as they are). A stream that ends early has its missing rows told and written white, as the
// file job writes them (the same bytes at 24 bits, where that job keeps the file's form).
TEST_F(StreamToolTest, RegionsAndOptionsThroughPipesMatchTheFileJob) {
    const std::string suite = std::string(RASTERO_TEST_DATA) + "/bmpsuite/";
    const std::string pattern = files.File("pattern.bmp");
    ASSERT_TRUE(SavePatternImage(pattern, 64, 48, 8));
    const Bytes rgb24 = ReadFileBytes(suite + "g/rgb24.bmp");
    Bytes trailing = ReadFileBytes(suite + "g/rgb16.bmp");
    trailing.insert(trailing.end(), {'t', 'a', 'i', 'l'});
    struct Case {
        const char* name;
        Bytes file;
    };
    const std::vector<Case> cases = {
        {"8 bits", ReadFileBytes(pattern)},
        {"16-bit 5-5-5", ReadFileBytes(suite + "g/rgb16.bmp")},
        {"5-5-5-1 masks", ReadFileBytes(suite + "q/rgba16-5551.bmp")},
        {"V5 header", ReadFileBytes(suite + "g/pal8v5.bmp")},
        {"gap before the rows", ReadFileBytes(suite + "q/pal8offs.bmp")},
        {"64 bits", ReadFileBytes(suite + "q/rgba64.bmp")},
        {"trailing bytes", trailing},
        {"rows missing", Bytes(rgb24.begin(), rgb24.begin() + 15000)},
    };
    const std::vector<std::string> regions = {"--box", "30x20+5+7", "--fill", "black", "--box", "20x10+40+30",
                                              "--mosaic", "--mean", "--cell", "5", "--box", "16x12+44+2"};
    for (const Case& c : cases) {
        const std::string input = files.File("in.bmp");
        WriteFileBytes(input, c.file);
        const std::string output = files.File("out.bmp");
        std::vector<std::string> toFile = {"pixelate", input, output};
        toFile.insert(toFile.end(), regions.begin(), regions.end());
        const StreamRun fileJob = Run(toFile, "true");
        ASSERT_EQ(fileJob.status, 0) << c.name << ": " << fileJob.err;
        const Bytes want = ReadFileBytes(output);
        ASSERT_FALSE(want.empty()) << c.name;
        const bool missing = Contains(fileJob.err, "missing");
        for (const auto& ends : std::vector<std::vector<std::string>>{{"-", "-"}, {"-", "piped.bmp"}, {input, "-"}}) {
            std::vector<std::string> piped = {"pixelate", "-n", ends[0], ends[1]};
            piped.insert(piped.end(), regions.begin(), regions.end());
            const StreamRun run = Run(piped, From(input));
            const std::string shown = std::string(c.name) + ", " + ends[0] + " to " + ends[1];
            EXPECT_EQ(run.status, 0) << shown << ": " << run.err;
            EXPECT_EQ(Contains(run.err, "missing"), missing) << shown << ": " << run.err;
            EXPECT_EQ(ends[1] == "-" ? run.out : ReadFileBytes(work.File(ends[1])), want) << shown;
            std::filesystem::remove(work.File("piped.bmp"));
        }
        // Under --strict the stream gets the same bytes or, after a warning, none at all.
        std::vector<std::string> strict = {"pixelate", "--strict", "-", "-"};
        strict.insert(strict.end(), regions.begin(), regions.end());
        const StreamRun judged = Run(strict, From(input));
        EXPECT_EQ(judged.status, missing ? 5 : 0) << c.name << ": " << judged.err;
        EXPECT_EQ(judged.out, missing ? Bytes{} : want) << c.name;
        EXPECT_TRUE(work.Entries().empty()) << c.name;
    }
}

// A stream judged before it is written goes through a temporary file first; when that cannot be
// made, nothing is written and the message names the folder, not the input.
TEST_F(StreamToolTest, AJudgedStreamWhoseTemporaryFileFailsNamesItsFolder) {
    const std::string input = files.File("in.bmp");
    ASSERT_TRUE(SavePatternImage(input, 30, 20, 24));
    const std::string missing = files.File("no such folder");
    const char* before = std::getenv("TMPDIR");
    const std::string saved = before ? before : "";
    setenv("TMPDIR", missing.c_str(), 1);
    const StreamRun run = Run({"pixelate", "--strict", "-", "-", "0", "0", "9", "9"}, From(input));
    if (before) {
        setenv("TMPDIR", saved.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_TRUE(run.out.empty());
    EXPECT_TRUE(Contains(run.err, "rastero: cannot pixelate standard input: its temporary file in \"" + missing +
                                      "\" failed: "))
        << run.err;
}

// A batch's jobs run side by side, so "-" stays a file name there, as before.
TEST_F(StreamToolTest, ABatchTakesTheDashAsAFileName) {
    const std::string input = files.File("in.bmp");
    ASSERT_TRUE(SavePatternImage(input, 40, 30, 24));
    const StreamRun run = Run({"pixelate", "--list", "-"}, "echo " + ShellQuoted(input + " - 0 0 20 20"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.empty());
    EXPECT_EQ(ReadFileBytes(work.File("-")), Pixelated(input, {{0, 0, 20, 20}}));
}

// A report on standard output whose reader goes away (here there is none from the start, as
// after `| head` has read its fill) costs the report, not the files: every job is still written
// and the failed write is told, with status 3.
TEST_F(StreamToolTest, ABatchOutlivesTheReaderOfItsReport) {
    std::string list;
    for (int i = 0; i < 6; ++i) {
        const std::string input = files.File("in" + std::to_string(i) + ".bmp");
        ASSERT_TRUE(SavePatternImage(input, 40, 30, 24, i));
        list += "\"" + input + "\" \"" + work.File("out" + std::to_string(i) + ".bmp") + "\" 0 0 20 20\n";
    }
    const std::string listFile = files.File("list.txt");
    WriteFileBytes(listFile, Bytes(list.begin(), list.end()));
    const std::string command = RASTERO_TOOL_LAUNCHER + ShellQuoted(RASTERO_TOOL_PATH) + " pixelate --jobs 2 --list " +
                                ShellQuoted(listFile) + " --report - 2>" + ShellQuoted(files.File("stderr"));
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The tool takes the pipe signal as a shell started from a terminal would give it.
        signal(SIGPIPE, SIG_DFL);
        dup2(ends[1], 1);
        close(ends[1]);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ends[1]);
    int raw = 0;
    ASSERT_EQ(waitpid(child, &raw, 0), child);
    const std::string err = Text(ReadFileBytes(files.File("stderr")));
    ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0) << ": " << err;
    EXPECT_EQ(WEXITSTATUS(raw), 3) << err;
    EXPECT_TRUE(Contains(err, "cannot write the report to standard output")) << err;
    for (int i = 0; i < 6; ++i) {
        const std::string input = files.File("in" + std::to_string(i) + ".bmp");
        EXPECT_EQ(ReadFileBytes(work.File("out" + std::to_string(i) + ".bmp")), Pixelated(input, {{0, 0, 20, 20}})) << i;
    }
}

}  // namespace
}  // namespace rastero
