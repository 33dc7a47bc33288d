// JPEG and PNG files through the built tool: every way a job runs (files, standard streams, several
// regions, fills, mean colours, growth, batches) keeps everything outside the painted area as the
// input had it; fail-closed, --strict, metadata, --displayed, info and the refusals of the BMP-only
// forms; the review sheet's thumbnails of both. The pictures are made at test time (Pillow for JPEG, libpng for PNG).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "cli/Thumbnail.h"
#include "ops/Regions.h"
#include "tests/cli/ToolRunner.h"
#include "tests/jpegfile/JpegFiles.h"
#include "tests/pngfile/PngFixture.h"
#include "tests/support/PatternFiles.h"
#include "tests/support/TempFolder.h"

namespace rastero {
namespace {

// Reads the whole file as bytes and turns them into a string, so a test can search a written
// picture's raw bytes for text markers with Contains.
std::string FileText(const std::string& path) {
    const Bytes bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The areas a verbose run says its regions painted ("painted WxH+X+Y").
std::vector<PaintedArea> PaintedAreas(const std::string& told) {
    // Each match becomes an area with inclusive edges: "painted 10x10+5+5" gives columns 5 to 14
    // and rows 5 to 14, because the last column is x + w - 1.
    std::vector<PaintedArea> areas;
    // The pattern is static, so it is built once and shared by every call. It matches every
    // occurrence in the verbose output, one for each painted region.
    static const std::regex painted(R"(painted (\d+)x(\d+)\+(\d+)\+(\d+))");
    for (auto it = std::sregex_iterator(told.begin(), told.end(), painted); it != std::sregex_iterator(); ++it) {
        const int64_t w = std::stoll((*it)[1]), h = std::stoll((*it)[2]), x = std::stoll((*it)[3]),
                      y = std::stoll((*it)[4]);
        areas.push_back(PaintedArea{x, y, x + w - 1, y + h - 1});
    }
    return areas;
}

// The point counts as inside when any one area holds it, with all four edges included. An empty
// list of areas holds no point.
bool Inside(int64_t x, int64_t y, const std::vector<PaintedArea>& areas) {
    return std::any_of(areas.begin(), areas.end(), [&](const PaintedArea& a) {
        return x >= a.left && x <= a.right && y >= a.top && y <= a.bottom;
    });
}

// Counts the blocks whose coefficients changed, and those of them with a pixel outside `areas`.
struct BlockChanges {
    int changed = 0;
    int outside = 0;
};

// Walks each component's grid of blocks. Each block is 64 coefficients, laid out row by row in
// components[c]. The block's size in picture pixels is the MCU size divided by the component's
// sampling. In a 4:2:0 picture with a 16 x 16 MCU, a luma block (sampling 2) covers 8 x 8 pixels
// and a chroma block (sampling 1) covers all 16 x 16. The layout and size are taken from `before`
// alone, so both files must share the same frame.
BlockChanges CompareBlocks(const Coefficients& before, const Coefficients& after, const std::vector<PaintedArea>& areas) {
    BlockChanges changes;
    const JpegPicture& picture = before.picture;
    for (int c = 0; c < picture.components; ++c) {
        const JpegComponent& component = picture.component[c];
        const int64_t blockWidth = picture.mcuWidth / component.hSampling;
        const int64_t blockHeight = picture.mcuHeight / component.vSampling;
        for (int64_t by = 0; by < component.heightInBlocks; ++by) {
            for (int64_t bx = 0; bx < component.widthInBlocks; ++bx) {
                // Offset of block (bx, by): with widthInBlocks 8, block (3, 2) starts at (2 * 8 +
                // 3) * 64 = 1216.
                const size_t at = static_cast<size_t>((by * component.widthInBlocks + bx) * 64);
                const auto& a = before.components[static_cast<size_t>(c)];
                const auto& b = after.components[static_cast<size_t>(c)];
                // Blocks whose 64 coefficients are all equal are skipped and count for neither
                // tally.
                if (std::equal(a.begin() + static_cast<long>(at), a.begin() + static_cast<long>(at) + 64,
                               b.begin() + static_cast<long>(at))) {
                    continue;
                }
                ++changes.changed;
                const int64_t left = bx * blockWidth, top = by * blockHeight;
                // Edge blocks extend past the picture into padding. Their far corner is clipped to
                // the last real pixel: in a 61-wide picture, an 8-wide block at column 56 ends at
                // 60, not 63.
                const int64_t right = std::min<int64_t>(left + blockWidth, picture.width) - 1;
                const int64_t bottom = std::min<int64_t>(top + blockHeight, picture.height) - 1;
                // Only two corners are tested. A changed block counts as outside unless its
                // top-left and bottom-right pixels both fall in some painted area.
                if (!Inside(left, top, areas) || !Inside(right, bottom, areas)) ++changes.outside;
            }
        }
    }
    return changes;
}

// How a job's INPUT and OUTPUT are given: file names, or "-" for the standard streams.
enum class Ends { Files, FromInput, ToOutput, Streams };

struct Job {
    // In every case this is the original file path, so the test can read the unchanged input back
    // even when the tool received it on standard input.
    std::string input;   // a file; given on standard input for FromInput and Streams
    std::string output;  // a file; for ToOutput and Streams, where standard output was kept
    // Exit status and captured standard error. The error text carries the "painted" lines that
    // PaintedAreas parses.
    ToolRun run;
};

// Builds "pixelate -v IN OUT OPTIONS". Here "-" replaces IN when the input comes on standard input
// and OUT when the output goes to standard output. The -v is required: without it the tool prints
// no "painted" lines, so no areas are found.
Job RunJob(const TempFolder& folder, const std::string& input, const std::string& name, Ends ends,
           const std::vector<std::string>& options) {
    const bool fromInput = ends == Ends::FromInput || ends == Ends::Streams;
    const bool toOutput = ends == Ends::ToOutput || ends == Ends::Streams;
    // The options come after the two ends, so each case's region list is passed exactly as given.
    std::vector<std::string> arguments{"pixelate", "-v", fromInput ? "-" : input, toOutput ? "-" : folder.File(name)};
    arguments.insert(arguments.end(), options.begin(), options.end());
    // When the output goes to standard output, the job reads it back from the folder's "stdout"
    // file instead of a named output file.
    Job job{input, toOutput ? folder.File("stdout") : folder.File(name), {}};
    // Standard input is fed from the input file only when the job reads "-". Otherwise it is fed
    // from /dev/null, so the tool never waits for input.
    job.run = RunBuiltTool(arguments, folder, fromInput ? input : "/dev/null");
    return job;
}

struct JpegCase {
    const char* file;
    Ends ends;
    std::vector<std::string> options;
};

// For each case, the test compares the DCT coefficients of input and output block by block. At
// least one block must change, and every changed block must lie inside the areas the tool
// reported. Those are the snapped areas, not the boxes as given.
TEST(PictureFormatsTool, JpegJobsChangeOnlyTheBlocksOfTheirSnappedAreas) {
    const std::vector<JpegCase> cases = {
        {"rgb420-baseline.jpg", Ends::Files, {"--box", "10x10+5+5"}},
        {"rgb444-progressive.jpg", Ends::Files, {"--fill", "red", "--rect", "20,8,40,30"}},
        {"rgb422-baseline.jpg", Ends::Files, {"--mean", "--box", "12x9+1+1", "--cell", "25%", "--box", "20x20+30+20"}},
        {"grey-progressive.jpg", Ends::Files, {"--grow", "10%", "--box", "9x9+40+30"}},
        {"rgb420-progressive.jpg", Ends::FromInput, {"--box", "16x16+16+16"}},
        {"rgb420-baseline.jpg", Ends::ToOutput, {"--box", "30x20+20+10", "--cell", "8"}},
        {"rgb444-baseline.jpg", Ends::Streams, {"--strict", "--fill", "#102030", "--box", "8x8+8+8"}},
    };
    for (const JpegCase& c : cases) {
        // Adds the file and options to every failure inside this iteration, so a failure names its
        // case.
        SCOPED_TRACE(std::string(c.file) + " " + ::testing::PrintToString(c.options));
        TempFolder folder;
        const Job job = RunJob(folder, MadeJpeg(c.file), "out.jpg", c.ends, c.options);
        // An ASSERT inside the loop returns from the whole test, so a failed run also skips the
        // cases after it.
        ASSERT_EQ(job.run.status, 0) << job.run.err;
        Coefficients before, after;
        ASSERT_TRUE(ReadCoefficients(job.input, before));
        ASSERT_TRUE(ReadCoefficients(job.output, after));
        const BlockChanges changes = CompareBlocks(before, after, PaintedAreas(job.run.err));
        EXPECT_GT(changes.changed, 0);
        EXPECT_EQ(changes.outside, 0) << job.run.err;
    }
}

// A picture of every value the format stores, drawn at random.
PngPicture RandomPng(int colorType, int bitDepth, bool interlaced) {
    // A 37 x 29 picture whose contents depend only on the arguments. The generator is seeded with
    // 11 on every call, so the same format always gives the same pixels.
    PngPicture picture;
    PngFormat& format = picture.format;
    format.width = 37;
    format.height = 29;
    format.colorType = colorType;
    format.bitDepth = bitDepth;
    format.interlaced = interlaced;
    std::mt19937 draw(11);
    // The number of values one sample of bitDepth bits can take. A 4-bit palette gets 16 random
    // entries, all opaque. For non-palette types the count is used only in the modulo below.
    const uint64_t entries = uint64_t{1} << bitDepth;
    if (colorType == PngPalette) {
        for (uint64_t i = 0; i < entries; ++i) {
            format.palette.push_back(BmpPixel{static_cast<uint8_t>(draw()), static_cast<uint8_t>(draw()),
                                              static_cast<uint8_t>(draw()), 255});
        }
    }
    const int bits = format.BitsPerPixel();
    for (uint64_t i = 0; i < uint64_t{format.width} * format.height; ++i) {
        // Two 32-bit draws make 64 random bits, which are then masked to the pixel's width. At 64
        // bits (for example 16-bit RGBA), shifting 1 by 64 would be undefined, so an all-ones mask
        // is used instead.
        const uint64_t value = (uint64_t{draw()} << 32 | draw()) & (bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1);
        // Palette values are taken modulo the entry count, so every pixel names an existing
        // palette entry.
        picture.values.push_back(colorType == PngPalette ? value % entries : value);
    }
    return picture;
}

struct PngCase {
    int colorType;
    int bitDepth;
    bool interlaced;
    Ends ends;
    std::vector<std::string> options;
    // A piece of the tool's messages that must appear for this job. "nearest" and "without
    // interlacing" come from the palette fill and the interlaced input.
    const char* note;  // told for this job, or ""
};

// Writes a random picture of each case's format and runs the job. The output must keep the colour
// type, depth, pixel count and palette size. Interlacing is always dropped. Pixel by pixel, some
// change must fall inside the reported areas and none outside.
TEST(PictureFormatsTool, PngJobsKeepTheFormatAndEveryPixelOutsideThePaintedAreas) {
    const std::vector<PngCase> cases = {
        {PngRgb, 8, false, Ends::Files, {"--box", "10x10+5+5"}, ""},
        {PngPalette, 4, false, Ends::Streams, {"--fill", "#123456", "--box", "9x7+20+3"}, "nearest"},
        {PngGrey, 16, true, Ends::Files, {"--rect", "3,3,20,20", "--cell", "5"}, "without interlacing"},
        {PngRgba, 8, false, Ends::FromInput, {"--mean", "--box", "12x12+0+0", "--grow", "2", "--box", "5x5+30+20"}, ""},
        {PngGreyAlpha, 8, false, Ends::ToOutput, {"--strict", "--box", "20x10+10+10", "--cell", "25%"}, ""},
    };
    for (const PngCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        TempFolder folder;
        const PngPicture input = RandomPng(c.colorType, c.bitDepth, c.interlaced);
        ASSERT_TRUE(WritePng(folder.File("in.png"), input));
        const Job job = RunJob(folder, folder.File("in.png"), "out.png", c.ends, c.options);
        ASSERT_EQ(job.run.status, 0) << job.run.err;
        EXPECT_TRUE(Contains(job.run.err, c.note)) << job.run.err;
        const PngPicture output = ReadPng(job.output);
        ASSERT_EQ(output.format.colorType, c.colorType);
        ASSERT_EQ(output.format.bitDepth, c.bitDepth);
        ASSERT_EQ(output.values.size(), input.values.size());
        // Every case expects a non-interlaced output, including the interlaced 16-bit grey input.
        EXPECT_FALSE(output.format.interlaced);
        EXPECT_EQ(output.format.palette.size(), input.format.palette.size());
        const std::vector<PaintedArea> areas = PaintedAreas(job.run.err);
        int changedInside = 0, changedOutside = 0;
        for (uint32_t y = 0; y < input.format.height; ++y) {
            for (uint32_t x = 0; x < input.format.width; ++x) {
                // Values are stored row by row: pixel (x, y) sits at y * 37 + x in these 37-wide
                // pictures.
                const size_t at = size_t{y} * input.format.width + x;
                if (input.values[at] == output.values[at]) continue;
                // Chooses which counter to bump, so each differing pixel is counted exactly once.
                ++(Inside(x, y, areas) ? changedInside : changedOutside);
            }
        }
        EXPECT_GT(changedInside, 0);
        EXPECT_EQ(changedOutside, 0);
    }
}

// A PNG file of the test's own, for the jobs that need one but no particular format.
std::string SomePng(const TempFolder& folder, const PngExtras& extras = {}) {
    // Every call writes to the same "some.png", so a second call in the same folder replaces the
    // first. The pixels never change, because RandomPng is seeded the same way each time.
    const std::string path = folder.File("some.png");
    EXPECT_TRUE(WritePng(path, RandomPng(PngRgb, 8, false), extras));
    return path;
}

// Each case must end with its status and message. The output file, named or captured from standard
// output, must be non-empty exactly when the status is 0. When no region covers the picture,
// nothing reaches standard output either.
TEST(PictureFormatsTool, JobsThatPaintNothingOrWarnUnderStrictWriteNothing) {
    struct Case {
        const char* input;  // "bmp", "png" or a JPEG made for the tests
        bool toOutput;      // OUTPUT is standard output, which cannot take back what it got
        std::vector<std::string> options;
        int status;
        const char* told;
    };
    // Boxes at x 500 miss the 61-wide JPEG, and boxes at y 500 miss the 29-high PNG and the
    // 30-high BMP, so none of them paint anything.
    const std::vector<Case> cases = {
        {"rgb420-baseline.jpg", false, {"--box", "10x10+500+5"}, 6, "not written: no region covers"},
        {"png", false, {"--box", "10x10+5+500"}, 6, "not written: no region covers"},
        {"rgb420-baseline.jpg", true, {"--box", "10x10+500+5"}, 6, "not written: no region covers"},
        {"png", true, {"--box", "10x10+5+500"}, 6, "not written: no region covers"},
        {"bmp", true, {"--box", "10x10+5+500"}, 6, "not written: no region covers"},
        {"truncated.jpg", false, {"--strict", "--box", "10x10+5+5"}, 5, "its data is damaged"},
        {"truncated.jpg", true, {"--strict", "--box", "10x10+5+5"}, 5, "its data is damaged"},
        {"truncated.jpg", false, {"--box", "10x10+5+5"}, 0, "warning: "},
        // Snapping grows the region: said, not a failure of hiding, even under --strict.
        {"rgb420-baseline.jpg", false, {"--strict", "--box", "10x10+5+5"}, 0, "grew to the picture's 16 x 16"},
        {"rgb420-baseline.jpg", false, {"--box", "10x10+500+5", "--allow-unpainted"}, 0, "nothing was painted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " " + ::testing::PrintToString(c.options));
        TempFolder folder;
        const std::string kind = c.input;
        std::string input = kind == "png" ? SomePng(folder) : MadeJpeg(c.input);
        // For "bmp", the input becomes a 40 x 30 pattern picture written by SavePatternImage. The
        // path set on the line above is replaced.
        if (kind == "bmp") {
            input = folder.File("in.bmp");
            ASSERT_TRUE(SavePatternImage(input, 40, 30, 24));
        }
        const std::string output = c.toOutput ? folder.File("stdout") : folder.File("out");
        std::vector<std::string> arguments{"pixelate", input, c.toOutput ? "-" : output};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ToolRun run = RunBuiltTool(arguments, folder);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_TRUE(Contains(run.err, c.told)) << run.err;
        // Compares "something was written" with "the job succeeded". A failed job must leave the
        // output empty or absent, whichever end it used.
        EXPECT_EQ(!ReadFileBytes(output).empty(), c.status == 0);
    }
}

// JPEG: without --keep-metadata the thumbnail, GPS text, comment, XMP and Photoshop markers are
// all gone. With it, the comment and XMP stay but the thumbnail still goes. PNG: the ICC profile
// chunk stays either way, text and time chunks stay only when kept, and eXIf never stays.
TEST(PictureFormatsTool, MetadataThatMayLeakGoesUnlessKeptAndAThumbnailNeverStays) {
    struct Case {
        bool keep;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const std::vector<Case> jpegCases = {
        {false, {}, {"SECRET-THUMBNAIL", "SECRET-GPS-SPOT", "a comment", "xmpmeta", "Photoshop"}},
        {true, {"a comment", "xmpmeta"}, {"SECRET-THUMBNAIL"}},
    };
    for (const Case& c : jpegCases) {
        TempFolder folder;
        std::vector<std::string> arguments{"pixelate", MadeJpeg("metadata-II.jpg"), folder.File("out.jpg"), "--box", "8x8+0+0"};
        if (c.keep) arguments.emplace_back("--keep-metadata");
        ASSERT_EQ(RunBuiltTool(arguments, folder).status, 0);
        const std::string written = FileText(folder.File("out.jpg"));
        for (const std::string& part : c.present) EXPECT_TRUE(Contains(written, part)) << part;
        for (const std::string& part : c.absent) EXPECT_FALSE(Contains(written, part)) << part;
        // The orientation stays, so the picture still displays upright.
        const ToolRun info = RunBuiltTool({"info", folder.File("out.jpg")}, folder);
        // Checked in both cases, so orientation survives even when every other piece of metadata
        // is stripped.
        EXPECT_TRUE(Contains(info.out, "orientation 6")) << info.out;
    }
    const std::vector<Case> pngCases = {
        {false, {"iCCP"}, {"tEXt", "zTXt", "iTXt", "tIME", "eXIf"}},
        {true, {"iCCP", "tEXt", "tIME"}, {"eXIf"}},
    };
    for (const Case& c : pngCases) {
        TempFolder folder;
        PngExtras extras;
        // The input carries text, EXIF, time and ICC profile chunks, so every chunk named in the
        // cases is present before the job.
        extras.texts = extras.exif = extras.time = extras.profile = true;
        std::vector<std::string> arguments{"pixelate", SomePng(folder, extras), folder.File("out.png"), "--box", "8x8+0+0"};
        if (c.keep) arguments.emplace_back("--keep-metadata");
        ASSERT_EQ(RunBuiltTool(arguments, folder).status, 0);
        std::vector<std::string> chunks;
        // Lists the chunk types of the written file in order. A type counts as present when it
        // occurs at least once.
        for (const ChunkAt& chunk : ChunksOf(ReadFileBytes(folder.File("out.png")))) chunks.push_back(chunk.type);
        for (const std::string& type : c.present) EXPECT_NE(std::count(chunks.begin(), chunks.end(), type), 0) << type;
        for (const std::string& type : c.absent) EXPECT_EQ(std::count(chunks.begin(), chunks.end(), type), 0) << type;
    }
}

TEST(PictureFormatsTool, RegionsInTheDisplayedOrientationLandOnTheSamePixels) {
    // Orientation 6 shows the 61 x 45 stored picture turned a quarter clockwise, 45 x 61: the shown
    // box 12x9+5+20 is the stored box 9x12+20+28.
    TempFolder folder;
    const std::string input = MadeJpeg("metadata-II.jpg");
    // Tracing the mapping: a stored pixel (xs, ys) shows at (44 - ys, xs). Shown columns 5 to 16
    // are therefore stored rows 44 - 16 = 28 to 44 - 5 = 39, which is height 12 at y 28. Shown
    // rows 20 to 28 are stored columns 20 to 28, which is width 9 at x 20.
    const std::vector<std::vector<std::string>> jobs = {
        {"pixelate", input, folder.File("shown.jpg"), "--displayed", "--fill", "red", "--box", "12x9+5+20"},
        {"pixelate", input, folder.File("stored.jpg"), "--fill", "red", "--box", "9x12+20+28"},
    };
    for (const auto& job : jobs) ASSERT_EQ(RunBuiltTool(job, folder).status, 0);
    // A list's line takes the option for its own job.
    const std::string line = input + " " + folder.File("listed.jpg") + " --displayed --fill red --box 12x9+5+20\n";
    WriteFileBytes(folder.File("jobs.txt"), Bytes(line.begin(), line.end()));
    ASSERT_EQ(RunBuiltTool({"pixelate", "--list", folder.File("jobs.txt")}, folder).status, 0);
    // Byte-for-byte equality shows that the displayed-space box, given directly or from the list,
    // paints exactly the same stored pixels as the stored-space box.
    EXPECT_EQ(ReadFileBytes(folder.File("shown.jpg")), ReadFileBytes(folder.File("stored.jpg")));
    EXPECT_EQ(ReadFileBytes(folder.File("listed.jpg")), ReadFileBytes(folder.File("stored.jpg")));
    EXPECT_NE(ReadFileBytes(folder.File("shown.jpg")), ReadFileBytes(input));
}

TEST(PictureFormatsTool, InfoShowsSizeModeSamplingOrientationAndMetadata) {
    TempFolder folder;
    // A 2-bit interlaced palette picture, for the "bitDepth 2" and "interlaced yes" lines.
    PngPicture interlaced = RandomPng(PngPalette, 2, true);
    ASSERT_TRUE(WritePng(folder.File("palette.png"), interlaced));
    PngExtras extras;
    extras.texts = extras.exif = true;
    const std::string texts = SomePng(folder, extras);
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> shown;
    };
    // Text output is matched as "key value" fragments and --json output as quoted pairs. The PNG's
    // metadata list shows the text option giving three text chunk types next to eXIf.
    const std::vector<Case> cases = {
        {{"info", MadeJpeg("rgb420-baseline.jpg")}, {"JPEG file", "width 61", "height 45", "mode baseline", "sampling 4:2:0", "metadata none"}},
        {{"info", MadeJpeg("grey-progressive.jpg")}, {"mode progressive", "sampling grey"}},
        {{"info", MadeJpeg("metadata-MM.jpg")}, {"orientation 6", "EXIF, EXIF thumbnail, GPS position, XMP, ICC profile, comment"}},
        {{"info", "--json", MadeJpeg("rgb422-progressive.jpg")}, {R"("format": "JPEG")", R"("sampling": "4:2:2")", R"("mode": "progressive")"}},
        {{"info", folder.File("palette.png")}, {"PNG file", "width 37", "colourType palette", "bitDepth 2", "interlaced yes"}},
        {{"info", "--json", texts}, {R"("format": "PNG")", R"("metadata": ["eXIf", "tEXt", "zTXt", "iTXt"])"}},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunBuiltTool(c.arguments, folder);
        EXPECT_EQ(run.status, 0) << run.err;
        for (const std::string& part : c.shown) EXPECT_TRUE(Contains(run.out, part)) << part << "\n" << run.out;
    }
}

// Each BMP-only form must exit with status 1, name the reason in words and leave no "out" file
// behind.
TEST(PictureFormatsTool, TheBmpOnlyFormsAndRescaleRefuseJpegAndPngInWords) {
    TempFolder folder;
    const std::string jpeg = MadeJpeg("rgb420-baseline.jpg");
    const std::string png = SomePng(folder);
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"pixelate", "--as-module", jpeg, folder.File("out"), "--box", "8x8+0+0"}, "with --as-module: it is a JPEG file"},
        {{"pixelate", "--rewrite", png, folder.File("out"), "--box", "8x8+0+0"}, "with --rewrite: it is a PNG file"},
        {{"rescale", jpeg, folder.File("out"), "50%"}, "it is a JPEG file, and this command reads BMP files alone"},
        {{"rescale", png, folder.File("out"), "50%"}, "it is a PNG file, and this command reads BMP files alone"},
    };
    for (const auto& c : cases) {
        const ToolRun run = RunBuiltTool(c.first, folder);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_TRUE(Contains(run.err, c.second)) << run.err;
        EXPECT_FALSE(FileExists(folder.File("out")));
    }
}

// Runs one batch mixing BMP, JPEG and PNG jobs on two workers and checks that the report names
// each format. A second identical run must skip all three jobs, because --skip-existing finds
// their outputs already there.
TEST(PictureFormatsTool, ABatchMixesTheFormatsReportsThemAndSkipsThemWhenUpToDate) {
    TempFolder folder;
    ASSERT_TRUE(SavePatternImage(folder.File("a.bmp"), 40, 30, 24));
    const std::string png = SomePng(folder);
    const std::string list = folder.File("a.bmp") + " " + folder.File("a-out.bmp") + " --box 10x10+5+5\n" +
                             MadeJpeg("rgb420-baseline.jpg") + " " + folder.File("b-out.jpg") + " --box 10x10+5+5\n" +
                             png + " " + folder.File("c-out.png") + " --fill black --box 10x10+5+5\n";
    WriteFileBytes(folder.File("jobs.txt"), Bytes(list.begin(), list.end()));
    const std::vector<std::string> batch{"pixelate", "--list", folder.File("jobs.txt"), "--skip-existing",
                                         "--report", folder.File("report.jsonl"), "--jobs", "2"};
    ASSERT_EQ(RunBuiltTool(batch, folder).status, 0);
    const std::string report = FileText(folder.File("report.jsonl"));
    // The growth note is expected because the JPEG's 10x10 box snaps to its blocks.
    for (const char* part : {R"("format": "BMP")", R"("format": "JPEG")", R"("format": "PNG")",
                             R"("notes": ["regions and cells grew)"}) {
        EXPECT_TRUE(Contains(report, part)) << part << "\n" << report;
    }
    for (const char* out : {"a-out.bmp", "b-out.jpg", "c-out.png"}) EXPECT_TRUE(FileExists(folder.File(out))) << out;
    ASSERT_EQ(RunBuiltTool(batch, folder).status, 0);
    const std::string again = FileText(folder.File("report.jsonl"));
    size_t skipped = 0;
    // Steps one character past each match, so every "skipped" key is counted. The expected count
    // of 3 means one skip for each line of the list.
    for (size_t at = again.find("\"skipped\""); at != std::string::npos; at = again.find("\"skipped\"", at + 1)) ++skipped;
    EXPECT_EQ(skipped, 3u) << again;
}

using cli::MakeThumbnail;
using cli::Thumbnail;
using cli::ThumbnailSide;

// The review sheet of a batch that mixes the formats shows every picture, outlined in its own size.
TEST(PictureFormatsTool, AReviewShowsTheJpegPngAndBmpJobsOfABatch) {
    // After a batch of the three formats, the review page must show real pictures with no
    // placeholder. It has six <img> tags for the three jobs, and each job's outline is drawn in
    // its picture's own size: 40 x 30 for the BMP, 61 x 45 for the JPEG and 37 x 29 for the PNG.
    TempFolder folder;
    ASSERT_TRUE(SavePatternImage(folder.File("a.bmp"), 40, 30, 24));
    const std::string list = folder.File("a.bmp") + " " + folder.File("a-out.bmp") + " --box 10x10+5+5\n" +
                             MadeJpeg("rgb420-progressive.jpg") + " " + folder.File("b-out.jpg") + " --box 10x10+5+5\n" +
                             SomePng(folder) + " " + folder.File("c-out.png") + " --box 10x10+5+5\n";
    WriteFileBytes(folder.File("jobs.txt"), Bytes(list.begin(), list.end()));
    ASSERT_EQ(RunBuiltTool({"pixelate", "--list", folder.File("jobs.txt"), "--report", folder.File("report.jsonl")}, folder)
                  .status,
              0);
    // "-o -" sends the review page to standard output, so its HTML is searched in review.out.
    const ToolRun review = RunBuiltTool({"review", folder.File("report.jsonl"), "-o", "-"}, folder);
    ASSERT_EQ(review.status, 0) << review.err;
    EXPECT_FALSE(Contains(review.out, "class=\"placeholder\"")) << review.out;
    size_t pictures = 0;
    for (size_t at = review.out.find("<img"); at != std::string::npos; at = review.out.find("<img", at + 1)) ++pictures;
    EXPECT_EQ(pictures, 6u);
    // The JPEG's outline is its snapped area, in the picture's stored pixels.
    for (const char* outline : {"viewBox=\"0 0 40 30\"", "viewBox=\"0 0 61 45\"", "viewBox=\"0 0 37 29\""}) {
        EXPECT_TRUE(Contains(review.out, outline)) << outline;
    }
}

// A plain base64 decoder. It stops at the first character outside the alphabet, so "=" padding or
// a line break ends the decoding.
std::vector<uint8_t> FromBase64(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<uint8_t> bytes;
    uint32_t bits = 0;
    int held = 0;
    for (char c : text) {
        const size_t value = alphabet.find(c);
        if (value == std::string::npos) break;
        bits = bits << 6 | static_cast<uint32_t>(value);
        // Each character adds 6 bits. Once 8 or more are held, the top 8 leave as a byte. After
        // two characters 12 bits are held, one byte leaves and 4 remain. Bits above those held may
        // overflow the 32-bit word, but they were already emitted.
        if ((held += 6) >= 8) bytes.push_back(static_cast<uint8_t>(bits >> (held -= 8)));
    }
    return bytes;
}

// The colour of the thumbnail's top-left pixel, read back through libpng.
BmpPixel ThumbnailCorner(const Thumbnail& thumbnail, const TempFolder& folder) {
    // The thumbnail's PNG is decoded and written to a file so it can be read back through the same
    // ReadPng the other tests use.
    const std::vector<uint8_t> png = FromBase64(thumbnail.pngBase64);
    WriteFileBytes(folder.File("thumbnail.png"), Bytes(png.begin(), png.end()));
    const PngPicture read = ReadPng(folder.File("thumbnail.png"));
    // Anything but a non-empty 8-bit RGB picture returns a colour that no row of the test expects,
    // so the comparison fails instead of reading a wrong layout.
    if (read.values.empty() || read.format.colorType != PngRgb || read.format.bitDepth != 8) return BmpPixel{1, 2, 3, 4};
    const uint64_t v = read.values[0];
    // The packed value keeps red in the high byte and blue in the low: 0x102030 becomes blue 0x30,
    // green 0x20, red 0x10.
    return BmpPixel{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16), 0};
}

// Every PNG colour type and depth shows its stored colour; transparency is laid over white.
TEST(PictureFormatsTool, APngThumbnailShowsTheColoursOfEveryFormat) {
    // Worked values: 4-bit grey 5 scales to 5 * 255 / 15 = 85. 16-bit samples show their high
    // byte, so 0x8012 gives 128 and RGB 0x1234, 0x5678, 0x90AB gives 0x12, 0x56, 0x90. Grey-alpha
    // 0x4000 has alpha 0 and shows white. 0x4000FFFF is opaque grey 0x40. Palette index 2 picks
    // the third entry.
    TempFolder folder;
    const struct {
        int colorType, bitDepth;
        uint64_t value;
        BmpPixel colour;  // blue, green, red
    } rows[] = {
        {PngGrey, 1, 1, {255, 255, 255, 0}},
        {PngGrey, 4, 5, {85, 85, 85, 0}},
        {PngGrey, 16, 0x8012, {128, 128, 128, 0}},
        {PngRgb, 8, 0x102030, {0x30, 0x20, 0x10, 0}},
        {PngRgb, 16, 0x1234567890AB, {0x90, 0x56, 0x12, 0}},
        {PngGreyAlpha, 8, 0x4000, {255, 255, 255, 0}},
        {PngGreyAlpha, 16, 0x4000FFFF, {0x40, 0x40, 0x40, 0}},
        {PngRgba, 8, 0x102030FF, {0x30, 0x20, 0x10, 0}},
        {PngPalette, 2, 2, {7, 8, 9, 0}},
    };
    for (const auto& row : rows) {
        PngPicture picture;
        picture.format.width = 3;
        picture.format.height = 2;
        picture.format.colorType = row.colorType;
        picture.format.bitDepth = row.bitDepth;
        // Only three of the four entries a 2-bit palette allows are given. Index 2 picks {7, 8,
        // 9}.
        if (row.colorType == PngPalette) picture.format.palette = {{0, 0, 0, 255}, {1, 1, 1, 255}, {7, 8, 9, 255}};
        // All six pixels hold the same value, so the thumbnail's corner shows that colour however
        // the picture is scaled.
        picture.values.assign(6, row.value);
        ASSERT_TRUE(WritePng(folder.File("in.png"), picture));
        const Thumbnail thumbnail = MakeThumbnail(folder.File("in.png"));
        ASSERT_TRUE(thumbnail.shown) << row.colorType << "/" << row.bitDepth << ": " << thumbnail.reason;
        const BmpPixel corner = ThumbnailCorner(thumbnail, folder);
        EXPECT_TRUE(SameColor(corner, row.colour))
            << row.colorType << "/" << row.bitDepth << ": " << int{corner.red} << "," << int{corner.green} << ","
            << int{corner.blue};
    }
}

// A copy of a JPEG whose frame header claims another size: the data then ends early.
Bytes WithFrameSize(Bytes jpeg, uint16_t width, uint16_t height) {
    // Searches from just after the two-byte start marker for the first baseline (0xFFC0) or
    // progressive (0xFFC2) frame header. Past the marker come a 2-byte length and a 1-byte
    // precision, then height and width as big-endian 16-bit numbers at offsets +5 and +7. A file
    // with no such header comes back unchanged.
    for (size_t at = 2; at + 9 < jpeg.size(); ++at) {
        if (jpeg[at] == 0xFF && (jpeg[at + 1] == 0xC0 || jpeg[at + 1] == 0xC2)) {
            jpeg[at + 5] = static_cast<uint8_t>(height >> 8), jpeg[at + 6] = static_cast<uint8_t>(height);
            // Width 9000 is 0x2328, so the bytes at +7 and +8 become 0x23 and 0x28.
            jpeg[at + 7] = static_cast<uint8_t>(width >> 8), jpeg[at + 8] = static_cast<uint8_t>(width);
            break;
        }
    }
    return jpeg;
}

// A PNG of `width` x `height` grey pixels.
std::string LargeGreyPng(const TempFolder& folder, uint32_t width, uint32_t height, bool interlaced) {
    // Every pixel is 8-bit grey 200. The file name is the width plus "i" when interlaced, for
    // example "2100i.png".
    PngPicture picture;
    picture.format.width = width;
    picture.format.height = height;
    picture.format.colorType = PngGrey;
    picture.format.bitDepth = 8;
    picture.format.interlaced = interlaced;
    picture.values.assign(uint64_t{width} * height, 200);
    const std::string path = folder.File(std::to_string(width) + (interlaced ? "i.png" : ".png"));
    EXPECT_TRUE(WritePng(path, picture));
    return path;
}

// Damaged, hostile and large JPEG and PNG files give a reason or a thumbnail within the side, read
// in their stored size.
TEST(PictureFormatsTool, AThumbnailOfAHostileOrLargeFileIsBoundedOrRefusedInWords) {
    // Each row expects either a refusal whose reason contains the given words, or a thumbnail
    // whose source size is the size the file declares. That holds even when the data ends early,
    // as for the 9000 x 6000 frame header on 61 x 45 data.
    TempFolder folder;
    const Bytes png = ReadFileBytes(SomePng(folder));
    // Keeps only the first half of the PNG's bytes, cutting it in the middle of its data.
    WriteFileBytes(folder.File("cut.png"), Bytes(png.begin(), png.begin() + static_cast<long>(png.size() / 2)));
    // Keeps only the first 20 bytes: the signature and the start of the first chunk, with no pixel
    // data.
    WriteFileBytes(folder.File("head.png"), Bytes(png.begin(), png.begin() + 20));
    WriteFileBytes(folder.File("declared.jpg"), WithFrameSize(ReadFileBytes(MadeJpeg("rgb420-baseline.jpg")), 9000, 6000));
    const struct {
        std::string path;
        bool shown;
        const char* reason;  // part of it, when not shown
        int32_t width, height;
    } rows[] = {
        {MadeJpeg("truncated.jpg"), true, "", 61, 45},
        {MadeJpeg("huge.jpg"), false, "beyond the limit", 0, 0},
        {MadeJpeg("many-scans.jpg"), false, "more scans than the limit", 0, 0},
        {MadeJpeg("not-jpeg.jpg"), false, "cannot show", 0, 0},
        {MadeJpeg("cmyk-baseline.jpg"), true, "", 61, 45},
        {folder.File("declared.jpg"), true, "", 9000, 6000},
        {folder.File("cut.png"), false, "cannot show", 0, 0},
        {folder.File("head.png"), false, "cannot show", 0, 0},
        {LargeGreyPng(folder, 5000, 700, false), true, "", 5000, 700},
        // Too large to hold whole: shown from the rows of the last pass.
        {LargeGreyPng(folder, 2100, 2101, true), true, "", 2100, 2101},
        {LargeGreyPng(folder, 300, 200, true), true, "", 300, 200},
    };
    for (const auto& row : rows) {
        const Thumbnail thumbnail = MakeThumbnail(row.path);
        EXPECT_EQ(thumbnail.shown, row.shown) << row.path << ": " << thumbnail.reason;
        EXPECT_TRUE(Contains(thumbnail.reason, row.reason)) << row.path << ": " << thumbnail.reason;
        if (!row.shown) continue;
        EXPECT_EQ(thumbnail.sourceWidth, row.width) << row.path;
        EXPECT_EQ(thumbnail.sourceHeight, row.height) << row.path;
        // The longer thumbnail side must equal ThumbnailSide, or the source's longer side when
        // that is smaller. A 5000 x 700 picture is scaled so its 5000-pixel side becomes
        // ThumbnailSide.
        EXPECT_EQ(std::max(thumbnail.width, thumbnail.height), std::min(ThumbnailSide, std::max(row.width, row.height)))
            << row.path;
    }
}

}  // namespace
}  // namespace rastero
