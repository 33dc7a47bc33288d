// Every allocation on the way from a file to a file fails in turn, one per run: the reader, the
// writer, the streamed mosaic and the export must each end whole, as if the memory had never been
// asked for or as if nothing had been tried, never half done and never with an exception. The
// export is the module itself, linked, so its allocations reach this program's probe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <rastero/BmpImage.h>
#include "image/ImageInternals.h"
#include "ops/FileMosaic.h"
#include "platform/FileReplace.h"
#include <rastero/Pixelate.h>
#include <rastero/RasteroPixelate.h>
#include <rastero/Loading.h>
#include "tests/bmpfile/BmpFixture.h"
#include "tests/support/AllocationProbe.h"
#include "tests/support/Pixels.h"
#include "tests/support/TempFolder.h"

namespace rastero {
namespace {

std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Runs `attempt` once for each allocation it makes, that one allocation failing, until a run
// makes fewer; `prepare` runs before each, outside the probe, and `judge` gets each failed run's
// result and the number of the allocation that failed. Returns how many runs there were.
template <typename Prepare, typename Attempt, typename Judge>
size_t FailEachAllocation(Prepare prepare, Attempt attempt, Judge judge) {
    size_t index = 0;
    for (;; ++index) {
        prepare();
        decltype(attempt()) result{};
        bool failed = false;
        {
            AllocationProbe probe(AllocationProbe::Only{index});
            result = attempt();
            failed = probe.Failed();
        }
        if (!failed) return index;
        judge(result, index);
    }
}

// Everything a load gives, for comparing two loads.
struct Picture {
    int32_t width = 0, height = 0, depth = 0;
    std::vector<BmpPixel> pixels;
    std::vector<BmpPixel> palette;

    explicit Picture(const BmpImage& image)
        : width(image.GetWidth()), height(image.GetHeight()), depth(image.GetDepth()) {
        for (int32_t x = 0; x < width; ++x) {
            const BmpPixel* column = ImageInternals::Column(image, x);
            pixels.insert(pixels.end(), column, column + height);
        }
        if (image.HasPalette()) palette.assign(image.PaletteEntries(), image.PaletteEntries() + image.PaletteSize());
    }
    bool operator==(const Picture& other) const {
        return width == other.width && height == other.height && depth == other.depth && pixels == other.pixels &&
               palette == other.palette;
    }
};

// The inputs of every table: each depth, whole; with its rows ending early (read in memory);
// and with a long gap before the rows (skipped through a buffer of its own).
struct Input {
    std::string name;
    std::string path;
};

std::vector<Input> MakeInputs(const TempFolder& folder) {
    std::vector<Input> inputs;
    for (const int32_t depth : {1, 4, 8, 16, 24, 32}) {
        const std::string bits = std::to_string(depth) + " bits";
        const BmpFixture whole = MakeFixture(37, 23, depth, depth == 16);
        BmpFixture cut = whole;
        cut.rows.resize(cut.rows.size() / 2 + 1);
        BmpFixture gap = whole;
        gap.table.insert(gap.table.end(), 1000, 0x77);
        gap.Settle();
        for (const auto& [kind, fixture] : {std::pair<const char*, const BmpFixture*>{"whole", &whole},
                                            {"rows that end early", &cut}, {"a gap before the rows", &gap}}) {
            const std::string name = bits + ", " + kind;
            const std::string path = folder.File("in " + name + ".bmp");
            WriteFileBytes(path, fixture->FileBytes());
            inputs.push_back({name, path});
        }
    }
    return inputs;
}

const Bytes OldOutput = {'o', 'l', 'd'};

class AllocationFailureTest : public ::testing::Test {
protected:
    void SetUp() override { inputs = MakeInputs(folder); }

    // The output file as it stands before each run: earlier bytes that a failure must leave.
    std::string FreshOutput() const {
        const std::string output = folder.File("out.bmp");
        WriteFileBytes(output, OldOutput);
        return output;
    }

    // What loading, painting and saving give without any failure.
    Bytes Wanted(const std::string& input, int32_t left, int32_t top, int32_t right, int32_t bottom) const {
        BmpImage image;
        EXPECT_TRUE(image.LoadFile(input.c_str()));
        PixelateBlocks(image, left, top, right, bottom);
        const std::string wanted = folder.File("wanted.bmp");
        EXPECT_TRUE(image.SaveFile(wanted.c_str()));
        Bytes bytes = ReadFileBytes(wanted);
        std::remove(wanted.c_str());
        return bytes;
    }

    TempFolder folder;
    std::vector<Input> inputs;
};

TEST_F(AllocationFailureTest, LoadFileRefusesOrLoadsThePicture) {
    for (const Input& input : inputs) {
        BmpImage reference;
        ASSERT_TRUE(reference.LoadFile(input.path.c_str())) << input.name;
        const Picture want(reference);
        BmpImage image;
        const size_t runs = FailEachAllocation(
            [&] { image.Resize(3, 3); },
            [&] { return image.LoadFile(input.path.c_str()); },
            [&](bool loaded, size_t failing) {
                const Picture have(image);
                if (loaded) {
                    EXPECT_TRUE(have == want) << input.name << ", allocation " << failing << " failing: loaded other pixels";
                } else {
                    EXPECT_TRUE(have.width == 1 && have.height == 1 && have.depth == 1)
                        << input.name << ", allocation " << failing << " failing: have " << have.width << " x "
                        << have.height << " at " << have.depth << " bits, want the refused state";
                }
            });
        EXPECT_GT(runs, 0u) << input.name;
    }
}

// The tool's wider reader on each variant it reads beyond LoadFile.
TEST_F(AllocationFailureTest, LoadBmpFileRefusesOrLoadsThePicture) {
    for (const char* variant : {"g/pal8rle.bmp", "g/pal4rle.bmp", "g/pal8os2.bmp", "g/pal8topdown.bmp", "q/pal2.bmp",
                                "q/rgba32-1.bmp", "q/rgb24rle24.bmp", "q/rgba64.bmp", "g/rgb16.bmp"}) {
        const std::string path = std::string(RASTERO_BMPSUITE_DIR) + "/" + variant;
        BmpImage reference;
        ASSERT_TRUE(LoadBmpFile(reference, path.c_str()).Loaded()) << variant;
        const Picture want(reference);
        BmpImage image;
        const size_t runs = FailEachAllocation(
            [&] { image.Resize(3, 3); },
            [&] { return LoadBmpFile(image, path.c_str()).refusal; },
            [&](LoadRefusal refusal, size_t failing) {
                const Picture have(image);
                if (refusal == LoadRefusal::None) {
                    EXPECT_TRUE(have == want) << variant << ", allocation " << failing << " failing: other pixels";
                } else {
                    EXPECT_EQ(refusal, LoadRefusal::OutOfMemory) << variant << ", allocation " << failing;
                    EXPECT_TRUE(have.width == 1 && have.height == 1 && have.depth == 1)
                        << variant << ", allocation " << failing << " failing: not the refused state";
                }
            });
        EXPECT_GT(runs, 0u) << variant;
    }
}

// Over an earlier file, and where there was none.
TEST_F(AllocationFailureTest, SaveFileLeavesTheOldFileOrWritesTheNewOne) {
    for (const Input& input : inputs) {
        BmpImage image;
        ASSERT_TRUE(image.LoadFile(input.path.c_str())) << input.name;
        const Bytes want = Wanted(input.path, 0, 0, 0, 0);
        for (const bool existing : {true, false}) {
            const std::string name = input.name + (existing ? ", over an earlier file" : ", a new file");
            const std::string output = folder.File("out.bmp");
            const auto prepare = [&] {
                std::remove(output.c_str());
                if (existing) WriteFileBytes(output, OldOutput);
            };
            prepare();
            const std::vector<std::string> entries = folder.Entries();
            const size_t runs = FailEachAllocation(
                prepare, [&] { return image.SaveFile(output.c_str()); },
                [&](bool saved, size_t failing) {
                    if (saved) {
                        EXPECT_EQ(ReadFileBytes(output), want) << name << ", allocation " << failing;
                        return;
                    }
                    EXPECT_EQ(folder.Entries(), entries) << name << ", allocation " << failing;
                    if (existing) {
                        EXPECT_EQ(ReadFileBytes(output), OldOutput) << name << ", allocation " << failing;
                    }
                });
            EXPECT_GT(runs, 0u) << name;
            std::remove(output.c_str());
        }
    }
}

enum class MosaicOutcome { NotOpened, InputFailed, OutputFailed, Written };

TEST_F(AllocationFailureTest, FileMosaicFailsWithoutATraceOrWritesTheMosaic) {
    for (const Input& input : inputs) {
        const Bytes want = Wanted(input.path, 2, 3, 30, 20);
        std::string output;
        const std::vector<std::string> entries = (FreshOutput(), folder.Entries());
        const size_t runs = FailEachAllocation(
            [&] { output = FreshOutput(); },
            [&] {
                FileMosaic mosaic;
                if (!mosaic.Open(input.path.c_str())) return MosaicOutcome::NotOpened;
                if (mosaic.Write(output.c_str(), 2, 3, 30, 20, DefaultBlockStride)) return MosaicOutcome::Written;
                return mosaic.InputFailed() ? MosaicOutcome::InputFailed : MosaicOutcome::OutputFailed;
            },
            [&](MosaicOutcome outcome, size_t failing) {
                EXPECT_EQ(ReadFileBytes(output), outcome == MosaicOutcome::Written ? want : OldOutput)
                    << input.name << ", allocation " << failing;
                EXPECT_EQ(folder.Entries(), entries) << input.name << ", allocation " << failing;
            });
        EXPECT_GT(runs, 0u) << input.name;
    }
}

// The safe writer's copy of an input, for each way of copying and each kind of temporary file:
// committed with the input's bytes and the rewrite, or failed with the earlier output and nothing
// else left.
TEST_F(AllocationFailureTest, AnOutputStartedAsACopyFailsWithoutATraceOrIsWritten) {
    const std::string input = inputs.back().path;
    Bytes want = ReadFileBytes(input);
    std::copy_n("painted", 7, want.begin() + 100);
    for (StartingCopy best : {StartingCopy::SharedExtents, StartingCopy::KernelCopy, StartingCopy::BlockCopy}) {
        for (const bool named : {false, true}) {
            const std::string name = std::string(StartingCopyName(best)) + (named ? ", named" : ", anonymous");
            LimitStartingCopy(best);
            PreferNamedTempFiles(named);
            std::string output;
            const std::vector<std::string> entries = (FreshOutput(), folder.Entries());
            const size_t runs = FailEachAllocation(
                [&] { output = FreshOutput(); },
                [&] {
                    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(input.c_str(), "rb"), std::fclose);
                    OutputFile file;
                    return in && file.OpenCopy(output.c_str(), in.get()) > StartingCopy::None &&
                           file.WriteAt(100, "painted", 7) && file.Commit();
                },
                [&](bool written, size_t failing) {
                    EXPECT_EQ(ReadFileBytes(output), written ? want : OldOutput) << name << ", allocation " << failing;
                    EXPECT_EQ(folder.Entries(), entries) << name << ", allocation " << failing;
                });
            EXPECT_GT(runs, 0u) << name;
        }
    }
    LimitStartingCopy(StartingCopy::SharedExtents);
    PreferNamedTempFiles(false);
}

// How many allocations `work` makes.
template <typename Work>
size_t AllocationsOf(Work work) {
    AllocationProbe probe;
    work();
    return probe.Count();
}

// Streamed, in memory for rows that end early, and in memory over its own input. The export
// converts the input's name (one allocation), opens the input (all of it in memory when it is not
// streamed), converts the output's name (one), reloads a streamed input that is also the output,
// then writes. A failure while loading gives 1 and leaves the output alone, unless the load has a
// way round it (then the mosaic is written); a failure while writing gives 999. A streamed input
// is read while the output is written, so there either is possible.
TEST_F(AllocationFailureTest, ExportGivesOneOrNineHundredNinetyNineAsTheLoadWent) {
    for (const Input& input : inputs) {
        for (const bool overInput : {false, true}) {
            const std::string name = input.name + (overInput ? ", over its input" : "");
            const Bytes original = ReadFileBytes(input.path);
            const Bytes want = Wanted(input.path, 2, 3, 30, 20);
            const std::string target = overInput ? folder.File("self.bmp") : folder.File("out.bmp");
            const Bytes untouched = overInput ? original : OldOutput;
            const auto prepare = [&] { WriteFileBytes(target, untouched); };
            prepare();
            const std::vector<std::string> entries = folder.Entries();
            const std::string inputPath = overInput ? target : input.path;

            bool streamed = false;
            const size_t opening = AllocationsOf([&] {
                FileMosaic mosaic;
                mosaic.Open(inputPath.c_str());
                streamed = mosaic.Streamed();
            });
            const size_t reloading =
                overInput && streamed ? AllocationsOf([&] { BmpImage().LoadFile(inputPath.c_str()); }) : 0;
            const auto whileLoading = [&](size_t index) {
                return index < 1 + opening || (index >= 2 + opening && index < 2 + opening + reloading);
            };

            const std::u16string in = Wide(inputPath);
            const std::u16string out = Wide(target);
            const size_t runs = FailEachAllocation(
                prepare, [&] { return RasteroPixelate(in.c_str(), out.c_str(), 2, 3, 30, 20); },
                [&](int32_t result, size_t failing) {
                    const Bytes have = ReadFileBytes(target);
                    const bool failedLoad = result == RASTERO_PIXELATE_LOAD_FAILED && have == untouched;
                    const bool written = result == RASTERO_PIXELATE_DONE && have == want;
                    const bool failedWrite = result == RASTERO_PIXELATE_DONE && have == untouched;
                    const char* stage = whileLoading(failing) ? "loading" : "writing";
                    if (whileLoading(failing)) {
                        EXPECT_TRUE(failedLoad || written) << name << ", allocation " << failing << " failing while "
                                                           << stage << ": have " << result;
                    } else if (streamed && !overInput) {
                        EXPECT_TRUE(failedLoad || written || failedWrite)
                            << name << ", allocation " << failing << " failing while streaming: have " << result;
                    } else {
                        EXPECT_TRUE(written || failedWrite) << name << ", allocation " << failing << " failing while "
                                                            << stage << ": have " << result;
                    }
                    EXPECT_EQ(folder.Entries(), entries) << name << ", allocation " << failing;
                });
            EXPECT_GT(runs, 2 + opening + reloading) << name << ": the probe must see all of the export's allocations";
        }
    }
}

// Not enough memory for the picture itself: over its input the export reloads the whole picture,
// streamed it needs its blocks of rows; either way the load failed and nothing is written.
TEST_F(AllocationFailureTest, ExportWithoutMemoryForThePictureGivesOne) {
    const std::string input = folder.File("large.bmp");
    WriteFileBytes(input, MakeFixture(100, 100, 24).FileBytes());
    const Bytes original = ReadFileBytes(input);
    const std::string output = FreshOutput();
    // The pixel store is 40000 bytes, the stream's blocks 30000 each; names and headers are far
    // smaller.
    constexpr size_t PictureSized = 30000;
    int32_t streamed = 0;
    int32_t overInput = 0;
    {
        AllocationProbe probe(PictureSized);
        streamed = RasteroPixelate(Wide(input).c_str(), Wide(output).c_str(), 0, 0, 100, 100);
        overInput = RasteroPixelate(Wide(input).c_str(), Wide(input).c_str(), 0, 0, 100, 100);
    }
    EXPECT_EQ(streamed, RASTERO_PIXELATE_LOAD_FAILED);
    EXPECT_EQ(overInput, RASTERO_PIXELATE_LOAD_FAILED);
    EXPECT_EQ(ReadFileBytes(output), OldOutput);
    EXPECT_EQ(ReadFileBytes(input), original);
}

// The band of samples is the mosaic's only storage; without it the blocks are painted one by one,
// to the same pixels.
TEST_F(AllocationFailureTest, PixelateWithoutItsSamplesPaintsTheSame) {
    struct Case {
        const char* name;
        int32_t left, top, right, bottom, stride;
    };
    const Case cases[] = {
        {"inside", 2, 3, 30, 20, 20},
        {"samples clamped into earlier blocks", 30, 16, 40, 30, 6},
        {"everything at stride 1", INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 1},
    };
    BmpImage source;
    ASSERT_TRUE(source.LoadFile(folder.File("in 24 bits, whole.bmp").c_str()));
    for (const Case& c : cases) {
        BmpImage reference(source);
        PixelateBlocksWithStride(reference, c.left, c.top, c.right, c.bottom, c.stride);
        const Picture want(reference);
        std::unique_ptr<BmpImage> image;
        const size_t runs = FailEachAllocation(
            [&] { image.reset(new BmpImage(source)); },
            [&] {
                PixelateBlocksWithStride(*image, c.left, c.top, c.right, c.bottom, c.stride);
                return true;
            },
            [&](bool, size_t failing) { EXPECT_TRUE(Picture(*image) == want) << c.name << ", allocation " << failing; });
        EXPECT_EQ(runs, 1u) << c.name;
    }
}

}  // namespace
}  // namespace rastero
