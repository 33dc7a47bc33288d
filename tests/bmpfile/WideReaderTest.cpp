#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bmpfile/BmpDecoder.h"
#include <rastero/Loading.h>
#include "tests/support/Files.h"
#include "tests/support/Pixels.h"
#include "tests/support/TempFolder.h"

// The tool's wider reader on small files built byte by byte: each variant LoadFile refuses, what
// pixels the codes leave unwritten, and the refusals that name what they refuse.

namespace rastero {
namespace {

void Put16(Bytes& bytes, uint32_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}
void Put32(Bytes& bytes, uint32_t value) {
    Put16(bytes, value & 0xFFFF);
    Put16(bytes, value >> 16);
}

// An info header of `size` bytes (12 for OS/2 1.x) with the fields that matter here.
Bytes InfoHeader(uint32_t size, int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                 uint32_t colorsUsed = 0) {
    Bytes info;
    Put32(info, size);
    if (size == 12) {
        Put16(info, static_cast<uint16_t>(width));
        Put16(info, static_cast<uint16_t>(height));
        Put16(info, 1);
        Put16(info, bits);
        return info;
    }
    Put32(info, static_cast<uint32_t>(width));
    Put32(info, static_cast<uint32_t>(height));
    Put16(info, 1);
    Put16(info, bits);
    Put32(info, compression);
    Put32(info, 0);
    Put32(info, 2835);
    Put32(info, 2835);
    Put32(info, colorsUsed);
    Put32(info, 0);
    info.resize(size);
    return info;
}

Bytes BmpFile(const Bytes& info, const Bytes& table, const Bytes& pixels) {
    Bytes file = {'B', 'M'};
    Put32(file, static_cast<uint32_t>(14 + info.size() + table.size() + pixels.size()));
    Put32(file, 0);
    Put32(file, static_cast<uint32_t>(14 + info.size() + table.size()));
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), table.begin(), table.end());
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

// Palette entry i: a colour no other entry has.
BmpPixel Entry(int32_t i) { return BmpPixel{static_cast<uint8_t>(10 * i), static_cast<uint8_t>(200 - i), 7, 0}; }

Bytes Palette(int32_t count, int32_t entryBytes = 4) {
    Bytes table;
    for (int32_t i = 0; i < count; ++i) {
        const BmpPixel e = Entry(i);
        const uint8_t bytes[4] = {e.blue, e.green, e.red, 0};
        for (int32_t k = 0; k < entryBytes; ++k) table.push_back(bytes[k]);
    }
    return table;
}

// A colour table followed by `gap` bytes that lie before the pixel data.
Bytes GapAfter(Bytes table, size_t gap) {
    table.resize(table.size() + gap, 0);
    return table;
}

struct WideCase {
    const char* name;
    Bytes file;
    int32_t depth;
    // Rows top first, as palette indexes (when `indexed`) or as colours.
    std::vector<std::vector<int32_t>> indexes;
    std::vector<std::vector<BmpPixel>> colours;
};

void ExpectLoads(const WideCase& c) {
    TempFolder folder;
    const std::string path = folder.File("wide.bmp");
    WriteFileBytes(path, c.file);
    BmpImage image;
    ASSERT_EQ(LoadBmpFile(image, path.c_str()).refusal, LoadRefusal::None) << c.name;
    EXPECT_EQ(image.GetDepth(), c.depth) << c.name;
    const size_t rows = c.indexes.empty() ? c.colours.size() : c.indexes.size();
    ASSERT_EQ(image.GetHeight(), static_cast<int32_t>(rows)) << c.name;
    for (int32_t y = 0; y < image.GetHeight(); ++y) {
        for (int32_t x = 0; x < image.GetWidth(); ++x) {
            const BmpPixel want = c.indexes.empty() ? c.colours[y][x] : Entry(c.indexes[y][x]);
            EXPECT_EQ(image.PixelAt(x, y), want) << c.name << ": pixel (" << x << ", " << y << "): have "
                                                 << image.PixelAt(x, y) << ", want " << want;
        }
    }
    BmpImage module;
    EXPECT_FALSE(module.LoadFile(path.c_str())) << c.name << ": LoadFile refuses it";
}

TEST(WideReaderTest, RunLengthCodes) {
    const std::vector<WideCase> cases = {
        // Run, absolute run of odd length (padded), end of line, delta, end of picture; pixels
        // never written take entry 0.
        {"RLE8", BmpFile(InfoHeader(40, 6, 3, 8, 1, 4), Palette(4),
                         {3, 1, 0, 3, 2, 3, 1, 0, 0, 0, 0, 2, 1, 1, 2, 3, 0, 1}),
         8, {{0, 3, 3, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 2, 3, 1}}, {}},
        {"RLE8, a delta to the right edge of the next row", BmpFile(InfoHeader(40, 3, 2, 8, 1, 4), Palette(4),
                                                         {1, 2, 0, 2, 2, 1, 0, 1, 2, 3}),
         8, {{0, 0, 0}, {2, 0, 0}}, {}},
        {"RLE8 that ends without an end of picture", BmpFile(InfoHeader(40, 4, 2, 8, 1, 4), Palette(4), {2, 3, 0, 0, 1}),
         8, {{0, 0, 0, 0}, {3, 3, 0, 0}}, {}},
        {"RLE8, a delta past the right edge ends the picture",
         BmpFile(InfoHeader(40, 3, 2, 8, 1, 4), Palette(4), {1, 1, 0, 2, 9, 0, 3, 2}), 8, {{0, 0, 0}, {1, 0, 0}}, {}},
        {"RLE8, runs past the edge are cut", BmpFile(InfoHeader(40, 2, 1, 8, 1, 4), Palette(4), {5, 1, 0, 1}), 8,
         {{1, 1}}, {}},
        {"RLE4: alternating nibbles, an absolute run of 3", BmpFile(InfoHeader(40, 7, 1, 4, 2, 16), Palette(16),
                                                               {4, 0x12, 0, 3, 0x34, 0x50, 0, 1}),
         4, {{1, 2, 1, 2, 3, 4, 5}}, {}},
        {"RLE8 after a full palette and a long gap before the codes",
         BmpFile(InfoHeader(40, 1, 1, 8, 1, 256), GapAfter(Palette(256), 4000), {1, 5, 0, 1}), 8, {{5}}, {}},
        {"RLE8 top-down", BmpFile(InfoHeader(40, 2, -2, 8, 1, 4), Palette(4), {2, 1, 0, 0, 2, 2, 0, 1}), 8,
         {{1, 1}, {2, 2}}, {}},
    };
    for (const WideCase& c : cases) ExpectLoads(c);
}

// Rows are gathered a few dozen at a time before they reach the image; pictures taller than that
// must come out whole across the seams, in either row order, with rows skipped by a delta or never
// reached by the data.
TEST(WideReaderTest, TallPicturesComeOutWhole) {
    constexpr int32_t Rows = 70;
    // RLE8, 3 wide: file rows 0 .. 9 runs, row 10 a pixel then a delta of (1, 40) to row 50, a
    // pixel there, rows 51 .. 59 runs, then the end of the picture.
    Bytes codes;
    std::vector<std::vector<int32_t>> fileRows(Rows, std::vector<int32_t>(3, 0));
    for (int32_t r = 0; r < 10; ++r) {
        codes.insert(codes.end(), {3, static_cast<uint8_t>(r % 3 + 1), 0, 0});
        fileRows[r].assign(3, r % 3 + 1);
    }
    codes.insert(codes.end(), {1, 1, 0, 2, 1, 40, 1, 2, 0, 0});
    fileRows[10][0] = 1;
    fileRows[50][2] = 2;
    for (int32_t r = 51; r < 60; ++r) {
        codes.insert(codes.end(), {3, 3, 0, 0});
        fileRows[r].assign(3, 3);
    }
    codes.insert(codes.end(), {0, 1});
    const std::vector<std::vector<int32_t>> topDownIndexes = fileRows;
    const std::vector<std::vector<int32_t>> bottomUpIndexes(fileRows.rbegin(), fileRows.rend());

    // Top-down 24 bits and OS/2 1.x bottom-up 24 bits, one pixel a row, whose data ends after 45
    // rows: the rows it never reaches stay white.
    Bytes pixels;
    std::vector<std::vector<BmpPixel>> colourRows(Rows, {WhitePixel});
    for (int32_t r = 0; r < 45; ++r) {
        const BmpPixel c{static_cast<uint8_t>(r), static_cast<uint8_t>(2 * r), static_cast<uint8_t>(3 * r), 0};
        pixels.insert(pixels.end(), {c.blue, c.green, c.red, 0});
        colourRows[r] = {c};
    }
    const std::vector<std::vector<BmpPixel>> bottomUpColours(colourRows.rbegin(), colourRows.rend());

    const std::vector<WideCase> cases = {
        {"RLE8 bottom-up", BmpFile(InfoHeader(40, 3, Rows, 8, 1, 4), Palette(4), codes), 8, bottomUpIndexes, {}},
        {"RLE8 top-down", BmpFile(InfoHeader(40, 3, -Rows, 8, 1, 4), Palette(4), codes), 8, topDownIndexes, {}},
        {"24 bits top-down, cut short", BmpFile(InfoHeader(40, 1, -Rows, 24, 0), {}, pixels), 24, {}, colourRows},
        {"OS/2 1.x 24 bits bottom-up, cut short", BmpFile(InfoHeader(12, 1, Rows, 24, 0), {}, pixels), 24, {},
         bottomUpColours},
    };
    for (const WideCase& c : cases) ExpectLoads(c);
}

TEST(WideReaderTest, HeadersAndDepthsLoadFileRefuses) {
    const BmpPixel black{0, 0, 0, 0};
    Bytes masks10;
    for (uint32_t m : {0x3FF00000u, 0x000FFC00u, 0x000003FFu, 0xC0000000u}) Put32(masks10, m);
    Bytes v5 = InfoHeader(124, 2, 1, 32, 3);
    Bytes v5masks;
    for (uint32_t m : {0x0000FF00u, 0x00FF0000u, 0xFF000000u, 0x000000FFu}) Put32(v5masks, m);
    std::copy(v5masks.begin(), v5masks.end(), v5.begin() + 40);
    Bytes rgba64;
    for (int16_t v : {-5, 0, 8192, 8192, 9000, 1, 0, 4096}) Put16(rgba64, static_cast<uint16_t>(v));
    // Red, green, blue masks of whole bytes, no alpha, above a row and a half of 5 pixels: the
    // rows the data does not reach are white.
    Bytes highBytes;
    for (uint32_t m : {0xFF000000u, 0x00FF0000u, 0x0000FF00u}) Put32(highBytes, m);
    Bytes highPixels;
    std::vector<std::vector<BmpPixel>> highRows(3, std::vector<BmpPixel>(5, WhitePixel));
    for (int32_t x = 0; x < 8; ++x) {
        const auto v = static_cast<uint8_t>(16 * x);
        highPixels.insert(highPixels.end(), {0x5A, v, static_cast<uint8_t>(v + 1), static_cast<uint8_t>(v + 2)});
        if (x < 5) highRows[0][x] = BmpPixel{v, static_cast<uint8_t>(v + 1), static_cast<uint8_t>(v + 2), 0};
    }
    // Blue is 8 bits, but not a whole byte of the word.
    Bytes offByOne;
    for (uint32_t m : {0x00FF0000u, 0xFF000000u, 0x000001FEu}) Put32(offByOne, m);
    const std::vector<WideCase> cases = {
        {"OS/2 1.x with a 2-bit palette of 3-byte entries: 4 bits",
         BmpFile(InfoHeader(12, 5, 2, 2, 0), Palette(4, 3), {0x1B, 0x40, 0, 0, 0xE4, 0x00, 0, 0}), 4,
         {{3, 2, 1, 0, 0}, {0, 1, 2, 3, 1}}, {}},
        {"OS/2 2.x 16-byte header at 8 bits", BmpFile(InfoHeader(16, 3, 1, 8, 0), Palette(256), {0, 7, 255, 0}), 8,
         {{0, 7, 255}}, {}},
        {"OS/2 2.x RLE24: runs, an absolute run, pixels never written black",
         BmpFile(InfoHeader(64, 4, 2, 24, 4), {},
                 {2, 10, 20, 30, 0, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 1, 40, 50, 60, 0, 1}),
         24, {},
         {{BmpPixel{40, 50, 60, 0}, black, black, black},
          {BmpPixel{10, 20, 30, 0}, BmpPixel{10, 20, 30, 0}, BmpPixel{1, 2, 3, 0}, BmpPixel{4, 5, 6, 0}}}},
        {"top-down 24 bits", BmpFile(InfoHeader(40, 1, -2, 24, 0), {}, {1, 2, 3, 0, 4, 5, 6, 0}), 24, {},
         {{BmpPixel{1, 2, 3, 0}}, {BmpPixel{4, 5, 6, 0}}}},
        {"32-bit alpha bit fields of 10-bit channels keep the top 8 bits, 2-bit alpha scales",
         BmpFile(InfoHeader(40, 1, 1, 32, 6), masks10, {0xFF, 0x03, 0x00, 0xC0}), 32, {},
         {{BmpPixel{0xFF, 0, 0, 0xFF}}}},
        {"V5 bit fields with alpha in the low byte", BmpFile(v5, {}, {1, 2, 3, 4, 5, 6, 7, 8}), 32, {},
         {{BmpPixel{4, 3, 2, 1}, BmpPixel{8, 7, 6, 5}}}},
        {"32-bit bit fields of whole bytes, top-down, cut short",
         BmpFile(InfoHeader(40, 5, -3, 32, 3), highBytes, highPixels), 32, {}, highRows},
        {"32-bit bit fields, one mask off the byte boundary",
         BmpFile(InfoHeader(40, 1, 1, 32, 3), offByOne, {0x02, 0x01, 0x33, 0x44}), 32, {},
         {{BmpPixel{0x81, 0x44, 0x33, 0}}}},
        {"64 bits: linear to sRGB, clamped", BmpFile(InfoHeader(40, 2, 1, 64, 0), {}, rgba64), 32, {},
         {{BmpPixel{0, 0, 255, 255}, BmpPixel{255, 0, 0, 127}}}},
    };
    for (const WideCase& c : cases) ExpectLoads(c);
}

TEST(WideReaderTest, RefusalsSayWhatTheyRefuse) {
    struct Case {
        const char* name;
        Bytes file;
        LoadRefusal want;
        const char* words;
    };
    const Case cases[] = {
        {"embedded JPEG", BmpFile(InfoHeader(124, 2, 2, 0, 4), {}, {0xFF, 0xD8}), LoadRefusal::EmbeddedJpeg,
         "embedded JPEG picture"},
        {"embedded PNG", BmpFile(InfoHeader(40, 2, 2, 0, 5), {}, {0x89, 'P'}), LoadRefusal::EmbeddedPng,
         "embedded PNG picture"},
        {"OS/2 Huffman", BmpFile(InfoHeader(64, 8, 2, 1, 3), Palette(2), {0, 0}), LoadRefusal::Os2Huffman,
         "OS/2 Huffman 1D"},
        {"RLE8 at 4 bits", BmpFile(InfoHeader(40, 2, 2, 4, 1), Palette(16), {0, 1}),
         LoadRefusal::MismatchedCompression, "does not apply"},
        {"bit count 3", BmpFile(InfoHeader(40, 2, 2, 3, 0), {}, {0, 0}), LoadRefusal::UnsupportedDepth, "bit depth"},
        {"header of 14 bytes", BmpFile(Bytes{14, 0, 0, 0, 1, 0, 1, 0, 1, 0, 8, 0, 0, 0}, {}, {}),
         LoadRefusal::UnknownHeader, "size"},
        {"top-down past the pixel limit", BmpFile(InfoHeader(40, 1 << 15, -(1 << 14), 8, 1), {}, {0, 1}),
         LoadRefusal::TooLarge, "too large"},
        {"OS/2 1.x of 65535 x 65535", BmpFile(InfoHeader(12, 65535, 65535, 24, 0), {}, {}), LoadRefusal::TooLarge,
         "too large"},
        {"ends inside the header", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 40, 0, 0, 0},
         LoadRefusal::Truncated, "ends inside"},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        const std::string path = folder.File("refused.bmp");
        WriteFileBytes(path, c.file);
        BmpImage image;
        EXPECT_EQ(LoadBmpFile(image, path.c_str()).refusal, c.want) << c.name;
        EXPECT_NE(std::string(LoadRefusalText(c.want)).find(c.words), std::string::npos) << c.name;
        EXPECT_EQ(image.GetWidth(), 1) << c.name;
        EXPECT_EQ(image.GetDepth(), 1) << c.name;
    }
}

// Hostile run-length data: codes that never advance (deltas of 0, 0) stop within the budget the
// picture's size gives, long before the data ends.
TEST(WideReaderTest, RunLengthWorkIsBounded) {
    TempFolder folder;
    Bytes codes;
    for (int i = 0; i < 200000; ++i) codes.insert(codes.end(), {0, 2, 0, 0});
    const std::string path = folder.File("deltas.bmp");
    WriteFileBytes(path, BmpFile(InfoHeader(40, 64, 64, 8, 1, 2), Palette(2), codes));
    BmpImage image;
    EXPECT_EQ(LoadBmpFile(image, path.c_str()).refusal, LoadRefusal::None);
    EXPECT_EQ(image.PixelAt(63, 0), Entry(0));
}

// One parse judges every header under both acceptances: LoadFile's narrow one, with its reading of
// any info header as 40 bytes, and the tool's wide one; the tool reads with LoadFile's only where
// LoadFile reads the header where it is.
TEST(WideReaderTest, AcceptancesJudgeTheSameHeaders) {
    struct Case {
        const char* name;
        Bytes file;
        LoadRefusal module;
        LoadRefusal wide;
        bool toolReadsAsModule;
    };
    const Case cases[] = {
        {"plain 24 bits", BmpFile(InfoHeader(40, 1, 1, 24, 0), {}, {1, 2, 3, 0}), LoadRefusal::None, LoadRefusal::None,
         true},
        {"V5 header at 8 bits", BmpFile(InfoHeader(124, 1, 1, 8, 0), Palette(256), {0, 0, 0, 0}), LoadRefusal::None,
         LoadRefusal::None, true},
        // LoadFile takes the palette's first bytes for the fields after the 16, and reads on.
        {"OS/2 2.x header of 16 bytes", BmpFile(InfoHeader(16, 3, 1, 8, 0), Bytes(1024, 0), {0, 7, 255, 0}),
         LoadRefusal::None, LoadRefusal::None, false},
        {"RLE8", BmpFile(InfoHeader(40, 2, 1, 8, 1, 4), Palette(4), {2, 1, 0, 1}), LoadRefusal::RunLength,
         LoadRefusal::None, false},
        {"top-down", BmpFile(InfoHeader(40, 1, -1, 24, 0), {}, {1, 2, 3, 0}), LoadRefusal::TopDown, LoadRefusal::None,
         false},
        {"masks at 32 bits", BmpFile(InfoHeader(52, 1, 1, 32, 3), {}, {1, 2, 3, 4}), LoadRefusal::MasksOutside16Bits,
         LoadRefusal::None, false},
        {"2 bits", BmpFile(InfoHeader(40, 1, 1, 2, 0), Palette(4), {0, 0, 0, 0}), LoadRefusal::UnsupportedDepth,
         LoadRefusal::None, false},
        {"BI_ALPHABITFIELDS", BmpFile(InfoHeader(56, 1, 1, 32, 6), {}, {1, 2, 3, 4}), LoadRefusal::OtherCompression,
         LoadRefusal::None, false},
        {"RLE8 at 24 bits", BmpFile(InfoHeader(40, 1, 1, 24, 1), {}, {0, 1}), LoadRefusal::RunLength,
         LoadRefusal::MismatchedCompression, false},
        {"OS/2 1.x header, its fields read as 40 bytes", BmpFile(InfoHeader(12, 2, 2, 24, 0), {}, Bytes(40, 0)),
         LoadRefusal::OldInfoHeader, LoadRefusal::None, false},
        {"embedded JPEG", BmpFile(InfoHeader(40, 2, 2, 0, 4), {}, {0xFF, 0xD8}), LoadRefusal::EmbeddedJpeg,
         LoadRefusal::EmbeddedJpeg, false},
        {"header of 14 bytes", BmpFile(Bytes{14, 0, 0, 0, 1, 0, 1, 0, 1, 0, 24, 0, 0, 0}, {}, Bytes(40, 0)),
         LoadRefusal::OldInfoHeader, LoadRefusal::UnknownHeader, false},
        {"cut after 40 bytes", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0, 0, 0, 1, 0, 1, 0, 1, 0,
                                     24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         LoadRefusal::Truncated, LoadRefusal::None, false},
    };
    for (const Case& c : cases) {
        BmpLayout layout;
        EXPECT_EQ(ParseLayout(c.file.data(), c.file.size(), ModuleAcceptance, layout), c.module) << c.name;
        EXPECT_EQ(ParseLayout(c.file.data(), c.file.size(), WideAcceptance, layout), c.wide) << c.name;
        const bool asModule = &ToolAcceptanceFor(c.file.data(), c.file.size()) == &ModuleAcceptance;
        EXPECT_EQ(asModule, c.toolReadsAsModule) << c.name;
    }
}

// A load tells what it found, so nothing has to read the file again to say it: the rows its data
// or its codes do not reach, where they are and what fills them, and masks read other than meant.
TEST(WideReaderTest, LoadReportTellsWhatTheDataLeftOut) {
    Bytes masks;
    for (uint32_t m : {0x7C00u, 0x0500u, 0x001Fu}) Put32(masks, m);
    Bytes highMask;
    for (uint32_t m : {0x7C00u, 0x03E0u, 0x001F0000u}) Put32(highMask, m);
    struct Case {
        const char* name;
        Bytes file;
        int32_t count;
        int32_t firstRow;
        MissingFill fill;
        MaskMisreading masks;
        int32_t channel;
    };
    const MaskMisreading none = MaskMisreading::None;
    const Case cases[] = {
        {"complete", BmpFile(InfoHeader(40, 1, 3, 24, 0), {}, Bytes(12, 9)), 0, 0, MissingFill::White, none, 0},
        {"plain rows cut in the second of three", BmpFile(InfoHeader(40, 1, 3, 24, 0), {}, Bytes(6, 9)), 2, 0,
         MissingFill::White, none, 0},
        {"top-down rows cut in the second of three", BmpFile(InfoHeader(40, 1, -3, 24, 0), {}, Bytes(6, 9)), 2, 1,
         MissingFill::White, none, 0},
        {"LoadFile's 16-bit rows repeat the last word", BmpFile(InfoHeader(40, 2, 3, 16, 0), {}, Bytes(5, 9)), 2, 0,
         MissingFill::LastColour, none, 0},
        {"RLE8 codes that end in the second of three rows",
         BmpFile(InfoHeader(40, 2, 3, 8, 1, 4), Palette(4), {2, 1, 0, 0, 1, 2}), 2, 0, MissingFill::FirstEntry,
         none, 0},
        {"RLE8 top-down codes that end in the first row", BmpFile(InfoHeader(40, 2, -3, 8, 1, 4), Palette(4), {2, 1}),
         3, 0, MissingFill::FirstEntry, none, 0},
        {"RLE24 codes that end after the first row",
         BmpFile(InfoHeader(64, 1, 2, 24, 4), {}, {1, 7, 8, 9, 0, 0}), 1, 0, MissingFill::Black, none, 0},
        {"RLE8 that ends its picture early leaves nothing missing",
         BmpFile(InfoHeader(40, 2, 3, 8, 1, 4), Palette(4), {2, 1, 0, 1}), 0, 0, MissingFill::FirstEntry, none, 0},
        {"a green mask with gaps", BmpFile(InfoHeader(40, 1, 1, 16, 3), masks, {0, 0, 0, 0}), 0, 0,
         MissingFill::LastColour, MaskMisreading::TopFive, 1},
        {"a blue mask above 16 bits", BmpFile(InfoHeader(40, 1, 1, 16, 3), highMask, {0, 0, 0, 0}), 0, 0,
         MissingFill::LastColour, MaskMisreading::HighBits, 2},
    };
    for (const Case& c : cases) {
        BmpImage image;
        ByteSource source(c.file.data(), c.file.size());
        const LoadReport report = LoadBmpForTool(image, source);
        ASSERT_EQ(report.outcome.refusal, LoadRefusal::None) << c.name;
        EXPECT_EQ(report.outcome.missing.count, c.count) << c.name;
        EXPECT_EQ(report.outcome.missing.height, image.GetHeight()) << c.name;
        if (c.count > 0) {
            EXPECT_EQ(report.outcome.missing.firstRow, c.firstRow) << c.name;
            EXPECT_EQ(static_cast<int>(report.outcome.missing.fill), static_cast<int>(c.fill)) << c.name;
        }
        EXPECT_EQ(static_cast<int>(report.outcome.masks), static_cast<int>(c.masks)) << c.name;
        if (c.masks != none) {
            EXPECT_EQ(report.outcome.maskChannel, c.channel) << c.name;
        }
    }
}

}  // namespace
}  // namespace rastero
