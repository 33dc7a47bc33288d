/*
 * Checks the public BMP entry RedactBmpFile against lower-level pieces. Its bytes must equal those
 * of the pipeline's RedactFile given the matching Region list, and those of PixelateBlocks plus
 * SaveFile for one rectangle. Its load findings must match what LoadBmpFile reports. It must also
 * give the expected status, refusal and system error for a missing input, a missing output folder
 * and a kept existing file, and the right painted flag for regions inside and outside the picture.
 * Inputs are pattern files written into a TempFolder or files from the BMP suite folder.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "ops/Redaction.h"
#include "tests/support/Files.h"
#include "tests/support/PatternFiles.h"
#include "tests/support/TempFolder.h"
#include <rastero/Loading.h>
#include <rastero/Pixelate.h>
#include <rastero/Redaction.h>

namespace rastero {
namespace {

const BmpPixel Red{0, 0, 255, 0};

// The same job given both ways: the public regions, and the pipeline's own.
struct MappingCase {
    const char* name;
    std::vector<RedactionRegion> given;
    std::vector<Region> meant;
};

// The table fixes the mapping. A mosaic rectangle without a cell gets DefaultBlockStride, and one
// with a cell keeps it. A box keeps x, y, width and height in the Rectangle fields under
// Shape::Box, and a filled box maps to a cell of 20. Regions keep their order.
std::vector<MappingCase> MappingCases() {
    // The filled rectangle is made by setting fill and colour on a mosaic rectangle, and it keeps
    // its cell of 9 in the pipeline form.
    RedactionRegion filledRectangle = MosaicRectangle(4, 6, 30, 20, 9);
    filledRectangle.fill = true;
    filledRectangle.color = Red;
    return {
        {"module rectangle", {MosaicRectangle(10, 5, 60, 40)},
         {Region{Shape::Rectangle, Rectangle{10, 5, 60, 40}, DefaultBlockStride, false, BmpPixel{}}}},
        {"rectangle with a cell", {MosaicRectangle(-3, 2, 25, 70, 6)},
         {Region{Shape::Rectangle, Rectangle{-3, 2, 25, 70}, 6, false, BmpPixel{}}}},
        {"box, not as wide as high", {MosaicBox(5, 3, 12, 40, 4)},
         {Region{Shape::Box, Rectangle{5, 3, 12, 40}, 4, false, BmpPixel{}}}},
        {"filled box", {FilledBox(2, 9, 25, 7, Red)}, {Region{Shape::Box, Rectangle{2, 9, 25, 7}, 20, true, Red}}},
        {"filled rectangle", {filledRectangle}, {Region{Shape::Rectangle, Rectangle{4, 6, 30, 20}, 9, true, Red}}},
        {"three mixed, in order", {MosaicBox(0, 0, 40, 30, 3), FilledBox(10, 10, 9, 9, Red), MosaicRectangle(8, 8, 50, 50, 5)},
         {Region{Shape::Box, Rectangle{0, 0, 40, 30}, 3, false, BmpPixel{}},
          Region{Shape::Box, Rectangle{10, 10, 9, 9}, 20, true, Red},
          Region{Shape::Rectangle, Rectangle{8, 8, 50, 50}, 5, false, BmpPixel{}}}},
    };
}

// A judge that approves every outcome, so RedactFile always writes and its file can be compared
// byte for byte.
bool AlwaysWrite(const RedactionOutcome&, void*) { return true; }

TEST(PublicRedactionTest, GivesThePipelinesBytesForTheSameRegions) {
    TempFolder folder;
    const std::string pattern = folder.File("pattern.bmp");
    ASSERT_TRUE(SavePatternImage(pattern, 75, 61, 8));
    // Runs every mapping on two inputs: an 8-bit 75x61 pattern and the suite's pal8rle file.
    for (const std::string& input : {pattern, std::string(RASTERO_BMPSUITE_DIR) + "/g/pal8rle.bmp"}) {
        for (const MappingCase& c : MappingCases()) {
            SCOPED_TRACE(input + ": " + c.name);
            const RedactionResult result = RedactBmpFile(input.c_str(), folder.File("public.bmp").c_str(), c.given);
            // Asks for the decoded output form. The public entry's file must match that form byte
            // for byte.
            const RedactionOutcome meant =
                RedactFile(input.c_str(), folder.File("meant.bmp").c_str(), c.meant, ExistingOutput::Replace,
                           RedactionJudge{AlwaysWrite, nullptr}, nullptr, OutputForm::Decoded);
            ASSERT_EQ(result.status, RedactionStatus::Written) << RedactionStatusText(result.status);
            ASSERT_EQ(meant.end, RedactionEnd::Written);
            EXPECT_EQ(result.width, meant.width);
            EXPECT_EQ(result.height, meant.height);
            EXPECT_EQ(ReadFileBytes(folder.File("public.bmp")), ReadFileBytes(folder.File("meant.bmp")));
        }
    }
}

TEST(PublicRedactionTest, OneModuleRectangleGivesTheModulesBytes) {
    TempFolder folder;
    const std::string input = folder.File("in.bmp");
    ASSERT_TRUE(SavePatternImage(input, 90, 70, 24));
    BmpImage image;
    ASSERT_TRUE(image.LoadFile(input.c_str()));
    // PixelateBlocks is given no cell here, which matches MosaicRectangle's default cell in the
    // public call below.
    PixelateBlocks(image, 13, 7, 61, 52);
    ASSERT_TRUE(image.SaveFile(folder.File("module.bmp").c_str()));
    const RedactionResult result =
        RedactBmpFile(input.c_str(), folder.File("public.bmp").c_str(), {MosaicRectangle(13, 7, 61, 52)});
    ASSERT_TRUE(result.Written());
    EXPECT_EQ(ReadFileBytes(folder.File("public.bmp")), ReadFileBytes(folder.File("module.bmp")));
}

// The load's findings come back as LoadBmpFile gives them, for a file it loads and one it refuses.
TEST(PublicRedactionTest, CarriesWhatTheLoadFound) {
    TempFolder folder;
    const std::string whole = folder.File("whole.bmp");
    ASSERT_TRUE(SavePatternImage(whole, 40, 30, 24));
    Bytes bytes = ReadFileBytes(whole);
    // A 40-pixel row at 24 bits is 40 x 3 = 120 bytes. That is already a multiple of four, so it
    // has no padding.
    bytes.resize(bytes.size() - 7 * 120);  // the top seven rows and a part of the eighth are gone
    const std::string cut = folder.File("cut.bmp");
    WriteFileBytes(cut, bytes);
    const std::string png = folder.File("picture.png");
    // Only the eight-byte PNG signature and a length word of 13, not a whole picture. The BMP
    // loader is expected to refuse it.
    WriteFileBytes(png, Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13});
    for (const std::string& input : {cut, png}) {
        SCOPED_TRACE(input);
        BmpImage image;
        const LoadOutcome want = LoadBmpFile(image, input.c_str());
        const RedactionResult result = RedactBmpFile(input.c_str(), folder.File("out.bmp").c_str(), {MosaicBox(0, 0, 9, 9)});
        // Either outcome is accepted, provided the public status agrees with what LoadBmpFile
        // reported for the same file.
        EXPECT_EQ(result.status, want.Loaded() ? RedactionStatus::Written : RedactionStatus::CannotLoad);
        EXPECT_EQ(result.load.refusal, want.refusal);
        EXPECT_EQ(result.load.missing.count, want.missing.count);
        EXPECT_EQ(result.load.missing.firstRow, want.missing.firstRow);
        EXPECT_EQ(result.load.variant.bitCount, want.variant.bitCount);
        // The head bytes are compared as byte ranges of each report's own headLength.
        EXPECT_EQ(Bytes(result.load.head, result.load.head + result.load.headLength),
                  Bytes(want.head, want.head + want.headLength));
    }
}

TEST(PublicRedactionTest, TellsHowItEnded) {
    TempFolder folder;
    const std::string input = folder.File("in.bmp");
    ASSERT_TRUE(SavePatternImage(input, 30, 20, 4));
    const std::string existing = folder.File("existing.bmp");
    WriteFileBytes(existing, Bytes{'k', 'e', 'e', 'p'});
    RedactionOptions keep;
    keep.existing = ExistingFile::Keep;
    struct Case {
        const char* name;
        std::string input;
        std::string output;
        RedactionOptions options;
        RedactionStatus status;
        LoadRefusal refusal;
        // Zero means the case does not check the system error (see the test below).
        int systemError;
    };
    // A missing output folder fails with ENOENT after a clean load. Keep against an existing file
    // gives OutputKept with EEXIST. Keep with nothing at the path still writes.
    const Case cases[] = {
        {"written", input, folder.File("new.bmp"), RedactionOptions{}, RedactionStatus::Written, LoadRefusal::None, 0},
        {"no input", folder.File("none.bmp"), folder.File("x.bmp"), RedactionOptions{}, RedactionStatus::CannotLoad,
         LoadRefusal::CannotOpen, ENOENT},
        {"no folder for the output", input, folder.File("none/out.bmp"), RedactionOptions{}, RedactionStatus::OutputFailed,
         LoadRefusal::None, ENOENT},
        {"an existing file kept", input, existing, keep, RedactionStatus::OutputKept, LoadRefusal::None, EEXIST},
        {"nothing to keep", input, folder.File("fresh.bmp"), keep, RedactionStatus::Written, LoadRefusal::None, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RedactionResult result =
            RedactBmpFile(c.input.c_str(), c.output.c_str(), {FilledBox(1, 1, 5, 5, Red)}, c.options);
        EXPECT_EQ(result.status, c.status) << RedactionStatusText(result.status);
        EXPECT_EQ(result.load.refusal, c.refusal);
        if (c.systemError != 0) {
            EXPECT_EQ(result.systemError, c.systemError);
        }
    }
    // After every case, the kept file must still hold its four bytes, so Keep never overwrote it.
    EXPECT_EQ(ReadFileBytes(existing), (Bytes{'k', 'e', 'e', 'p'}));
}

TEST(PublicRedactionTest, SaysWhetherAnythingWasPainted) {
    TempFolder folder;
    const std::string input = folder.File("in.bmp");
    ASSERT_TRUE(SavePatternImage(input, 30, 20, 24));
    const std::string output = folder.File("out.bmp");
    // On the 30x20 picture this box runs past the right and bottom edges, yet it still covers
    // columns 25 to 29 and rows 15 to 19, so it paints.
    EXPECT_TRUE(RedactBmpFile(input.c_str(), output.c_str(), {MosaicBox(25, 15, 10, 10)}).painted);
    // The first box starts at x 40, wholly past the width of 30, but the 1x1 fill lands inside.
    // One region that paints is enough.
    EXPECT_TRUE(RedactBmpFile(input.c_str(), output.c_str(), {MosaicBox(40, 0, 5, 5), FilledBox(0, 0, 1, 1, Red)}).painted);
    // These miss: a box starting at x 30, one column past the last; a box of width 0; and a
    // rectangle from -30 to -25, wholly above and left of the picture. Each job still counts as
    // written.
    for (const RedactionRegion& missed : {MosaicBox(30, 0, 5, 5), MosaicBox(3, 3, 0, 4), MosaicRectangle(-30, -30, -25, -25)}) {
        const RedactionResult result = RedactBmpFile(input.c_str(), output.c_str(), {missed});
        EXPECT_TRUE(result.Written());
        EXPECT_FALSE(result.painted) << missed.left << "," << missed.top;
    }
}

}  // namespace
}  // namespace rastero
