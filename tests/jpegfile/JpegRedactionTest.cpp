/*
 * Checks JPEG redaction, which works on the DCT coefficients. Most tests redact a made file, read
 * input and output back as coefficients and compare them block by block. Blocks outside the
 * painted MCUs must be unchanged, and each painted block must be flat, with every AC coefficient
 * zero and the DC the painting mode predicts. Other tests cover refusals, the mean-colour option,
 * regions applied in order, displayed orientation, metadata kept or dropped, file inspection and
 * signature sniffing. The painted area the outcome reports is the MCU-aligned rectangle that these
 * expectations are measured against.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "jpegfile/JpegCoefficients.h"
#include "jpegfile/JpegMetadata.h"
#include "ops/JpegRedaction.h"
#include "tests/jpegfile/JpegFiles.h"
#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"

namespace rastero {
namespace {

// Whether the component's block (row, column) lies in the painted MCUs.
bool InPainted(const PaintedArea& painted, const JpegPicture& picture, int c, size_t row, size_t column) {
    // Turns a block index into the pixel position of its MCU: dividing by the component's sampling
    // factor gives the MCU column, and multiplying by the MCU width gives the pixel x. In 4:2:0,
    // luma block column 5 with hSampling 2 is MCU column 2, at x 32. The painted bounds are
    // inclusive.
    const JpegComponent& component = picture.component[c];
    const int64_t x = static_cast<int64_t>(column) / component.hSampling * picture.mcuWidth;
    const int64_t y = static_cast<int64_t>(row) / component.vSampling * picture.mcuHeight;
    return x >= painted.left && x <= painted.right && y >= painted.top && y <= painted.bottom;
}

// The DC each painted block must hold: from the input's block at the top-left corner of its cell
// (a mosaic), or the one level of a fill.
using ExpectedDc = int (*)(const Coefficients& input, int c, size_t row, size_t column, const PaintedArea& painted,
                           int32_t cellPixels);

// Expects each painted block to hold the DC of the input block at the top-left of its mosaic cell.
// The cell is first rounded up to whole MCUs: cell 5 with 8-pixel MCUs becomes 8, and cell 20 with
// 16-pixel MCUs becomes 32. The block's MCU position is then moved back to the start of its cell,
// counted from the painted area's top-left, and turned back into block indices.
int SampledDc(const Coefficients& input, int c, size_t row, size_t column, const PaintedArea& painted, int32_t cell) {
    const JpegPicture& p = input.picture;
    const JpegComponent& component = p.component[c];
    const int64_t cellWidth = (cell + p.mcuWidth - 1) / p.mcuWidth * p.mcuWidth;
    const int64_t cellHeight = (cell + p.mcuHeight - 1) / p.mcuHeight * p.mcuHeight;
    const int64_t x = static_cast<int64_t>(column) / component.hSampling * p.mcuWidth;
    const int64_t y = static_cast<int64_t>(row) / component.vSampling * p.mcuHeight;
    const int64_t cornerX = painted.left + (x - painted.left) / cellWidth * cellWidth;
    const int64_t cornerY = painted.top + (y - painted.top) / cellHeight * cellHeight;
    const size_t cornerColumn = static_cast<size_t>(cornerX / p.mcuWidth * component.hSampling);
    const size_t cornerRow = static_cast<size_t>(cornerY / p.mcuHeight * component.vSampling);
    // Blocks are stored row by row with 64 coefficients each, and the DC sits at offset 0.
    return input.components[static_cast<size_t>(c)][(cornerRow * static_cast<size_t>(component.widthInBlocks) + cornerColumn) * 64];
}

// Black: luma 0, chroma 128 (no DC).
int BlackDc(const Coefficients& input, int c, size_t, size_t, const PaintedArea&, int32_t) {
    // Chroma 128 is the level-shift midpoint, so its DC is 0. Luma 0 shifts to -128 in all 64
    // samples, which the DCT carries as a DC of -1024 before it is divided by the DC quantiser and
    // rounded.
    if (c > 0) return 0;
    return static_cast<int>(std::lround(-1024.0 / input.picture.component[0].dcQuantiser));
}

// Every coefficient outside the painted blocks is the input's; every painted block is flat at its DC.
void ExpectOnlyPaintedChanged(const Coefficients& input, const Coefficients& output, const PaintedArea& painted,
                              int32_t cell, ExpectedDc expectedDc) {
    // Splits each component's blocks into rows using widthInBlocks. Counting flat blocks makes
    // sure the painted area held at least one block, so a painting that changed nothing cannot
    // pass.
    const JpegPicture& p = input.picture;
    int flatBlocks = 0;
    for (int c = 0; c < p.components; ++c) {
        const auto& before = input.components[static_cast<size_t>(c)];
        const auto& after = output.components[static_cast<size_t>(c)];
        ASSERT_EQ(before.size(), after.size());
        const size_t columns = static_cast<size_t>(p.component[c].widthInBlocks);
        for (size_t block = 0; block < before.size() / 64; ++block) {
            const size_t row = block / columns, column = block % columns;
            const int16_t* was = &before[block * 64];
            const int16_t* is = &after[block * 64];
            if (!InPainted(painted, p, c, row, column)) {
                ASSERT_TRUE(std::equal(was, was + 64, is)) << "component " << c << " block " << row << "," << column;
                continue;
            }
            ++flatBlocks;
            // Coefficients 1..63 are the AC terms.
            ASSERT_TRUE(std::all_of(is + 1, is + 64, [](int16_t v) { return v == 0; }))
                << "component " << c << " block " << row << "," << column << " not flat";
            ASSERT_EQ(is[0], expectedDc(input, c, row, column, painted, cell)) << "component " << c << " block " << row << "," << column;
        }
    }
    EXPECT_GT(flatBlocks, 0);
}

// A region to paint, and the function that predicts the DC of its painted blocks.
struct Painting {
    const char* name;
    Region region;
    ExpectedDc expectedDc;
};

// Every made file is painted three ways: two mosaics, one of them reaching past the far corner,
// and a black fill. Mode, colour space, MCU size, sampling and DC quantisers must survive. The
// painted area must cover the asked box as cut to the picture and start on the MCU grid, and its
// right edge must end on the grid or at the picture's last column.
TEST(JpegRedaction, OnlyThePaintedBlocksChangeAtEverySamplingAndMode) {
    const char* files[] = {"rgb444-baseline.jpg",   "rgb444-progressive.jpg", "rgb422-baseline.jpg",
                           "rgb422-progressive.jpg", "rgb420-baseline.jpg",    "rgb420-progressive.jpg",
                           "grey-baseline.jpg",      "grey-progressive.jpg",   "rgb420-arithmetic.jpg",
                           "rgb422-arithmetic-progressive.jpg", "cmyk-baseline.jpg"};
    const Painting paintings[] = {
        {"mosaic, cell 5", MosaicBoxRegion(19, 11, 13, 21, 5), SampledDc},
        {"mosaic, cell 20, to the far corner", MosaicBoxRegion(30, 20, 100, 100, 20), SampledDc},
        {"black fill", FilledBoxRegion(3, 17, 9, 3, BmpPixel{0, 0, 0, 0}), BlackDc},
    };
    TempFolder folder;
    for (const char* file : files) {
        for (const Painting& painting : paintings) {
            // A colour has no CMYK form without the picture's own conversion (tested below).
            if (painting.region.fill && std::string(file).rfind("cmyk", 0) == 0) continue;
            SCOPED_TRACE(std::string(file) + ", " + painting.name);
            Coefficients input, output;
            ASSERT_TRUE(ReadCoefficients(MadeJpeg(file), input));
            const std::string out = folder.File("out.jpg");
            // Every pass writes the same out.jpg, and reads it back before the next pass
            // overwrites it.
            const JpegRedactionOutcome outcome = RedactJpeg(MadeJpeg(file), out, {painting.region});
            ASSERT_TRUE(outcome.Written()) << outcome.reason;
            ASSERT_TRUE(ReadCoefficients(out, output));

            const JpegPicture& p = input.picture;
            EXPECT_EQ(output.picture.progressive, p.progressive);
            EXPECT_EQ(output.picture.arithmetic, p.arithmetic);
            EXPECT_EQ(output.picture.colourSpace, p.colourSpace);
            EXPECT_EQ(output.picture.mcuWidth, p.mcuWidth);
            EXPECT_EQ(output.picture.mcuHeight, p.mcuHeight);
            for (int c = 0; c < p.components; ++c) {
                EXPECT_EQ(output.picture.component[c].hSampling, p.component[c].hSampling);
                EXPECT_EQ(output.picture.component[c].dcQuantiser, p.component[c].dcQuantiser);
            }
            // The painted area is on the MCU grid and covers the box asked (cut to the picture).
            ASSERT_EQ(outcome.painted.size(), 1u);
            const PaintedArea& painted = outcome.painted[0];
            const PaintedArea asked = AreaOf(painting.region, p.width, p.height);
            EXPECT_TRUE(painted.left <= asked.left && painted.top <= asked.top && painted.right >= asked.right &&
                        painted.bottom >= asked.bottom);
            EXPECT_EQ(painted.left % p.mcuWidth, 0);
            EXPECT_EQ(painted.top % p.mcuHeight, 0);
            EXPECT_TRUE((painted.right + 1) % p.mcuWidth == 0 || painted.right == p.width - 1);
            // Each box here starts off the MCU grid, so snapping is reported, and its text names
            // the MCU size as width x height.
            EXPECT_TRUE(outcome.snapped);
            EXPECT_NE(SnappingText(outcome).find(std::to_string(p.mcuWidth) + " x " + std::to_string(p.mcuHeight)),
                      std::string::npos);
            ExpectOnlyPaintedChanged(input, output, painted, painting.region.cell, painting.expectedDc);
        }
    }
}

// A fill colour cannot be painted into a CMYK picture, so redaction stops with CannotPaint, gives
// a reason and writes no output file.
TEST(JpegRedaction, FillInCmykIsRefusedAndNothingWritten) {
    TempFolder folder;
    const JpegRedactionOutcome outcome = RedactJpeg(MadeJpeg("cmyk-baseline.jpg"), folder.File("out.jpg"),
                                                    {FilledBoxRegion(0, 0, 8, 8, BmpPixel{0, 0, 0, 0})});
    EXPECT_EQ(outcome.end, JpegRedactionEnd::CannotPaint);
    EXPECT_FALSE(outcome.reason.empty());
    EXPECT_FALSE(FileExists(folder.File("out.jpg")));
}

// With meanColour set, a cell's blocks take the mean DC of the input blocks it covers. The
// 16-pixel cell at the origin covers the first two blocks of the first two block rows, at offsets
// 0, 64, columns × 64 and (columns + 1) × 64. The written DC may be off from the mean by rounding,
// so up to 0.5 is allowed.
TEST(JpegRedaction, MeanCellTakesTheMeanOfItsBlocksDc) {
    TempFolder folder;
    Coefficients input, output;
    ASSERT_TRUE(ReadCoefficients(MadeJpeg("grey-baseline.jpg"), input));
    JpegRedactionOptions options;
    options.meanColour = true;
    // One cell of 2 x 2 blocks at the top left.
    ASSERT_TRUE(RedactJpeg(MadeJpeg("grey-baseline.jpg"), folder.File("out.jpg"), {MosaicBoxRegion(0, 0, 16, 16, 16)}, options).Written());
    ASSERT_TRUE(ReadCoefficients(folder.File("out.jpg"), output));
    const auto& before = input.components[0];
    const size_t columns = static_cast<size_t>(input.picture.component[0].widthInBlocks);
    const double mean = (before[0] + before[64] + before[columns * 64] + before[(columns + 1) * 64]) / 4.0;
    EXPECT_LE(std::abs(output.components[0][0] - mean), 0.5);
    // The last of the four blocks equals the first, so the whole cell shares one DC.
    EXPECT_EQ(output.components[0][(columns + 1) * 64], output.components[0][0]);
}

// Regions are applied in order, so the mosaic samples what the white fill left. Its first cell
// starts at (8, 8), inside the fill, so block (1, 1) must match block (0, 0), which is white.
// White luma shifts to a positive level, so that DC is above 0.
TEST(JpegRedaction, LaterRegionSamplesWhatEarlierLeft) {
    TempFolder folder;
    Coefficients output;
    const std::vector<Region> regions = {FilledBoxRegion(0, 0, 32, 32, BmpPixel{255, 255, 255, 0}),
                                         MosaicBoxRegion(8, 8, 40, 30, 8)};
    ASSERT_TRUE(RedactJpeg(MadeJpeg("rgb444-baseline.jpg"), folder.File("out.jpg"), regions).Written());
    ASSERT_TRUE(ReadCoefficients(folder.File("out.jpg"), output));
    // The mosaic's cell at (8, 8) lies in the white fill: it stays white.
    const size_t columns = static_cast<size_t>(output.picture.component[0].widthInBlocks);
    EXPECT_EQ(output.components[0][(columns + 1) * 64], output.components[0][0]);
    EXPECT_GT(output.components[0][0], 0);
}

TEST(JpegRedaction, DisplayedOrientationLandsOnTheSameStoredPixels) {
    TempFolder folder;
    // metadata-II.jpg is stored 61 x 45 with orientation 6 (shown turned a quarter clockwise):
    // the displayed box at (2, 30), 10 x 20, is the stored box at (30, 33), 20 x 10.
    JpegRedactionOptions displayed;
    displayed.displayedOrientation = true;
    const BmpPixel black{0, 0, 0, 0};
    const JpegRedactionOutcome shown = RedactJpeg(MadeJpeg("metadata-II.jpg"), folder.File("shown.jpg"),
                                                  {FilledBoxRegion(2, 30, 10, 20, black)}, displayed);
    const JpegRedactionOutcome stored = RedactJpeg(MadeJpeg("metadata-II.jpg"), folder.File("stored.jpg"),
                                                   {FilledBoxRegion(30, 33, 20, 10, black)});
    ASSERT_TRUE(shown.Written() && stored.Written());
    // The left and bottom of the two painted areas must agree, and the two output files must match
    // byte for byte.
    EXPECT_EQ(shown.painted[0].left, stored.painted[0].left);
    EXPECT_EQ(shown.painted[0].bottom, stored.painted[0].bottom);
    EXPECT_EQ(ReadFileBytes(folder.File("shown.jpg")), ReadFileBytes(folder.File("stored.jpg")));
}

// A raw byte search, so text anywhere in the file counts, not only text inside markers the reader
// recognises.
bool Contains(const Bytes& bytes, const std::string& text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// Concatenates the payloads of all ICC markers in order, so a profile split over several markers
// is compared as a whole.
std::vector<uint8_t> IccBytes(const std::vector<JpegMarker>& markers) {
    std::vector<uint8_t> icc;
    for (const JpegMarker& marker : markers) {
        if (KindOf(marker) == MarkerKind::Icc) icc.insert(icc.end(), marker.data.begin(), marker.data.end());
    }
    return icc;
}

// Both byte orders are redacted with and without keepMetadata. Orientation 6 and the ICC profile
// are kept either way. The Exif thumbnail, GPS and Photoshop data are always dropped, while XMP
// and the comment stay only when metadata is kept. The last two checks search the raw output
// bytes, so the two test strings must be absent from every part of the file.
TEST(JpegRedaction, LeakingMetadataIsDroppedAndTheOrientationAndProfileKept) {
    TempFolder folder;
    for (const char* file : {"metadata-II.jpg", "metadata-MM.jpg"}) {
        for (const bool keep : {false, true}) {
            SCOPED_TRACE(std::string(file) + (keep ? ", keeping metadata" : ""));
            JpegRedactionOptions options;
            options.keepMetadata = keep;
            const std::string out = folder.File("out.jpg");
            ASSERT_TRUE(RedactJpeg(MadeJpeg(file), out, {MosaicBoxRegion(0, 0, 8, 8, 8)}, options).Written());
            Coefficients input, output;
            ASSERT_TRUE(ReadCoefficients(MadeJpeg(file), input));
            ASSERT_TRUE(ReadCoefficients(out, output));
            const MetadataSurvey survey = SurveyMetadata(output.picture.markers);
            EXPECT_EQ(survey.orientation, 6);
            EXPECT_FALSE(survey.exifThumbnail);
            EXPECT_FALSE(survey.gps);
            EXPECT_FALSE(survey.photoshop);
            EXPECT_EQ(survey.xmp, keep);
            EXPECT_EQ(survey.comment, keep);
            EXPECT_EQ(IccBytes(output.picture.markers), IccBytes(input.picture.markers));
            const Bytes bytes = ReadFileBytes(out);
            EXPECT_FALSE(Contains(bytes, "SECRET-THUMBNAIL"));
            EXPECT_FALSE(Contains(bytes, "SECRET-GPS-SPOT"));
        }
    }
}

// Every made file is 61 x 45. The two metadata files carry thumbnail, GPS, XMP, ICC and Photoshop
// data together and the others carry none, so the one thumbnail field stands for all five.
// Sampling reads as a ratio for YCbCr, as grey for one component, and as per-component factors for
// CMYK.
TEST(JpegRedaction, InspectionTellsSizeModeSamplingAndMetadata) {
    struct Case {
        const char* file;
        const char* sampling;
        bool progressive;
        int orientation;
        bool thumbnail;
        bool arithmetic;
        const char* colourSpace;
    };
    const Case cases[] = {
        {"rgb444-progressive.jpg", "4:4:4", true, 0, false, false, "YCbCr"},
        {"rgb422-baseline.jpg", "4:2:2", false, 0, false, false, "YCbCr"},
        {"grey-baseline.jpg", "grey", false, 0, false, false, "grey"},
        {"rgb420-arithmetic.jpg", "4:2:0", false, 0, false, true, "YCbCr"},
        {"cmyk-baseline.jpg", "1x1,1x1,1x1,1x1", false, 0, false, false, "CMYK"},
        {"metadata-MM.jpg", "4:2:0", false, 6, true, false, "YCbCr"},
        {"metadata-II.jpg", "4:2:0", false, 6, true, false, "YCbCr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::FILE* file = std::fopen(MadeJpeg(c.file).c_str(), "rb");
        ASSERT_NE(file, nullptr);
        const JpegFileInfo info = InspectJpegFile(file);
        std::fclose(file);
        ASSERT_TRUE(info.read) << info.reason;
        EXPECT_EQ(info.width, 61);
        EXPECT_EQ(info.height, 45);
        EXPECT_EQ(info.sampling, c.sampling);
        EXPECT_EQ(info.progressive, c.progressive);
        EXPECT_EQ(info.arithmetic, c.arithmetic);
        EXPECT_STREQ(info.colourSpace, c.colourSpace);
        EXPECT_EQ(info.orientation, c.orientation);
        EXPECT_EQ(info.exifThumbnail, c.thumbnail);
        EXPECT_EQ(info.gps, c.thumbnail);
        EXPECT_EQ(info.xmp, c.thumbnail);
        EXPECT_EQ(info.icc, c.thumbnail);
        EXPECT_EQ(info.photoshop, c.thumbnail);
    }
}

// Truncated data is still redacted and written, with the early end flagged and at least one
// warning. Every other file is refused at load with a reason and no output file. An empty
// reasonPart matches any reason, so those cases only check that a reason is given.
TEST(JpegRedaction, HostileInputIsRefusedCleanly) {
    struct Case {
        const char* file;
        const char* reasonPart;  // null: written, its data flagged as ending early
    };
    const Case cases[] = {
        {"truncated.jpg", nullptr},     {"header-only.jpg", ""}, {"huge.jpg", "size is beyond the limit"},
        {"many-scans.jpg", "more scans"}, {"not-jpeg.jpg", ""},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Each case writes to its own name, so the file check cannot see an earlier case's output.
        const std::string out = folder.File(std::string("out-") + c.file);
        const JpegRedactionOutcome outcome = RedactJpeg(MadeJpeg(c.file), out, {MosaicBoxRegion(0, 0, 20, 20, 8)});
        if (c.reasonPart == nullptr) {
            EXPECT_TRUE(outcome.Written()) << outcome.reason;
            EXPECT_TRUE(outcome.dataEndedEarly);
            EXPECT_GT(outcome.warnings, 0);
            continue;
        }
        EXPECT_EQ(outcome.end, JpegRedactionEnd::CannotLoad);
        EXPECT_NE(outcome.reason.find(c.reasonPart), std::string::npos) << outcome.reason;
        EXPECT_FALSE(outcome.reason.empty());
        EXPECT_FALSE(FileExists(out));
    }
}

// A box from 16 to 47 with a 16-pixel cell already lies on the 4:2:0 grid, so nothing is snapped,
// SnappingText is empty and the painted area is exactly the box.
TEST(JpegRedaction, RegionOnTheGridIsNotSnapped) {
    TempFolder folder;
    // 4:2:0: MCUs of 16 x 16; a box of whole MCUs with a cell of one MCU.
    const JpegRedactionOutcome outcome =
        RedactJpeg(MadeJpeg("rgb420-baseline.jpg"), folder.File("out.jpg"), {MosaicBoxRegion(16, 16, 32, 16, 16)});
    ASSERT_TRUE(outcome.Written());
    EXPECT_FALSE(outcome.snapped);
    EXPECT_EQ(SnappingText(outcome), "");
    EXPECT_EQ(outcome.painted[0].left, 16);
    EXPECT_EQ(outcome.painted[0].right, 47);
}

// Only the first two bytes of the JPEG signature are not enough, and a BMP signature is refused.
TEST(JpegRedaction, SignatureSniffing) {
    const uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0};
    const uint8_t bmp[] = {'B', 'M', 0, 0};
    EXPECT_TRUE(LooksLikeJpeg(jpeg, sizeof jpeg));
    EXPECT_FALSE(LooksLikeJpeg(jpeg, 2));
    EXPECT_FALSE(LooksLikeJpeg(bmp, sizeof bmp));
}

}  // namespace
}  // namespace rastero
