#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bmpfile/BmpDecoder.h"
#include "bmpfile/BmpWriting.h"
#include "bmpfile/ByteSource.h"
#include "ops/Redaction.h"
#include "tests/support/Files.h"
#include "tests/support/PatternFiles.h"
#include "tests/support/TempFolder.h"

namespace rastero {
namespace {

Region Mosaic(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t cell) {
    return Region{Shape::Rectangle, Rectangle{left, top, right, bottom}, cell, false, BmpPixel{}};
}

Region Box(int32_t x, int32_t y, int32_t width, int32_t height, int32_t cell) {
    return Region{Shape::Box, Rectangle{x, y, width, height}, cell, false, BmpPixel{}};
}

Region Filled(Region region, const BmpPixel& colour) {
    region.fill = true;
    region.color = colour;
    return region;
}

Region Grown(Region region, Growth grow, int32_t cellPercent) {
    region.grow = grow;
    region.cellPercent = cellPercent;
    return region;
}

Region Averaged(Region region) {
    region.mean = true;
    return region;
}

// The regions of one job in a width x height picture: every kind, edges crossed, blocks whose
// samples clamp into earlier blocks (a block starting on the last column or row), later regions
// sampling what earlier ones painted.
struct RegionCase {
    const char* name;
    std::vector<Region> (*regions)(int32_t width, int32_t height);
};

const RegionCase RegionCases[] = {
    {"one rectangle", [](int32_t, int32_t) { return std::vector<Region>{Mosaic(10, 5, 60, 40, 7)}; }},
    {"rectangle to the far corner, blocks on the last column and row",
     [](int32_t w, int32_t h) { return std::vector<Region>{Mosaic(w - 1 - 2 * 9, h - 1 - 3 * 9, w + 50, h + 50, 9)}; }},
    {"rectangle from above and left of the picture",
     [](int32_t, int32_t) { return std::vector<Region>{Mosaic(-30, -30, 20, 20, 8)}; }},
    {"the whole picture in blocks of two", [](int32_t w, int32_t h) { return std::vector<Region>{Mosaic(0, 0, w, h, 1)}; }},
    {"a cell larger than the picture", [](int32_t, int32_t) { return std::vector<Region>{Mosaic(1, 2, 5, 5, 1000)}; }},
    {"one box", [](int32_t, int32_t) { return std::vector<Region>{Box(5, 3, 40, 30, 6)}; }},
    {"box cut by the far corner", [](int32_t w, int32_t h) { return std::vector<Region>{Box(w - 17, h - 13, 40, 40, 4)}; }},
    {"box ending a row above the bottom", [](int32_t, int32_t h) { return std::vector<Region>{Box(3, h - 12, 30, 11, 5)}; }},
    {"one fill", [](int32_t, int32_t) { return std::vector<Region>{Filled(Mosaic(4, 4, 30, 20, 20), BmpPixel{0, 0, 0, 0})}; }},
    {"filled box", [](int32_t, int32_t) { return std::vector<Region>{Filled(Box(2, 9, 25, 7, 20), BmpPixel{0, 0, 255, 0})}; }},
    {"three mixed regions, each over the one before",
     [](int32_t w, int32_t h) {
         return std::vector<Region>{Mosaic(0, 0, w / 2, h / 2, 6), Box(w / 4, h / 4, w / 2, h / 2, 3),
                                    Filled(Box(w / 3, 1, 9, h / 3, 20), BmpPixel{40, 200, 90, 0})};
     }},
    {"mosaics over mosaics at the edges",
     [](int32_t w, int32_t h) {
         return std::vector<Region>{Mosaic(-3, h / 3, w, h, 5), Box(w - 10, 0, 10, h, 2), Mosaic(w / 2, -7, w + 1, h / 2, 11)};
     }},
    {"blocks then a fill over them",
     [](int32_t, int32_t) {
         return std::vector<Region>{Box(10, 10, 30, 30, 4), Filled(Box(20, 20, 30, 8, 4), BmpPixel{0, 255, 0, 0})};
     }},
    {"grown regions cut at the edges, their cells following their sizes",
     [](int32_t w, int32_t h) {
         return std::vector<Region>{Grown(Box(w - 10, -5, 20, 20, 4), Growth{6, false}, 0),
                                    Grown(Mosaic(2, h - 8, 20, h + 3, 20), Growth{50, true}, 30),
                                    Grown(Filled(Box(w / 2, h / 2, 4, 4, 20), BmpPixel{9, 9, 9, 0}), Growth{3, false}, 0)};
     }},
    {"mean colours at the edges, over blocks of samples",
     [](int32_t w, int32_t h) {
         return std::vector<Region>{Mosaic(-3, h / 3, w, h, 5), Averaged(Box(w - 10, 0, 10, h, 3)),
                                    Averaged(Mosaic(w / 2, -7, w + 1, h / 2, 11)), Averaged(Mosaic(1, 1, w, h, 1))};
     }},
    {"regions that paint nothing among others",
     [](int32_t w, int32_t) {
         return std::vector<Region>{Mosaic(30, 30, 10, 10, 20), Box(w + 5, 0, 10, 10, 4), Mosaic(1, 1, 12, 12, 3)};
     }},
};

// What loading the whole picture as the tool reads it, painting and saving write.
Bytes Reference(const std::string& input, const std::string& output, const std::vector<Region>& regions,
                MissingRows& missing) {
    BmpImage image;
    std::FILE* file = std::fopen(input.c_str(), "rb");
    EXPECT_NE(file, nullptr);
    if (!file) return {};
    LoadReport report;
    {
        ByteSource source(file);
        report = LoadBmpForTool(image, source);
    }
    std::fclose(file);
    EXPECT_EQ(report.refusal, LoadRefusal::None);
    missing = report.missing;
    PaintRegions(image, regions);
    EXPECT_TRUE(SaveBmpFile(image, output.c_str(), ExistingOutput::Replace));
    return ReadFileBytes(output);
}

const RedactionJudge AlwaysWrite{[](const RedactionOutcome&, void*) { return true; }, nullptr};

void ExpectStreamMatchesReference(const TempFolder& folder, const std::string& input, const std::string& shown) {
    for (const RegionCase& c : RegionCases) {
        SCOPED_TRACE(shown + ": " + c.name);
        const RedactionOutcome probe = RedactFile(input.c_str(), folder.File("probe.bmp").c_str(), {}, ExistingOutput::Replace, AlwaysWrite);
        ASSERT_EQ(probe.end, RedactionEnd::Written);
        const std::vector<Region> regions = c.regions(probe.width, probe.height);
        MissingRows missing;
        const Bytes want = Reference(input, folder.File("want.bmp"), regions, missing);
        const RedactionOutcome outcome =
            RedactFile(input.c_str(), folder.File("have.bmp").c_str(), regions, ExistingOutput::Replace, AlwaysWrite);
        ASSERT_EQ(outcome.end, RedactionEnd::Written);
        EXPECT_EQ(outcome.report.missing.count, missing.count);
        EXPECT_EQ(outcome.report.missing.firstRow, missing.firstRow);
        const Bytes have = ReadFileBytes(folder.File("have.bmp"));
        ASSERT_EQ(have.size(), want.size());
        size_t first = 0;
        while (first < want.size() && have[first] == want[first]) ++first;
        EXPECT_EQ(first, want.size()) << "first differing byte";
    }
}

// Every variant the tool reads: each depth, masks, run-length codes (also ending early), top-down
// rows, OS/2 headers, 2 and 64 bits.
TEST(RedactionTest, StreamedJobsMatchTheWholePictureForEveryRegionKindAndVariant) {
    const char* files[] = {"g/pal1.bmp",     "g/pal4.bmp",        "g/pal8.bmp",      "g/rgb16-565.bmp", "g/rgb24.bmp",
                           "g/rgb32.bmp",    "g/rgb32bf.bmp",     "g/pal8rle.bmp",   "g/pal4rle.bmp",   "g/pal8topdown.bmp",
                           "g/pal8os2.bmp",  "q/pal2.bmp",        "q/rgb24rle24.bmp", "q/pal8rlecut.bmp", "q/pal4rletrns.bmp",
                           "q/rgba32abf.bmp", "q/rgba64.bmp",     "q/pal8os2v2-16.bmp", "q/rgb16-231.bmp", "b/shortfile.bmp"};
    const TempFolder folder;
    for (const char* file : files) {
        ExpectStreamMatchesReference(folder, std::string(RASTERO_BMPSUITE_DIR) + "/" + file, file);
    }
}

// Rows that end early: white at most depths, at 16 bits LoadFile's repeated last word, a row cut
// inside a word or inside its fill; and whole rows longer than a tile.
TEST(RedactionTest, RowsThatEndEarlyOrRunLongMatchTheWholePicture) {
    const TempFolder folder;
    struct Cut {
        int32_t depth;
        int32_t width;
        int64_t dropped;
    };
    // Rows wider than the encoders' scratch of a tile row.
    for (const Cut& cut : {Cut{1, 8200, 0}, Cut{4, 8203, 0}, Cut{24, 8195, 0}, Cut{24, 70, 0}, Cut{24, 37, 1000}, Cut{16, 37, 301}, Cut{16, 37, 300}, Cut{16, 37, 77}, Cut{16, 9, 3},
                           Cut{8, 61, 500}, Cut{1, 70, 40}, Cut{32, 20, 2500}}) {
        const std::string whole = folder.File("whole.bmp");
        ASSERT_TRUE(SavePatternImage(whole, cut.width, 45, cut.depth, 3));
        Bytes bytes = ReadFileBytes(whole);
        bytes.resize(bytes.size() - static_cast<size_t>(cut.dropped));
        const std::string input = folder.File("cut.bmp");
        WriteFileBytes(input, bytes);
        ExpectStreamMatchesReference(folder, input, "depth " + std::to_string(cut.depth) + " cut by " +
                                                        std::to_string(cut.dropped));
    }
}

// A top-down copy of a bottom-up file of `rows` rows: the height negated, the rows reversed.
Bytes TopDown(const Bytes& bottomUp) {
    Bytes bytes = bottomUp;
    const uint32_t offset = Little32(bytes, 10);
    const auto height = static_cast<int32_t>(Little32(bytes, 22));
    const size_t stride = (bytes.size() - offset) / static_cast<size_t>(height);
    for (int32_t i = 0; i < height; ++i) {
        std::copy_n(bottomUp.begin() + offset + static_cast<size_t>(height - 1 - i) * stride, stride,
                    bytes.begin() + offset + static_cast<size_t>(i) * stride);
    }
    const uint32_t negated = static_cast<uint32_t>(-height);
    for (size_t i = 0; i < 4; ++i) bytes[22 + i] = static_cast<uint8_t>(negated >> (8 * i));
    return bytes;
}

// Top-down rows are read backwards from the end; rows the data does not reach are the bottom ones.
TEST(RedactionTest, TopDownRowsReadBackwardsMatchTheWholePicture) {
    const TempFolder folder;
    for (const int32_t depth : {1, 4, 8, 16, 24, 32}) {
        for (const size_t dropped : {size_t{0}, size_t{301}}) {
            const std::string whole = folder.File("whole.bmp");
            ASSERT_TRUE(SavePatternImage(whole, 53, 47, depth, 5));
            Bytes bytes = TopDown(ReadFileBytes(whole));
            bytes.resize(bytes.size() - dropped);
            const std::string input = folder.File("top-down.bmp");
            WriteFileBytes(input, bytes);
            ExpectStreamMatchesReference(folder, input, "top-down at depth " + std::to_string(depth) + " less " +
                                                            std::to_string(dropped) + " bytes");
        }
    }
}

}  // namespace
}  // namespace rastero
