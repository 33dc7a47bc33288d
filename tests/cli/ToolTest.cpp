// Runs the built rastero tool as a user would and checks its exit status, its output and its
// messages.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bmpfile/BmpHeaders.h"
#include <rastero/HeaderReaders.h>
#include <rastero/BmpImage.h>
#include <rastero/Pixelate.h>
#include <rastero/Rescale.h>
#include "tests/support/PatternFiles.h"
#include "tests/support/Pixels.h"
#include "tests/support/TempFolder.h"
#include "tests/cli/ToolRunner.h"

namespace rastero {
namespace {

// Root of the bmpsuite test data; tests add a subfolder such as "g/", "q/" or "b/" and a file name
// to it.
const std::string suite = std::string(RASTERO_TEST_DATA) + "/bmpsuite/";

// Each test gets two fresh TempFolders. `folder` holds the inputs and outputs the tool works on.
// `streams` holds the captured standard output and error and the reference files the tests build.
// Keeping them apart means a reference write never lands where FileExists checks for an output
// that must not appear.
class ToolTest : public ::testing::Test {
protected:
    // Forwards to RunBuiltTool with this fixture's `streams`. Standard input defaults to
    // /dev/null, so a command that reads it gets end of file at once instead of waiting. The
    // ToolRun holds the text already read back, so a later run that rewrites the capture files
    // leaves it unchanged.
    ToolRun Run(const std::vector<std::string>& arguments, const std::string& standardInput = "/dev/null") {
        return RunBuiltTool(arguments, streams, standardInput);
    }

    // What the tool must write: the library's own load, mosaics in order, save.
    std::vector<uint8_t> Expected(const std::string& input, const std::vector<std::vector<int32_t>>& rectangles,
                                  int32_t cell) {
        BmpImage image;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return from the enclosing
        // function, which only works in a void function, and this helper returns bytes.
        EXPECT_TRUE(image.LoadFile(input.c_str()));
        // Rectangles are applied in the order given. Later tests pass overlapping ones, where a
        // different order gives different bytes.
        for (const auto& r : rectangles) PixelateBlocksWithStride(image, r[0], r[1], r[2], r[3], cell);
        // Every call overwrites the same want.bmp, so the returned bytes are the only copy that
        // lasts past the next call.
        const std::string want = streams.File("want.bmp");
        EXPECT_TRUE(image.SaveFile(want.c_str()));
        return ReadFileBytes(want);
    }

    // What the single-file command writes for this input and rectangle.
    std::vector<uint8_t> SingleFileResult(const std::string& input, const std::vector<std::string>& corners) {
        // The reference here is the tool's own single-file run rather than the library, so a batch
        // can be compared with the tool's single-file path.
        const std::string single = streams.File("single.bmp");
        std::vector<std::string> arguments = {"pixelate", input, single};
        arguments.insert(arguments.end(), corners.begin(), corners.end());
        EXPECT_EQ(Run(arguments).status, 0) << input;
        std::vector<uint8_t> bytes = ReadFileBytes(single);
        // Removing the file means a later call whose run writes nothing cannot pick up the bytes
        // of this call.
        std::filesystem::remove(single);
        return bytes;
    }

    TempFolder folder;
    TempFolder streams;
};

// Help and version text is checked on standard output, with an empty standard error and status 0.
TEST_F(ToolTest, HelpAndVersionGoToStandardOutput) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* outPart;
    };
    // Each outPart is a substring, so the help text around it can change without breaking the
    // test. Two cases read the general help twice, each for a different part.
    const Case cases[] = {
        {"--help", {"--help"}, "usage: rastero pixelate [OPTIONS] INPUT OUTPUT REGION..."},
        {"help", {"help"}, "exit status: 0 success, 1 an input cannot be loaded, 2 usage error"},
        {"pixelate --help", {"pixelate", "--help"}, "--cell N        distance between blocks"},
        {"info --help", {"info", "--help"}, "--json"},
        {"rescale --help", {"rescale", "--help"}, "268435456 pixels and 89478485 columns; a larger one\nis refused with exit status 4.\n"},
        {"batch in the tool's usage", {"--help"}, "rastero pixelate [OPTIONS] --list FILE [--jobs N]"},
        {"exit status of --strict", {"help"}, "5 a warning with --strict (nothing was written)"},
        {"--version", {"--version"}, "rastero 1.0.0\n"},
    };
    for (const Case& c : cases) {
        const ToolRun run = Run(c.arguments);
        EXPECT_EQ(run.status, 0) << c.name;
        // The whole standard output is shown on failure, so a moved or reworded line can be found.
        EXPECT_TRUE(Contains(run.out, c.outPart)) << c.name << ": have \"" << run.out << "\"";
        EXPECT_EQ(run.err, "") << c.name;
    }
}

// Usage errors must give status 2, a message on standard error, nothing on standard output and no
// output file.
TEST_F(ToolTest, UsageErrorsExitWithTwoAndWriteNothing) {
    const std::string input = folder.File("in.bmp");
    ASSERT_TRUE(SavePatternImage(input, 30, 30, 24));
    const std::string output = folder.File("out.bmp");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* errPart;
    };
    // In "numbers before the files" the count of arguments is right, but the four numbers come
    // first. The expected message suggests the right order instead of only saying "bad number".
    const Case cases[] = {
        {"no arguments", {}, "rastero: no command given\nusage: rastero pixelate"},
        {"unknown command", {"blur", input}, "rastero: unknown command \"blur\""},
        {"missing numbers", {"pixelate", input, output, "1", "2"}, "expected INPUT OUTPUT LEFT TOP RIGHT BOTTOM"},
        {"bad number", {"pixelate", input, output, "1", "2", "x3", "4"}, "RIGHT must be a whole number"},
        {"numbers before the files", {"pixelate", "176", "48", "264", "144", input, output},
         "rastero: the files come before the numbers (INPUT OUTPUT LEFT TOP RIGHT BOTTOM): write \""},
        {"both rectangle forms", {"pixelate", input, output, "1", "2", "3", "4", "--rect", "0,0,9,9"},
         "give one or the other"},
        {"bad cell", {"pixelate", input, output, "1", "2", "3", "4", "--cell", "0"}, "--cell needs a whole number"},
        {"unknown option", {"pixelate", input, output, "1", "2", "3", "4", "--blur"}, "unknown option \"--blur\""},
        {"info without files", {"info"}, "usage: rastero info [--json] FILE..."},
    };
    for (const Case& c : cases) {
        const ToolRun run = Run(c.arguments);
        EXPECT_EQ(run.status, 2) << c.name;
        EXPECT_TRUE(Contains(run.err, c.errPart)) << c.name << ": have \"" << run.err << "\", want \"" << c.errPart << "\"";
        EXPECT_EQ(run.out, "") << c.name;
        // Some cases, such as "bad cell" and "unknown option", carry a valid rectangle and files.
        // The output must still not exist, so every argument is checked before anything is
        // written.
        EXPECT_FALSE(FileExists(output)) << c.name;
    }
}

// Every depth goes through the same rectangle, whose left edge of -5 lies outside the 70x45
// picture, so clipping at the border is exercised too.
TEST_F(ToolTest, PixelatesSilentlyLikeTheExport) {
    for (const int32_t depth : {1, 4, 8, 16, 24, 32}) {
        const std::string input = folder.File("in" + std::to_string(depth) + ".bmp");
        const std::string output = folder.File("out" + std::to_string(depth) + ".bmp");
        ASSERT_TRUE(SavePatternImage(input, 70, 45, depth));
        // No --cell is given here, so the tool's default must match the cell of 20 passed to
        // Expected below.
        const ToolRun run = Run({"pixelate", "--as-module", input, output, "-5", "4", "50", "30"});
        EXPECT_EQ(run.status, 0) << depth << " bits: " << run.err;
        EXPECT_EQ(run.out, "");
        // Both streams must be empty: the export writes silently, and so must the tool in this
        // mode.
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(ReadFileBytes(output), Expected(input, {{-5, 4, 50, 30}}, 20)) << depth << " bits";
    }
}

// --as-module writes the export's bytes for every file of the suite the module reads, a batch's
// jobs too, and refuses every other file as the module does, writing nothing.
TEST_F(ToolTest, AsModuleWritesTheExportsBytesAndRefusesWhatItRefuses) {
    const std::string output = folder.File("out.bmp");
    const std::string listed = folder.File("listed.bmp");
    const std::string list = folder.File("jobs.txt");
    // Every .bmp in the three suite folders is tried, including ones the library refuses. The
    // library's LoadFile is the judge of what the module reads.
    for (const char* part : {"g", "q", "b"}) {
        for (const auto& entry : std::filesystem::directory_iterator(suite + part)) {
            if (entry.path().extension() != ".bmp") continue;
            const std::string input = entry.path().string();
            // Cleared before each file, so FileExists below reflects only this file's run.
            std::filesystem::remove(output);
            BmpImage image;
            const bool loads = image.LoadFile(input.c_str());
            const ToolRun run = Run({"pixelate", "--as-module", "-q", input, output, "5", "7", "100", "50"});
            // Where the library refuses the file, the tool must refuse it as a load failure
            // (status 1) and create no output.
            if (!loads) {
                EXPECT_EQ(run.status, 1) << input;
                EXPECT_FALSE(FileExists(output)) << input;
                continue;
            }
            // ASSERT stops the test at the first readable file the tool fails on, rather than
            // comparing against a missing output.
            ASSERT_EQ(run.status, 0) << input << ": " << run.err;
            const std::vector<uint8_t> want = Expected(input, {{5, 7, 100, 50}}, 20);
            EXPECT_EQ(ReadFileBytes(output), want) << input;
            // The paths are quoted in the list line because suite paths may hold spaces. The
            // one-job batch must write exactly the single run's bytes.
            const std::string line = "\"" + input + "\" \"" + listed + "\" 5 7 100 50\n";
            WriteFileBytes(list, Bytes(line.begin(), line.end()));
            ASSERT_EQ(Run({"pixelate", "--as-module", "-q", "--list", list}).status, 0) << input;
            EXPECT_EQ(ReadFileBytes(listed), want) << input << " in a batch";
        }
    }
}

TEST_F(ToolTest, SeveralRectanglesInOrderWithAnotherCell) {
    const std::string input = folder.File("in.bmp");
    const std::string output = folder.File("out.bmp");
    ASSERT_TRUE(SavePatternImage(input, 90, 60, 24));
    // Options and files are interleaved: --cell before the input, a spaced --rect between input
    // and output, and the --rect= form after the output. All of them must be collected regardless
    // of position.
    const ToolRun run = Run({"pixelate", "--cell", "7", input, "--rect", "0,0,40,30", output, "--rect=20,10,85,55"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The two rectangles overlap in 20..40 x 10..30, so this also checks that they are applied in
    // command-line order with the cell of 7.
    EXPECT_EQ(ReadFileBytes(output), Expected(input, {{0, 0, 40, 30}, {20, 10, 85, 55}}, 7));
}

TEST_F(ToolTest, KeepsDepthPaletteAndResolution) {
    BmpImage source;
    ASSERT_TRUE(source.Resize(33, 21));
    ASSERT_TRUE(source.SetDepth(4));
    for (int32_t i = 0; i < 16; ++i) {
        // Red runs 0, 16, ..., 240 and blue 255 down to 120 in steps of 9, so the 16 entries are
        // all distinct and a reordered palette would be caught.
        source.SetPaletteColor(i, BmpPixel{static_cast<uint8_t>(i * 16), 40, static_cast<uint8_t>(255 - i * 9), 0});
    }
    for (int32_t x = 0; x < 33; ++x)
        for (int32_t y = 0; y < 21; ++y) source.PutPixel(x, y, source.PaletteColor((x + y) % 16));
    // Different horizontal and vertical resolutions, so swapping them in the output would fail the
    // checks below.
    source.SetPixelsPerMeter(2835, 1417);
    const std::string input = folder.File("in.bmp");
    const std::string output = folder.File("out.bmp");
    ASSERT_TRUE(source.SaveFile(input.c_str()));
    // The rectangle covers the whole 33x21 picture, so every pixel is rewritten and the palette,
    // depth and resolution must still come through.
    ASSERT_EQ(Run({"pixelate", input, output, "0", "0", "33", "21"}).status, 0);
    BmpImage result;
    ASSERT_TRUE(result.LoadFile(output.c_str()));
    EXPECT_EQ(result.GetDepth(), 4);
    EXPECT_EQ(result.GetXPixelsPerMeter(), 2835);
    EXPECT_EQ(result.GetYPixelsPerMeter(), 1417);
    for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(result.PaletteColor(i), source.PaletteColor(i)) << "entry " << i;
}

TEST_F(ToolTest, RefusedInputsExitWithOneAndSayWhy) {
    // Each input fails in its own way: missing, a folder, empty, text, cut short, and suite files
    // with bad fields or embedded formats.
    WriteFileBytes(folder.File("empty.bmp"), {});
    WriteFileBytes(folder.File("notes.txt"), {'h', 'e', 'l', 'l', 'o', '\n'});
    // Exactly sixteen bytes, matching the "16 bytes" that the expected reason reports for a file
    // ending inside its headers.
    WriteFileBytes(folder.File("cut.bmp"), std::vector<uint8_t>{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0});
    std::filesystem::create_directory(folder.File("pictures"));
    struct Case {
        const char* name;
        std::string input;
        const char* reason;
    };
    const Case cases[] = {
        {"missing", folder.File("missing.bmp"), "the file does not exist"},
        {"folder", folder.File("pictures"), "it is a folder, not a file"},
        {"empty", folder.File("empty.bmp"), "the file is empty"},
        {"not a BMP", folder.File("notes.txt"), "it is not a BMP file"},
        {"cut inside the headers", folder.File("cut.bmp"), "the file ends inside its headers (16 bytes"},
        {"bit depth", suite + "b/badbitcount.bmp",
         "its bit depth of 30000 bits per pixel is not supported (1, 2, 4, 8, 16, 24, 32 and 64 are)"},
        {"too large", suite + "b/reallybig.bmp", "its dimensions 3000000 x 2000000 are too large"},
        {"negative width", suite + "b/badwidth.bmp", "its dimensions -127 x 64 are not those of a picture"},
        {"embedded JPEG", suite + "q/rgb24jpeg.bmp", "it holds an embedded JPEG picture, which is not read"},
        {"embedded PNG", suite + "q/rgb24png.bmp", "it holds an embedded PNG picture, which is not read"},
        {"OS/2 Huffman", suite + "q/pal1huffmsb.bmp",
         "it is compressed with OS/2 Huffman 1D coding, which is not read"},
    };
    const std::string output = folder.File("out.bmp");
    for (const Case& c : cases) {
        const ToolRun run = Run({"pixelate", c.input, output, "0", "0", "20", "20"});
        EXPECT_EQ(run.status, 1) << c.name;
        // Every message names the input in quotes before the reason. Contains allows further
        // detail after the reason.
        const std::string want = "rastero: cannot load \"" + c.input + "\": " + c.reason;
        EXPECT_TRUE(Contains(run.err, want)) << c.name << ": have \"" << run.err << "\", want \"" << want << "\"";
        EXPECT_EQ(run.out, "") << c.name;
        // A refused input must not leave even an empty output behind.
        EXPECT_FALSE(FileExists(output)) << c.name;
    }
}

TEST_F(ToolTest, UnwritableOutputsExitWithThree) {
    const std::string input = folder.File("in.bmp");
    ASSERT_TRUE(SavePatternImage(input, 30, 30, 24));
    std::filesystem::create_directory(folder.File("pictures"));
    struct Case {
        const char* name;
        std::string output;
        std::string reason;
    };
    const Case cases[] = {
        {"missing folder", folder.File("nowhere/out.bmp"), "the folder \"" + folder.File("nowhere") + "\" does not exist"},
        {"output is a folder", folder.File("pictures"), "it is a folder"},
        {"folder is a file", folder.File("in.bmp/out.bmp"), "\"" + input + "\" is not a folder"},
        {"links in a circle", folder.File("loop.bmp"), "its symbolic links lead round in a circle"},
        {"dangling link into a missing folder", folder.File("dangling.bmp"),
         "it is a symbolic link to \"nowhere/out.bmp\", which cannot be created"},
    };
    // A relative symbolic link to its own name, so following it never ends.
    ASSERT_EQ(symlink("loop.bmp", folder.File("loop.bmp").c_str()), 0);
    // A dangling link whose target lies in a folder that does not exist. The message must show the
    // link's target as stored.
    ASSERT_EQ(symlink("nowhere/out.bmp", folder.File("dangling.bmp").c_str()), 0);
    for (const Case& c : cases) {
        const ToolRun run = Run({"pixelate", input, c.output, "0", "0", "20", "20"});
        EXPECT_EQ(run.status, 3) << c.name;
        const std::string want = "rastero: cannot write \"" + c.output + "\": " + c.reason;
        EXPECT_TRUE(Contains(run.err, want)) << c.name << ": have \"" << run.err << "\", want \"" << want << "\"";
    }
    // Neither the missing-folder case nor the dangling link may make the tool create the folder.
    EXPECT_FALSE(FileExists(folder.File("nowhere")));
    // Only root can give a link another owner with lchown, so this case runs only when the tests
    // run as root.
    if (geteuid() == 0) {
        // Another user's link in a folder such as /tmp.
        const std::string shared = folder.File("shared");
        std::filesystem::create_directory(shared);
        // World-writable with the sticky bit, as shared folders like /tmp are.
        ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
        const std::string link = shared + "/out.bmp";
        // The link points at the input itself, so following it would overwrite the picture being
        // read.
        ASSERT_EQ(symlink(input.c_str(), link.c_str()), 0);
        // Any owner other than root works here, because the tool, running as root, must refuse a
        // link it does not own in a sticky folder.
        ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
        const ToolRun run = Run({"pixelate", input, link, "0", "0", "20", "20"});
        EXPECT_EQ(run.status, 3);
        EXPECT_TRUE(Contains(run.err, "rastero: cannot write \"" + link + "\": it is a symbolic link of another user"))
            << run.err;
    }
}

TEST_F(ToolTest, RescalesLikeTheLibraryAndRefusesWhatItCannotDo) {
    const std::string input = folder.File("in.bmp");
    ASSERT_TRUE(SavePatternImage(input, 37, 23, 8));
    std::filesystem::create_directory(folder.File("pictures"));
    // Refused cases check only that no output exists. Written cases are compared byte for byte
    // with the library's own rescale.
    enum class Outcome { Written, Refused };
    struct Case {
        const char* name;
        std::string input;
        std::string output;
        const char* mode;
        const char* size;
        int status;
        Outcome outcome;
        std::string errPart;
    };
    const std::string out = folder.File("out.bmp");
    // Statuses follow the tool's scale: 2 usage, 1 load, 3 write, 4 size too large. "The mode is
    // judged before the input" gets 2 rather than 1, so the mode is checked before any loading.
    const Case cases[] = {
        {"percentage", input, out, "P", "150", 0, Outcome::Written, ""},
        {"longer side, lower case", input, out, "f", "17", 0, Outcome::Written, ""},
        {"a size below 1 is refused", input, out, "W", "-3", 2, Outcome::Refused,
         "rastero: SIZE must be a whole number from 1 to 2147483647, not \"-3\"\nusage: rastero rescale"},
        {"a zero percentage too", input, out, "P", "0", 2, Outcome::Refused, "SIZE must be a whole number from 1"},
        {"unknown mode, as typed", input, out, "x", "50", 2, Outcome::Refused,
         "Rastero Error: Unknown rescale mode x requested\nusage: rastero rescale INPUT OUTPUT MODE SIZE"},
        {"the mode is judged before the input", folder.File("missing.bmp"), out, "q", "50", 2, Outcome::Refused,
         "Rastero Error: Unknown rescale mode q requested\n"},
        {"too large", input, out, "P", "2000000000", 4, Outcome::Refused,
         "rastero: cannot rescale \"" + input + "\": the requested size is too large"},
        {"missing input", folder.File("missing.bmp"), out, "P", "50", 1, Outcome::Refused,
         "rastero: cannot load \"" + folder.File("missing.bmp") + "\": the file does not exist"},
        {"output is a folder", input, folder.File("pictures"), "P", "50", 3, Outcome::Refused,
         "rastero: cannot write \"" + folder.File("pictures") + "\": it is a folder"},
    };
    for (const Case& c : cases) {
        // Cleared before each case, so a refused case cannot pass on a file written by the case
        // before it.
        std::filesystem::remove(out);
        const ToolRun run = Run({"rescale", c.input, c.output, c.mode, c.size});
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        EXPECT_TRUE(Contains(run.err, c.errPart)) << c.name << ": have \"" << run.err << "\", want \"" << c.errPart
                                                  << "\"";
        EXPECT_EQ(run.out, "") << c.name;
        if (c.outcome == Outcome::Refused) {
            EXPECT_FALSE(FileExists(out)) << c.name;
            continue;
        }
        EXPECT_EQ(run.err, "") << c.name;
        BmpImage want;
        ASSERT_TRUE(want.LoadFile(input.c_str()));
        // The mode's first character and the parsed size go to the library's RescaleImage. That
        // result, saved by the library, is the reference.
        ASSERT_TRUE(RescaleImage(want, c.mode[0], std::stoi(c.size))) << c.name;
        const std::string wantFile = streams.File("want.bmp");
        ASSERT_TRUE(want.SaveFile(wantFile.c_str()));
        EXPECT_EQ(ReadFileBytes(out), ReadFileBytes(wantFile)) << c.name;
        // The input is 8-bit, yet the rescaled file must be 24-bit.
        EXPECT_EQ(DepthOfFile(out.c_str()), 24) << c.name;
    }
}

TEST_F(ToolTest, BatchTriesEveryFileAndExitsWithTheWorst) {
    struct Good {
        std::string input;
        std::string output;
        std::vector<std::string> corners;
    };
    std::vector<Good> good;
    // The list starts with a comment line. Below it a blank line separates the good jobs from the
    // bad ones, so both must be skipped when the list is read.
    std::string list = "# a batch with good and bad files\n";
    const int32_t depths[] = {1, 4, 8, 16, 24, 32};
    for (int32_t i = 0; i < 6; ++i) {
        const std::string input = folder.File("in " + std::to_string(i) + ".bmp");
        // Each of the six inputs has its own width, depth and last SavePatternImage argument, so
        // mixed-up outputs cannot match.
        ASSERT_TRUE(SavePatternImage(input, 40 + i, 30, depths[i], i));
        good.push_back({input, folder.File("out " + std::to_string(i) + ".bmp"),
                        {std::to_string(i), "2", "35", std::to_string(20 + i)}});
        // Good jobs use quoted paths separated by tabs. The bad ones below use bare paths
        // separated by spaces, so both field forms are parsed.
        list += "\"" + input + "\"\t\"" + good.back().output + "\"\t" + std::to_string(i) + " 2 35 " +
                std::to_string(20 + i) + "\n";
    }
    WriteFileBytes(folder.File("notes.txt"), {'h', 'i', '\n'});
    const std::string missing = folder.File("missing.bmp");
    const std::string unwritable = folder.File("nowhere/out.bmp");
    list += "\n" + missing + " " + folder.File("out-missing.bmp") + " 0 0 5 5\n";
    list += folder.File("notes.txt") + " " + folder.File("out-notes.bmp") + " 0 0 5 5\n";
    // A good input whose output folder does not exist: a write failure among load failures.
    list += "\"" + good[0].input + "\" " + unwritable + " 0 0 5 5\n";
    const std::string listFile = folder.File("list.txt");
    WriteFileBytes(listFile, std::vector<uint8_t>(list.begin(), list.end()));

    // Three jobs at a time. The tool must still try all nine jobs rather than stop at the first
    // failure.
    const ToolRun run = Run({"pixelate", "--jobs", "3", "--list", listFile});
    // The three failures give statuses 1, 1 and 3, and the batch exits with the highest.
    EXPECT_EQ(run.status, 3) << "a write failure is worse than a load failure: " << run.err;
    EXPECT_EQ(run.out, "");
    for (const Good& g : good) {
        // Each batch output must equal what the single-file command writes for the same input and
        // rectangle.
        EXPECT_EQ(ReadFileBytes(g.output), SingleFileResult(g.input, g.corners)) << g.input;
    }
    for (const std::string& part :
         {"rastero: cannot load \"" + missing + "\": the file does not exist\n",
          "rastero: cannot load \"" + folder.File("notes.txt") + "\": it is not a BMP file",
          "rastero: cannot write \"" + unwritable + "\": the folder",
          "rastero: 3 of 9 files failed:\n  cannot load \"" + missing + "\"\n  cannot load \"" +
              folder.File("notes.txt") + "\"\n  cannot write \"" + unwritable + "\"\n"}) {
        EXPECT_TRUE(Contains(run.err, part)) << "want \"" << part << "\" in \"" << run.err << "\"";
    }
    EXPECT_FALSE(FileExists(folder.File("out-missing.bmp")));
    // Standard error is a file in these runs, so no carriage-return progress line may appear.
    EXPECT_FALSE(Contains(run.err, "\r")) << "no progress line when stderr is a file";
}

TEST_F(ToolTest, BatchResultsDoNotDependOnTheNumberOfThreads) {
    std::filesystem::create_directory(folder.File("one"));
    std::filesystem::create_directory(folder.File("four"));
    std::string one;
    std::string four;
    for (int32_t i = 0; i < 12; ++i) {
        const std::string name = "p" + std::to_string(i) + ".bmp";
        // Odd indices are 8-bit and even ones 24-bit. Heights run 20 to 31, so the rectangle
        // bottom of 40 always lies below the picture and is clipped.
        ASSERT_TRUE(SavePatternImage(folder.File(name), 50, 20 + i, i % 2 ? 8 : 24, i));
        const std::string rectangle = " " + std::to_string(i) + " 0 " + std::to_string(30 + i) + " 40\n";
        one += folder.File(name) + " " + folder.File("one/" + name) + rectangle;
        four += folder.File(name) + " " + folder.File("four/" + name) + rectangle;
    }
    const std::string oneList = folder.File("one.txt");
    const std::string fourList = folder.File("four.txt");
    WriteFileBytes(oneList, std::vector<uint8_t>(one.begin(), one.end()));
    WriteFileBytes(fourList, std::vector<uint8_t>(four.begin(), four.end()));
    // One thread, using the --jobs= form.
    ASSERT_EQ(Run({"pixelate", "--jobs=1", "--cell", "6", "--list", oneList}).status, 0);
    // Four threads, using the spaced --jobs form, with the list read from standard input through
    // "-" and fourList given as the input file.
    const ToolRun fromStandardInput = Run({"pixelate", "--jobs", "4", "--cell", "6", "--list", "-"}, fourList);
    ASSERT_EQ(fromStandardInput.status, 0) << fromStandardInput.err;
    EXPECT_EQ(fromStandardInput.err, "");
    for (int32_t i = 0; i < 12; ++i) {
        const std::string name = "p" + std::to_string(i) + ".bmp";
        const std::vector<uint8_t> bytes = ReadFileBytes(folder.File("one/" + name));
        // Guards against both outputs being empty, which would compare equal.
        EXPECT_FALSE(bytes.empty()) << name;
        EXPECT_EQ(bytes, ReadFileBytes(folder.File("four/" + name))) << name;
    }
}

TEST_F(ToolTest, BatchIntoAFolderKeepsTheFileNames) {
    std::filesystem::create_directory(folder.File("in"));
    std::filesystem::create_directory(folder.File("out"));
    const std::string first = folder.File("in/first.bmp");
    const std::string second = folder.File("in/second image.bmp");
    ASSERT_TRUE(SavePatternImage(first, 60, 40, 24, 1));
    ASSERT_TRUE(SavePatternImage(second, 45, 50, 4, 2));
    // Two inputs into one folder: one name holds a space, and the second picture is 4-bit. Each
    // output takes its input's file name.
    const ToolRun run = Run({"pixelate", "--output-dir", folder.File("out"), "--rect", "5,5,40,30", first, second});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFileBytes(folder.File("out/first.bmp")), SingleFileResult(first, {"5", "5", "40", "30"}));
    EXPECT_EQ(ReadFileBytes(folder.File("out/second image.bmp")), SingleFileResult(second, {"5", "5", "40", "30"}));
}

TEST_F(ToolTest, BatchUsageErrorsRunNothing) {
    const std::string input = folder.File("in.bmp");
    ASSERT_TRUE(SavePatternImage(input, 30, 30, 24));
    std::filesystem::create_directory(folder.File("other"));
    ASSERT_TRUE(SavePatternImage(folder.File("other/in.bmp"), 30, 30, 24));
    const std::string out = folder.File("out.bmp");
    const auto writeList = [this](const std::string& name, const std::string& text) {
        WriteFileBytes(folder.File(name), std::vector<uint8_t>(text.begin(), text.end()));
        return folder.File(name);
    };
    // The second line has five fields (input, output and three numbers), one short of a rectangle.
    const std::string badLine = writeList("bad.txt", input + " " + out + " 0 0 9 9\n" + input + " x.bmp 0 0 9\n");
    const std::string twice =
        writeList("twice.txt", input + " " + out + " 0 0 9 9\n" + input + " " + folder.File("./out.bmp") + " 1 1 9 9\n");
    const std::string chained =
        writeList("chained.txt", input + " " + out + " 0 0 9 9\n" + out + " " + folder.File("b.bmp") + " 1 1 9 9\n");
    const std::string twoBad = writeList("two-bad.txt", "x.bmp\n" + input + " " + out + " 0 0 9 9 # fine\n\n" + input +
                                           " y.bmp --box 2x2+0+0 --face 1\n");
    // A list that is a symbolic link to itself.
    std::filesystem::create_symlink("loop.txt", folder.File("loop.txt"));
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string errPart;
    };
    const Case cases[] = {
        {"bad line", {"pixelate", "--list", badLine},
         "rastero: \"" + badLine + "\", line 2: expected INPUT OUTPUT LEFT TOP RIGHT BOTTOM, found 5 fields"},
        {"one output twice", {"pixelate", "--list", twice}, "is the output of two jobs"},
        {"an output read by another job", {"pixelate", "--list", chained}, "run them in two batches"},
        {"every bad line", {"pixelate", "--list", twoBad},
         "rastero: \"" + twoBad + "\", line 1: expected INPUT OUTPUT LEFT TOP RIGHT BOTTOM, found 1 field"},
        {"every bad line, the last", {"pixelate", "--list", twoBad},
         "\nrastero: \"" + twoBad + "\", line 4: unknown option \"--face\""},
        {"missing list", {"pixelate", "--list", folder.File("none.txt")},
         "rastero: cannot read the list \"" + folder.File("none.txt") + "\": the file does not exist\n"},
        {"list whose links go round", {"pixelate", "--list", folder.File("loop.txt")},
         "cannot read the list \"" + folder.File("loop.txt") + "\": its symbolic links lead round in a circle"},
        {"list is a folder", {"pixelate", "--list", folder.File("other")},
         "the list \"" + folder.File("other") + "\" is a folder"},
        {"missing output folder", {"pixelate", "--output-dir", folder.File("nowhere"), "--rect", "0,0,9,9", input},
         "the output folder \"" + folder.File("nowhere") + "\" does not exist"},
        {"two inputs of one name", {"pixelate", "--output-dir", folder.Path(), "--rect", "0,0,9,9", input,
                                    folder.File("other/in.bmp")}, "is the output of two jobs"},
    };
    // Kept so each case can show that the input was not touched, proving no job ran.
    const std::vector<uint8_t> original = ReadFileBytes(input);
    for (const Case& c : cases) {
        const ToolRun run = Run(c.arguments);
        EXPECT_EQ(run.status, 2) << c.name;
        EXPECT_TRUE(Contains(run.err, c.errPart)) << c.name << ": have \"" << run.err << "\", want \"" << c.errPart
                                                  << "\"";
        // A list or folder that will not do is no mistake of syntax: the usage block would hide it.
        EXPECT_FALSE(Contains(run.err, "usage:")) << c.name;
        // Even the valid first lines of bad.txt and twice.txt must not run: a bad list stops the
        // whole batch.
        EXPECT_FALSE(FileExists(out)) << c.name;
        EXPECT_EQ(ReadFileBytes(input), original) << c.name;
    }
}

// Variants only the wider reader loads go through every command that reads a picture, from a
// file or from a pipe, and come out as their uncompressed twin in the suite would.
TEST_F(ToolTest, CommandsReadTheVariantsTheModuleRefuses) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> twinArguments;
        std::string standardInput;
    };
    const std::string out = folder.File("out.bmp");
    const std::string twinOut = folder.File("twin.bmp");
    const std::string rle = suite + "g/pal8rle.bmp";
    const std::string plain = suite + "g/pal8.bmp";
    // Each case has a run on the run-length-encoded pal8rle.bmp and a twin run on the uncompressed
    // pal8.bmp with the same arguments. Two cases feed the RLE file through standard input, by
    // /dev/stdin and by "-".
    const Case cases[] = {
        {"pixelate, one rectangle", {"pixelate", rle, out, "5", "5", "60", "40"},
         {"pixelate", plain, twinOut, "5", "5", "60", "40"}, "/dev/null"},
        {"pixelate, two rectangles", {"pixelate", rle, out, "--rect", "0,0,30,30", "--rect", "50,10,90,60"},
         {"pixelate", plain, twinOut, "--rect", "0,0,30,30", "--rect", "50,10,90,60"}, "/dev/null"},
        {"pixelate from /dev/stdin", {"pixelate", "/dev/stdin", out, "5", "5", "60", "40"},
         {"pixelate", plain, twinOut, "5", "5", "60", "40"}, rle},
        {"pixelate from -", {"pixelate", "-", out, "5", "5", "60", "40"},
         {"pixelate", plain, twinOut, "5", "5", "60", "40"}, rle},
        {"rescale", {"rescale", rle, out, "P", "70"}, {"rescale", plain, twinOut, "P", "70"}, "/dev/null"},
    };
    for (const Case& c : cases) {
        const ToolRun run = Run(c.arguments, c.standardInput);
        ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
        // The twin gets its own output file, so it cannot overwrite the result under test.
        ASSERT_EQ(Run(c.twinArguments).status, 0) << c.name;
        BmpImage have;
        BmpImage want;
        // The outputs are compared as the library loads them: depth, size and every pixel.
        ASSERT_TRUE(have.LoadFile(out.c_str())) << c.name;
        ASSERT_TRUE(want.LoadFile(twinOut.c_str())) << c.name;
        EXPECT_EQ(have.GetDepth(), want.GetDepth()) << c.name;
        // Sizes are ASSERTed, so the pixel loop below stays inside both pictures.
        ASSERT_EQ(have.GetWidth(), want.GetWidth()) << c.name;
        ASSERT_EQ(have.GetHeight(), want.GetHeight()) << c.name;
        for (int32_t y = 0; y < want.GetHeight(); ++y) {
            for (int32_t x = 0; x < want.GetWidth(); ++x) {
                ASSERT_EQ(have.PixelAt(x, y), want.PixelAt(x, y)) << c.name << ": pixel (" << x << ", " << y << ")";
            }
        }
    }
}

TEST_F(ToolTest, InfoAsJsonGivesOneObjectPerFile) {
    // Double quotes in the file name must come out escaped as \" inside the JSON string.
    const std::string first = folder.File("a \"quoted\" name.bmp");
    const std::string second = folder.File("b.bmp");
    ASSERT_TRUE(SavePatternImage(first, 5, 2, 24));
    ASSERT_TRUE(SavePatternImage(second, 3, 2, 16));
    const ToolRun run = Run({"info", "--json", first, second});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const std::string quotedFirst = folder.File("a \\\"quoted\\\" name.bmp");
    // The whole output must match exactly, one object per line in argument order. For 5x2 at 24
    // bits a row is 15 bytes padded to 16, so biSizeImage is 32 and bfSize 54 + 32 = 86. For 3x2
    // at 16 bits a row is 6 bytes padded to 8, so 16 bytes. bfOffBits is 66, 12 more than 54 to
    // hold the masks, and bfSize is 66 + 16 = 82.
    EXPECT_EQ(run.out,
              "{\"file\": \"" + quotedFirst + "\", \"fileHeader\": {\"bfType\": 19778, \"bfSize\": 86, "
              "\"bfReserved1\": 0, \"bfReserved2\": 0, \"bfOffBits\": 54}, \"infoHeader\": {\"biSize\": 40, "
              "\"biWidth\": 5, \"biHeight\": 2, \"biPlanes\": 1, \"biBitCount\": 24, \"biCompression\": 0, "
              "\"biSizeImage\": 32, \"biXPelsPerMeter\": 3780, \"biYPelsPerMeter\": 3780, \"biClrUsed\": 0, "
              "\"biClrImportant\": 0}, \"depth\": 24, \"missingRows\": 0, \"variant\": {\"header\": \"BITMAPINFOHEADER\", "
              "\"headerSize\": 40, \"compression\": \"none\", \"rowOrder\": \"bottom-up\"}, \"module\": "
              "{\"accepts\": true}, \"tool\": {\"accepts\": true}}\n"
              "{\"file\": \"" + second + "\", \"fileHeader\": {\"bfType\": 19778, \"bfSize\": 82, "
              "\"bfReserved1\": 0, \"bfReserved2\": 0, \"bfOffBits\": 66}, \"infoHeader\": {\"biSize\": 40, "
              "\"biWidth\": 3, \"biHeight\": 2, \"biPlanes\": 1, \"biBitCount\": 16, \"biCompression\": 3, "
              "\"biSizeImage\": 16, \"biXPelsPerMeter\": 3780, \"biYPelsPerMeter\": 3780, \"biClrUsed\": 0, "
              "\"biClrImportant\": 0}, \"depth\": 16, \"missingRows\": 0, \"variant\": {\"header\": \"BITMAPINFOHEADER\", "
              "\"headerSize\": 40, \"compression\": \"BI_BITFIELDS\", \"rowOrder\": \"bottom-up\", \"masks\": "
              "{\"red\": 63488, \"green\": 2016, \"blue\": 31, \"alpha\": 0}}, \"module\": {\"accepts\": true}, "
              "\"tool\": {\"accepts\": true}}\n");
}

// The variants only the tool reads: info names them and says why the module refuses them.
TEST_F(ToolTest, InfoNamesTheVariantAndWhetherTheModuleAcceptsIt) {
    struct Case {
        const char* file;
        std::vector<std::string> parts;
    };
    // Each file is checked only for the parts that matter to its variant, as substrings of its
    // single JSON line.
    const Case cases[] = {
        {"g/pal8rle.bmp",
         {"\"variant\": {\"header\": \"BITMAPINFOHEADER\", \"headerSize\": 40, \"compression\": \"RLE8\", "
          "\"rowOrder\": \"bottom-up\"}",
          "\"module\": {\"accepts\": false, \"reason\": \"it is a compressed (run-length encoded) bitmap",
          "\"tool\": {\"accepts\": true}"}},
        {"g/pal8topdown.bmp", {"\"rowOrder\": \"top-down\"", "\"reason\": \"it is a top-down bitmap"}},
        {"g/pal8os2.bmp", {"\"header\": \"OS/2 1.x\", \"headerSize\": 12", "\"module\": {\"accepts\": false"}},
        {"q/rgba32-1.bmp",
         {"\"header\": \"BITMAPV5HEADER\"", "\"compression\": \"BI_BITFIELDS\"",
          "\"masks\": {\"red\": 16711680, \"green\": 65280, \"blue\": 255, \"alpha\": 4278190080}"}},
        {"q/rgb24rle24.bmp", {"\"header\": \"OS/2 2.x\", \"headerSize\": 64, \"compression\": \"RLE24\""}},
        {"q/rgb24png.bmp",
         {"\"compression\": \"PNG\"", "\"tool\": {\"accepts\": false, \"reason\": \"it holds an embedded PNG "
          "picture, which is not read\"}"}},
    };
    for (const Case& c : cases) {
        const ToolRun run = Run({"info", "--json", suite + c.file});
        EXPECT_EQ(run.status, 0) << c.file;
        for (const std::string& part : c.parts) {
            EXPECT_TRUE(Contains(run.out, part)) << c.file << ": want " << part << " in " << run.out;
        }
    }
    // Without --json the same verdicts appear as indented text lines.
    const ToolRun text = Run({"info", suite + "g/pal4rle.bmp"});
    EXPECT_TRUE(Contains(text.out, "  can be pixelated\n  the module itself refuses it: it is a compressed "
                                   "(run-length encoded) bitmap")) << text.out;
    EXPECT_TRUE(Contains(text.out, "  variant BITMAPINFOHEADER header (40 bytes), compression RLE4, bottom-up rows\n"))
        << text.out;
}

TEST_F(ToolTest, InfoAsTextShowsTheFieldsAndWhetherTheFileLoads) {
    const std::string input = folder.File("in.bmp");
    ASSERT_TRUE(SavePatternImage(input, 5, 2, 24));
    // One good file, one top-down file the tool reads but the module refuses, and one the tool
    // cannot load. Status 0 and an empty standard error show that an unloadable picture is
    // reported, not treated as an error.
    const ToolRun run = Run({"info", input, suite + "g/pal8topdown.bmp", suite + "b/badbitcount.bmp"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    for (const char* part : {"  file header\n    bfType           0x4D42 (\"BM\")\n    bfSize           86\n",
                             "    biWidth          5\n    biHeight         2\n",
                             "    biCompression    0 (BI_RGB)\n", "  depth 24 bits per pixel\n  can be pixelated\n",
                             "    biHeight         -64\n", "  can be pixelated\n  the module itself refuses it: it is a top-down bitmap",
                             "cannot be pixelated: its bit depth of 30000 bits per pixel is not supported (1, 2, "
                             "4, 8, 16, 24, 32 and 64 are)"}) {
        EXPECT_TRUE(Contains(run.out, part)) << "want \"" << part << "\" in \"" << run.out << "\"";
    }
}

TEST_F(ToolTest, InfoGoesOnPastFilesItCannotRead) {
    const std::string good = folder.File("good.bmp");
    const std::string missing = folder.File("missing.bmp");
    const std::string text = folder.File("notes.txt");
    ASSERT_TRUE(SavePatternImage(good, 4, 4, 8));
    WriteFileBytes(text, std::vector<uint8_t>(100, 'x'));
    // Unlike a picture that merely cannot be pixelated above, files whose headers cannot be read
    // give status 1 but do not stop the remaining files.
    const ToolRun run = Run({"info", "--json", missing, good, text});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.out, "\"biBitCount\": 8")) << run.out;
    // Only the good file gives a JSON line. The two failures appear on standard error alone.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1);
    EXPECT_TRUE(Contains(run.err, "rastero: cannot read the headers of \"" + missing + "\": the file does not exist"))
        << run.err;
    EXPECT_TRUE(Contains(run.err, "rastero: cannot read the headers of \"" + text + "\": it is not a BMP file"))
        << run.err;
}

// What bash makes of a name as the tool shows it: the bytes the shown form stands for.
std::string ReadBackByShell(const std::string& shown, const TempFolder& streams) {
    const std::string script = streams.File("read-back.sh");
    // The shown name is written bare into `printf %s`, so bash applies its own quoting to it. The
    // output is the bytes that form stands for.
    const std::string text = "printf %s " + shown + "\n";
    WriteFileBytes(script, std::vector<uint8_t>(text.begin(), text.end()));
    const std::string out = streams.File("read-back.out");
    // Returns a text no file name in these tests equals, so a failed bash run cannot pass the
    // comparison.
    if (std::system(("bash " + ShellQuoted(script) + " > " + ShellQuoted(out)).c_str()) != 0) return "(bash failed)";
    const std::vector<uint8_t> bytes = ReadFileBytes(out);
    return std::string(bytes.begin(), bytes.end());
}

// A name with a line break and an escape sequence can neither start a message line of its own,
// on stderr or in the report, nor send a control to the terminal; bash reads the shown name back.
TEST_F(ToolTest, NamesWithControlsAreShownEscapedAndForgeNoMessage) {
    const std::string forged = "rastero: 0 of 2 files failed";
    // The name holds a line break followed by a fake summary and a terminal escape sequence. Shown
    // raw, it would print a forged message line and clear the screen.
    const std::string name = "x\n" + forged + "\x1b[2J.bmp";
    const std::string written = folder.File(name);
    // A second, missing input with a line break too. Its load failure gives status 1 and the
    // message whose name is read back below.
    const std::string missing = folder.File("gone\n" + forged + ".bmp");
    ASSERT_TRUE(SavePatternImage(written, 30, 20, 24, 1));
    std::filesystem::create_directory(folder.File("out"));
    const std::string report = folder.File("report.jsonl");
    const ToolRun run = Run({"pixelate", "-v", "--output-dir", folder.File("out"), "--rect", "1,1,9,9", "--report",
                             report, written, missing});
    EXPECT_EQ(run.status, 1) << run.err;
    // Escaping applies only to what is shown: the output file carries the raw name.
    EXPECT_TRUE(FileExists(folder.File("out/" + name)));
    const std::vector<uint8_t> lines = ReadFileBytes(report);
    // Both standard error and the report file are checked, so neither may start a line with the
    // forged text or hold the escape byte.
    for (const std::string& output : {run.err, std::string(lines.begin(), lines.end())}) {
        EXPECT_FALSE(Contains(output, "\n" + forged)) << output;
        EXPECT_FALSE(Contains(output, "\x1b")) << output;
    }
    // Four newlines: each job's line and the summary's two. Any raw line break from a name would
    // raise the count.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 4) << "two jobs' lines and the summary's two: "
                                                                   << run.err;
    // The report holds one line per job.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << "one line per job";
    const std::string start = "rastero: cannot load ";
    const std::string end = ": the file does not exist\n";
    // Takes the shown form of the missing name from between the message prefix and its reason.
    const size_t from = run.err.find(start);
    ASSERT_NE(from, std::string::npos) << run.err;
    const size_t to = run.err.find(end, from);
    ASSERT_NE(to, std::string::npos) << run.err;
    // Bash must turn the shown form back into the exact bytes of the name, so the escaping is a
    // form the shell reads.
    EXPECT_EQ(ReadBackByShell(run.err.substr(from + start.size(), to - from - start.size()), streams), missing);
}

// An in-place job replaces the file under the name it was given; another hard link of the file
// keeps the old picture, which the job warns of (and --strict refuses).
TEST_F(ToolTest, AnInPlaceJobWarnsOfTheHardLinksThatKeepTheOriginal) {
    struct Case {
        const char* name;
        int32_t otherLinks;
        bool inPlace;
        bool strict;
        int status;
        const char* warning;
    };
    const Case cases[] = {
        {"one other link", 1, true, false, 0, "the file has 1 other name (a hard link), which keeps the unpainted"},
        {"two other links", 2, true, false, 0, "the file has 2 other names (hard links), which keep the unpainted"},
        {"--strict refuses it", 1, true, true, 5, "the file has 1 other name"},
        {"no other link", 0, true, false, 0, nullptr},
        {"not in place", 1, false, false, 0, nullptr},
    };
    for (const Case& c : cases) {
        // A new TempFolder per case, so hard links from one case cannot add to the link count of
        // the next.
        TempFolder place;
        const std::string input = place.File("in.bmp");
        ASSERT_TRUE(SavePatternImage(input, 30, 20, 24, 1));
        const std::vector<uint8_t> original = ReadFileBytes(input);
        for (int32_t i = 0; i < c.otherLinks; ++i) {
            // Hard links by link(), each another name for the input's file.
            ASSERT_EQ(link(input.c_str(), place.File("link" + std::to_string(i) + ".bmp").c_str()), 0) << c.name;
        }
        // In place means the output path is the input path itself.
        const std::string output = c.inPlace ? input : place.File("out.bmp");
        std::vector<std::string> arguments = {"pixelate", input, output, "1", "1", "9", "9"};
        // --strict goes after the numbers, so options are also taken there.
        if (c.strict) arguments.push_back("--strict");
        const ToolRun run = Run(arguments);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        if (c.warning) {
            EXPECT_TRUE(Contains(run.err, "rastero: warning: \"" + input + "\": " + c.warning)) << c.name << ": " << run.err;
        } else {
            EXPECT_EQ(run.err, "") << c.name;
        }
        // The input's bytes change only in place and without --strict. In "not in place" the paint
        // goes to out.bmp, and under --strict the warning prevents the write.
        const bool painted = c.inPlace && !c.strict;
        EXPECT_EQ(ReadFileBytes(input) == original, !painted) << c.name << ": painted in place unless --strict refused it";
        for (int32_t i = 0; i < c.otherLinks; ++i) {
            // In every case each other link must still hold the original bytes, including the
            // cases that painted in place.
            EXPECT_EQ(ReadFileBytes(place.File("link" + std::to_string(i) + ".bmp")), original) << c.name;
        }
    }
}

}  // namespace
}  // namespace rastero
