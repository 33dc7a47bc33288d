/*
 * Tests the BMP header records, the byte helpers and the header readers, using files written to a
 * temporary folder. Defaults, byte swaps and little-endian storing are checked on the records
 * alone. ReadItems is checked on short and empty files for what it stores and when the end-of-file
 * indicator is set. RowStride is checked over widths and depths. The header readers, DepthOfFile
 * and ShowBitmapInfo are run on files the library saves, on missing or cut files, and on bytes of
 * another format, which are read as they lie.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <rastero/HeaderReaders.h>
#include "tests/bmpfile/BmpFixture.h"
#include "tests/support/Pixels.h"
#include "tests/support/TempFolder.h"

namespace rastero {
namespace {

TEST(HeadersTest, ConstructionDefaults) {
    const BmpFileHeader file;
    EXPECT_EQ(file.bfType, 0x4D42);
    EXPECT_EQ(file.bfSize, 0u);
    EXPECT_EQ(file.bfReserved1, 0);
    EXPECT_EQ(file.bfReserved2, 0);
    EXPECT_EQ(file.bfOffBits, 0u);
    uint8_t bytes[14];
    // 0x4D42 stored low byte first gives 'B' (0x42), then 'M' (0x4D).
    file.Store(bytes);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');

    const BmpInfoHeader info;
    EXPECT_EQ(info.biSize, 0u);
    EXPECT_EQ(info.biWidth, 0);
    EXPECT_EQ(info.biHeight, 0);
    EXPECT_EQ(info.biPlanes, 1);
    EXPECT_EQ(info.biBitCount, 0);
    EXPECT_EQ(info.biCompression, 0u);
    EXPECT_EQ(info.biSizeImage, 0u);
    EXPECT_EQ(info.biXPelsPerMeter, 3780);
    EXPECT_EQ(info.biYPelsPerMeter, 3780);
    EXPECT_EQ(info.biClrUsed, 0u);
    EXPECT_EQ(info.biClrImportant, 0u);
    EXPECT_TRUE(CheckTypeSizes());
}

TEST(HeadersTest, ByteSwaps) {
    EXPECT_EQ(SwapBytes16(0x4D42), 0x424D);
    EXPECT_EQ(SwapBytes32(0x04030201u), 0x01020304u);
    EXPECT_EQ(SwapBytes32(0xFF000080u), 0x800000FFu);

    BmpFileHeader file;
    file.bfSize = 0x11223344;
    file.bfOffBits = 54;
    // Each field's bytes are reversed in place (54 = 0x36 becomes 0x36000000), and a second call
    // restores them.
    file.SwapByteOrder();
    EXPECT_EQ(file.bfType, 0x424D);
    EXPECT_EQ(file.bfSize, 0x44332211u);
    EXPECT_EQ(file.bfOffBits, 0x36000000u);
    file.SwapByteOrder();
    EXPECT_EQ(file.bfSize, 0x11223344u);
    EXPECT_EQ(file.bfOffBits, 54u);

    BmpInfoHeader info;
    info.biWidth = -2;
    info.biHeight = 0x7F;
    info.biBitCount = 24;
    // INT32_MIN is 0x80000000, so its swap is 0x80; biWidth -2 is 0xFFFFFFFE and swaps to
    // 0xFEFFFFFF.
    info.biXPelsPerMeter = INT32_MIN;
    uint8_t before[40];
    info.Store(before);
    info.SwapByteOrder();
    EXPECT_EQ(info.biWidth, static_cast<int32_t>(0xFEFFFFFFu));
    EXPECT_EQ(info.biHeight, 0x7F000000);
    EXPECT_EQ(info.biBitCount, 0x1800);
    EXPECT_EQ(info.biXPelsPerMeter, 0x80);
    info.SwapByteOrder();
    uint8_t after[40];
    info.Store(after);
    // Swapping twice must give back every stored byte, including the fields not checked above.
    EXPECT_EQ(std::memcmp(before, after, 40), 0);
}

TEST(HeadersTest, StoredFieldsAreLittleEndianInFieldOrder) {
    BmpFileHeader file;
    file.bfSize = 0x01020304;
    file.bfReserved1 = 0x0506;
    file.bfReserved2 = 0x0708;
    file.bfOffBits = 0x090A0B0C;
    Bytes bytes(14);
    file.Store(bytes.data());
    // Fields follow in declaration order with no padding, 14 bytes in all.
    EXPECT_EQ(bytes, (Bytes{0x42, 0x4D, 4, 3, 2, 1, 6, 5, 8, 7, 0x0C, 0x0B, 0x0A, 0x09}));

    BmpInfoHeader info;
    info.biSize = 40;
    info.biWidth = -1;
    info.biHeight = 2;
    info.biBitCount = 16;
    info.biCompression = 3;
    info.biSizeImage = 0x100;
    info.biClrUsed = 7;
    info.biClrImportant = 8;
    bytes.assign(40, 0);
    info.Store(bytes.data());
    // Width -1 stores four 0xFF, biPlanes keeps its default 1 at offset 12, and the unset
    // resolutions store 3780 as C4 0E.
    EXPECT_EQ(bytes, (Bytes{40, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 1, 0, 16, 0, 3, 0, 0, 0, 0, 1, 0, 0,
                            0xC4, 0x0E, 0, 0, 0xC4, 0x0E, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0}));
}

TEST(HeadersTest, ReadItemsStopsForGoodAtTheEndOfTheFile) {
    TempFolder folder;
    const std::string path = folder.File("three.bin");
    WriteFileBytes(path, {1, 2, 3});
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    const StreamGuard guard(stream);
    uint32_t value = 0xAAAAAAAA;
    // The expected value assumes a little-endian host: the three bytes that arrived fill the low
    // end and the top byte keeps its 0xAA.
    EXPECT_FALSE(ReadItems(&value, 4, 1, stream)) << "3 bytes cannot make one item of 4";
    EXPECT_EQ(value, 0xAA030201u) << "the bytes that arrived are stored";
    value = 0x55555555;
    EXPECT_FALSE(ReadItems(&value, 1, 1, stream));
    EXPECT_EQ(value, 0x55555555u) << "after the end nothing is touched";

    const std::string empty = folder.File("empty.bin");
    WriteFileBytes(empty, {});
    std::FILE* emptyStream = std::fopen(empty.c_str(), "rb");
    ASSERT_NE(emptyStream, nullptr);
    const StreamGuard emptyGuard(emptyStream);
    // An empty file's indicator stays clear until a read tries.
    EXPECT_FALSE(std::feof(emptyStream));
    EXPECT_FALSE(ReadItems(&value, 2, 1, emptyStream));
    EXPECT_TRUE(std::feof(emptyStream)) << "the first read tried and met the end";
    EXPECT_FALSE(ReadItems(&value, 2, 1, emptyStream));
}

TEST(HeadersTest, ReadItemsReadsWholeItems) {
    TempFolder folder;
    const std::string path = folder.File("six.bin");
    WriteFileBytes(path, {1, 2, 3, 4, 5, 6});
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    const StreamGuard guard(stream);
    uint16_t words[3] = {};
    // Three 2-byte items; the last, bytes 5 and 6, reads as 0x0605.
    EXPECT_TRUE(ReadItems(words, 2, 3, stream));
    EXPECT_EQ(words[2], 0x0605);
    EXPECT_FALSE(std::feof(stream)) << "reading exactly to the end does not set the indicator";
    // Asking for zero items succeeds without reading.
    EXPECT_TRUE(ReadItems(words, 2, 0, stream));
}

TEST(HeadersTest, RowStrides) {
    struct Case {
        int32_t width, depth;
        int64_t want;
    };
    // Bits are rounded up to whole 4-byte words: 33 pixels at 1 bit is 33 bits, 5 bytes, stride 8.
    // For 2^26 pixels at 32 bits the bit count, 2^31, is past int32_t's range, so this case holds
    // only if the product is taken in a wider type.
    const Case cases[] = {{1, 1, 4},  {33, 1, 8},  {5, 4, 4},   {3, 8, 4},         {3, 16, 8},
                          {3, 24, 12}, {2, 32, 8}, {31, 1, 4}, {1 << 26, 32, 1 << 28}, {9, 4, 8}};
    for (const Case& c : cases) {
        EXPECT_EQ(RowStride(c.width, c.depth), c.want) << c.width << " x " << c.depth << " bits";
    }
}

TEST(HeaderReadersTest, HeadersAsTheFileHoldsThem) {
    TempFolder folder;
    BmpImage image;
    ASSERT_TRUE(image.Resize(5, 2));
    ASSERT_TRUE(image.SaveFile(folder.File("rgb.bmp").c_str()));
    const BmpFileHeader file = ReadFileHeaderOf(folder.File("rgb.bmp").c_str());
    EXPECT_EQ(file.bfType, 0x4D42);
    // A row of 5 pixels at 3 bytes is 15 bytes, padded to 16; two rows make the 32 of biSizeImage,
    // and 54 + 32 = 86.
    EXPECT_EQ(file.bfSize, 86u);
    EXPECT_EQ(file.bfReserved1, 0);
    EXPECT_EQ(file.bfReserved2, 0);
    EXPECT_EQ(file.bfOffBits, 54u);
    const BmpInfoHeader info = ReadInfoHeaderOf(folder.File("rgb.bmp").c_str());
    EXPECT_EQ(info.biSize, 40u);
    EXPECT_EQ(info.biWidth, 5);
    EXPECT_EQ(info.biHeight, 2);
    EXPECT_EQ(info.biPlanes, 1);
    EXPECT_EQ(info.biBitCount, 24);
    EXPECT_EQ(info.biCompression, 0u);
    EXPECT_EQ(info.biSizeImage, 32u);
    EXPECT_EQ(DepthOfFile(folder.File("rgb.bmp").c_str()), 24);

    ASSERT_TRUE(image.SetDepth(16));
    ASSERT_TRUE(image.SaveFile(folder.File("rgb16.bmp").c_str()));
    EXPECT_EQ(DepthOfFile(folder.File("rgb16.bmp").c_str()), 16);
    // The 16-bit file is saved with biCompression 3, the bitfields kind.
    EXPECT_EQ(ReadInfoHeaderOf(folder.File("rgb16.bmp").c_str()).biCompression, 3u);
    // Its output is not checked; the call must only complete.
    ShowBitmapInfo(folder.File("rgb16.bmp").c_str());
}

// The values a constructed info header holds, which a reader that gets no bytes for these fields
// leaves in place.
void ExpectConstructedInfo(const BmpInfoHeader& info, const std::string& name) {
    EXPECT_EQ(info.biPlanes, 1) << name;
    EXPECT_EQ(info.biCompression, 0u) << name;
    EXPECT_EQ(info.biXPelsPerMeter, 3780) << name;
    EXPECT_EQ(info.biYPelsPerMeter, 3780) << name;
    EXPECT_EQ(info.biClrUsed, 0u) << name;
    EXPECT_EQ(info.biClrImportant, 0u) << name;
    EXPECT_EQ(info.biBitCount, 0) << name;
}

TEST(HeaderReadersTest, MissingAndShortFiles) {
    TempFolder folder;
    const std::string missing = folder.File("missing.bmp");
    const BmpFileHeader none = ReadFileHeaderOf(missing.c_str());
    // Unlike a constructed record, whose bfType is 0x4D42, a file that cannot be opened gives
    // bfType 0.
    EXPECT_EQ(none.bfType, 0);
    EXPECT_EQ(none.bfReserved1, 0);
    EXPECT_EQ(none.bfReserved2, 0);
    ExpectConstructedInfo(ReadInfoHeaderOf(missing.c_str()), "missing");
    EXPECT_EQ(DepthOfFile(missing.c_str()), 0);
    ShowBitmapInfo(missing.c_str());

    const std::string fourteen = folder.File("fourteen.bmp");
    // Exactly a file header: it is read whole, and the info header finds no bytes after it.
    WriteFileBytes(fourteen, {'B', 'M', 1, 0, 0, 0, 2, 0, 3, 0, 4, 0, 0, 0});
    const BmpFileHeader file = ReadFileHeaderOf(fourteen.c_str());
    EXPECT_EQ(file.bfSize, 1u);
    EXPECT_EQ(file.bfReserved1, 2);
    EXPECT_EQ(file.bfReserved2, 3);
    EXPECT_EQ(file.bfOffBits, 4u);
    ExpectConstructedInfo(ReadInfoHeaderOf(fourteen.c_str()), "14 bytes");

    // Cut inside biWidth: the field keeps the two bytes that arrived, the later ones their defaults.
    const std::string cut = folder.File("cut.bmp");
    Bytes bytes = MakeFixture(0x0201, 1, 8).FileBytes();
    // Bytes 14..17 hold biSize and bytes 18..19 the low half of biWidth, 01 02, so the cut lands
    // inside biWidth.
    bytes.resize(20);
    WriteFileBytes(cut, bytes);
    const BmpInfoHeader partial = ReadInfoHeaderOf(cut.c_str());
    EXPECT_EQ(partial.biSize, 40u);
    EXPECT_EQ(partial.biWidth, 0x0201);
    ExpectConstructedInfo(partial, "cut at 20");
}

TEST(HeaderReadersTest, OtherFormatsAreReadAsTheyAre) {
    TempFolder folder;
    Bytes bytes(60);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    WriteFileBytes(folder.File("other.bin"), bytes);
    const BmpFileHeader file = ReadFileHeaderOf(folder.File("other.bin").c_str());
    // Nothing checks the signature: bytes 0 and 1 make 0x0100, bytes 10..13 bfOffBits, and the
    // info header starts at byte 14, so biBitCount comes from bytes 28..29 and biClrImportant from
    // 50..53.
    EXPECT_EQ(file.bfType, 0x0100);
    EXPECT_EQ(file.bfOffBits, 0x0D0C0B0Au);
    const BmpInfoHeader info = ReadInfoHeaderOf(folder.File("other.bin").c_str());
    EXPECT_EQ(info.biBitCount, 0x1D1C);
    EXPECT_EQ(info.biClrImportant, 0x35343332u);
    // DepthOfFile returns biBitCount as read, even a value no BMP depth takes.
    EXPECT_EQ(DepthOfFile(folder.File("other.bin").c_str()), 0x1D1C);
}

}  // namespace
}  // namespace rastero
