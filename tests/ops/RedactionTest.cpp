#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <string>
#include <vector>

#include "bmpfile/BmpDecoder.h"
#include "bmpfile/BmpWriting.h"
#include "bmpfile/ByteSource.h"
#include "bmpfile/LayoutDecoder.h"
#include "bmpfile/StoredValues.h"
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
    {"regions far apart, the rows between them left to no stage",
     [](int32_t w, int32_t h) {
         return std::vector<Region>{Mosaic(1, 1, w / 2, h / 6, 3), Box(w / 3, h - 9, w / 2, 6, 2),
                                    Averaged(Box(2, h / 2, w / 3, 5, 2)),
                                    Filled(Box(w / 4, h / 3, 7, 2, 20), BmpPixel{200, 30, 60, 0}),
                                    Mosaic(0, h - 20, w, h - 14, 4)};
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
    EXPECT_EQ(report.outcome.refusal, LoadRefusal::None);
    missing = report.outcome.missing;
    PaintRegions(image, regions);
    EXPECT_TRUE(SaveBmpFile(image, output.c_str(), ExistingOutput::Replace));
    return ReadFileBytes(output);
}

const RedactionJudge AlwaysWrite{[](const RedactionOutcome&, void*) { return true; }, nullptr};

void ExpectStreamMatchesReference(const TempFolder& folder, const std::string& input, const std::string& shown) {
    for (const RegionCase& c : RegionCases) {
        SCOPED_TRACE(shown + ": " + c.name);
        const RedactionOutcome probe = RedactFile(input.c_str(), folder.File("probe.bmp").c_str(), {},
                                                  ExistingOutput::Replace, AlwaysWrite, nullptr, OutputForm::Decoded);
        ASSERT_EQ(probe.end, RedactionEnd::Written);
        const std::vector<Region> regions = c.regions(probe.width, probe.height);
        MissingRows missing;
        const Bytes want = Reference(input, folder.File("want.bmp"), regions, missing);
        const RedactionOutcome outcome = RedactFile(input.c_str(), folder.File("have.bmp").c_str(), regions,
                                                    ExistingOutput::Replace, AlwaysWrite, nullptr, OutputForm::Decoded);
        ASSERT_EQ(outcome.end, RedactionEnd::Written);
        EXPECT_EQ(outcome.Found().missing.count, missing.count);
        EXPECT_EQ(outcome.Found().missing.firstRow, missing.firstRow);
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

// The picture of a file as the tool reads it.
bool LoadForTool(const std::string& path, BmpImage& image, LoadReport& report) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    {
        ByteSource source(file);
        report = LoadBmpForTool(image, source);
    }
    std::fclose(file);
    return report.outcome.refusal == LoadRefusal::None;
}

// What the tool's reading makes of one stored value of a file.
BmpPixel DecodedValue(const BmpImage& palette, const BmpLayout& layout, uint64_t value) {
    if (IsRunLength(layout.format)) return palette.PaletteColor(static_cast<int32_t>(value));
    std::vector<uint8_t> row(static_cast<size_t>(layout.stride) + 8, 0);
    PackStoredRow(&value, 1, layout.variant.bitCount, row.data());
    BmpPixel pixel{};
    WithDecoder(palette, layout, [&](const auto& decode) {
        decode(row.data(), 0, 1, &pixel);
        return true;
    });
    return pixel;
}

// Whether a byte of a file lies in a stored row where a painted pixel owns some of its bits.
bool PaintedByte(const BmpLayout& layout, const std::vector<PaintedArea>& areas, int64_t offset) {
    const BmpVariant& v = layout.variant;
    if (offset < layout.dataAt || (offset - layout.dataAt) / layout.stride >= v.height) return false;
    const int64_t row = (offset - layout.dataAt) / layout.stride;
    const int64_t y = v.topDown ? row : v.height - 1 - row;
    const int64_t within = (offset - layout.dataAt) % layout.stride;
    const int64_t first = within * 8 / v.bitCount;
    const int64_t last = ((within + 1) * 8 - 1) / v.bitCount;
    for (const PaintedArea& area : areas) {
        if (y >= area.top && y <= area.bottom && first <= area.right && last >= area.left) return true;
    }
    return false;
}

void ExpectOnlyPaintedBytes(const BmpLayout& layout, const std::vector<PaintedArea>& areas, const Bytes& before,
                            const Bytes& after) {
    ASSERT_EQ(after.size(), before.size());
    for (size_t at = 0; at < before.size(); ++at) {
        if (after[at] != before[at] && !PaintedByte(layout, areas, static_cast<int64_t>(at))) {
            ADD_FAILURE() << "byte " << at << " changed outside the painted pixels";
            return;
        }
    }
}

// Run-length codes are encoded again where rows were painted: every byte before them stays, but the
// sizes that follow their length (bfSize, biSizeImage).
void ExpectCodesKeptAround(const BmpLayout& layout, const Bytes& before, const Bytes& after) {
    ASSERT_GE(after.size(), static_cast<size_t>(layout.dataAt));
    for (size_t at = 0; at < static_cast<size_t>(layout.dataAt); ++at) {
        const bool size = (at >= 2 && at < 6) || (at >= 34 && at < 38);
        if (!size && after[at] != before[at]) {
            ADD_FAILURE() << "byte " << at << " before the codes changed";
            return;
        }
    }
}

// The colour of the value a file holds for `colour`, as the tool reads it back.
BmpPixel HeldColour(const BmpImage& palette, const BmpLayout& layout, const BmpPixel& colour, StoredAlpha alpha) {
    BmpPixel held{};
    return DecodedValue(palette, layout, NearestStoredValue(layout, palette, colour, held, alpha));
}

// The input painted region by region as a kept output holds it: each fill in the value the file
// holds for it, and each block of means in the value the file holds for the mean of the colours it
// covers (which the decoded painting gives, at the indexed depths as a palette colour already).
void PaintHeld(BmpImage& picture, const BmpImage& palette, const BmpLayout& layout,
               const std::vector<Region>& regions) {
    for (Region region : regions) {
        if (region.fill) region.color = HeldColour(palette, layout, region.color, StoredAlpha::Opaque);
        PaintRegions(picture, {region});
        if (!region.mean) continue;
        const PaintedArea area = AreaOf(region, picture.GetWidth(), picture.GetHeight());
        for (int64_t y = area.top; !area.Empty() && y <= area.bottom; ++y) {
            for (int64_t x = area.left; x <= area.right; ++x) {
                const auto px = static_cast<int32_t>(x), py = static_cast<int32_t>(y);
                picture.PutPixel(px, py, HeldColour(palette, layout, picture.PixelAt(px, py), StoredAlpha::Kept));
            }
        }
    }
}

// A job whose output keeps its input: every byte but those of painted pixels is the input's (of a
// run-length file, every byte before the codes but their sizes), and the output reads as the input
// painted in values the file holds (PaintHeld), each fill not of the colour asked for reported.
void ExpectInputKept(const TempFolder& folder, const std::string& input, const std::string& shown) {
    BmpImage source;
    LoadReport report;
    ASSERT_TRUE(LoadForTool(input, source, report)) << shown;
    const BmpLayout& layout = report.layout;
    const Bytes before = ReadFileBytes(input);
    for (const RegionCase& c : RegionCases) {
        SCOPED_TRACE(shown + ": " + c.name);
        const std::vector<Region> regions = c.regions(source.GetWidth(), source.GetHeight());
        const std::string output = folder.File("kept.bmp");
        const RedactionOutcome outcome =
            RedactFile(input.c_str(), output.c_str(), regions, ExistingOutput::Replace, AlwaysWrite);
        ASSERT_EQ(outcome.end, RedactionEnd::Written);
        const Bytes after = ReadFileBytes(output);
        std::vector<PaintedArea> areas;
        size_t notes = 0;
        for (size_t i = 0; i < regions.size(); ++i) {
            areas.push_back(AreaOf(regions[i], source.GetWidth(), source.GetHeight()));
            if (!regions[i].fill) continue;
            BmpPixel held{};
            NearestStoredValue(layout, source, regions[i].color, held);
            if (!SameColor(held, regions[i].color)) {
                ASSERT_LT(notes, outcome.nearestFills.size());
                EXPECT_EQ(outcome.nearestFills[notes].region, i);
                EXPECT_TRUE(SamePixel(outcome.nearestFills[notes++].held, held));
            }
        }
        EXPECT_EQ(notes, outcome.nearestFills.size());
        if (IsRunLength(layout.format)) {
            ExpectCodesKeptAround(layout, before, after);
            EXPECT_EQ(outcome.report.outcome.missing.count, report.outcome.missing.count);
        } else {
            EXPECT_GT(outcome.startingCopy, StartingCopy::None);
            ExpectOnlyPaintedBytes(layout, areas, before, after);
        }
        BmpImage want(source);
        PaintHeld(want, source, layout, regions);
        BmpImage have;
        LoadReport haveReport;
        ASSERT_TRUE(LoadForTool(output, have, haveReport));
        ASSERT_EQ(have.GetWidth(), want.GetWidth());
        ASSERT_EQ(have.GetHeight(), want.GetHeight());
        int64_t wrong = 0;
        for (int32_t y = 0; y < want.GetHeight(); ++y) {
            for (int32_t x = 0; x < want.GetWidth(); ++x) wrong += SamePixel(have.PixelAt(x, y), want.PixelAt(x, y)) ? 0 : 1;
        }
        EXPECT_EQ(wrong, 0) << "pixels that differ from the input painted";
    }
}

// The files whose rows the output keeps: every one the tool reads from the suite and from other
// programs but those whose rows end early, RLE24 and top-down run-length codes; RLE8 and RLE4
// files (also those whose codes end early) keep their codes where no row is painted. Among them
// every depth (1, 2, 4, 8, 16 as 5-5-5, 5-6-5 and with alpha, 24, 32 plain, masked and with
// alpha, 64), header kinds (OS/2 1.x and 2.x, 40 bytes, V4, V5 with a profile), top-down rows, a
// gap before the rows.
TEST(RedactionTest, KeptOutputDiffersFromItsInputOnlyInThePaintedPixels) {
    const TempFolder folder;
    int32_t kept = 0;
    for (const char* part : {"bmpsuite/g", "bmpsuite/q", "written"}) {
        const std::filesystem::path dir = std::filesystem::path(RASTERO_BMPSUITE_DIR).parent_path() / part;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (entry.path().extension() != ".bmp") continue;
            BmpImage image;
            LoadReport report;
            const std::string path = entry.path().string();
            if (!LoadForTool(path, image, report)) continue;
            const RowFormat format = report.layout.format;
            const bool codes = format == RowFormat::RunLength8 || format == RowFormat::RunLength4;
            if (codes ? report.layout.variant.topDown : IsRunLength(format) || report.outcome.missing.count > 0) continue;
            ExpectInputKept(folder, path, std::string(part) + "/" + entry.path().filename().string());
            ++kept;
        }
    }
    EXPECT_GT(kept, 0);
}

// The bytes after the rows (here a colour profile's room) and top-down rows stay, at every depth
// the writer makes.
TEST(RedactionTest, KeptOutputKeepsTrailingBytesAndTopDownRows) {
    const TempFolder folder;
    struct Picture {
        int32_t width;
        int32_t depth;
    };
    // Rows of the wider pictures are long enough that only the painted part of them is read; the
    // others' rows are read whole.
    for (const Picture p : {Picture{61, 1}, Picture{61, 4}, Picture{61, 8}, Picture{61, 16}, Picture{61, 24},
                            Picture{61, 32}, Picture{1101, 16}, Picture{1101, 24}, Picture{1101, 32}}) {
        const std::string whole = folder.File("whole.bmp");
        ASSERT_TRUE(SavePatternImage(whole, p.width, 43, p.depth, 7));
        for (const bool topDown : {false, true}) {
            Bytes bytes = topDown ? TopDown(ReadFileBytes(whole)) : ReadFileBytes(whole);
            for (uint8_t i = 0; i < 37; ++i) bytes.push_back(static_cast<uint8_t>(0xa5 ^ i));
            const std::string input = folder.File("trailing.bmp");
            WriteFileBytes(input, bytes);
            ExpectInputKept(folder, input,
                            std::to_string(p.width) + " wide, depth " + std::to_string(p.depth) + (topDown ? " top-down" : ""));
        }
    }
}

// Run-length codes that end with the data keep their codes too, and tell the rows they leave
// missing as the reading does.
TEST(RedactionTest, KeptCodesThatEndEarlyTellTheRowsMissing) {
    const TempFolder folder;
    for (const char* file : {"g/pal8rle.bmp", "g/pal4rle.bmp"}) {
        Bytes bytes = ReadFileBytes(std::string(RASTERO_BMPSUITE_DIR) + "/" + file);
        bytes.resize(bytes.size() * 3 / 5);
        const std::string input = folder.File("cut.bmp");
        WriteFileBytes(input, bytes);
        BmpImage image;
        LoadReport report;
        ASSERT_TRUE(LoadForTool(input, image, report));
        EXPECT_GT(report.outcome.missing.count, 0) << file;
        ExpectInputKept(folder, input, std::string(file) + " cut");
    }
}

// A fill takes the nearest value the file's own format holds, alpha opaque where there is alpha.
TEST(RedactionTest, NearestStoredValueFollowsTheFormat) {
    struct Case {
        const char* name;
        RowFormat format;
        int32_t bits;
        uint32_t red, green, blue, alpha;
        BmpPixel colour;
        uint64_t value;
        bool exact;
    };
    const Case cases[] = {
        {"5-6-5 red", RowFormat::Words16, 16, 0xf800, 0x07e0, 0x001f, 0, BmpPixel{0, 0, 255, 0}, 0xf800, true},
        {"5-6-5 grey", RowFormat::Words16, 16, 0xf800, 0x07e0, 0x001f, 0, BmpPixel{100, 100, 100, 0},
         (12u << 11) | (25u << 5) | 12u, false},
        {"5-5-5 white", RowFormat::Words16, 16, 0x7c00, 0x03e0, 0x001f, 0, BmpPixel{255, 255, 255, 0}, 0x7fff, true},
        {"ARGB4444 black, opaque", RowFormat::Words16, 16, 0x0f00, 0x00f0, 0x000f, 0xf000, BmpPixel{0, 0, 0, 0},
         0xf000, true},
        {"ARGB1555 blue, opaque", RowFormat::Words16, 16, 0x7c00, 0x03e0, 0x001f, 0x8000, BmpPixel{255, 0, 0, 0},
         0x801f, true},
        {"32-bit masks with alpha", RowFormat::Masks32, 32, 0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000,
         BmpPixel{1, 2, 3, 0}, 0xff030201, true},
        {"10-10-10-2", RowFormat::Masks32, 32, 0x3ff00000, 0x000ffc00, 0x000003ff, 0xc0000000, BmpPixel{0, 0, 255, 0},
         0xfff00000, true},
        {"plain 32 bits, fourth byte 0", RowFormat::Bytes32, 32, 0, 0, 0, 0, BmpPixel{9, 8, 7, 200}, 0x070809, true},
        {"plain 32 bits under an alpha mask, opaque", RowFormat::Bytes32, 32, 0, 0, 0, 0xff000000,
         BmpPixel{9, 8, 7, 0}, 0xff070809, true},
        {"24 bits", RowFormat::Bytes24, 24, 0, 0, 0, 0, BmpPixel{9, 8, 7, 0}, 0x070809, true},
        {"64 bits white, opaque", RowFormat::Linear64, 64, 0, 0, 0, 0, BmpPixel{255, 255, 255, 0},
         0x2000200020002000, true},
    };
    BmpImage none;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpLayout layout;
        layout.format = c.format;
        layout.variant.bitCount = c.bits;
        layout.variant.redMask = c.red;
        layout.variant.greenMask = c.green;
        layout.variant.blueMask = c.blue;
        layout.variant.alphaMask = c.alpha;
        BmpPixel held{};
        EXPECT_EQ(NearestStoredValue(layout, none, c.colour, held), c.value);
        EXPECT_EQ(SameColor(held, c.colour), c.exact);
    }
}

// Indexes reach only as many entries as their bits: a 2-bit file's colours come from its first four.
TEST(RedactionTest, NearestStoredIndexIsOneTheIndexesReach) {
    BmpImage palette;
    ASSERT_TRUE(palette.SetDepth(4));
    for (int32_t i = 0; i < 16; ++i) palette.SetPaletteColor(i, BmpPixel{0, 0, 0, 0});
    palette.SetPaletteColor(3, BmpPixel{0, 0, 200, 0});
    palette.SetPaletteColor(9, BmpPixel{0, 0, 255, 0});
    BmpLayout layout;
    layout.format = RowFormat::Indexed2;
    layout.variant.bitCount = 2;
    BmpPixel held{};
    EXPECT_EQ(NearestStoredValue(layout, palette, BmpPixel{0, 0, 255, 0}, held), 3u);
    EXPECT_TRUE(SameColor(held, BmpPixel{0, 0, 200, 0}));
    layout.format = RowFormat::Indexed4;
    layout.variant.bitCount = 4;
    EXPECT_EQ(NearestStoredValue(layout, palette, BmpPixel{0, 0, 255, 0}, held), 9u);
}

}  // namespace
}  // namespace rastero
