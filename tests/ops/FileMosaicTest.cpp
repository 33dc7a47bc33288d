#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "ops/FileMosaic.h"
#include <rastero/Pixelate.h>
#include "tests/bmpfile/BmpFixture.h"
#include "tests/support/TempFolder.h"

namespace rastero {
namespace {

struct Rect {
    int32_t left, top, right, bottom;
};

// What loading, painting and saving one after another write: the bytes the stream must match.
Bytes InMemoryMosaic(const std::string& input, const std::string& output, const Rect& r, int32_t stride) {
    BmpImage image;
    EXPECT_TRUE(image.LoadFile(input.c_str()));
    PixelateBlocksWithStride(image, r.left, r.top, r.right, r.bottom, stride);
    EXPECT_TRUE(image.SaveFile(output.c_str()));
    return ReadFileBytes(output);
}

// Runs the file mosaic; `streamed` tells whether it took the streaming path.
Bytes FileMosaicBytes(const std::string& input, const std::string& output, const Rect& r, int32_t stride,
                      bool& streamed) {
    FileMosaic mosaic;
    EXPECT_TRUE(mosaic.Open(input.c_str()));
    streamed = mosaic.Streamed();
    EXPECT_TRUE(mosaic.Write(output.c_str(), r.left, r.top, r.right, r.bottom, stride));
    return ReadFileBytes(output);
}

void ExpectSameAsInMemory(const TempFolder& folder, const BmpFixture& fixture, const Rect& r, int32_t stride,
                          bool wantStreamed = true) {
    const std::string input = folder.File("in.bmp");
    WriteFileBytes(input, fixture.FileBytes());
    const Bytes want = InMemoryMosaic(input, folder.File("want.bmp"), r, stride);
    bool streamed = false;
    const Bytes have = FileMosaicBytes(input, folder.File("have.bmp"), r, stride, streamed);
    EXPECT_EQ(streamed, wantStreamed);
    ASSERT_EQ(have.size(), want.size());
    size_t firstDifference = 0;
    while (firstDifference < want.size() && have[firstDifference] == want[firstDifference]) ++firstDifference;
    EXPECT_EQ(firstDifference, want.size()) << "first differing byte";
}

struct Kind {
    int32_t depth;
    bool bitfields;
};

// Every depth, sizes that leave partial bytes and fill, and rectangles that stay inside, cross
// every edge, start blocks on the last column and row (where samples clamp into earlier blocks),
// lie outside or are extreme, at several strides.
TEST(FileMosaicTest, WritesTheBytesOfLoadPixelateSave) {
    const std::vector<Kind> kinds = {{1, false}, {4, false}, {8, false}, {16, false}, {16, true}, {24, false}, {32, false}};
    const std::vector<std::pair<int32_t, int32_t>> sizes = {{1, 1}, {9, 5}, {45, 41}, {61, 23}};
    const std::vector<int32_t> strides = {1, 3, 20};
    TempFolder folder;
    for (const Kind& kind : kinds) {
        for (const auto& [width, height] : sizes) {
            for (const int32_t stride : strides) {
                const std::vector<Rect> rects = {
                    {0, 0, width, height},
                    {2, 3, width / 2 + 1, height / 2 + 2},
                    {-7, -13, 15, 9},
                    {width - 1 - 2 * stride, height - 1 - stride, width, height},
                    {width - 1, height - 1, width + 5, height + 5},
                    {5, 0, 4, height},
                    {width + 3, 0, width + 30, height},
                    {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
                };
                for (const Rect& r : rects) {
                    SCOPED_TRACE(testing::Message() << "depth " << kind.depth << (kind.bitfields ? " bitfields" : "")
                                                    << ", " << width << " x " << height << ", stride " << stride
                                                    << ", rect (" << r.left << ", " << r.top << ", " << r.right
                                                    << ", " << r.bottom << ")");
                    ExpectSameAsInMemory(folder, MakeFixture(width, height, kind.depth, kind.bitfields), r, stride);
                }
            }
        }
    }
}

// Rows the blocks cover from edge to edge are made without their input, rows covered in part
// keep their uncovered pixels: blocks that end or start at any bit of a byte (widths that are not
// whole bytes at 1 and 4 bits, every cell from 1 to 9), uncovered left and right edges, and
// regions on each edge.
TEST(FileMosaicTest, RowsCoveredWhollyOrInPart) {
    const std::vector<Kind> kinds = {{1, false}, {4, false}, {8, false}, {16, true}, {24, false}, {32, false}};
    TempFolder folder;
    for (const Kind& kind : kinds) {
        for (const int32_t width : {17, 40}) {
            const int32_t height = 23;
            for (int32_t cell = 1; cell <= 9; ++cell) {
                const std::vector<Rect> rects = {
                    {0, 0, width, height},
                    {0, 0, width / 2, height},
                    {3, 0, width, height},
                    {0, 0, cell + 1, cell + 2},
                    {width - cell - 2, height - cell - 2, width, height},
                    {5, 2, width - 4, height - 5},
                };
                for (const Rect& r : rects) {
                    SCOPED_TRACE(testing::Message() << "depth " << kind.depth << ", width " << width << ", cell "
                                                    << cell << ", rect (" << r.left << ", " << r.top << ", "
                                                    << r.right << ", " << r.bottom << ")");
                    ExpectSameAsInMemory(folder, MakeFixture(width, height, kind.depth, kind.bitfields), r, cell);
                }
            }
        }
    }
}

// 16-bit rows pass through the masks' table, or through the masked shifts it reduces to: masks
// whose kept bits each move to one place (by one, two or more shifts), masks that share bits,
// masks that keep nothing, narrow ones.
TEST(FileMosaicTest, SixteenBitMasksOfEveryKind) {
    struct Masks {
        uint16_t red, green, blue;
    };
    const std::vector<Masks> kinds = {
        {0xF800, 0x07E0, 0x001F}, {0x7C00, 0x03E0, 0x001F}, {0x001F, 0x07E0, 0xF800}, {0xFC00, 0x03E0, 0x001F},
        {0x5500, 0x00AA, 0x0003}, {0xFFFF, 0xFFFF, 0xFFFF}, {0x0000, 0x0000, 0x0000}, {0x0F00, 0x00F0, 0x000F},
        {0x8421, 0x4210, 0x2108},
    };
    TempFolder folder;
    for (const Masks& masks : kinds) {
        SCOPED_TRACE(testing::Message() << std::hex << "masks " << masks.red << ", " << masks.green << ", " << masks.blue);
        BmpFixture fixture = MakeFixture(45, 21, 16, true);
        fixture.table = {static_cast<uint8_t>(masks.red), static_cast<uint8_t>(masks.red >> 8), 0, 0,
                         static_cast<uint8_t>(masks.green), static_cast<uint8_t>(masks.green >> 8), 0, 0,
                         static_cast<uint8_t>(masks.blue), static_cast<uint8_t>(masks.blue >> 8), 0, 0};
        for (const Rect& r : {Rect{0, 0, 45, 21}, Rect{2, 3, 20, 15}, Rect{5, 0, 4, 21}}) {
            ExpectSameAsInMemory(folder, fixture, r, 3);
        }
    }
}

// A narrow 16-bit channel (4-4-4 masks) is scaled the reader's way by the stream too.
TEST(FileMosaicTest, NarrowSixteenBitMasks) {
    TempFolder folder;
    BmpFixture fixture = MakeFixture(45, 41, 16, true);
    fixture.table = {0x00, 0x0F, 0, 0, 0xF0, 0x00, 0, 0, 0x0F, 0x00, 0, 0};
    for (const Rect& r : {Rect{0, 0, 45, 41}, Rect{2, 3, 20, 30}, Rect{5, 0, 4, 41}}) {
        ExpectSameAsInMemory(folder, fixture, r, 3);
    }
}

// Pictures whose rows take several blocks of the stream, and rows of more blocks than the painter
// in memory samples at once.
TEST(FileMosaicTest, LargePictures) {
    TempFolder folder;
    ExpectSameAsInMemory(folder, MakeFixture(3001, 97, 24), Rect{-5, 3, 3001, 97}, 20);
    ExpectSameAsInMemory(folder, MakeFixture(5003, 7, 8), Rect{0, 0, 5003, 7}, 1);
    ExpectSameAsInMemory(folder, MakeFixture(9001, 5, 4), Rect{1, 1, 9000, 4}, 2);
}

// Palettes whose colours repeat map several indexes to one, and a short colour table leaves the
// rest of the palette white: the rows then pass through a table that is not the identity.
TEST(FileMosaicTest, IndexesOfRepeatedColoursAreRemapped) {
    TempFolder folder;
    for (const int32_t depth : {1, 4, 8}) {
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        BmpFixture repeated = MakeFixture(37, 29, depth);
        for (size_t i = 4; i < repeated.table.size(); i += 8) {
            std::copy(repeated.table.begin(), repeated.table.begin() + 3, repeated.table.begin() + static_cast<long>(i));
        }
        ExpectSameAsInMemory(folder, repeated, Rect{3, 4, 30, 20}, 5);

        // The last entries repeat the first few: a handful of changed indexes at 8 bits.
        BmpFixture fewRepeats = MakeFixture(37, 29, depth);
        const size_t entries = fewRepeats.table.size() / 4;
        for (size_t i = 0; i < std::min<size_t>(entries / 2, 7); ++i) {
            std::copy(fewRepeats.table.begin() + static_cast<long>(4 * i), fewRepeats.table.begin() + static_cast<long>(4 * i + 3),
                      fewRepeats.table.begin() + static_cast<long>(4 * (entries - 1 - i)));
        }
        ExpectSameAsInMemory(folder, fewRepeats, Rect{3, 4, 30, 20}, 5);

        BmpFixture shortTable = MakeFixture(37, 29, depth);
        shortTable.table.resize(depth == 1 ? 4 : 24);
        shortTable.Settle();
        ExpectSameAsInMemory(folder, shortTable, Rect{3, 4, 30, 20}, 5);
    }
}

// Bytes between the colour table and the rows are skipped as the reader skips them; trailing
// bytes after the rows are ignored.
TEST(FileMosaicTest, FollowsTheReaderToTheFirstRow) {
    TempFolder folder;
    for (const int32_t depth : {8, 16, 24}) {
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        BmpFixture gap = MakeFixture(23, 19, depth, depth == 16);
        gap.table.insert(gap.table.end(), 10, 0xEE);
        gap.Settle();
        gap.rows.insert(gap.rows.end(), 7, 0xAB);
        ExpectSameAsInMemory(folder, gap, Rect{1, 1, 20, 15}, 4);
    }
}

// Pixel data that ends early follows the reader's rules through the image in memory.
TEST(FileMosaicTest, DataThatEndsEarlyGoesThroughTheImage) {
    TempFolder folder;
    for (const Kind kind : {Kind{8, false}, Kind{16, true}, Kind{24, false}}) {
        SCOPED_TRACE(testing::Message() << "depth " << kind.depth);
        BmpFixture cut = MakeFixture(23, 19, kind.depth, kind.bitfields);
        cut.rows.resize(cut.rows.size() - 5);
        ExpectSameAsInMemory(folder, cut, Rect{0, 0, 23, 19}, 4, false);
    }
}

TEST(FileMosaicTest, RefusesWhatTheReaderRefuses) {
    TempFolder folder;
    FileMosaic missing;
    EXPECT_FALSE(missing.Open(folder.File("missing.bmp").c_str()));
    FileMosaic none;
    EXPECT_FALSE(none.Open(nullptr));

    BmpFixture topDown = MakeFixture(8, 8, 24);
    topDown.info.biHeight = -8;
    WriteFileBytes(folder.File("top-down.bmp"), topDown.FileBytes());
    FileMosaic refused;
    EXPECT_FALSE(refused.Open(folder.File("top-down.bmp").c_str()));
}

// Writing over the input, here under another spelling of its name, cannot stream from the file
// being replaced.
TEST(FileMosaicTest, OutputOverTheInput) {
    TempFolder folder;
    const std::string input = folder.File("in.bmp");
    WriteFileBytes(input, MakeFixture(45, 41, 24).FileBytes());
    const Bytes want = InMemoryMosaic(input, folder.File("want.bmp"), Rect{0, 0, 45, 41}, 20);
    FileMosaic mosaic;
    ASSERT_TRUE(mosaic.Open(input.c_str()));
    ASSERT_TRUE(mosaic.Write((folder.Path() + "/./in.bmp").c_str(), 0, 0, 45, 41, 20));
    EXPECT_EQ(ReadFileBytes(input), want);
    EXPECT_EQ(folder.Entries(), (std::vector<std::string>{"in.bmp", "want.bmp"}));
}

// A file cut short after it was opened leaves nothing, and the input takes the blame.
TEST(FileMosaicTest, InputThatShrinksUnderTheStream) {
    TempFolder folder;
    const BmpFixture fixture = MakeFixture(30, 30, 24);
    WriteFileBytes(folder.File("in.bmp"), fixture.FileBytes());
    FileMosaic mosaic;
    ASSERT_TRUE(mosaic.Open(folder.File("in.bmp").c_str()));
    ASSERT_TRUE(mosaic.Streamed());
    Bytes cut = fixture.FileBytes();
    cut.resize(cut.size() / 2);
    WriteFileBytes(folder.File("in.bmp"), cut);
    EXPECT_FALSE(mosaic.Write(folder.File("out.bmp").c_str(), 0, 0, 30, 30, 20));
    EXPECT_TRUE(mosaic.InputFailed());
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"in.bmp"});
}

TEST(FileMosaicTest, FailedWriteLeavesNoFile) {
    TempFolder folder;
    WriteFileBytes(folder.File("in.bmp"), MakeFixture(30, 30, 24).FileBytes());
    FileMosaic mosaic;
    ASSERT_TRUE(mosaic.Open(folder.File("in.bmp").c_str()));
    EXPECT_FALSE(mosaic.Write(folder.File("no-such-folder/out.bmp").c_str(), 0, 0, 30, 30, 20));
    EXPECT_FALSE(mosaic.InputFailed());
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{"in.bmp"});
}

}  // namespace
}  // namespace rastero
