// Uses the module the way a host application does: loads libBrelvinBMPPixelate at run time and
// calls RasteroPixelate through the address it looks up. Fixtures are made and checked with the
// internal library.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <rastero/BmpImage.h>
#include <rastero/Pixelate.h>
#include <rastero/RasteroPixelate.h>
#include "tests/support/PatternFiles.h"
#include "tests/support/Pixels.h"
#include "tests/support/TempFolder.h"

namespace rastero {
namespace {

// Each byte becomes one char16_t unit, so only ASCII strings come out as their own UTF-16. The
// temporary folder's path is passed through it on that footing, and NonAsciiPathsWork writes its
// non-ASCII parts as UTF-16 literals instead.
std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The module handle and the looked-up function are static: they are opened once for the whole
// suite and closed after the last test. Each test gets a fresh TempFolder of its own.
class ModuleHostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // RTLD_NOW resolves every symbol at load time, so a missing dependency fails this
        // assertion rather than the first call. RTLD_LOCAL keeps the module's symbols out of the
        // resolution of later loads.
        module = dlopen(RASTERO_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        // POSIX requires that the object pointer from dlsym converts to a function pointer, which
        // is what lets the host call the export through it.
        pixelate = reinterpret_cast<RasteroPixelateFunction>(dlsym(module, "RasteroPixelate"));
        // An ASSERT inside a static setup only returns from this function, and the tests still
        // run. SetUp therefore checks the pointer again.
        ASSERT_NE(pixelate, nullptr) << dlerror();
    }
    static void TearDownTestSuite() {
        if (module != nullptr) dlclose(module);
        module = nullptr;
        pixelate = nullptr;
    }
    // A failed suite setup becomes a failure of each test rather than a call through a null
    // pointer.
    void SetUp() override { ASSERT_NE(pixelate, nullptr); }

    // The strings stay alive for the whole call. Cases that must pass a null path call pixelate
    // directly instead.
    static int32_t Pixelate(const std::u16string& input, const std::u16string& output, int32_t left,
                            int32_t top, int32_t right, int32_t bottom) {
        return pixelate(input.c_str(), output.c_str(), left, top, right, bottom);
    }

    // The export's job done with the internal library: the bytes the module must produce.
    static std::vector<uint8_t> ExpectedBytes(const std::string& input, const std::string& scratch,
                                              int32_t left, int32_t top, int32_t right,
                                              int32_t bottom) {
        // EXPECT, not ASSERT, because ASSERT can only be used in a function returning void. A
        // failure here is still recorded, and the bytes then compared are whatever the scratch
        // file holds.
        BmpImage image;
        EXPECT_TRUE(image.LoadFile(input.c_str()));
        PixelateBlocks(image, left, top, right, bottom);
        // The scratch file stays in the folder. Tests that compare folder entries either do not
        // call this or take their snapshot after it.
        EXPECT_TRUE(image.SaveFile(scratch.c_str()));
        return ReadFileBytes(scratch);
    }

    static void* module;
    static RasteroPixelateFunction pixelate;
    TempFolder folder;
};

void* ModuleHostTest::module = nullptr;
RasteroPixelateFunction ModuleHostTest::pixelate = nullptr;

// The rectangle 0..40 covers two blocks in each direction plus the shared column and row 40, which
// go to the blocks starting at 20.
TEST_F(ModuleHostTest, PaintsFourBlocksOverColumnsAndRowsZeroToForty) {
    const std::string input = folder.File("in.bmp");
    const std::string output = folder.File("out.bmp");
    ASSERT_TRUE(SavePatternImage(input, 64, 64, 24));
    ASSERT_EQ(Pixelate(Wide(input), Wide(output), 0, 0, 40, 40), 999);

    BmpImage before;
    BmpImage after;
    ASSERT_TRUE(before.LoadFile(input.c_str()));
    ASSERT_TRUE(after.LoadFile(output.c_str()));
    ASSERT_EQ(after.GetDepth(), 24);
    ASSERT_EQ(after.GetWidth(), 64);
    ASSERT_EQ(after.GetHeight(), 64);
    for (int32_t x = 0; x < 64; ++x) {
        for (int32_t y = 0; y < 64; ++y) {
            // The block to the right and the block below win the shared column and row 20.
            const bool painted = x <= 40 && y <= 40;
            // A painted pixel takes the colour at its block's origin plus one. For example, (25,
            // 7) lies in the block at (20, 0), so it must equal before(21, 1); (40, 40) lies in
            // the block at (20, 20) and equals before(21, 21).
            const BmpPixel want = painted ? before.PixelAt((x < 20 ? 0 : 20) + 1, (y < 20 ? 0 : 20) + 1)
                                          : before.PixelAt(x, y);
            ASSERT_EQ(after.PixelAt(x, y), want) << "at (" << x << ", " << y << ")";
        }
    }
    const std::vector<uint8_t> inputBytes = ReadFileBytes(input);
    const std::vector<uint8_t> outputBytes = ReadFileBytes(output);
    ASSERT_EQ(outputBytes.size(), inputBytes.size());
    // 54 is the 14-byte file header plus the 40-byte info header, with no palette at 24 bits.
    EXPECT_TRUE(std::equal(inputBytes.begin(), inputBytes.begin() + 54, outputBytes.begin()))
        << "the headers of a 24-bit picture of the same size and resolution are the same";
}

// A width of 53 gives padded rows at every depth but 32. For example, at 8 bits a row is 53 bytes
// plus 3 of padding, and at 24 bits it is 159 plus 1.
TEST_F(ModuleHostTest, GivesTheBytesOfLoadPixelateSaveAtEveryDepth) {
    for (const int32_t depth : {1, 4, 8, 16, 24, 32}) {
        const std::string input = folder.File("in" + std::to_string(depth) + ".bmp");
        const std::string output = folder.File("out" + std::to_string(depth) + ".bmp");
        ASSERT_TRUE(SavePatternImage(input, 53, 47, depth));
        ASSERT_EQ(Pixelate(Wide(input), Wide(output), 3, 5, 30, 41), 999) << depth << " bits";
        EXPECT_EQ(ReadFileBytes(output), ExpectedBytes(input, folder.File("want.bmp"), 3, 5, 30, 41))
            << depth << " bits";
    }
}

// Each rectangle is judged against the internal library run on the same numbers. Clamping and
// overflow at the int32 limits must therefore agree with it exactly, and every case must still
// return 999.
TEST_F(ModuleHostTest, HostileRectanglesCostNothingAndStayInside) {
    const std::string input = folder.File("in.bmp");
    ASSERT_TRUE(SavePatternImage(input, 45, 31, 24));
    struct Case {
        const char* name;
        int32_t left, top, right, bottom;
    };
    const Case cases[] = {
        {"everything", INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
        {"past the bottom-right corner", 40, 25, INT32_MAX, INT32_MAX},
        {"far outside", INT32_MAX - 5, INT32_MAX - 5, INT32_MAX, INT32_MAX},
        {"ending just inside", INT32_MIN, INT32_MIN, 1, 1},
    };
    for (const Case& c : cases) {
        const std::string output = folder.File("out.bmp");
        ASSERT_EQ(Pixelate(Wide(input), Wide(output), c.left, c.top, c.right, c.bottom), 999) << c.name;
        EXPECT_EQ(ReadFileBytes(output), ExpectedBytes(input, folder.File("want.bmp"), c.left, c.top, c.right, c.bottom))
            << c.name;
    }
}

TEST_F(ModuleHostTest, EightBitInputGivesEightBitOutputWithItsPalette) {
    const std::string input = folder.File("in.bmp");
    const std::string output = folder.File("out.bmp");
    BmpImage source;
    ASSERT_TRUE(source.Resize(50, 30));
    ASSERT_TRUE(source.SetDepth(8));
    // A palette of its own, far from the standard one, so only the input's palette explains it.
    for (int32_t i = 0; i < 256; ++i) {
        source.SetPaletteColor(i, BmpPixel{static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2),
                                           static_cast<uint8_t>(i), static_cast<uint8_t>(i % 7)});
    }
    for (int32_t x = 0; x < 50; ++x)
        for (int32_t y = 0; y < 30; ++y) source.PutPixel(x, y, source.PaletteColor((x * 5 + y * 3) % 256));
    ASSERT_TRUE(source.SaveFile(input.c_str()));

    ASSERT_EQ(Pixelate(Wide(input), Wide(output), 0, 0, 50, 30), 999);
    BmpImage result;
    ASSERT_TRUE(result.LoadFile(output.c_str()));
    ASSERT_EQ(result.GetDepth(), 8);
    for (int32_t i = 0; i < 256; ++i) {
        ASSERT_EQ(result.PaletteColor(i), source.PaletteColor(i)) << "entry " << i;
    }
    // With 20-pixel blocks, (5, 5) belongs to the block at the origin and takes its sample at (1,
    // 1). (25, 25) belongs to the block at (20, 20) and takes its sample at (21, 21).
    EXPECT_EQ(result.PixelAt(5, 5), source.PixelAt(1, 1));
    EXPECT_EQ(result.PixelAt(25, 25), source.PixelAt(21, 21));
}

TEST_F(ModuleHostTest, EmptyRectangleStillWritesThePicture) {
    const std::string input = folder.File("in.bmp");
    ASSERT_TRUE(SavePatternImage(input, 30, 20, 24));
    // A load and save with an empty rectangle. Each degenerate or inverted case must give these
    // same bytes, not a refusal.
    const std::vector<uint8_t> unchanged = ExpectedBytes(input, folder.File("want.bmp"), 0, 0, 0, 0);
    struct Case {
        const char* name;
        int32_t left, top, right, bottom;
    };
    const Case cases[] = {
        {"right equal to left", 10, 0, 10, 20},
        {"right left of left", 10, 0, 5, 20},
        {"bottom equal to top", 0, 10, 30, 10},
        {"bottom above top", 0, 10, 30, -4},
    };
    for (const Case& c : cases) {
        // A distinct output per case, so a file from an earlier case cannot satisfy a later check.
        const std::string output = folder.File(std::string(c.name) + ".bmp");
        ASSERT_EQ(Pixelate(Wide(input), Wide(output), c.left, c.top, c.right, c.bottom), 999) << c.name;
        EXPECT_EQ(ReadFileBytes(output), unchanged) << c.name;
    }
}

TEST_F(ModuleHostTest, FailedLoadGivesOneAndWritesNothing) {
    const std::string notBmp = folder.File("notes.txt");
    WriteFileBytes(notBmp, {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
    const std::string output = folder.File("out.bmp");
    struct Case {
        const char* name;
        std::u16string input;
        // A u16string cannot hold a null pointer, so this flag selects nullptr at the call.
        bool nullInput;
    };
    const Case cases[] = {
        {"missing file", Wide(folder.File("missing.bmp")), false},
        {"empty name", u"", false},
        {"null path", u"", true},
        {"not a BMP file", Wide(notBmp), false},
        {"a folder", Wide(folder.Path()), false},
    };
    for (const Case& c : cases) {
        const int32_t result = pixelate(c.nullInput ? nullptr : c.input.c_str(),
                                        Wide(output).c_str(), 0, 0, 40, 40);
        EXPECT_EQ(result, 1) << c.name << ": have " << result << ", want 1";
        EXPECT_FALSE(FileExists(output)) << c.name;
    }
    // Only the non-BMP input remains: no output and no temporary file from any refused load.
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"notes.txt"});
}

TEST_F(ModuleHostTest, FailedLoadLeavesAnExistingOutputAlone) {
    const std::string output = folder.File("out.bmp");
    WriteFileBytes(output, {1, 2, 3});
    EXPECT_EQ(Pixelate(Wide(folder.File("missing.bmp")), Wide(output), 0, 0, 40, 40), 1);
    EXPECT_EQ(ReadFileBytes(output), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(ModuleHostTest, UnwritableOutputStillGivesNineHundredNinetyNine) {
    const std::string input = folder.File("in.bmp");
    ASSERT_TRUE(SavePatternImage(input, 30, 20, 24));
    const std::string missingFolder = folder.File("no-such-folder/out.bmp");
    // The result reports the load, not the write. A missing folder, a null output and an empty
    // output name all still give 999.
    EXPECT_EQ(Pixelate(Wide(input), Wide(missingFolder), 0, 0, 20, 20), 999);
    EXPECT_FALSE(FileExists(missingFolder));
    EXPECT_EQ(pixelate(Wide(input).c_str(), nullptr, 0, 0, 20, 20), 999);
    EXPECT_EQ(Pixelate(Wide(input), u"", 0, 0, 20, 20), 999);
    // The failed writes leave no temporary files next to the input.
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"in.bmp"});
}

// A FIFO at the output's name hands the picture to whoever reads it: another user's in a shared
// sticky folder gets nothing, and one that no process reads does not hold the call.
TEST_F(ModuleHostTest, OnlyTheCallersOwnFifoWithAReaderGetsThePicture) {
    const std::string input = folder.File("in.bmp");
    ASSERT_TRUE(SavePatternImage(input, 30, 20, 24));
    const std::vector<uint8_t> picture = ExpectedBytes(input, folder.File("want.bmp"), 0, 0, 20, 20);
    struct Case {
        const char* name;
        bool others;
        bool reader;
    };
    const Case cases[] = {
        {"another user's FIFO with a reader", true, true},
        {"the caller's FIFO without a reader", false, false},
        {"the caller's FIFO with a reader", false, true},
    };
    for (const Case& c : cases) {
        if (c.others && geteuid() != 0) {
            std::printf("skipped (needs root to own a FIFO as another user): %s\n", c.name);
            continue;
        }
        TempFolder shared;
        const std::string fifo = shared.File("out.bmp");
        // Mode 0622 lets others write to the FIFO, so only its owner separates the two reader
        // cases.
        ASSERT_EQ(mkfifo(fifo.c_str(), 0622), 0);
        // Giving the FIFO to another owner needs root, hence the skip above.
        if (c.others) { ASSERT_EQ(lchown(fifo.c_str(), 65534, 65534), 0); }
        // The sticky, world-writable mode is set after the FIFO exists, making the folder a shared
        // one like a system temporary folder.
        ASSERT_EQ(chmod(shared.Path().c_str(), 01777), 0);
        // O_NONBLOCK lets the read end open without waiting for a writer. Opening it before the
        // call means a writer can find a reader.
        const int reader = c.reader ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        EXPECT_EQ(Pixelate(Wide(input), Wide(fifo), 0, 0, 20, 20), 999) << c.name;
        if (reader >= 0) {
            // One byte more than the picture, so an output longer than expected shows up as a
            // mismatch.
            std::vector<uint8_t> received(picture.size() + 1);
            const ssize_t length = read(reader, received.data(), received.size());
            // A non-blocking read with nothing written returns -1, which is counted as receiving
            // nothing.
            received.resize(length > 0 ? static_cast<size_t>(length) : 0);
            EXPECT_EQ(received, c.others ? std::vector<uint8_t>() : picture) << c.name;
            close(reader);
        }
        // The folder's mode is restored before the next case.
        chmod(shared.Path().c_str(), 0700);
    }
}

TEST_F(ModuleHostTest, NonAsciiPathsWork) {
    const std::string accented = folder.File(u8"caf\u00e9 \u00e0 l'\u00e9t\u00e9");
    const std::string cjk = folder.File(u8"\u5199\u771f");
    std::filesystem::create_directory(accented);
    std::filesystem::create_directory(cjk);
    const std::string input = accented + u8"/\u00c5ngstr\u00f6m.bmp";
    // The emoji needs a surrogate pair in UTF-16, so the export must join the pair into one
    // four-byte UTF-8 character.
    const std::string output = cjk + u8"/\u7d50\u679c \U0001F600.bmp";
    ASSERT_TRUE(SavePatternImage(input, 40, 40, 24));
    const std::u16string wideInput = Wide(folder.Path()) + u"/caf\u00e9 \u00e0 l'\u00e9t\u00e9/\u00c5ngstr\u00f6m.bmp";
    const std::u16string wideOutput = Wide(folder.Path()) + u"/\u5199\u771f/\u7d50\u679c \U0001F600.bmp";
    ASSERT_EQ(Pixelate(wideInput, wideOutput, 0, 0, 20, 20), 999);
    EXPECT_EQ(ReadFileBytes(output), ExpectedBytes(input, folder.File("want.bmp"), 0, 0, 20, 20));
}

// A lenient conversion would drop the stray unit or put U+FFFD in its place; both of those files
// exist, and neither may be read or written.
TEST_F(ModuleHostTest, UnpairedSurrogateGivesTheEmptyName) {
    const std::string dropped = folder.File("in.bmp");
    const std::string replaced = folder.File(u8"in\uFFFD.bmp");
    ASSERT_TRUE(SavePatternImage(dropped, 30, 20, 24));
    ASSERT_TRUE(SavePatternImage(replaced, 30, 20, 24));
    // A high surrogate with no low one after it. The input name becomes empty, so the load fails
    // with 1, even though both lenient readings name existing files.
    const std::u16string stray = Wide(folder.Path()) + u"/in" + char16_t(0xD800) + u".bmp";
    EXPECT_EQ(Pixelate(stray, Wide(folder.File("out.bmp")), 0, 0, 20, 20), 1);

    const std::vector<std::string> before = folder.Entries();
    // The stray low surrogate is in the output name. The load succeeds and returns 999, and the
    // unchanged folder shows nothing was written under any name.
    EXPECT_EQ(Pixelate(Wide(dropped), Wide(folder.Path()) + u"/out" + char16_t(0xDC00) + u".bmp",
                       0, 0, 20, 20),
              999);
    EXPECT_EQ(folder.Entries(), before);
}

TEST_F(ModuleHostTest, CallsOnDifferentFilesShareNothing) {
    constexpr int threadCount = 8;
    struct Job {
        std::string input, sequential, parallel;
        int32_t left, top, right, bottom;
    };
    std::vector<Job> jobs;
    for (int i = 0; i < threadCount; ++i) {
        const std::string name = std::to_string(i);
        // One depth per thread, so the concurrent calls cover different readers and writers at
        // once.
        const int32_t depths[] = {1, 4, 8, 16, 24, 32, 24, 8};
        Job job{folder.File("in" + name + ".bmp"), folder.File("seq" + name + ".bmp"),
                folder.File("par" + name + ".bmp"), i * 3, i, 100 + i * 7, 90 - i};
        ASSERT_TRUE(SavePatternImage(job.input, 120 + i, 100 - i, depths[i], i));
        jobs.push_back(job);
    }
    // The sequential outputs are the reference that each concurrent output must match byte for
    // byte.
    for (const Job& job : jobs) {
        ASSERT_EQ(Pixelate(Wide(job.input), Wide(job.sequential), job.left, job.top, job.right, job.bottom), 999);
    }
    std::vector<int32_t> results(threadCount, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&jobs, &results, i] {
            const Job& job = jobs[i];
            // Several rounds, so the calls overlap for a good while.
            for (int round = 0; round < 5 && (round == 0 || results[i] == 999); ++round) {
                results[i] = Pixelate(Wide(job.input), Wide(job.parallel), job.left, job.top, job.right, job.bottom);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < threadCount; ++i) {
        EXPECT_EQ(results[i], 999) << "thread " << i;
        EXPECT_EQ(ReadFileBytes(jobs[i].parallel), ReadFileBytes(jobs[i].sequential)) << "thread " << i;
    }
}

// A host sees one symbol, under its plain name; nothing of the library inside leaks out.
TEST(ModuleSymbolsTest, ExportsOnlyRasteroPixelate) {
    // nm -D --defined-only lists the dynamic symbols the module defines itself, leaving out the
    // ones it imports.
    const std::string command = std::string("nm -D --defined-only '") + RASTERO_MODULE_PATH + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        char address[256], type[8], name[768];
        // Lines without three fields are skipped.
        if (std::sscanf(line, "%255s %7s %767s", address, type, name) == 3) {
            names.insert(name);
            // Type T is a global symbol in the text section, so every exported name must be a
            // function.
            EXPECT_STREQ(type, "T") << name;
        }
    }
    ASSERT_EQ(pclose(pipe), 0) << command;
    // Set equality demands exactly one exported name, and that name must be RasteroPixelate.
    EXPECT_EQ(names, std::set<std::string>{"RasteroPixelate"});
}

}  // namespace
}  // namespace rastero
