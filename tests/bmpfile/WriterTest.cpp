/*
 * Checks what SaveFile and WriteBmpFile put on disk: header fields, row fill, bit packing, palette
 * bytes, 16-bit masks, the resolution default, round trips through LoadFile, the row encoders of
 * ImageInternals, and how failures and kept outputs are handled. Most tests save into a TempFolder
 * and read the bytes back, comparing against fixed numbers or against ReloadedColor, the colour a
 * pixel has after a write and reload at that depth. PreferNamedTempFiles is process-wide, so the
 * test that turns it on turns it off again straight after its write.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "bmpfile/BmpWriting.h"
#include "image/ImageInternals.h"
#include "platform/FileReplace.h"
#include <rastero/ColorMatching.h>
#include "tests/bmpfile/BmpFixture.h"
#include "tests/bmpfile/Reloaded.h"
#include "tests/support/Files.h"
#include "tests/support/Pixels.h"
#include "tests/support/TempFolder.h"

namespace rastero {
namespace {

// Every call writes to the same out.bmp, so a loop over cases reuses one file. EXPECT rather than
// ASSERT lets a failed save still return bytes, and the caller's size check then stops the case.
Bytes SaveToBytes(BmpImage& image, const TempFolder& folder) {
    const std::string path = folder.File("out.bmp");
    EXPECT_TRUE(image.SaveFile(path.c_str()));
    return ReadFileBytes(path);
}

// Each case is checked field by field against its header offsets, and every row's fill bytes after
// the pixel bytes must be zero.
TEST(WriterTest, SizesOffsetsAndFill) {
    struct Case {
        const char* name;
        int32_t depth, width, height;
        uint32_t fileSize, offBits, imageSize, compression;
        size_t stride, pixelBytes;
    };
    // Worked example for 1 bit 10 x 3: 10 bits need 2 bytes, rounded to a 4-byte stride, so
    // imageSize is 12. Two palette entries of 4 bytes follow the 54 header bytes, so offBits is 62
    // and fileSize is 74. For 16 bits, offBits 66 is 54 plus 12 bytes of colour masks, and
    // compression 3 goes with them.
    const Case cases[] = {
        {"24 bits 5 x 2", 24, 5, 2, 86, 54, 32, 0, 16, 15},
        {"1 bit 10 x 3", 1, 10, 3, 74, 62, 12, 0, 4, 2},
        {"4 bits 3 x 1", 4, 3, 1, 122, 118, 4, 0, 4, 2},
        {"8 bits 4 x 4", 8, 4, 4, 1094, 1078, 16, 0, 4, 4},
        {"16 bits 3 x 2", 16, 3, 2, 82, 66, 16, 3, 8, 6},
        {"32 bits 1 x 1", 32, 1, 1, 58, 54, 4, 0, 4, 4},
        {"1 bit 33 x 2", 1, 33, 2, 78, 62, 16, 0, 8, 5},
        {"24 bits 2 x 2", 24, 2, 2, 70, 54, 16, 0, 8, 6},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        BmpImage image;
        ASSERT_TRUE(image.SetDepth(c.depth));
        ASSERT_TRUE(image.Resize(c.width, c.height));
        FillPattern(image);
        const Bytes bytes = SaveToBytes(image, folder);
        ASSERT_EQ(bytes.size(), c.fileSize) << c.name;
        // 0x4D42 is the bytes 'B' 'M' read little-endian, and 40 at offset 14 is the info header
        // size.
        EXPECT_EQ(Little16(bytes, 0), 0x4D42) << c.name;
        EXPECT_EQ(Little32(bytes, 2), c.fileSize) << c.name;
        EXPECT_EQ(Little32(bytes, 6), 0u) << c.name << ": reserved";
        EXPECT_EQ(Little32(bytes, 10), c.offBits) << c.name;
        EXPECT_EQ(Little32(bytes, 14), 40u) << c.name;
        EXPECT_EQ(Little32(bytes, 18), static_cast<uint32_t>(c.width)) << c.name;
        EXPECT_EQ(Little32(bytes, 22), static_cast<uint32_t>(c.height)) << c.name;
        EXPECT_EQ(Little16(bytes, 26), 1) << c.name << ": planes";
        EXPECT_EQ(Little16(bytes, 28), c.depth) << c.name;
        EXPECT_EQ(Little32(bytes, 30), c.compression) << c.name;
        EXPECT_EQ(Little32(bytes, 34), c.imageSize) << c.name;
        EXPECT_EQ(Little32(bytes, 46), 0u) << c.name << ": colours used";
        EXPECT_EQ(Little32(bytes, 50), 0u) << c.name << ": colours important";
        // Only the bytes between pixelBytes and stride are checked, e.g. 24 bits 5 x 2 has 15
        // pixel bytes and one fill byte per 16-byte row.
        for (int32_t row = 0; row < c.height; ++row) {
            for (size_t k = c.pixelBytes; k < c.stride; ++k) {
                EXPECT_EQ(bytes[c.offBits + row * c.stride + k], 0) << c.name << ": fill of row " << row;
            }
        }
    }
}

// Rows are stored bottom-up and packed with the leftmost pixel in the highest bits: x = 0 gives
// 0x80 in byte 62, and x = 8 and 9 give 0xC0 in the next byte.
TEST(WriterTest, PackedRowsPutTheLeftmostPixelHigh) {
    TempFolder folder;
    BmpImage bits;
    ASSERT_TRUE(bits.SetDepth(1));
    ASSERT_TRUE(bits.Resize(10, 3));
    // Row 2 is the bottom row, so the first stored one: white at x = 0, 8 and 9, black elsewhere.
    for (int32_t x = 0; x < 10; ++x) bits.PutPixel(x, 2, x == 0 || x >= 8 ? WhitePixel : BmpPixel{0, 0, 0, 0});
    Bytes bytes = SaveToBytes(bits, folder);
    EXPECT_EQ(bytes[62], 0x80);
    EXPECT_EQ(bytes[63], 0xC0) << "pixels 8 and 9 in bits 7 and 6, zero below";

    // At 4 bits, palette indexes 9, 12 and 7 pack as 0x9C and 0x70, and two zero bytes complete
    // the 4-byte row after offBits 118.
    BmpImage nibbles;
    ASSERT_TRUE(nibbles.SetDepth(4));
    ASSERT_TRUE(nibbles.Resize(3, 1));
    nibbles.PutPixel(0, 0, nibbles.PaletteColor(9));
    nibbles.PutPixel(1, 0, nibbles.PaletteColor(12));
    nibbles.PutPixel(2, 0, nibbles.PaletteColor(7));
    bytes = SaveToBytes(nibbles, folder);
    EXPECT_EQ(Bytes(bytes.begin() + 118, bytes.end()), (Bytes{0x9C, 0x70, 0, 0}));
}

// Entries start right after the 54 header bytes, 4 bytes each in blue, green, red, alpha order.
// The alpha of 4 set on entry 3 must appear unchanged.
TEST(WriterTest, PaletteGoesOutAsStoredWithItsAlphaBytes) {
    TempFolder folder;
    BmpImage image;
    ASSERT_TRUE(image.SetDepth(4));
    ASSERT_TRUE(image.Resize(2, 2));
    ASSERT_TRUE(BuildGrayPalette(image));
    image.SetPaletteColor(3, BmpPixel{1, 2, 3, 4});
    const Bytes bytes = SaveToBytes(image, folder);
    for (int32_t i = 0; i < 16; ++i) {
        const BmpPixel entry = image.PaletteColor(i);
        EXPECT_EQ(Bytes(bytes.begin() + 54 + 4 * i, bytes.begin() + 58 + 4 * i),
                  (Bytes{entry.blue, entry.green, entry.red, entry.alpha}))
            << "entry " << i;
    }
}

// The 12 bytes at offset 54 are the red, green and blue masks 0xF800, 0x07E0 and 0x001F as 32-bit
// little-endian words. Worked case: red 200 >> 3 = 25 shifted by 11 is 0xC800, green 100 >> 2 = 25
// shifted by 5 is 0x320, and blue 50 >> 3 = 6, together 0xCB26. Values below one step of their
// channel truncate to 0, and alpha never enters the word.
TEST(WriterTest, SixteenBitMasksAndWords) {
    struct Case {
        const char* name;
        BmpPixel color;
        uint16_t word;
    };
    const Case cases[] = {
        {"red", BmpPixel{0, 0, 255, 9}, 0xF800},
        {"white", WhitePixel, 0xFFFF},
        {"red 200, green 100, blue 50", BmpPixel{50, 100, 200, 0}, 0xCB26},
        {"below one step", BmpPixel{7, 3, 7, 255}, 0},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        BmpImage image;
        ASSERT_TRUE(image.SetDepth(16));
        ASSERT_TRUE(image.Resize(1, 1));
        image.PutPixel(0, 0, c.color);
        const Bytes bytes = SaveToBytes(image, folder);
        // 66 bytes of header and masks, one 2-byte pixel and 2 fill bytes make 70.
        ASSERT_EQ(bytes.size(), 70u) << c.name;
        EXPECT_EQ(Bytes(bytes.begin() + 54, bytes.begin() + 66),
                  (Bytes{0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0}))
            << c.name;
        EXPECT_EQ(Little16(bytes, 66), c.word) << c.name << ": have " << Little16(bytes, 66) << ", want " << c.word;
        EXPECT_EQ(Little16(bytes, 68), 0) << c.name << ": fill";
    }
}

// The default image has one pixel here, so the pixel data is the last 4 bytes of the file. At 24
// bits only blue, green and red are written, and the fourth byte is row fill, so alpha 4 becomes
// 0.
TEST(WriterTest, ThirtyTwoBitsKeepAlphaAndTwentyFourDropIt) {
    TempFolder folder;
    BmpImage image;
    ASSERT_TRUE(image.SetDepth(32));
    image.PutPixel(0, 0, BmpPixel{1, 2, 3, 4});
    Bytes bytes = SaveToBytes(image, folder);
    EXPECT_EQ(Bytes(bytes.begin() + 54, bytes.end()), (Bytes{1, 2, 3, 4}));
    ASSERT_TRUE(image.SetDepth(24));
    bytes = SaveToBytes(image, folder);
    EXPECT_EQ(Bytes(bytes.begin() + 54, bytes.end()), (Bytes{1, 2, 3, 0}));
}

// Offsets 38 and 42 hold the horizontal and vertical resolution. Only 0 is replaced by 3780 in the
// file; negative values, INT32_MIN included, go out as they are, and saving never changes the
// values the image holds.
TEST(WriterTest, UnsetResolutionIsWrittenAs3780AndStaysUnset) {
    struct Case {
        const char* name;
        int32_t x, y, wantX, wantY;
    };
    const Case cases[] = {{"x unset", 0, 2835, 3780, 2835}, {"both unset", 0, 0, 3780, 3780},
                          {"negative kept", -7, INT32_MIN, -7, INT32_MIN}};
    TempFolder folder;
    for (const Case& c : cases) {
        BmpImage image;
        image.SetPixelsPerMeter(c.x, c.y);
        const Bytes bytes = SaveToBytes(image, folder);
        EXPECT_EQ(static_cast<int32_t>(Little32(bytes, 38)), c.wantX) << c.name;
        EXPECT_EQ(static_cast<int32_t>(Little32(bytes, 42)), c.wantY) << c.name;
        EXPECT_EQ(image.GetXPixelsPerMeter(), c.x) << c.name << ": the image keeps its value";
        EXPECT_EQ(image.GetYPixelsPerMeter(), c.y) << c.name;
    }
}

TEST(WriterTest, RoundTripsAtEveryDepthAndWidth) {
    TempFolder folder;
    const std::string path = folder.File("round.bmp");
    for (int32_t depth : {1, 4, 8, 16, 24, 32}) {
        for (int32_t width : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 23, 31, 32, 33, 63, 65, 1200}) {
            // Several blocks of rows where matching every pixel against a palette stays cheap.
            const int32_t height = width < 1200 ? 3 : depth >= 16 ? 900 : 4;
            BmpImage image;
            ASSERT_TRUE(image.SetDepth(depth));
            ASSERT_TRUE(image.Resize(width, height));
            FillPattern(image);
            if (depth == 8) BuildGrayPalette(image);
            // A y of 0 is written as 3780, which is why the reloaded image must report 3780 while
            // x keeps 1234.
            image.SetPixelsPerMeter(1234, 0);
            ASSERT_TRUE(image.SaveFile(path.c_str()));
            BmpImage back;
            ASSERT_TRUE(back.LoadFile(path.c_str()));
            const std::string name = std::to_string(depth) + " bits, width " + std::to_string(width);
            ASSERT_EQ(back.GetWidth(), width) << name;
            ASSERT_EQ(back.GetHeight(), height) << name;
            ASSERT_EQ(back.GetDepth(), depth) << name;
            EXPECT_EQ(back.GetXPixelsPerMeter(), 1234) << name;
            EXPECT_EQ(back.GetYPixelsPerMeter(), 3780) << name;
            // Only depths up to 8 carry a palette of 1 << depth entries; for deeper images the
            // bound is 0 and the loop does not run.
            for (int32_t i = 0; i < (depth <= 8 ? 1 << depth : 0); ++i) {
                ASSERT_EQ(back.PaletteColor(i), image.PaletteColor(i)) << name << ": entry " << i;
            }
            for (int32_t x = 0; x < width; ++x) {
                for (int32_t y = 0; y < height; ++y) {
                    const BmpPixel want = ReloadedColor(image, image.PixelAt(x, y));
                    ASSERT_EQ(back.PixelAt(x, y), want) << name << ": pixel (" << x << ", " << y << ")";
                }
            }
        }
    }
}

// The writer remembers matches per colour; every stored index must still be what
// NearestPaletteIndex answers, also for a palette that repeats colours (the first entry wins)
// and for far more distinct colours than any memo holds, met again after others pushed them out.
TEST(WriterTest, StoredIndexesAreTheNearestEntryForEveryPixel) {
    TempFolder folder;
    const std::string path = folder.File("indexes.bmp");
    for (int32_t depth : {1, 4, 8}) {
        const int32_t width = 301;
        const int32_t height = 200;
        BmpImage image;
        ASSERT_TRUE(image.SetDepth(depth));
        ASSERT_TRUE(image.Resize(width, height));
        const int32_t entries = image.PaletteSize();
        // Later entries repeat earlier colours with another alpha, so a wrong choice shows.
        for (int32_t i = entries / 2; i < entries; i += 3) {
            BmpPixel repeat = image.PaletteColor(i - entries / 2);
            repeat.alpha = 77;
            image.SetPaletteColor(i, repeat);
        }
        // A fixed seed makes the linear congruential sequence, and so every pixel, the same on
        // each run.
        uint32_t noise = 12345;
        for (int32_t x = 0; x < width; ++x) {
            for (int32_t y = 0; y < height; ++y) {
                noise = noise * 1664525u + 1013904223u;
                // Half palette colours, half any of about 16000 others, in no order.
                const BmpPixel color = (noise >> 31) != 0
                    ? image.PaletteColor(static_cast<int32_t>((noise >> 8) % entries))
                    : BmpPixel{static_cast<uint8_t>(noise >> 8 & 0x3F), static_cast<uint8_t>(noise >> 14 & 0xF0),
                               static_cast<uint8_t>(noise >> 20), static_cast<uint8_t>(noise)};
                image.PutPixel(x, y, color);
            }
        }
        ASSERT_TRUE(image.SaveFile(path.c_str()));
        const Bytes bytes = ReadFileBytes(path);
        // Indexed pixels start after the header and 4 bytes per palette entry.
        const size_t stride = static_cast<size_t>(RowStride(width, depth));
        const size_t start = 54 + 4 * static_cast<size_t>(entries);
        ASSERT_EQ(bytes.size(), start + stride * height) << depth << " bits";
        const int32_t perByte = 8 / depth;
        for (int32_t y = 0; y < height; ++y) {
            // File rows run bottom-up, so image row y is file row height - 1 - y.
            const uint8_t* row = bytes.data() + start + stride * static_cast<size_t>(height - 1 - y);
            for (int32_t x = 0; x < width; ++x) {
                // Worked example at 4 bits: x = 3 gives perByte 2 and shift 8 - 4 * 2 = 0, the low
                // nibble of byte 1. At 1 bit, x = 9 gives shift 6 in byte 1.
                const int32_t shift = 8 - depth * (x % perByte + 1);
                const int32_t have = (row[x / perByte] >> shift) & ((1 << depth) - 1);
                const int32_t want = image.NearestPaletteIndex(image.PixelAt(x, y));
                ASSERT_EQ(have, want) << depth << " bits, pixel (" << x << ", " << y << "): have " << have
                                      << ", want " << want;
            }
        }
    }
}

// Each encoder takes the image, a buffer, the buffer size and a row number. Given one byte less
// than a 9-pixel row needs it must refuse and write nothing; given exactly enough it must fill the
// last byte and stop there.
TEST(WriterTest, EncodersFillOnlyTheirBytesAndRefuseShortBuffers) {
    struct Case {
        const char* name;
        int32_t depth;
        int32_t needed;
        ImageInternals::RowEncoder encode;
        ImageInternals::RowDecoder decode;
    };
    // 9 pixels take 2, 5, 9, 27 and 36 bytes.
    const Case cases[] = {{"1 bit", 1, 2, &ImageInternals::EncodeRow1, &ImageInternals::DecodeRow1},
                          {"4 bits", 4, 5, &ImageInternals::EncodeRow4, &ImageInternals::DecodeRow4},
                          {"8 bits", 8, 9, &ImageInternals::EncodeRow8, &ImageInternals::DecodeRow8},
                          {"24 bits", 24, 27, &ImageInternals::EncodeRow24, &ImageInternals::DecodeRow24},
                          {"32 bits", 32, 36, &ImageInternals::EncodeRow32, &ImageInternals::DecodeRow32}};
    for (const Case& c : cases) {
        BmpImage image;
        ASSERT_TRUE(image.SetDepth(c.depth));
        ASSERT_TRUE(image.Resize(9, 2));
        FillPattern(image);
        // 0xEE marks untouched bytes, so any write by the encoder shows up in the comparisons.
        Bytes buffer(64, 0xEE);
        EXPECT_FALSE(c.encode(image, buffer.data(), c.needed - 1, 1)) << c.name;
        EXPECT_EQ(buffer, Bytes(64, 0xEE)) << c.name << ": nothing written";
        EXPECT_TRUE(c.encode(image, buffer.data(), c.needed, 1)) << c.name;
        EXPECT_NE(buffer[c.needed - 1], 0xEE) << c.name << ": the last byte is filled";
        EXPECT_EQ(buffer[c.needed], 0xEE) << c.name << ": nothing past it";

        // The bytes decode back to the encoded row.
        BmpImage back;
        ASSERT_TRUE(back.SetDepth(c.depth));
        ASSERT_TRUE(back.Resize(9, 2));
        const ImageInternals::RowDecoder decode =
            c.depth == 1 ? &ImageInternals::DecodeRow1
            : c.depth == 4 ? &ImageInternals::DecodeRow4
            : c.depth == 8 ? &ImageInternals::DecodeRow8
            : c.depth == 24 ? &ImageInternals::DecodeRow24
                            : &ImageInternals::DecodeRow32;
        // The encoded image row 1 is decoded into row 1 of a fresh image of the same depth, and
        // must match what a full file round trip would give.
        ASSERT_TRUE(decode(back, buffer.data(), c.needed, 1)) << c.name;
        for (int32_t x = 0; x < 9; ++x) {
            const BmpPixel want = ReloadedColor(image, image.PixelAt(x, 1));
            EXPECT_EQ(back.PixelAt(x, 1), want) << c.name << " x " << x;
        }
    }
}

// The folder does not exist, so neither the output nor any temporary file can be created there.
TEST(WriterTest, MissingFolderIsAFailureAndMakesNoFile) {
    BmpImage image;
    EXPECT_FALSE(image.SaveFile("/nonexistent-folder/out.bmp"));
    EXPECT_FALSE(FileExists("/nonexistent-folder/out.bmp"));
}

// The current directory is process-wide, so it is moved into the temporary folder to catch any
// file made from a relative or empty name. It is restored before any check can stop the test.
TEST(WriterTest, EmptyOrNullNameIsAFailureAndMakesNoFile) {
    TempFolder folder;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    BmpImage image;
    const bool savedEmpty = image.SaveFile("");
    const bool savedNull = image.SaveFile(nullptr);
    std::filesystem::current_path(previous);
    EXPECT_FALSE(savedEmpty);
    EXPECT_FALSE(savedNull);
    EXPECT_TRUE(folder.Entries().empty()) << "no temporary file in the current folder";
}

// An output to keep (--no-clobber) stays as it is whether it was there from the start or
// appeared while the new file was written; a free name is written. With anonymous and with named
// temporary files, nothing else is left in the folder.
struct KeepCase {
    // Marks a target that is written before WriteBmpFile runs.
    const char* name;
    bool thereAtTheStart;
    // Marks a target that the write callback creates while the new file is being written.
    bool appearsMidway;
    // Selects named temporary files through PreferNamedTempFiles for this case.
    bool namedTempFiles;
};

// Passed to WriteBmpFile as its void* context and read back by WriteOursAfterTheirs.
struct KeepWrite {
    std::string target;
    bool appearsMidway;
};

const Bytes Theirs = {'B', 'M', 't', 'h', 'e', 'i', 'r', 's'};
const Bytes Ours = {'B', 'M', 'o', 'u', 'r', 's'};

// Creating the target before writing lets the check for a kept output happen after the output
// appeared. Returns true only when all of Ours reaches the file.
bool WriteOursAfterTheirs(std::FILE* file, void* context) {
    const auto& write = *static_cast<const KeepWrite*>(context);
    if (write.appearsMidway) WriteFileBytes(write.target, Theirs);
    return std::fwrite(Ours.data(), 1, Ours.size(), file) == Ours.size();
}

TEST(WriterTest, AnOutputToKeepIsNeverReplaced) {
    const KeepCase cases[] = {
        {"free", false, false, false},
        {"there at the start", true, false, false},
        {"appears midway", false, true, false},
        {"free, named temporary file", false, false, true},
        {"appears midway, named temporary file", false, true, true},
    };
    for (const KeepCase& c : cases) {
        TempFolder folder;
        PreferNamedTempFiles(c.namedTempFiles);
        KeepWrite write{folder.File("out.bmp"), c.appearsMidway};
        if (c.thereAtTheStart) WriteFileBytes(write.target, Theirs);
        // errno is cleared so a kept output can be checked for EEXIST from this write, and it is
        // read at once before other calls can change it.
        errno = 0;
        const bool written = WriteBmpFile(write.target.c_str(), WriteOursAfterTheirs, &write, ExistingOutput::Keep);
        const int reason = errno;
        // Turned off straight after the write so later cases and tests start with the default.
        PreferNamedTempFiles(false);
        const bool kept = c.thereAtTheStart || c.appearsMidway;
        EXPECT_EQ(written, !kept) << c.name;
        if (kept) {
            EXPECT_EQ(reason, EEXIST) << c.name;
        }
        // A kept output must still hold Theirs byte for byte, and a free name must hold exactly
        // Ours.
        EXPECT_EQ(ReadFileBytes(write.target), kept ? Theirs : Ours) << c.name;
        EXPECT_EQ(folder.Entries(), std::vector<std::string>{"out.bmp"}) << c.name;
    }
}

}  // namespace
}  // namespace rastero
