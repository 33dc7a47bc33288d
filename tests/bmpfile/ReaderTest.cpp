/*
 * Tests loading of BMP files. Each test builds a fixture, optionally patches its headers or cuts
 * it short, writes it to a temporary folder and loads it into an image already filled with a known
 * pattern and resolution. A LoadCase states whether LoadFile should accept the file, fall back, or
 * leave the image untouched. WantFor turns that into the expected ImageState, which RunLoadCases
 * compares with the loaded image. Further tests call the row decoders directly on plain byte
 * arrays, check 16-bit channel scaling for various masks, and check that header reading through an
 * open file matches reading the same bytes from memory at every cut.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bmpfile/BmpDecoder.h"
#include "bmpfile/BmpReading.h"
#include "image/ImageInternals.h"
#include "tests/bmpfile/LoadExpectation.h"
#include "tests/support/TempFolder.h"

namespace rastero {
namespace {

// Accepted means LoadFile returns true and the image matches AcceptedState. Fallback means it
// returns false and the image matches FallbackState. Untouched means it returns false and the
// image stays exactly as Prepare left it, as for a wrong signature.
enum class Outcome { Accepted, Fallback, Untouched };
// A fallback either carries the file's resolution or keeps the one the image had.
enum class Resolution { FromFile, AsBefore };

// Sentinel for paletteRead. WantFor replaces it with 2 to the power of the depth at 8 bits or less
// (256 at 8, 16 at 4, 2 at 1) and with 0 above 8 bits.
constexpr int32_t Full = -1;
// Used as cutAt. No file is this long, so RunLoadCases never shortens the bytes.
constexpr size_t WholeFile = SIZE_MAX;

// One load scenario, initialised by position, so the optional trailing three numbers in a case are
// paletteRead, paletteAt and rowsAt, in that order.
struct LoadCase {
    std::string name;
    int32_t width, height, depth;
    // Runs on the fixture before its bytes are taken, so it can rewrite header fields, resize the
    // table or replace the whole fixture.
    std::function<void(BmpFixture&)> patch;
    // The file is cut to this many bytes only when it is smaller than the full file.
    size_t cutAt;
    Outcome outcome;
    // Read only for Fallback, where it picks which resolution FallbackState expects.
    Resolution resolution;
    // For accepted files; Full means as the fixture lays them out.
    int32_t paletteRead = Full;
    size_t paletteAt = BmpHeadersSize;
    // 0 means the offset is read from the written bytes (bfOffBits, little-endian at byte 10), so
    // a patched offset need not be repeated in the case.
    size_t rowsAt = 0;
};

// Patch for cases that load the fixture exactly as MakeFixture builds it.
void NoPatch(BmpFixture&) {}

// Builds a patch that changes only the pixel offset and leaves the colour table as the fixture
// made it.
std::function<void(BmpFixture&)> OffBits(uint32_t offBits) {
    return [offBits](BmpFixture& f) { f.fileHeader.bfOffBits = offBits; };
}

// The image every load starts from, so that an untouched image shows.
void Prepare(BmpImage& image) {
    // A fatal assertion here only returns from Prepare; the calling test carries on. The
    // resolution of 111 by 222 is what the AsBefore fallback must keep.
    ASSERT_TRUE(image.Resize(3, 2));
    FillPattern(image);
    image.SetPixelsPerMeter(111, 222);
}

// Untouched returns the snapshot taken before loading. Fallback returns the fallback state with
// either 2835 by 1417 or Prepare's 111 by 222. Only Accepted goes on to work out offsets.
ImageState WantFor(const LoadCase& c, const Bytes& bytes, const ImageState& before) {
    switch (c.outcome) {
        case Outcome::Untouched: return before;
        case Outcome::Fallback:
            return c.resolution == Resolution::FromFile ? FallbackState(2835, 1417) : FallbackState(111, 222);
        case Outcome::Accepted: break;
    }
    // Starts from the case's own numbers and replaces only the sentinels. For example, an 8-bit
    // case with defaults reads 256 entries from BmpHeadersSize and its rows from the offset field
    // in the bytes.
    Offsets at{c.paletteRead, c.paletteAt, c.rowsAt};
    if (c.paletteRead == Full) at.paletteRead = c.depth <= 8 ? 1 << c.depth : 0;
    // Read from the possibly cut bytes. Every Accepted case in this file keeps at least 54 bytes,
    // so bytes 10 to 13 are present.
    if (c.rowsAt == 0) at.rowsAt = Little32(bytes, 10);
    return AcceptedState(bytes, at);
}

// One TempFolder and the single path case.bmp serve every case. Each case overwrites the file
// before loading it, so the cases must run one after another.
void RunLoadCases(const std::vector<LoadCase>& cases) {
    TempFolder folder;
    for (const LoadCase& c : cases) {
        BmpFixture fixture = MakeFixture(c.width, c.height, c.depth);
        c.patch(fixture);
        Bytes bytes = fixture.FileBytes();
        // A cut at or past the file length, such as WholeFile, leaves the bytes as built.
        if (c.cutAt < bytes.size()) bytes.resize(c.cutAt);
        const std::string path = folder.File("case.bmp");
        WriteFileBytes(path, bytes);
        BmpImage image;
        Prepare(image);
        // This snapshot is what an Untouched case expects to see after the load.
        const ImageState before = StateOf(image);
        const bool loaded = image.LoadFile(path.c_str());
        // LoadFile must return true exactly for Accepted; Fallback and Untouched both expect
        // false.
        EXPECT_EQ(loaded, c.outcome == Outcome::Accepted) << c.name << ": have " << loaded;
        ExpectState(StateOf(image), WantFor(c, bytes, before), c.name);
    }
}

// Six depths times widths 1 to 40 makes 240 cases. Every one is expected to load with the
// fixture's own layout, so each depth meets every amount of row padding.
TEST(ReaderTest, EveryDepthAndRowPaddingResidue) {
    std::vector<LoadCase> cases;
    for (int32_t depth : {1, 4, 8, 16, 24, 32}) {
        for (int32_t width = 1; width <= 40; ++width) {
            cases.push_back({std::to_string(depth) + " bits, width " + std::to_string(width), width, 3, depth,
                             NoPatch, WholeFile, Outcome::Accepted, Resolution::FromFile});
        }
    }
    RunLoadCases(cases);
}

TEST(ReaderTest, PaletteLengthAndSkipComeFromThePixelOffset) {
    // Entries read are the whole 4-byte entries between byte 54 and the pixel offset, capped by
    // the depth. At 8 bits, 54 + 64 gives 64 / 4 = 16 entries and rows at 118. At 4 bits, 54 + 80
    // has room for 20 entries but reads 16. Offsets with the top bit set count as negative, so
    // nothing is read or skipped and rows follow the header at 54.
    RunLoadCases({
        {"8 bits, offset below 54: no entry, rows right after the header", 5, 3, 8,
         [](BmpFixture& f) { f.table.clear(); f.fileHeader.bfOffBits = 50; }, WholeFile, Outcome::Accepted,
         Resolution::FromFile, 0, 54, 54},
        {"8 bits, 54 + 42: ten entries, rows from byte 94", 5, 3, 8,
         [](BmpFixture& f) { f.table.resize(42); f.fileHeader.bfOffBits = 54 + 42; }, WholeFile,
         Outcome::Accepted, Resolution::FromFile, 10, 54, 94},
        {"8 bits, 54 + 64: sixteen entries, the rest white", 5, 3, 8,
         [](BmpFixture& f) { f.table.resize(64); f.fileHeader.bfOffBits = 54 + 64; }, WholeFile,
         Outcome::Accepted, Resolution::FromFile, 16, 54, 118},
        {"4 bits, 54 + 80: sixteen entries read, sixteen bytes skipped", 7, 3, 4,
         [](BmpFixture& f) { f.table.resize(80, 0x5A); f.fileHeader.bfOffBits = 54 + 80; }, WholeFile,
         Outcome::Accepted, Resolution::FromFile, 16, 54, 134},
        {"24 bits, 54 + 1024: the colour table is skipped", 5, 3, 24,
         [](BmpFixture& f) { f.table.assign(1024, 0x77); f.fileHeader.bfOffBits = 54 + 1024; }, WholeFile,
         Outcome::Accepted, Resolution::FromFile, 0, 54, 1078},
        {"16 bits, bitfields and 8 more bytes skipped after the masks", 5, 3, 16,
         [](BmpFixture& f) {
             // With BI_BITFIELDS at 16 bits the table holds three 4-byte masks (12 bytes) and then
             // eight filler bytes. The offset 54 + 20 makes the reader skip the filler, so rows
             // are expected at 74.
             f.info.biCompression = BI_BITFIELDS;
             f.table = {0x00, 0x7C, 0, 0, 0xE0, 0x03, 0, 0, 0x1F, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
             f.fileHeader.bfOffBits = 54 + 20;
         },
         WholeFile, Outcome::Accepted, Resolution::FromFile, 0, 54, 74},
        {"24 bits, offset 2^31 - 1: everything skipped, all white", 5, 3, 24, OffBits(0x7FFFFFFF), WholeFile,
         Outcome::Accepted, Resolution::FromFile, 0, 54, SIZE_MAX / 2},
        {"8 bits, offset 2^31 - 1: full palette, rows skipped away", 5, 3, 8, OffBits(0x7FFFFFFF), WholeFile,
         Outcome::Accepted, Resolution::FromFile, 256, 54, SIZE_MAX / 2},
        {"8 bits, offset 0x80000036 is negative: nothing read or skipped", 5, 3, 8,
         [](BmpFixture& f) { f.table.clear(); f.fileHeader.bfOffBits = 0x80000036; }, WholeFile,
         Outcome::Accepted, Resolution::FromFile, 0, 54, 54},
        {"8 bits, offset 0xFFFFFFFF is -55: nothing read or skipped", 5, 3, 8,
         [](BmpFixture& f) { f.table.clear(); f.fileHeader.bfOffBits = 0xFFFFFFFF; }, WholeFile,
         Outcome::Accepted, Resolution::FromFile, 0, 54, 54},
    });
}

// Current editors write 108- and 124-byte info headers; their palettes start after them.
TEST(ReaderTest, LargerInfoHeadersAtPaletteDepths) {
    // Builds a patch for a biSize-byte info header. The size - 40 header bytes beyond the first 40
    // go in front of the table as filler, followed by entries * 4 palette bytes. For 108 bytes and
    // 256 entries that is 68 filler bytes, the palette at 54 + 68 = 122 and rows at 122 + 1024.
    const auto larger = [](uint32_t size, size_t entries) {
        return [size, entries](BmpFixture& f) {
            f.info.biSize = size;
            f.table.resize(entries * 4);
            f.table.insert(f.table.begin(), size - 40, 0xEE);
            f.Settle();
        };
    };
    // Cases without trailing numbers expect the default layout. So a biSize past the pixel offset,
    // or one with its top bit set, must not move where the palette is read from.
    RunLoadCases({
        {"8 bits, 108-byte header, 256 entries", 6, 3, 8, larger(108, 256), WholeFile, Outcome::Accepted,
         Resolution::FromFile, 256, 122, 122 + 1024},
        {"4 bits, 124-byte header, 16 entries", 6, 3, 4, larger(124, 16), WholeFile, Outcome::Accepted,
         Resolution::FromFile, 16, 138, 138 + 64},
        {"1 bit, 64-byte header, 2 entries", 9, 3, 1, larger(64, 2), WholeFile, Outcome::Accepted,
         Resolution::FromFile, 2, 78, 86},
        {"8 bits, 108-byte header with 100 entries: the rest white", 6, 3, 8, larger(108, 100), WholeFile,
         Outcome::Accepted, Resolution::FromFile, 100, 122, 122 + 400},
        {"8 bits, header size past the pixel offset: read as a 40-byte header", 6, 3, 8,
         [](BmpFixture& f) { f.info.biSize = 2000; }, WholeFile, Outcome::Accepted, Resolution::FromFile},
        {"8 bits, header size with the top bit set: read as a 40-byte header", 6, 3, 8,
         [](BmpFixture& f) { f.info.biSize = 0x80000028; }, WholeFile, Outcome::Accepted,
         Resolution::FromFile},
        {"24 bits, 124-byte header: rows reached through the pixel offset", 6, 3, 24,
         [](BmpFixture& f) { f.info.biSize = 124; f.table.assign(84, 0xEE); f.Settle(); }, WholeFile,
         Outcome::Accepted, Resolution::FromFile},
    });
}

// Cuts before byte 54 fall back and keep Prepare's resolution. From byte 54 on, the load is
// accepted and AcceptedState derives the expected pixels from the cut bytes. For example, 54 + 4 *
// 10 + 2 = 96 stops two bytes into entry 10 of an 8-bit palette, since entries 0 to 9 end at byte
// 94.
TEST(ReaderTest, FilesCutShort) {
    RunLoadCases({
        {"empty file", 4, 3, 24, NoPatch, 0, Outcome::Fallback, Resolution::AsBefore},
        {"only the signature", 4, 3, 24, NoPatch, 2, Outcome::Fallback, Resolution::AsBefore},
        {"cut at 30, inside the info header", 4, 3, 24, NoPatch, 30, Outcome::Fallback, Resolution::AsBefore},
        {"cut at 53, one byte short of the headers", 4, 3, 24, NoPatch, 53, Outcome::Fallback,
         Resolution::AsBefore},
        {"cut at 54: headers only, all white", 4, 3, 24, NoPatch, 54, Outcome::Accepted, Resolution::FromFile},
        {"8 bits cut inside entry 10: later entries keep their standard colours", 4, 3, 8, NoPatch,
         54 + 4 * 10 + 2, Outcome::Accepted, Resolution::FromFile},
        {"1 bit cut inside the second entry", 4, 3, 1, NoPatch, 54 + 4 + 3, Outcome::Accepted,
         Resolution::FromFile},
        {"16 bits cut inside the green mask: its high byte and blue keep the defaults, words 0", 4, 3, 16,
         [](BmpFixture& f) { f = MakeFixture(4, 3, 16, true); }, 54 + 5, Outcome::Accepted,
         Resolution::FromFile},
        {"24 bits one byte short of the last row: the top row white", 5, 4, 24, NoPatch, 54 + 16 * 4 - 1,
         Outcome::Accepted, Resolution::FromFile},
        {"4 bits one byte short of the last row", 9, 4, 4, NoPatch, 54 + 64 + 8 * 4 - 1, Outcome::Accepted,
         Resolution::FromFile},
        {"32 bits cut inside the first row: all white", 3, 2, 32, NoPatch, 54 + 5, Outcome::Accepted,
         Resolution::FromFile},
        {"16 bits cut inside a word: its low byte arrives, the word repeats", 3, 3, 16, NoPatch, 54 + 8 + 3,
         Outcome::Accepted, Resolution::FromFile},
        {"16 bits cut inside the fill of a row", 3, 3, 16, NoPatch, 54 + 8 + 7, Outcome::Accepted,
         Resolution::FromFile},
        {"16 bits cut inside the first word: its high byte starts at 0", 3, 3, 16, NoPatch, 54 + 1,
         Outcome::Accepted, Resolution::FromFile},
    });
}

// Only a bad signature leaves the image untouched. Every other refused header still resets the
// image to the fallback with the file's resolution, so these cases require the resolution to be
// taken even from headers that are then refused.
TEST(ReaderTest, RefusedHeaders) {
    // Wraps a change to the info header into a fixture patch, so each case states only the field
    // it spoils.
    const auto info = [](std::function<void(BmpInfoHeader&)> change) {
        return [change](BmpFixture& f) { change(f.info); };
    };
    // In the 1 << 26 case at 32 bits, one row needs 2^26 x 32 = 2^31 bits, one more than 2^31 - 1.
    // Its 2^26 pixels stay within the pixel limit, so only the row size can lead to the refusal.
    RunLoadCases({
        {"wrong signature", 4, 3, 24, [](BmpFixture& f) { f.fileHeader.bfType = 0x4142; }, WholeFile,
         Outcome::Untouched, Resolution::AsBefore},
        {"compression 1 (RLE8)", 4, 3, 8, info([](BmpInfoHeader& h) { h.biCompression = BI_RLE8; }), WholeFile,
         Outcome::Fallback, Resolution::FromFile},
        {"compression 2 (RLE4)", 4, 3, 4, info([](BmpInfoHeader& h) { h.biCompression = BI_RLE4; }), WholeFile,
         Outcome::Fallback, Resolution::FromFile},
        {"compression 4", 4, 3, 24, info([](BmpInfoHeader& h) { h.biCompression = 4; }), WholeFile,
         Outcome::Fallback, Resolution::FromFile},
        {"compression 0x80000000", 4, 3, 24, info([](BmpInfoHeader& h) { h.biCompression = 0x80000000; }),
         WholeFile, Outcome::Fallback, Resolution::FromFile},
        {"bitfields at 24 bits", 4, 3, 24, info([](BmpInfoHeader& h) { h.biCompression = BI_BITFIELDS; }),
         WholeFile, Outcome::Fallback, Resolution::FromFile},
        {"bitfields at 32 bits", 4, 3, 32, info([](BmpInfoHeader& h) { h.biCompression = BI_BITFIELDS; }),
         WholeFile, Outcome::Fallback, Resolution::FromFile},
        {"bitfields at 8 bits", 4, 3, 8, info([](BmpInfoHeader& h) { h.biCompression = BI_BITFIELDS; }),
         WholeFile, Outcome::Fallback, Resolution::FromFile},
        {"bit count 0", 4, 3, 24, info([](BmpInfoHeader& h) { h.biBitCount = 0; }), WholeFile,
         Outcome::Fallback, Resolution::FromFile},
        {"bit count 2", 4, 3, 24, info([](BmpInfoHeader& h) { h.biBitCount = 2; }), WholeFile,
         Outcome::Fallback, Resolution::FromFile},
        {"bit count 64", 4, 3, 24, info([](BmpInfoHeader& h) { h.biBitCount = 64; }), WholeFile,
         Outcome::Fallback, Resolution::FromFile},
        {"width 0", 4, 3, 24, info([](BmpInfoHeader& h) { h.biWidth = 0; }), WholeFile, Outcome::Fallback,
         Resolution::FromFile},
        {"height 0", 4, 3, 24, info([](BmpInfoHeader& h) { h.biHeight = 0; }), WholeFile, Outcome::Fallback,
         Resolution::FromFile},
        {"negative width", 4, 3, 24, info([](BmpInfoHeader& h) { h.biWidth = -4; }), WholeFile,
         Outcome::Fallback, Resolution::FromFile},
        {"top-down file", 4, 3, 8, info([](BmpInfoHeader& h) { h.biHeight = -3; }), WholeFile,
         Outcome::Fallback, Resolution::FromFile},
        {"width INT32_MIN", 4, 3, 24, info([](BmpInfoHeader& h) { h.biWidth = INT32_MIN; }), WholeFile,
         Outcome::Fallback, Resolution::FromFile},
        {"height INT32_MIN", 4, 3, 24, info([](BmpInfoHeader& h) { h.biHeight = INT32_MIN; }), WholeFile,
         Outcome::Fallback, Resolution::FromFile},
        {"3000000 x 2000000 pixels: over the pixel limit", 4, 3, 24,
         info([](BmpInfoHeader& h) { h.biWidth = 3000000; h.biHeight = 2000000; }), WholeFile,
         Outcome::Fallback, Resolution::FromFile},
        {"width x 32 bits past 2^31 - 1, within the pixel limit", 4, 3, 32,
         info([](BmpInfoHeader& h) { h.biWidth = 1 << 26; h.biHeight = 1; }), WholeFile, Outcome::Fallback,
         Resolution::FromFile},
        {"width INT32_MAX at 1 bit", 4, 3, 1, info([](BmpInfoHeader& h) { h.biWidth = INT32_MAX; }), WholeFile,
         Outcome::Fallback, Resolution::FromFile},
    });
}

// rowsAt 66 is 54 plus the 12 mask bytes. The masks replaced below keep that 12-byte table length,
// so the offsets stay as MakeFixture set them.
TEST(ReaderTest, AcceptedOddFields) {
    RunLoadCases({
        {"bitfields at 16 bits with 5-6-5 masks", 5, 3, 16, [](BmpFixture& f) { f = MakeFixture(5, 3, 16, true); },
         WholeFile, Outcome::Accepted, Resolution::FromFile, 0, 54, 66},
        {"16 bits with 4-4-4 masks: channels scaled to the full range", 5, 3, 16,
         [](BmpFixture& f) {
             // The fixture is rebuilt with bitfields first, and then only its mask bytes are
             // replaced.
             f = MakeFixture(5, 3, 16, true);
             f.table = {0x00, 0x0F, 0, 0, 0xF0, 0x00, 0, 0, 0x0F, 0x00, 0, 0};
         },
         WholeFile, Outcome::Accepted, Resolution::FromFile, 0, 54, 66},
        {"16 bits with 2-3-1 masks at the top and a scattered mask", 5, 3, 16,
         [](BmpFixture& f) {
             f = MakeFixture(5, 3, 16, true);
             f.table = {0x00, 0xC0, 0, 0, 0x00, 0x38, 0, 0, 0x05, 0x00, 0, 0};
         },
         WholeFile, Outcome::Accepted, Resolution::FromFile, 0, 54, 66},
        {"16 bits with zero masks: black", 5, 3, 16,
         [](BmpFixture& f) {
             f = MakeFixture(5, 3, 16, true);
             // With all three masks zero, every channel is expected to read as 0.
             std::fill(f.table.begin(), f.table.end(), 0);
         },
         WholeFile, Outcome::Accepted, Resolution::FromFile, 0, 54, 66},
        {"negative resolution is kept", 5, 3, 24,
         [](BmpFixture& f) { f.info.biXPelsPerMeter = -5; f.info.biYPelsPerMeter = INT32_MIN; }, WholeFile,
         Outcome::Accepted, Resolution::FromFile},
        {"fields the reader ignores hold nonsense", 5, 3, 8,
         [](BmpFixture& f) {
             // Size, reserved, planes, image size and colour counts all hold values that disagree
             // with the file. The expected state is the plain default layout, so none of these
             // fields may steer the load.
             f.fileHeader.bfSize = 1;
             f.fileHeader.bfReserved1 = 0xFFFF;
             f.info.biPlanes = 9;
             f.info.biSizeImage = 0xFFFFFFFF;
             f.info.biClrUsed = 3;
             f.info.biClrImportant = 1000;
         },
         WholeFile, Outcome::Accepted, Resolution::FromFile},
    });
}

// Files larger than one block read, cut inside a later block.
TEST(ReaderTest, FilesOfSeveralBlocks) {
    std::vector<LoadCase> cases;
    for (int32_t depth : {1, 8, 16, 24, 32}) {
        // 4 bytes per entry for 2^depth entries: 8 bytes at 1 bit and 1024 at 8; none above 8
        // bits.
        const size_t tableBytes = depth <= 8 ? size_t{4} << depth : 0;
        const size_t rowBytes = static_cast<size_t>(RowStride(1500, depth)) * 1400;
        const std::string name = std::to_string(depth) + " bits";
        cases.push_back({name + ", whole", 1500, 1400, depth, NoPatch, WholeFile, Outcome::Accepted,
                         Resolution::FromFile});
        // The cut falls 4097 bytes before the end of the file, so it lands inside the rows rather
        // than at their end.
        cases.push_back({name + ", cut in a later block", 1500, 1400, depth, NoPatch,
                         54 + tableBytes + rowBytes - 4097, Outcome::Accepted, Resolution::FromFile});
    }
    // The word cut in half at the start of a block keeps the high byte of the block before.
    const int64_t stride = RowStride(1500, 16);
    // The cut counts rows from byte 54, since tableBytes is 0 above 8 bits. It lands one byte past
    // the rows that RowsPerBlock puts in the first block.
    cases.push_back({"16 bits, cut one byte into the second block", 1500, 1400, 16, NoPatch,
                     static_cast<size_t>(54 + RowsPerBlock(stride, 1400) * stride + 1), Outcome::Accepted,
                     Resolution::FromFile});
    RunLoadCases(cases);
}

// A path that cannot be opened still resets the image to the fallback but keeps Prepare's
// resolution, as a file cut before the end of the headers does.
TEST(ReaderTest, FileThatCannotBeOpenedLeavesTheFallbackAndKeepsTheResolution) {
    BmpImage image;
    Prepare(image);
    EXPECT_FALSE(image.LoadFile("/nonexistent-folder/none.bmp"));
    ExpectState(StateOf(image), FallbackState(111, 222), "missing file");
}

// BmpPixel lists blue, green, red, then alpha. Without masks, each five-bit channel value v
// becomes v x 8: 0x7FFF gives 31 x 8 = 248 in every channel, and 0x0421 gives 1 x 8 = 8.
TEST(ReaderTest, SixteenBitChannels) {
    struct Case {
        const char* name;
        uint16_t word;
        BmpPixel want;
    };
    const Case cases[] = {
        {"fifteen low bits set", 0x7FFF, BmpPixel{248, 248, 248, 0}},
        {"red only", 0x7C00, BmpPixel{0, 0, 248, 0}},
        {"bit 15 is ignored", 0x8000, BmpPixel{0, 0, 0, 0}},
        {"one step of each", 0x0421, BmpPixel{8, 8, 8, 0}},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        BmpFixture fixture = MakeFixture(1, 1, 16);
        // The word is stored low byte first, and two filler bytes round the row up to four bytes.
        fixture.rows = {static_cast<uint8_t>(c.word), static_cast<uint8_t>(c.word >> 8), 0xAB, 0xCD};
        WriteFileBytes(folder.File("w.bmp"), fixture.FileBytes());
        BmpImage image;
        ASSERT_TRUE(image.LoadFile(folder.File("w.bmp").c_str())) << c.name;
        EXPECT_EQ(image.PixelAt(0, 0), c.want) << c.name << ": have " << image.PixelAt(0, 0) << ", want " << c.want;
    }
}

// Narrow channels (one run of 1 to 4 bits) reach 255; five bits and more, and scattered bits,
// keep v x 8, so 5-5-5 and 5-6-5 files keep their bytes.
TEST(ReaderTest, SixteenBitMaskWidths) {
    struct Case {
        const char* name;
        uint16_t mask;
        uint16_t word;
        uint8_t want;
    };
    // Worked values: 2 bits holding 1 give 255 / 3 = 85; 3 bits holding 3 give 3 x 255 / 7 =
    // 109.3, kept as 109; 4 bits holding 7 give 7 x 17 = 119.
    const Case cases[] = {
        {"1 bit, set", 0x0001, 0x0001, 255},
        {"2 bits, 1 of 3", 0x0006, 0x0002, 85},
        {"3 bits, 3 of 7: rounded down", 0x0038, 0x0018, 109},
        {"4 bits at the bottom, full", 0x000F, 0x000F, 255},
        {"4 bits at the bottom, 7 of 15", 0x000F, 0x0007, 119},
        {"4 bits at the top, 1 of 15", 0xF000, 0x1000, 17},
        {"5 bits keep v x 8", 0x001F, 0x001F, 248},
        {"6 bits keep the top five", 0x07E0, 0x07E0, 248},
        {"scattered 2 bits keep v x 8", 0x0005, 0x0005, 40},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        BmpFixture fixture = MakeFixture(1, 1, 16, true);
        // The mask fills the first four table bytes, the mask whose result lands in red, while
        // green and blue stay zero, so only red is checked.
        fixture.table = {static_cast<uint8_t>(c.mask), static_cast<uint8_t>(c.mask >> 8), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        fixture.rows = {static_cast<uint8_t>(c.word), static_cast<uint8_t>(c.word >> 8), 0, 0};
        WriteFileBytes(folder.File("w.bmp"), fixture.FileBytes());
        BmpImage image;
        ASSERT_TRUE(image.LoadFile(folder.File("w.bmp").c_str())) << c.name;
        EXPECT_EQ(image.PixelAt(0, 0), (BmpPixel{0, 0, c.want, 0})) << c.name << ": have " << image.PixelAt(0, 0);
        // ReferenceChannel must give the same number, which holds the test's own formula to these
        // values.
        EXPECT_EQ(ReferenceChannel(c.word, c.mask), c.want) << c.name << ": the test's own reading";
    }
}

// Row decoders write one image row straight from bytes. At 4 bits the high nibble comes first
// (0x9C gives 9 then 12), and row 0, which is not decoded, stays white.
TEST(ReaderTest, DecodersTakePlainBytes) {
    BmpImage image;
    ASSERT_TRUE(image.SetDepth(4));
    ASSERT_TRUE(image.Resize(3, 2));
    const uint8_t nibbles[] = {0x9C, 0x7F};
    ASSERT_TRUE(ImageInternals::DecodeRow4(image, nibbles, 2, 1));
    EXPECT_EQ(image.PixelAt(0, 1), image.PaletteColor(9));
    EXPECT_EQ(image.PixelAt(1, 1), image.PaletteColor(12));
    EXPECT_EQ(image.PixelAt(2, 1), image.PaletteColor(7));
    EXPECT_EQ(image.PixelAt(0, 0), WhitePixel);

    ASSERT_TRUE(image.SetDepth(1));
    const uint8_t bits[] = {0xA0};
    // At 1 bit the top bit comes first: 0xA0 gives 1, 0, 1 for the three pixels.
    ASSERT_TRUE(ImageInternals::DecodeRow1(image, bits, 1, 0));
    EXPECT_EQ(image.PixelAt(0, 0), image.PaletteColor(1));
    EXPECT_EQ(image.PixelAt(1, 0), image.PaletteColor(0));
    EXPECT_EQ(image.PixelAt(2, 0), image.PaletteColor(1));

    // An index past the palette reads as white.
    const uint8_t indexes[] = {0, 200, 1};
    ASSERT_TRUE(ImageInternals::DecodeRow8(image, indexes, 3, 0));
    EXPECT_EQ(image.PixelAt(1, 0), WhitePixel);

    const uint8_t direct[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Alpha 77 is set beforehand to show that the 24-bit decode leaves it. Pixel 2 takes bytes 6
    // to 8 (values 7, 8, 9), while at 32 bits it takes bytes 8 to 11, alpha 12 included.
    image.PutPixel(2, 1, BmpPixel{0, 0, 0, 77});
    ASSERT_TRUE(ImageInternals::DecodeRow24(image, direct, 9, 1));
    EXPECT_EQ(image.PixelAt(2, 1), (BmpPixel{7, 8, 9, 77})) << "24 bits keep alpha";
    ASSERT_TRUE(ImageInternals::DecodeRow32(image, direct, 12, 1));
    EXPECT_EQ(image.PixelAt(2, 1), (BmpPixel{9, 10, 11, 12}));
}

// Each length is one byte short of what 9 pixels need. A refused decode must leave the row all
// white, and one byte more must succeed. The negative length skips that second check.
TEST(ReaderTest, DecodersRefuseShortRowsAndWriteNothing) {
    struct Case {
        const char* name;
        int32_t depth;
        int32_t length;
        ImageInternals::RowDecoder decode;
    };
    // 9 pixels need 2, 5, 9, 27 and 36 bytes.
    const Case cases[] = {
        {"1 bit", 1, 1, &ImageInternals::DecodeRow1},    {"4 bits", 4, 4, &ImageInternals::DecodeRow4},
        {"8 bits", 8, 8, &ImageInternals::DecodeRow8},   {"24 bits", 24, 26, &ImageInternals::DecodeRow24},
        {"32 bits", 32, 35, &ImageInternals::DecodeRow32}, {"negative length", 24, -1, &ImageInternals::DecodeRow24},
    };
    const uint8_t bytes[64] = {};
    for (const Case& c : cases) {
        BmpImage image;
        ASSERT_TRUE(image.SetDepth(c.depth));
        ASSERT_TRUE(image.Resize(9, 2));
        EXPECT_FALSE(c.decode(image, bytes, c.length, 1)) << c.name;
        for (int32_t x = 0; x < 9; ++x) EXPECT_EQ(image.PixelAt(x, 1), WhitePixel) << c.name << " x " << x;
        if (c.length > 0) {
            EXPECT_TRUE(c.decode(image, bytes, c.length + 1, 1)) << c.name << ": one byte more is enough";
        }
    }
}

// The decoder reads an open file through blocks of its own: cut anywhere, in a field, an entry or
// a long gap that crosses its blocks, the headers must end as a read of the same bytes in memory.
TEST(ReaderTest, FileAndMemorySourcesReadTheHeadersAlike) {
    // Appends filler after the table, pushing the pixel offset further out.
    const auto gap = [](BmpFixture& f, size_t bytes) {
        f.table.insert(f.table.end(), bytes, 0xEE);
        f.Settle();
    };
    struct HeadCase {
        const char* name;
        BmpFixture fixture;
    };
    std::vector<HeadCase> cases = {
        {"8 bits, full palette", MakeFixture(5, 2, 8)},
        {"16 bits, masks", MakeFixture(5, 2, 16, true)},
        {"4 bits, 124-byte header", MakeFixture(5, 2, 4)},
        {"24 bits, a gap of several blocks", MakeFixture(5, 2, 24)},
    };
    // The 4-bit case becomes a 124-byte header by putting its 84 extra bytes in front of the
    // palette.
    cases[2].fixture.info.biSize = 124;
    cases[2].fixture.table.insert(cases[2].fixture.table.begin(), 84, 0xEE);
    cases[2].fixture.Settle();
    // Three blocks plus five bytes of filler, so the gap ends partway into a block.
    gap(cases[3].fixture, 3 * HeadBlockBytes + 5);

    TempFolder folder;
    const std::string path = folder.File("head.bmp");
    for (const HeadCase& c : cases) {
        const Bytes whole = c.fixture.FileBytes();
        const size_t rowsAt = c.fixture.fileHeader.bfOffBits;
        // Every byte through the headers and the masks, then a step through the rest.
        for (size_t cut = 0; cut <= rowsAt + 3; cut += cut < 140 || cut + 8 > rowsAt ? 1 : 61) {
            // The file on disk and the memory source hold the same cut prefix.
            WriteFileBytes(path, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
            const Bytes bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
            BmpImage fromStream, fromHead;
            LoadReport streamReport, headReport;
            ByteSource memory(bytes.data(), bytes.size());
            // The memory read supplies the expected refusal, end position and state; the file read
            // must reproduce each of them.
            const LoadRefusal want = ReadUpToRows(fromStream, memory, ModuleAcceptance, streamReport);
            const int64_t wantAt = memory.Position();
            std::FILE* file = std::fopen(path.c_str(), "rb");
            ASSERT_NE(file, nullptr);
            ByteSource head(file);
            ASSERT_TRUE(head.Ready());
            const LoadRefusal have = ReadUpToRows(fromHead, head, ModuleAcceptance, headReport);
            // The file is closed after ReadUpToRows returns; after that, only head's recorded
            // position and end flag are queried.
            std::fclose(file);
            const StoredRows streamRows = StoredRowsOf(streamReport.layout);
            const StoredRows headRows = StoredRowsOf(headReport.layout);

            const std::string where = std::string(c.name) + ", cut at " + std::to_string(cut);
            // Refusals are compared as int, so a mismatch prints as numbers.
            ASSERT_EQ(static_cast<int>(have), static_cast<int>(want)) << where;
            EXPECT_EQ(head.Position(), wantAt) << where;
            EXPECT_EQ(head.Ended(), memory.Ended()) << where;
            EXPECT_EQ(fromHead.GetDepth(), fromStream.GetDepth()) << where;
            EXPECT_EQ(fromHead.GetXPixelsPerMeter(), fromStream.GetXPixelsPerMeter()) << where;
            EXPECT_EQ(fromHead.GetYPixelsPerMeter(), fromStream.GetYPixelsPerMeter()) << where;
            EXPECT_EQ(headRows.width, streamRows.width) << where;
            EXPECT_EQ(headRows.height, streamRows.height) << where;
            EXPECT_EQ(headRows.redMask, streamRows.redMask) << where;
            EXPECT_EQ(headRows.greenMask, streamRows.greenMask) << where;
            EXPECT_EQ(headRows.blueMask, streamRows.blueMask) << where;
            // Entries are compared only when the memory read produced a palette, and only up to
            // its size.
            for (int32_t i = 0; fromStream.HasPalette() && i < fromStream.PaletteSize(); ++i) {
                ASSERT_EQ(fromHead.PaletteColor(i), fromStream.PaletteColor(i)) << where << ", entry " << i;
            }
        }
    }
}

}  // namespace
}  // namespace rastero
