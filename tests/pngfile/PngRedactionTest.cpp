/*
 * Tests PNG redaction end to end: pictures of random stored values are written through libpng,
 * redacted by RedactPngFile or RedactPngStream, read back and compared with Expected, which paints
 * the same regions. Cases cover every colour type and depth, tall pictures whose rows between
 * painted areas are held in memory or in a scratch file, the nearest stored value a fill takes,
 * which ancillary chunks survive, a stream whose signature was already read, and damaged or
 * hostile files that must be refused or written without loss. Cases in one test share a TempFolder
 * and reuse its file names, so each case overwrites the previous one's files.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ops/PngRedaction.h"
#include "tests/pngfile/PngCases.h"
#include "tests/pngfile/PngFixture.h"
#include "tests/support/TempFolder.h"

namespace rastero {
namespace {

// Chunk types in file order, duplicates kept, taken from the raw bytes without libpng, so chunks a
// libpng read would skip are still seen.
std::vector<std::string> ChunkTypes(const std::string& path) {
    std::vector<std::string> types;
    for (const ChunkAt& chunk : ChunksOf(ReadFileBytes(path))) types.push_back(chunk.type);
    return types;
}

bool Has(const std::vector<std::string>& types, const char* type) {
    for (const std::string& t : types)
        if (t == type) return true;
    return false;
}

// Opens the input itself and closes it after the redaction; the output goes by path, so
// RedactPngFile makes the file and a refusal can leave none.
PngRedactionOutcome Redact(const std::string& input, const std::string& output, const std::vector<Region>& regions,
                           bool keepMetadata = false) {
    std::FILE* file = std::fopen(input.c_str(), "rb");
    EXPECT_NE(file, nullptr);
    PngRedactionOptions options;
    options.keepMetadata = keepMetadata;
    PngRedactionOutcome outcome = RedactPngFile(file, output.c_str(), regions, options);
    std::fclose(file);
    return outcome;
}

// Pillow decodes input and output alike, and must find them equal outside the painted areas.
bool PillowSeesSameOutside(const std::string& input, const std::string& output, const std::vector<Region>& regions,
                           int32_t width, int32_t height) {
    // RASTERO_PNG_CHECK is a string literal joined to the quotes at compile time; the script gets
    // both paths and then one left,top,right,bottom group per region.
    std::string command = "/usr/bin/python3 \"" RASTERO_PNG_CHECK "\" '" + input + "' '" + output + "'";
    for (const Region& region : regions) {
        // Each region becomes the area it paints in a picture of this size, so the script is told
        // the same rectangles the redaction painted.
        const PaintedArea area = AreaOf(region, width, height);
        command += " " + std::to_string(area.left) + "," + std::to_string(area.top) + "," + std::to_string(area.right) +
                   "," + std::to_string(area.bottom);
    }
    // Any nonzero status, a failed check or a script that could not run, counts as a difference.
    return std::system(command.c_str()) == 0;
}

// One parameter set: colour type, bit depth and whether the input is interlaced.
struct FormatCase {
    int colorType;
    int depth;
    bool interlaced;
};

class PngFormats : public ::testing::TestWithParam<FormatCase> {};

// Every colour type at every depth: the painted pixels are the reference's, every other sample
// value is the input's, and the format, palette and transparency are kept.
TEST_P(PngFormats, PaintsStoredValuesAndKeepsTheRest) {
    if (!PngSupported()) GTEST_SKIP() << "built without libpng";
    const FormatCase c = GetParam();
    TempFolder folder;
    // The seed depends only on colour type and depth, so each case writes the same picture on
    // every run.
    const PngPicture input = RandomPicture(c.colorType, c.depth, c.interlaced, 7u * c.colorType + c.depth);
    ASSERT_TRUE(WritePng(folder.File("in.png"), input));
    const PngRedactionOutcome outcome = Redact(folder.File("in.png"), folder.File("out.png"), Mixed);
    ASSERT_EQ(outcome.end, PngRedactionEnd::Written) << outcome.reason;
    // One note for an interlaced input, which is written out non-interlaced as checked below, and
    // one more when some fill had no exact match: an interlaced case with an inexact fill expects
    // 2.
    EXPECT_EQ(outcome.notes.size(), size_t{c.interlaced} + !outcome.inexactFills.empty());

    const PngPicture output = ReadPng(folder.File("out.png"));
    EXPECT_EQ(output.format.width, input.format.width);
    EXPECT_EQ(output.format.height, input.format.height);
    EXPECT_EQ(output.format.colorType, input.format.colorType);
    EXPECT_EQ(output.format.bitDepth, input.format.bitDepth);
    EXPECT_FALSE(output.format.interlaced);
    EXPECT_EQ(output.format.palette.size(), input.format.palette.size());
    // Compared up to the shorter length, so a size mismatch fails once above instead of indexing
    // past either palette.
    for (size_t i = 0; i < output.format.palette.size() && i < input.format.palette.size(); ++i)
        EXPECT_TRUE(SamePixel(output.format.palette[i], input.format.palette[i])) << i;
    EXPECT_EQ(output.paletteAlpha, input.paletteAlpha);
    EXPECT_EQ(output.format.colourKeyed, input.format.colourKeyed);
    EXPECT_EQ(output.format.colourKey, input.format.colourKey);
    // Compared as stored values, not colours, so one changed bit in a palette index or a 16-bit
    // sample outside the regions fails.
    EXPECT_EQ(output.values, Expected(input, Mixed));
    // 37 and 29 are passed as the picture's size, which RandomPicture's default must match; the
    // metadata test below also finds width 37 in such a picture.
    EXPECT_TRUE(PillowSeesSameOutside(folder.File("in.png"), folder.File("out.png"), Mixed, 37, 29));
}

// 18 cases: each depth PNG allows for each colour type, non-interlaced, plus three interlaced ones
// at a whole byte, a packed palette and 1-bit grey.
INSTANTIATE_TEST_SUITE_P(
    EveryType, PngFormats,
    ::testing::Values(FormatCase{PngGrey, 1, false}, FormatCase{PngGrey, 2, false}, FormatCase{PngGrey, 4, false},
                      FormatCase{PngGrey, 8, false}, FormatCase{PngGrey, 16, false}, FormatCase{PngRgb, 8, false},
                      FormatCase{PngRgb, 16, false}, FormatCase{PngPalette, 1, false},
                      FormatCase{PngPalette, 2, false}, FormatCase{PngPalette, 4, false},
                      FormatCase{PngPalette, 8, false}, FormatCase{PngGreyAlpha, 8, false},
                      FormatCase{PngGreyAlpha, 16, false}, FormatCase{PngRgba, 8, false},
                      FormatCase{PngRgba, 16, false}, FormatCase{PngRgb, 8, true}, FormatCase{PngPalette, 4, true},
                      FormatCase{PngGrey, 1, true}));

// A tall picture painted at its top and bottom: every row between is put aside as well, in memory
// or, past the bound, in a scratch file, interlaced or not, and comes out as the painting leaves it.
TEST(PngHeldRows, TallPictureAtTopAndBottom) {
    if (!PngSupported()) GTEST_SKIP() << "built without libpng";
    struct Case {
        const char* name;
        int colorType;
        int depth;
        bool interlaced;
        // The bound passed as options.heldBytes: MaxHeldPngBytes keeps the rows between in memory,
        // 0 sends them to a scratch file.
        uint64_t heldBytes;
    };
    const Case cases[] = {
        {"in memory", PngRgb, 16, false, MaxHeldPngBytes},
        {"in a scratch file", PngRgb, 16, false, 0},
        {"packed, in a scratch file", PngPalette, 4, false, 0},
        {"interlaced, in memory", PngPalette, 4, true, MaxHeldPngBytes},
        {"interlaced, in a scratch file", PngGreyAlpha, 8, true, 0},
    };
    // Narrow but tall, so the rows between the areas near row 0 and row 1990 are many while the
    // file stays small: at 16-bit RGB a row is 23 × 6 = 138 sample bytes, about 276 kB for all
    // 2003 rows.
    const uint32_t width = 23, height = 2003;
    const std::vector<Region> regions = {Rect(1, 0, 22, 9, 4), FilledBox(0, 1000, 5, 3, BmpPixel{9, 9, 9, 255}),
                                         Box(2, 1990, 15, 13, 5)};
    TempFolder folder;
    for (const Case& c : cases) {
        const PngPicture input = RandomPicture(c.colorType, c.depth, c.interlaced, 11, width, height);
        ASSERT_TRUE(WritePng(folder.File("tall.png"), input)) << c.name;
        std::FILE* file = std::fopen(folder.File("tall.png").c_str(), "rb");
        ASSERT_NE(file, nullptr);
        PngRedactionOptions options;
        options.heldBytes = c.heldBytes;
        // RedactPngFile directly rather than Redact, to pass the held-bytes bound.
        const PngRedactionOutcome outcome = RedactPngFile(file, folder.File("out.png").c_str(), regions, options);
        std::fclose(file);
        ASSERT_EQ(outcome.end, PngRedactionEnd::Written) << c.name << ": " << outcome.reason;
        const PngPicture output = ReadPng(folder.File("out.png"));
        EXPECT_EQ(output.format.colorType, c.colorType) << c.name;
        EXPECT_EQ(output.format.bitDepth, c.depth) << c.name;
        EXPECT_TRUE(output.values == Expected(input, regions)) << c.name;
    }
}

// A fill takes the nearest value the format stores, opaque, and says when it is not the colour.
TEST(PngFills, NearestStoredValue) {
    // Each case gives the format, the colour, the stored value expected and whether that value is
    // the colour exactly; samples are packed with the first one in the highest bits.
    struct Case {
        int colorType;
        int depth;
        BmpPixel colour;
        uint64_t value;
        bool exact;
        // tRNS's transparent value, when there is one.
        int64_t key = -1;
    };
    const BmpPixel black{0, 0, 0, 255}, white{255, 255, 255, 255}, red{0, 0, 255, 255};
    // Traced: 2-bit grey has levels 0, 85, 170, 255, so 85 is level 1 exactly; grey-alpha 8 black
    // is grey 0 then alpha 0xff; 16-bit RGB red is 0xffff in the top 16 of 48 bits; BmpPixel lists
    // blue first, so red is {0, 0, 255}. 8-bit grey red gives the grey level 76, not exact. With
    // key 0, black moves to grey 1; white moves to 0xfffffe only when white itself is the key.
    const Case cases[] = {
        {PngGrey, 1, black, 0, true},          {PngGrey, 1, white, 1, true},
        {PngGrey, 2, BmpPixel{85, 85, 85, 255}, 1, true},   {PngGrey, 8, red, 76, false},
        {PngGrey, 16, white, 0xffff, true},    {PngGreyAlpha, 8, black, 0x00ff, true},
        {PngRgb, 8, red, 0xff0000, true},      {PngRgb, 16, red, 0xffff00000000, true},
        {PngRgba, 8, red, 0xff0000ff, true},   {PngRgba, 16, black, 0xffff, true},
        {PngGreyAlpha, 16, white, 0xffffffff, true},
        // Never the value tRNS shows transparent.
        {PngGrey, 8, black, 1, false, 0},            {PngRgb, 8, white, 0xfffffe, false, 0xffffff},
        {PngRgb, 8, white, 0xffffff, true, 0},
    };
    for (const Case& c : cases) {
        PngFormat format;
        format.colorType = c.colorType;
        format.bitDepth = c.depth;
        format.colourKeyed = c.key >= 0;
        // With no key, -1 casts to all ones, and colourKeyed false leaves it unused.
        format.colourKey = static_cast<uint64_t>(c.key);
        // Starts as the opposite of the expected answer, so the test proves NearestPngValue sets
        // it either way.
        bool exact = !c.exact;
        EXPECT_EQ(NearestPngValue(format, c.colour, exact), c.value) << c.colorType << "/" << c.depth;
        EXPECT_EQ(exact, c.exact) << c.colorType << "/" << c.depth;
    }
    // A palette: the nearest opaque entry before an equally near transparent one.
    PngFormat palette;
    palette.colorType = PngPalette;
    palette.bitDepth = 2;
    // Entry 0 is nearest to red, 250 against 255, but has alpha 0; entry 1 at 240 is opaque and is
    // chosen, as index 1, not exact. Transparency here is the BmpPixel alpha, not a tRNS list.
    palette.palette = {BmpPixel{0, 0, 250, 0}, BmpPixel{0, 0, 240, 255}, BmpPixel{0, 0, 0, 255}};
    // Starts true, so the false result is a change the call made.
    bool exact = true;
    EXPECT_EQ(NearestPngValue(palette, red, exact), 1u);
    EXPECT_FALSE(exact);
}

// Chunks that could tell more than the picture are dropped, unless kept on request; eXIf, which may
// hold a thumbnail of the unredacted picture, always is. Those of the colours' display stay.
TEST(PngMetadata, DroppedByDefaultDisplayKept) {
    if (!PngSupported()) GTEST_SKIP() << "built without libpng";
    TempFolder folder;
    PngExtras extras;
    // Every extra but gamma and sRGB; the loop below confirms each planted chunk is in the input
    // before any case relies on its absence afterwards.
    extras.texts = extras.exif = extras.time = extras.profile = extras.resolution = true;
    ASSERT_TRUE(WritePng(folder.File("in.png"), RandomPicture(PngRgb, 8, false, 1), extras));
    const std::vector<std::string> before = ChunkTypes(folder.File("in.png"));
    for (const char* type : {"tEXt", "zTXt", "iTXt", "eXIf", "tIME", "iCCP", "pHYs"}) ASSERT_TRUE(Has(before, type)) << type;

    // The colour space as sRGB alone: libpng derives gAMA and cHRM from it, which the file lacks.
    PngExtras srgb;
    srgb.srgb = true;
    ASSERT_TRUE(WritePng(folder.File("srgb.png"), RandomPicture(PngRgb, 8, false, 2), srgb));

    struct Case {
        const char* input;
        bool keep;
        std::vector<const char*> present;
        std::vector<const char*> absent;
    };
    // Default: texts, eXIf and tIME go, iCCP and pHYs stay, and no gAMA or cHRM appears.
    // keepMetadata keeps the texts and tIME but still drops eXIf. An sRGB-only input keeps sRGB
    // and gains no gAMA or cHRM.
    const Case cases[] = {
        {"in.png", false, {"iCCP", "pHYs"}, {"tEXt", "zTXt", "iTXt", "eXIf", "tIME", "gAMA", "cHRM"}},
        {"in.png", true, {"iCCP", "pHYs", "tEXt", "zTXt", "iTXt", "tIME"}, {"eXIf"}},
        {"srgb.png", false, {"sRGB"}, {"gAMA", "cHRM"}},
    };
    for (const Case& c : cases) {
        // Every case writes the same out.png, which is read back before the next case overwrites
        // it.
        const PngRedactionOutcome outcome = Redact(folder.File(c.input), folder.File("out.png"), Mixed, c.keep);
        ASSERT_EQ(outcome.end, PngRedactionEnd::Written) << outcome.reason;
        const std::vector<std::string> after = ChunkTypes(folder.File("out.png"));
        // Any warning from these inputs fails the test.
        for (const std::string& warning : outcome.warnings) ADD_FAILURE() << warning;
        for (const char* type : c.present) EXPECT_TRUE(Has(after, type)) << type << " in " << c.input << ", keep " << c.keep;
        for (const char* type : c.absent) EXPECT_FALSE(Has(after, type)) << type << " in " << c.input << ", keep " << c.keep;
    }
    // The inspection lists what the input carries.
    std::FILE* file = std::fopen(folder.File("in.png").c_str(), "rb");
    const PngInspection inspection = InspectPng(file);
    std::fclose(file);
    ASSERT_TRUE(inspection.valid);
    EXPECT_EQ(inspection.format.width, 37u);
    EXPECT_EQ(inspection.format.colorType, PngRgb);
    EXPECT_TRUE(Has(inspection.chunks, "eXIf"));
    EXPECT_FALSE(inspection.truncated);
}

// A caller that sniffed the signature off a stream (standard input) goes on from there, and a
// stream output gets what a file output gets.
TEST(PngStreams, SniffedSignatureThenRedacted) {
    if (!PngSupported()) GTEST_SKIP() << "built without libpng";
    TempFolder folder;
    ASSERT_TRUE(WritePng(folder.File("in.png"), RandomPicture(PngPalette, 2, false, 4)));
    // The file-path result is the reference the stream output must match.
    ASSERT_EQ(Redact(folder.File("in.png"), folder.File("file.png"), Mixed).end, PngRedactionEnd::Written);
    std::FILE* input = std::fopen(folder.File("in.png").c_str(), "rb");
    std::FILE* output = std::fopen(folder.File("stream.png").c_str(), "wb");
    ASSERT_TRUE(input && output);
    uint8_t head[PngSignatureSize];
    // Consumes the signature, so the stream sits at IHDR when the redaction starts.
    ASSERT_EQ(std::fread(head, 1, sizeof head, input), sizeof head);
    EXPECT_TRUE(IsPngFile(head, sizeof head));
    // One byte short of the signature is not enough to call the data PNG.
    EXPECT_FALSE(IsPngFile(head, sizeof head - 1));
    PngRedactionOptions options;
    // Tells the redaction these bytes are already taken from the input, since a stream such as a
    // pipe cannot be rewound.
    options.signatureBytesRead = sizeof head;
    EXPECT_EQ(RedactPngStream(input, output, Mixed, options).end, PngRedactionEnd::Written);
    std::fclose(input);
    std::fclose(output);
    // Byte-for-byte equal: a stream output and a file output get the same file.
    EXPECT_EQ(ReadFileBytes(folder.File("stream.png")), ReadFileBytes(folder.File("file.png")));
}

// A file's bytes with one chunk's bytes replaced.
Bytes Replaced(const Bytes& file, const ChunkAt& chunk, const Bytes& with) {
    // Keeps the bytes before the chunk, puts in the replacement, of any length, then skips the old
    // chunk's 12 + length bytes; the chunk must come from ChunksOf of this same file.
    Bytes result(file.begin(), file.begin() + static_cast<long>(chunk.offset));
    result.insert(result.end(), with.begin(), with.end());
    result.insert(result.end(), file.begin() + static_cast<long>(chunk.offset + 12 + chunk.length), file.end());
    return result;
}

// Hostile files are refused with a reason, or (where nothing is lost) written, never more.
TEST(PngHostile, RefusedCleanly) {
    if (!PngSupported()) GTEST_SKIP() << "built without libpng";
    TempFolder folder;
    ASSERT_TRUE(WritePng(folder.File("good.png"), RandomPicture(PngRgb, 8, false, 3)));
    const Bytes good = ReadFileBytes(folder.File("good.png"));
    const std::vector<ChunkAt> chunks = ChunksOf(good);
    ASSERT_EQ(chunks[0].type, "IHDR");
    // Ends on the last IDAT when there are several; the cases below use just one.
    const ChunkAt* idat = nullptr;
    for (const ChunkAt& chunk : chunks)
        if (chunk.type == "IDAT") idat = &chunk;
    ASSERT_NE(idat, nullptr);

    // 13 bytes of IHDR data for an 8-bit picture of colour type 2, methods 0 and no interlacing,
    // with a CRC of its own, so that only the size is hostile.
    const auto header = [](uint32_t width, uint32_t height) {
        Bytes data = {static_cast<uint8_t>(width >> 24), static_cast<uint8_t>(width >> 16), static_cast<uint8_t>(width >> 8),
                      static_cast<uint8_t>(width), static_cast<uint8_t>(height >> 24), static_cast<uint8_t>(height >> 16),
                      static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height), 8, 2, 0, 0, 0};
        return Chunk("IHDR", data);
    };
    Bytes badCrc = good;
    // offset + 12 + length - 1 is the chunk's last byte, the low byte of its CRC; one flipped bit
    // leaves the data intact but the CRC wrong.
    badCrc[idat->offset + 12 + idat->length - 1] ^= 1;
    // One row of a 1 x 1 picture, and then 64 MiB of zeros in the same stream.
    Bytes bomb(size_t{64} << 20, 0);
    // Byte 0 is the only row's filter type; a 1 × 1 8-bit RGB row is 4 bytes with it, so
    // everything after is excess data in the same stream.
    bomb[0] = 0;
    // IHDR lies before IDAT, so its offset stays valid after the IDAT is swapped; the new IHDR has
    // the same 13 data bytes as the old.
    const Bytes bombFile = Replaced(Replaced(good, *idat, Chunk("IDAT", Deflated(bomb))), chunks[0], header(1, 1));
    // A zTXt of 64 MiB, beyond what a chunk may decompress to.
    Bytes text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    const Bytes words = Deflated(Bytes(size_t{64} << 20, 'a'));
    text.insert(text.end(), words.begin(), words.end());
    Bytes textBomb = good;
    const Bytes textChunk = Chunk("zTXt", text);
    // Inserted at a chunk boundary just before the IDAT, so every other chunk keeps its bytes.
    textBomb.insert(textBomb.begin() + static_cast<long>(idat->offset), textChunk.begin(), textChunk.end());

    struct Case {
        const char* name;
        Bytes bytes;
        bool keep;
        bool written;
    };
    const Case cases[] = {
        {"truncated in IDAT", Bytes(good.begin(), good.begin() + static_cast<long>(idat->offset + 30)), false, false},
        {"no IEND", Bytes(good.begin(), good.end() - 12), false, false},
        {"bad IDAT CRC", badCrc, false, false},
        {"huge claimed size", Replaced(good, chunks[0], header(1u << 20, 1u << 20)), false, false},
        {"wider than the limit", Replaced(good, chunks[0], header(1u << 25, 1)), false, false},
        {"not a PNG", Bytes(good.begin() + 1, good.end()), false, false},
        {"empty", Bytes(), false, false},
        {"image data bomb", bombFile, false, true},
        {"text bomb dropped", textBomb, false, true},
        {"text bomb kept", textBomb, true, true},
    };
    for (const Case& c : cases) {
        WriteFileBytes(folder.File("bad.png"), c.bytes);
        const PngRedactionOutcome outcome =
            Redact(folder.File("bad.png"), folder.File("out.png"), {Box(0, 0, 8, 8, 3)}, c.keep);
        EXPECT_EQ(outcome.end == PngRedactionEnd::Written, c.written) << c.name << ": " << outcome.reason;
        // The inspection walks every such file without decoding it, and tells a cut one.
        std::FILE* file = std::fopen(folder.File("bad.png").c_str(), "rb");
        const PngInspection inspection = InspectPng(file);
        std::fclose(file);
        // Valid for every case with 8 or more bytes starting like the signature, so only the
        // not-a-PNG and empty files fail it; the inspection accepts files the redaction refuses.
        EXPECT_EQ(inspection.valid, c.bytes.size() >= 8 && c.bytes[0] == 0x89) << c.name;
        // True only for the two files cut short, in IDAT and before IEND; the bomb files are
        // longer than the good one.
        EXPECT_EQ(inspection.truncated, c.bytes.size() < good.size() && inspection.valid) << c.name;
        if (!c.written) {
            EXPECT_FALSE(outcome.reason.empty()) << c.name;
            // A refusal leaves no output file behind, not even a partial one.
            EXPECT_FALSE(FileExists(folder.File("out.png"))) << c.name;
        } else {
            EXPECT_FALSE(Has(ChunkTypes(folder.File("out.png")), "zTXt")) << c.name;
        }
        // Removed so the next case's existence check sees only its own output.
        std::remove(folder.File("out.png").c_str());
    }
}

}  // namespace
}  // namespace rastero
