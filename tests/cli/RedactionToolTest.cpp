// The built tool's redaction choices (--box, --fill), its warnings and --strict, rich list lines and
// the conventions users bring along (-n, -q, -v, 50%, WxH), checked through exit status, messages
// and the bytes written or not written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <rastero/BmpImage.h>
#include "tests/support/PatternFiles.h"
#include "tests/support/Pixels.h"
#include "tests/support/TempFolder.h"
#include "tests/cli/ToolRunner.h"

namespace rastero {
namespace {

// One region of a plain reference, painted block by block or pixel by pixel with nothing of the
// tool's painting code.
struct Paint {
    // Box and Rect take each block's colour from the picture pixel one right and one down of the
    // block's corner, as painted so far. FillBox and FillRect paint `color`. MeanBox and MeanRect
    // paint each block's mean, through PaintMeanReference.
    enum class Kind { Box, Rect, FillBox, FillRect, MeanBox, MeanRect } kind;
    // A corner may be negative, as in 12x9-5-3; the painters clamp or skip pixels left of or above
    // the picture.
    int64_t a, b, c, d;  // a box: X, Y, W, H; a rectangle: LEFT, TOP, RIGHT, BOTTOM
    // The step between block corners. Each block reaches from its corner to corner + cell
    // inclusive, so it spans cell + 1 pixels a side. Its last row and column are painted over by
    // the next block. Fills use 1.
    int64_t cell;
    // Read only by the Fill kinds, after Held maps it to what the file can store; the other kinds
    // leave it empty.
    BmpPixel color;
};

// The nearest colour a 5-6-5 file (as the library saves 16 bits) holds, each channel rounded to
// the nearest of its 32 or 64 levels, as such a file reads back: the reading keeps the top 5 bits
// of green's 6.
BmpPixel Nearest565(const BmpPixel& colour) {
    // Scales a 0..255 channel to 0..top, rounding to nearest by adding 127 before dividing by 255:
    // red 0xE0 = 224 gives (224 * 31 + 127) / 255 = 7071 / 255 = 27.
    const auto level = [](uint8_t channel, uint32_t top) { return static_cast<uint32_t>((channel * top + 127) / 255); };
    // Puts a 5-bit level in the top bits of a byte with the low three bits zero, so level 27 reads
    // back as 216 and the top level 31 as 248, never 255.
    const auto read = [](uint32_t five) { return static_cast<uint8_t>(five << 3); };
    // Fields go blue, green, red, alpha. Green is levelled against 63 and then halved to five
    // bits: green 255 gives 63, then 31, then 248. Alpha always comes back 0.
    return BmpPixel{read(level(colour.blue, 31)), read(level(colour.green, 63) >> 1), read(level(colour.red, 31)), 0};
}

// A colour as the file holds it: at the indexed depths the nearest palette colour, at 16 bits the
// nearest 5-6-5 colour.
BmpPixel Held(const BmpImage& image, const BmpPixel& colour) {
    // An indexed picture can only hold its palette's colours, so the colour is replaced by the
    // palette entry the library picks as nearest.
    if (image.HasPalette()) return image.PaletteColor(image.NearestPaletteIndex(colour));
    // Without a palette, a 16-bit file rounds to 5-6-5 and any other depth keeps the colour as
    // given.
    return image.GetDepth() == 16 ? Nearest565(colour) : colour;
}

// Each block in the mean of the pixels it covers inside the picture and the painted area, rounded
// to the nearest value, as the picture was before the region, then held as the file holds it;
// blocks in order, later over earlier.
void PaintMeanReference(BmpImage& image, const Paint& p) {
    // Taken as 64-bit so a corner plus a size, or a block's far edge, is computed without 32-bit
    // overflow.
    const int64_t width = image.GetWidth();
    const int64_t height = image.GetHeight();
    // A row-major copy of the picture as it was before this region, indexed y * width + x. Means
    // read only from it, so blocks already repainted in this region never feed a later block's
    // mean.
    std::vector<BmpPixel> found;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) found.push_back(image.PixelAt(x, y));
    const bool box = p.kind == Paint::Kind::MeanBox;
    // For a box, RIGHT and BOTTOM are the corner plus the size; for a rectangle they are given
    // directly.
    const int64_t right = box ? p.a + p.c : p.c;
    const int64_t bottom = box ? p.b + p.d : p.d;
    // A box's blocks stop at its own edge or the picture's, whichever is nearer. A rectangle's
    // blocks run on to the picture's edge, so a block starting before RIGHT may cover up to cell
    // columns past it.
    const int64_t cutRight = box ? std::min(width, right) : width;
    const int64_t cutBottom = box ? std::min(height, bottom) : height;
    // Block corners start at the region's corner even when it is negative; the inner loops clamp
    // each block to 0.
    for (int64_t y = p.b; y < bottom; y += p.cell) {
        for (int64_t x = p.a; x < right; x += p.cell) {
            uint64_t sums[4] = {};
            uint64_t count = 0;
            // The bound is inclusive, so with cell 1 each block covers 2 x 2 pixels, the "blocks
            // of two" of the mean test.
            for (int64_t py = std::max<int64_t>(y, 0); py <= y + p.cell && py < cutBottom; ++py)
                for (int64_t px = std::max<int64_t>(x, 0); px <= x + p.cell && px < cutRight; ++px) {
                    const BmpPixel& pixel = found[static_cast<size_t>(py * width + px)];
                    sums[0] += pixel.blue;
                    sums[1] += pixel.green;
                    sums[2] += pixel.red;
                    sums[3] += pixel.alpha;
                    ++count;
                }
            // No pixel of the block lies in the picture, for instance a block wholly left of or
            // above it, so there is nothing to average and nothing to paint.
            if (count == 0) continue;
            // Each channel's sum over count, rounded half up by adding count / 2 first: sums of
            // 10, 11 and 11 over three pixels give (32 + 1) / 3 = 11.
            const auto mean = [&](int i) { return static_cast<uint8_t>((sums[i] + count / 2) / count); };
            // Rounded to what the file stores before painting, so the reference matches the saved
            // output at indexed and 16-bit depths.
            const BmpPixel colour = Held(image, BmpPixel{mean(0), mean(1), mean(2), mean(3)});
            // Paints the same clamped area the mean was taken over; shared last rows and columns
            // end up with the later block's colour.
            for (int64_t py = std::max<int64_t>(y, 0); py <= y + p.cell && py < cutBottom; ++py)
                for (int64_t px = std::max<int64_t>(x, 0); px <= x + p.cell && px < cutRight; ++px)
                    image.PutPixel(static_cast<int32_t>(px), static_cast<int32_t>(py), colour);
        }
    }
}

// Paints one region onto the reference in place. Callers paint regions in the order the tool is
// given them, so later regions see earlier ones.
void PaintReference(BmpImage& image, const Paint& p) {
    // Mean kinds average from a snapshot instead of sampling one pixel, so they take their own
    // path.
    if (p.kind == Paint::Kind::MeanBox || p.kind == Paint::Kind::MeanRect) return PaintMeanReference(image, p);
    // A box ends at its own edges; a rectangle's blocks run on past RIGHT and BOTTOM.
    const bool box = p.kind == Paint::Kind::Box || p.kind == Paint::Kind::FillBox;
    const int64_t right = box ? p.a + p.c : p.c;
    const int64_t bottom = box ? p.b + p.d : p.d;
    // A box clips its blocks at its own right and bottom edges; a rectangle sets no limit here.
    const int64_t cutRight = box ? right : INT64_MAX;
    const int64_t cutBottom = box ? bottom : INT64_MAX;
    // Held once per region, since every fill block gets the same colour.
    const BmpPixel fill = Held(image, p.color);
    for (int64_t y = p.b; y < bottom; y += p.cell) {
        for (int64_t x = p.a; x < right; x += p.cell) {
            // Sampled from the picture as already painted, so a sample point inside an earlier
            // block or region takes that colour. Only the Fill kinds use `fill`.
            const BmpPixel sample = p.kind == Paint::Kind::Box || p.kind == Paint::Kind::Rect
                                        ? image.PixelAt(static_cast<int32_t>(x + 1), static_cast<int32_t>(y + 1))
                                        : fill;
            // Each block covers cell + 1 pixels a side, cut at a box's edge; pixels left of or
            // above the picture are skipped by the test just below.
            for (int64_t py = y; py <= y + p.cell && py < cutBottom; ++py)
                for (int64_t px = x; px <= x + p.cell && px < cutRight; ++px)
                    if (px >= 0 && py >= 0) image.PutPixel(static_cast<int32_t>(px), static_cast<int32_t>(py), sample);
        }
    }
}

// The first pixel where two files' pictures differ, or "" when they hold the same picture.
std::string FirstDifference(const std::string& have, const std::string& want) {
    // Both files are decoded by the library, so pictures are compared and not bytes: two files
    // storing the same picture differently still match.
    BmpImage a;
    BmpImage b;
    // Any non-empty answer fails the caller's EXPECT_EQ against "", and the text says why.
    if (!a.LoadFile(have.c_str()) || !b.LoadFile(want.c_str())) return "a file does not load";
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetDepth() != b.GetDepth()) {
        return "the sizes or depths differ";
    }
    // Row by row from the top, so the reported pixel is the first in that order; SamePixel decides
    // what counts as equal.
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (int32_t x = 0; x < a.GetWidth(); ++x)
            if (!SamePixel(a.PixelAt(x, y), b.PixelAt(x, y))) {
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            }
    return "";
}

// BmpPixel fields are in blue, green, red, alpha order, as red's 255 in third place shows; alpha
// is 0 throughout.
constexpr BmpPixel black{0, 0, 0, 0};
constexpr BmpPixel red{0, 0, 255, 0};
constexpr BmpPixel green{0, 255, 0, 0};
constexpr BmpPixel white{255, 255, 255, 0};

// Each test gets two fresh temporary folders: `folder` for pictures, lists and reports, and
// `streams` for what RunBuiltTool keeps of a run and for strace logs.
class RedactionToolTest : public ::testing::Test {
protected:
    // The first argument is the command (pixelate, rescale or info). The tests check the result's
    // status, err and out.
    ToolRun Run(const std::vector<std::string>& arguments) { return RunBuiltTool(arguments, streams); }

    // A 70 x 45 picture whose pixel data stops after `rows` complete rows and a bit of the next.
    std::string CutPicture(const std::string& name, int32_t rows) {
        const std::string path = folder.File(name);
        // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that
        // returns a value.
        EXPECT_TRUE(SavePatternImage(path, 70, 45, 24));
        Bytes bytes = ReadFileBytes(path);
        // 54 header bytes, then 212-byte rows (70 pixels of 3 bytes is 210, padded to a multiple
        // of 4), then 100 bytes of the next row. Rows are stored bottom-up. With rows = 10, rows
        // 35 to 44 are kept and rows 0-34 go missing, as the warning and info tests expect.
        bytes.resize(54 + 212 * static_cast<size_t>(rows) + 100);
        WriteFileBytes(path, bytes);
        return path;
    }

    // The same picture stored top-down: its first `rows` rows are there.
    std::string CutTopDownPicture(const std::string& name, int32_t rows) {
        const std::string path = CutPicture(name, rows);
        Bytes bytes = ReadFileBytes(path);
        // Minus 45 in two's complement, written little-endian into the height field at byte 22. A
        // negative height stores rows top to bottom, so the same cut keeps rows 0-9 and loses rows
        // 10-44.
        const auto height = static_cast<uint32_t>(-45);
        for (size_t i = 0; i < 4; ++i) bytes[22 + i] = static_cast<uint8_t>(height >> (8 * i));
        WriteFileBytes(path, bytes);
        return path;
    }

    // A 4 x 6 RLE8 picture whose codes stop, without an end of picture, after its bottom two rows.
    std::string CutRunLengthPicture(const std::string& name) {
        const std::string path = folder.File(name);
        // File size 78 at byte 2, pixel data at byte 70, a 40-byte info header, width 4, height 6,
        // one plane, 8 bits, compression 1 (BI_RLE8). 78 is 54 header bytes, 16 of palette and 8
        // of codes.
        Bytes bytes = {'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 70, 0, 0, 0, 40, 0, 0, 0, 4, 0, 0, 0, 6, 0, 0, 0, 1, 0, 8, 0,
                       1, 0, 0, 0};
        bytes.resize(54);
        bytes[46] = 4;  // biClrUsed
        // Four palette entries whose blue is 0, 60, 120 and 180, the other channels 0.
        for (uint8_t i = 0; i < 4; ++i) bytes.insert(bytes.end(), {static_cast<uint8_t>(60 * i), 0, 0, 0});
        // Two runs of four pixels, of index 1 and then index 2, each closed by the end-of-line
        // code 0, 0. Codes run bottom-up, so rows 5 and 4 are present and rows 0-3 are not. No
        // end-of-picture code 0, 1 follows.
        bytes.insert(bytes.end(), {4, 1, 0, 0, 4, 2, 0, 0});
        WriteFileBytes(path, bytes);
        return path;
    }

    // A 16-bit picture with colour masks (BI_BITFIELDS) after its info header.
    std::string MaskedPicture(const std::string& name, uint32_t red, uint32_t green, uint32_t blue) {
        const std::string path = folder.File(name);
        // EXPECT for the same reason as in CutPicture.
        EXPECT_TRUE(SavePatternImage(path, 20, 10, 16));
        Bytes bytes = ReadFileBytes(path);
        const auto put = [&bytes](size_t at, uint32_t value) {
            for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
        };
        // The file size at byte 2 and the pixel data offset at byte 10 each grow by the 12 mask
        // bytes inserted below.
        put(2, Little32(bytes, 2) + 12);
        put(10, Little32(bytes, 10) + 12);
        // Sets the compression field at byte 30 to 3, BI_BITFIELDS, so the three masks after the
        // header say where each channel's bits lie.
        put(30, 3);
        Bytes masks(12);
        // Inserted at byte 54, right after the 14-byte file header and 40-byte info header, and
        // filled in red, green, blue order.
        bytes.insert(bytes.begin() + 54, masks.begin(), masks.end());
        put(54, red);
        put(58, green);
        put(62, blue);
        WriteFileBytes(path, bytes);
        return path;
    }

    // Writes the text's bytes as they are and adds no newline; list lines carry their own.
    std::string WriteText(const std::string& name, const std::string& text) {
        const std::string path = folder.File(name);
        WriteFileBytes(path, Bytes(text.begin(), text.end()));
        return path;
    }

    // Both folders are members, so what they hold lasts exactly as long as the test.
    TempFolder folder;
    TempFolder streams;
};

TEST_F(RedactionToolTest, BoxAndFillMatchAPlainReference) {
    struct Case {
        const char* name;
        int32_t depth;
        std::vector<std::string> regions;
        // The expected painting, region by region. In the farthest-corner case, 2x2 at x
        // -2147483648, y 2147483647, grown by 2147483647, spans x from -4294967295 to 1 and y from
        // 0 upward, so only column 0 remains, over all 45 rows.
        std::vector<Paint> reference;
        // The file cannot hold the fill's colour: a note names the nearest it holds.
        const char* note = nullptr;
    };
    using K = Paint::Kind;
    // Growth worked through: 10x10+1+1 grown by 3 spans -2 to 14 and is cut at 0, giving
    // 14x14+0+0. 20x10+60+30 grown 50% gains 10 across and 5 down, spanning 50-80 by 25-45, and is
    // cut to 20x20+50+25. A percentage cell is of the grown box's shorter side: 20x30 at 50% gives
    // 10, and 1% of 20 is raised to 2.
    const Case cases[] = {
        {"box inside", 24, {"--cell", "6", "--box", "30x20+7+5"}, {{K::Box, 7, 5, 30, 20, 6, {}}}},
        {"box past the right and bottom edges", 8, {"--box", "50x50+40+30"}, {{K::Box, 40, 30, 50, 50, 20, {}}}},
        {"box with a negative corner", 4, {"--box=25x18-6-4", "--cell=5"}, {{K::Box, -6, -4, 25, 18, 5, {}}}},
        {"a huge cell stays inside the box", 32, {"--cell", "100000", "--box", "15x10+50+30"},
         {{K::Box, 50, 30, 15, 10, 100000, {}}}},
        {"box at 16 bits", 16, {"--box", "33x21+3+11", "--cell", "4"}, {{K::Box, 3, 11, 33, 21, 4, {}}}},
        {"fill black", 24, {"--fill", "black", "--box", "20x10+3+3"}, {{K::FillBox, 3, 3, 20, 10, 1, black}}},
        {"fill takes the nearest palette entry at 1 bit", 1, {"--fill", "#E01010", "--box", "10x10+0+0"},
         {{K::FillBox, 0, 0, 10, 10, 1, BmpPixel{0x10, 0x10, 0xE0, 0}}},
         "the fill #e01010 of the box 10x10+0+0 is painted #000000, the nearest colour the file holds\n"},
        {"fill at 4 bits", 4, {"--fill=RED", "--box", "64x9+9+30"}, {{K::FillBox, 9, 30, 64, 9, 1, red}}},
        {"fill at 8 bits", 8, {"--fill", "#123456", "--box", "9x64+60+2"},
         {{K::FillBox, 60, 2, 9, 64, 1, BmpPixel{0x56, 0x34, 0x12, 0}}},
         "the fill #123456 of the box 9x64+60+2 is painted #204040, the nearest colour the file holds\n"},
        {"a filled rectangle covers its blocks' area", 24, {"--fill", "white", "--rect", "5,5,30,20", "--cell", "7"},
         {{K::FillRect, 5, 5, 30, 20, 7, white}}},
        {"blocks then a fill, in order", 24,
         {"--cell", "4", "--box", "30x30+10+10", "--fill", "#00ff00", "--box", "30x8+20+20"},
         {{K::Box, 10, 10, 30, 30, 4, {}}, {K::FillBox, 20, 20, 30, 8, 1, green}}},
        {"a later box samples an earlier fill", 24, {"--fill", "red", "--box", "8x8+0+0", "--box", "40x40+0+0"},
         {{K::FillBox, 0, 0, 8, 8, 1, red}, {K::FillBox, 0, 0, 40, 40, 1, red}}},
        {"--mosaic brings the blocks back after --fill", 8,
         {"--fill", "black", "--box", "10x10+0+0", "--mosaic", "--cell", "5", "--box", "20x20+30+20"},
         {{K::FillBox, 0, 0, 10, 10, 1, black}, {K::Box, 30, 20, 20, 20, 5, {}}}},
        {"grown by pixels, cut at the top-left", 24, {"--cell", "5", "--grow", "3", "--box", "10x10+1+1"},
         {{K::Box, 0, 0, 14, 14, 5, {}}}},
        {"grown by a percentage, cut at the bottom-right", 4, {"--grow", "50%", "--cell", "4", "--box", "20x10+60+30"},
         {{K::Box, 50, 25, 20, 20, 4, {}}}},
        {"grown a million percent covers the picture", 1, {"--grow", "1000000%", "--box", "1x1+30+20"},
         {{K::Box, 0, 0, 70, 45, 20, {}}}},
        {"the largest growth from the farthest corner", 24,
         {"--grow", "2147483647", "--box", "2x2-2147483648+2147483647"}, {{K::Box, 0, 0, 1, 45, 20, {}}}},
        {"a grown rectangle's blocks run past its new corner", 32, {"--grow", "2", "--cell", "6", "--rect", "10,10,20,20"},
         {{K::Rect, 8, 8, 22, 22, 6, {}}}},
        {"a grown fill", 8, {"--fill", "red", "--grow", "2", "--box", "5x5+10+10"}, {{K::FillBox, 8, 8, 9, 9, 1, red}}},
        {"the cell a percentage of the shorter side", 16, {"--cell", "25%", "--box", "40x20+5+5"},
         {{K::Box, 5, 5, 40, 20, 5, {}}}},
        {"the cell at least 2", 24, {"--cell", "1%", "--box", "40x20+5+5"}, {{K::Box, 5, 5, 40, 20, 2, {}}}},
        {"the cell from the grown box", 24, {"--grow", "5", "--cell", "50%", "--box", "10x20+20+10"},
         {{K::Box, 15, 5, 20, 30, 10, {}}}},
    };
    for (const Case& c : cases) {
        const std::string input = folder.File("in.bmp");
        const std::string output = folder.File("out.bmp");
        const std::string want = folder.File("want.bmp");
        // Rewritten for each case, so every case starts from the same unpainted picture under
        // reused names.
        ASSERT_TRUE(SavePatternImage(input, 70, 45, c.depth, 3));
        std::vector<std::string> arguments = {"pixelate", input, output};
        // Appended after INPUT OUTPUT in the case's own order, since the order of regions and
        // options decides what is painted.
        arguments.insert(arguments.end(), c.regions.begin(), c.regions.end());
        const ToolRun run = Run(arguments);
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
        // An expected note must be the whole of stderr: a prefix naming the input, then the case's
        // text with its newline.
        EXPECT_EQ(run.err, c.note ? "rastero: note: \"" + input + "\": " + c.note : "") << c.name;
        BmpImage reference;
        // Loaded from the input file, so the reference starts from exactly the pixels that file
        // stores at that depth.
        ASSERT_TRUE(reference.LoadFile(input.c_str()));
        for (const Paint& p : c.reference) PaintReference(reference, p);
        // Saved at the input's depth, so FirstDifference's depth check compares like with like.
        ASSERT_TRUE(reference.SaveFile(want.c_str()));
        EXPECT_EQ(FirstDifference(output, want), "") << c.name;
    }
}

TEST_F(RedactionToolTest, MeanColoursMatchAPlainPerBlockReferenceAtEveryDepth) {
    struct Case {
        const char* name;
        std::vector<std::string> regions;
        std::vector<Paint> reference;
    };
    using K = Paint::Kind;
    // With cell 500, one block covers the whole box 60x40+4+2, which lies inside the picture. That
    // block's colour is the rounded mean of its 2400 pixels.
    const Case cases[] = {
        {"a box inside", {"--mean", "--cell", "6", "--box", "30x20+7+5"}, {{K::MeanBox, 7, 5, 30, 20, 6, {}}}},
        {"a rectangle past the right and bottom edges", {"--mean", "--cell", "9", "--rect", "50,30,80,60"},
         {{K::MeanRect, 50, 30, 80, 60, 9, {}}}},
        {"a box from above and left of the picture, blocks of two", {"--mean", "--cell", "1", "--box", "12x9-5-3"},
         {{K::MeanBox, -5, -3, 12, 9, 1, {}}}},
        {"a cell larger than the picture", {"--mean", "--cell", "500", "--box", "60x40+4+2"},
         {{K::MeanBox, 4, 2, 60, 40, 500, {}}}},
        {"over a fill, then back to samples",
         {"--fill", "red", "--box", "20x20+0+0", "--mosaic", "--mean", "--cell", "8", "--box", "30x30+10+5", "--sample",
          "--cell", "5", "--box", "20x20+45+20"},
         {{K::FillBox, 0, 0, 20, 20, 1, red}, {K::MeanBox, 10, 5, 30, 30, 8, {}}, {K::Box, 45, 20, 20, 20, 5, {}}}},
    };
    // Every case at each depth the tests use, palette and 5-6-5 depths included.
    for (const int32_t depth : {1, 4, 8, 16, 24, 32}) {
        for (const Case& c : cases) {
            const std::string name = std::to_string(depth) + " bits, " + c.name;
            const std::string input = folder.File("in.bmp");
            const std::string output = folder.File("out.bmp");
            const std::string want = folder.File("want.bmp");
            ASSERT_TRUE(SavePatternImage(input, 70, 45, depth, 5));
            std::vector<std::string> arguments = {"pixelate", input, output};
            arguments.insert(arguments.end(), c.regions.begin(), c.regions.end());
            const ToolRun run = Run(arguments);
            EXPECT_EQ(run.status, 0) << name << ": " << run.err;
            BmpImage reference;
            ASSERT_TRUE(reference.LoadFile(input.c_str()));
            for (const Paint& p : c.reference) PaintReference(reference, p);
            ASSERT_TRUE(reference.SaveFile(want.c_str()));
            EXPECT_EQ(FirstDifference(output, want), "") << name;
            // A job in place holds the picture whole and writes the same bytes.
            const std::string inPlace = folder.File("in-place.bmp");
            WriteFileBytes(inPlace, ReadFileBytes(input));
            // Slots 1 and 2 are INPUT and OUTPUT, now both the copy, so the tool reads and writes
            // the same file.
            arguments[1] = arguments[2] = inPlace;
            ASSERT_EQ(Run(arguments).status, 0) << name;
            // Compares bytes, stricter than FirstDifference: the in-place job must leave the very
            // file the two-file job wrote.
            EXPECT_EQ(ReadFileBytes(inPlace), ReadFileBytes(output)) << name << ", in place";
        }
    }
}

TEST_F(RedactionToolTest, WarningsNameTheFileAndStrictWritesNothing) {
    const std::string input = folder.File("in.bmp");
    ASSERT_TRUE(SavePatternImage(input, 70, 45, 24));
    const std::string cut = CutPicture("cut.bmp", 10);
    const std::string cutTopDown = CutTopDownPicture("cut-top-down.bmp", 10);
    const std::string cutCodes = CutRunLengthPicture("cut-codes.bmp");
    const std::string output = folder.File("out.bmp");
    // The 565 and 444 masks hold each channel's bits side by side; wide reaches above bit 15;
    // gaps' blue mask 0x15 has its set bits apart.
    const std::string rgb565 = MaskedPicture("565.bmp", 0xF800, 0x07E0, 0x001F);
    const std::string rgb444 = MaskedPicture("444.bmp", 0x0F00, 0x00F0, 0x000F);
    const std::string wide = MaskedPicture("wide.bmp", 0x00FF0000, 0x0000FF00, 0x000000FF);
    const std::string gaps = MaskedPicture("gaps.bmp", 0x7C00, 0x03E0, 0x0015);
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string err;  // a part of it; "" when nothing may be said
        bool written;
    };
    // Prefix shared by the nothing-painted warnings.
    const std::string warning = "rastero: warning: \"" + input + "\": nothing was painted: ";
    // Expected statuses: 0 written, 6 nothing painted and not written, 5 refused by --strict after
    // a warning. Four bare numbers are LEFT TOP RIGHT BOTTOM, so 280,190,170,55 has its corners
    // swapped. --allow-unpainted and --as-module write anyway. -q silences warnings but not a
    // failing job or a --strict refusal.
    const Case cases[] = {
        {"a rectangle that paints", {input, output, "0", "0", "10", "10"}, 0, "", true},
        {"corners swapped", {input, output, "280", "190", "170", "55"}, 6,
         warning + "the rectangle 280,190,170,55 is empty", false},
        {"a rectangle beyond the picture", {input, output, "--rect", "70,0,90,9"}, 6,
         warning + "the rectangle 70,0,90,9 lies outside the 70 x 45 picture", false},
        {"a box beyond the picture", {input, output, "--box", "10x10-10+0"}, 6,
         warning + "the box 10x10-10+0 lies outside", false},
        {"a box cut to nothing at the corner", {input, output, "--box", "9x9+70+45"}, 6,
         "rastero: \"" + output + "\" not written: no region covers any pixel", false},
        {"every region misses", {input, output, "--box", "5x5+0+45", "--fill", "black", "--rect", "0,0,0,9"}, 6,
         warning + "the rectangle 0,0,0,9 is empty", false},
        {"written anyway when asked", {"--allow-unpainted", input, output, "280", "190", "170", "55"}, 0,
         warning + "the rectangle 280,190,170,55 is empty", true},
        {"written as the module writes it", {"--as-module", input, output, "280", "190", "170", "55"}, 0,
         warning + "the rectangle 280,190,170,55 is empty", true},
        {"one of two regions paints nothing", {input, output, "--rect", "0,0,9,9", "--box", "5x5+0+45"}, 0,
         warning + "the box 5x5+0+45 lies outside", true},
        {"rows missing", {cut, output, "0", "0", "10", "10"}, 0,
         "rastero: warning: \"" + cut + "\": rows 0-34 of 45 were missing and are white", true},
        {"rows missing at the bottom of a top-down picture", {cutTopDown, output, "0", "0", "10", "10"}, 0,
         "rastero: warning: \"" + cutTopDown + "\": rows 10-44 of 45 were missing and are white", true},
        {"run-length codes that end early", {cutCodes, output, "0", "0", "1", "1"}, 0,
         "rastero: warning: \"" + cutCodes + "\": rows 0-3 of 6 were missing and take the palette's first colour",
         true},
        {"run-length codes that end early, strict", {"--strict", cutCodes, output, "--box", "2x2+0+0"}, 5,
         "rows 0-3 of 6 were missing", false},
        {"rows missing, several regions", {cut, output, "--box", "5x5+0+0", "--fill", "black", "--box", "5x5+9+9"}, 0,
         "rows 0-34 of 45 were missing", true},
        {"masks read as meant", {rgb565, output, "0", "0", "9", "9"}, 0, "", true},
        {"masks of four bits are scaled as meant", {rgb444, output, "0", "0", "9", "9"}, 0, "", true},
        {"a mask with gaps", {gaps, output, "0", "0", "9", "9"}, 0,
         "rastero: warning: \"" + gaps + "\": its blue mask 0x00000015 is read as its top five bits", true},
        {"masks above 16 bits", {"--strict", wide, output, "0", "0", "9", "9"}, 5,
         "its red mask 0x00FF0000 has bits above the low 16, which are not read", false},
        {"quiet", {"-q", "--allow-unpainted", input, output, "9", "9", "0", "0"}, 0, "", true},
        {"failing closed speaks even when quiet", {"-q", input, output, "9", "9", "0", "0"}, 6,
         warning + "the rectangle 9,9,0,0 is empty", false},
        {"strict", {"--strict", "--allow-unpainted", input, output, "9", "9", "0", "0"}, 5,
         "rastero: \"" + output + "\" not written: --strict", false},
        {"strict fails a job with one region that misses", {"--strict", input, output, "--rect", "0,0,9,9", "--box",
                                                           "5x5+0+45"}, 5, "not written: --strict", false},
        {"strict speaks even when quiet", {"--strict", "--quiet", cut, output, "0", "0", "9", "9"}, 5,
         "rows 0-34 of 45 were missing", false},
        {"strict with nothing to say", {"--strict", input, output, "0", "0", "9", "9"}, 0, "", true},
    };
    for (const Case& c : cases) {
        // Removed first, so `written` reflects this case alone and not a file left by the one
        // before.
        std::filesystem::remove(output);
        std::vector<std::string> arguments = {"pixelate"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ToolRun run = Run(arguments);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        // An empty expectation demands a silent run; otherwise the expected text need only occur
        // somewhere in stderr.
        if (c.err.empty()) {
            EXPECT_EQ(run.err, "") << c.name;
        } else {
            EXPECT_TRUE(Contains(run.err, c.err)) << c.name << ": have \"" << run.err << "\", want \"" << c.err << "\"";
        }
        // Checks the fail-closed rule case by case: every case with status 5 or 6 expects no
        // output file.
        EXPECT_EQ(FileExists(output), c.written) << c.name;
    }
}

// A job opens its input once: the load tells what the warnings say, and a file the stream cannot
// take is read again through the input already open, not by its name.
TEST_F(RedactionToolTest, AJobOpensItsInputOnce) {
    // Skipped when the tool runs through a launcher or strace cannot run, since the count below
    // needs a trace of the tool itself.
    if (std::string(RASTERO_TOOL_LAUNCHER) != "" || std::system("strace -V >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs strace and the tool run natively";
    }
    const std::string plain = folder.File("plain.bmp");
    ASSERT_TRUE(SavePatternImage(plain, 70, 45, 24));
    const std::string cut = CutPicture("cut.bmp", 10);
    const std::string codes = CutRunLengthPicture("codes.bmp");
    const std::string gaps = MaskedPicture("gaps.bmp", 0x7C00, 0x03E0, 0x0015);
    const std::string output = folder.File("out.bmp");
    // Starts with BM but holds no picture, so the job exits with status 1; even then the input
    // must be opened only once.
    const std::string refused = WriteText("refused.bmp", "BM, and then no picture at all");
    struct Job {
        std::vector<std::string> arguments;
        int status;
    };
    const std::vector<Job> jobs = {
        {{plain, output, "0", "0", "10", "10"}, 0},
        {{plain, output, "--box", "5x5+1+1"}, 0},
        {{cut, output, "0", "0", "10", "10"}, 0},
        {{codes, output, "0", "0", "1", "1"}, 0},
        {{codes, output, "--fill", "black", "--box", "2x2+0+0"}, 0},
        {{gaps, output, "0", "0", "3", "3"}, 0},
        {{refused, output, "0", "0", "3", "3"}, 1},
        {{refused, output, "--box", "2x2+0+0"}, 1},
    };
    const std::string trace = streams.File("trace");
    for (const Job& j : jobs) {
        const std::vector<std::string>& job = j.arguments;
        // The leak checker of a sanitizer build cannot run under a tracer.
        std::string command = "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=open,openat -o " +
                              ShellQuoted(trace) + " " + ShellQuoted(RASTERO_TOOL_PATH) + " pixelate";
        for (const std::string& argument : job) command += " " + ShellQuoted(argument);
        // The tool's stderr is dropped; only the exit status and the trace are checked.
        command += " 2>/dev/null";
        const int raw = std::system(command.c_str());
        // std::system returns a wait status: the exit code when the tool exited normally,
        // otherwise -1, so a crash never matches.
        ASSERT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, j.status) << job[0] << " " << job[2];
        const Bytes lines = ReadFileBytes(trace);
        const std::string text(lines.begin(), lines.end());
        size_t opens = 0;
        // Counts each appearance of the input's path in quotes; an open line names its path once,
        // so this counts opens of the input, failed ones included.
        for (size_t at = text.find("\"" + job[0] + "\""); at != std::string::npos;
             at = text.find("\"" + job[0] + "\"", at + 1)) {
            ++opens;
        }
        EXPECT_EQ(opens, 1u) << job[0] << " " << job[2] << ":\n" << text;
    }
}

// A job reads the headers and, of the rows its regions paint, the columns they paint, not the
// picture: the bytes read from the input (the copy of the rest is the kernel's or the file
// system's) are the first block and that part of those rows, whatever the file's size; rows that
// part would leave little of (here 1-bit rows of 128 bytes) are read whole. A copy in this
// process's own blocks would be read through pread, which is not counted.
TEST_F(RedactionToolTest, AJobReadsOnlyThePartItPaints) {
    // Skipped for the same reasons as the open count above.
    if (std::string(RASTERO_TOOL_LAUNCHER) != "" || std::system("strace -V >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs strace and the tool run natively";
    }
    const std::string wide = folder.File("large.bmp");
    const std::string narrow = folder.File("narrow.bmp");
    const std::string output = folder.File("out.bmp");
    // 1000 pixels of 3 bytes make a 3000-byte row, far more than the part of it any job here
    // reads.
    ASSERT_TRUE(SavePatternImage(wide, 1000, 2000, 24, 2));
    // 1000 pixels of one bit make 125 bytes, padded to 128, a row the comment above says is read
    // whole.
    ASSERT_TRUE(SavePatternImage(narrow, 1000, 2000, 1, 2));
    const std::string trace = streams.File("trace");
    struct Job {
        const std::string& input;
        std::vector<std::string> regions;
        // Painted or sampled, and the bytes read of each.
        int64_t rows;
        int64_t rowBytes;
    };
    // Box 50x10+100+900 reads 11 rows of 51 pixels, 153 bytes. The fill reads only its 3 rows of
    // 5. The rectangle's cell-4 blocks from column 20 end with 36 + 4 = 40, so columns 20-40 (21
    // pixels) over rows 1990-1999, the picture's last ten.
    for (const Job& job : {Job{wide, {"--box", "50x10+100+900"}, 11, 51 * 3},
                           Job{wide, {"--fill", "black", "--box", "5x3+0+0"}, 3, 5 * 3},
                           Job{wide, {"--rect", "20,1990,40,2000", "--cell", "4"}, 10, 21 * 3},
                           Job{narrow, {"--box", "50x10+100+900"}, 11, 128}}) {
        const std::string& input = job.input;
        std::string command = "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=openat,read,close -o " +
                              ShellQuoted(trace) + " " + ShellQuoted(RASTERO_TOOL_PATH) + " pixelate " +
                              ShellQuoted(input) + " " + ShellQuoted(output);
        for (const std::string& argument : job.regions) command += " " + ShellQuoted(argument);
        const int raw = std::system((command + " 2>/dev/null").c_str());
        ASSERT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 0) << job.regions[1];
        const Bytes lines = ReadFileBytes(trace);
        std::istringstream text(std::string(lines.begin(), lines.end()));
        // The input's openat line, capturing the descriptor it returned.
        const std::regex opened("openat\\(AT_FDCWD, \"" + input + "\".* = (\\d+)$");
        const std::regex read("read\\((\\d+), .* = (\\d+)$");
        // After the close the number may be given to another file, so reads stop counting until
        // the input is opened again.
        const std::regex closed("close\\((\\d+)\\)");
        std::string fd;
        int64_t bytes = 0;
        std::smatch match;
        for (std::string line; std::getline(text, line);) {
            if (std::regex_search(line, match, opened)) {
                fd = match[1];
            } else if (!fd.empty() && std::regex_search(line, match, read) && match[1] == fd) {
                bytes += std::stoll(match[2]);
            } else if (!fd.empty() && std::regex_search(line, match, closed) && match[1] == fd) {
                fd.clear();
            }
        }
        // For the first job, 16384 + 11 * 153 = 18067 bytes; for the 1-bit job, 16384 + 11 * 128 =
        // 17792.
        EXPECT_EQ(bytes, 16384 + job.rows * job.rowBytes) << input << " " << job.regions[1];
    }
}

// A job that would hide nothing fails in a batch as alone: named in the summary, with a status of
// its own in the report; the others go on.
TEST_F(RedactionToolTest, BatchSummariesCountWarningsAndJobsThatPaintNothing) {
    const std::string input = folder.File("in.bmp");
    ASSERT_TRUE(SavePatternImage(input, 70, 45, 8));
    const std::string cut = CutPicture("cut.bmp", 3);
    // Three jobs: a paints 0,0,9,9; b's corners are swapped, so it paints nothing; c reads the
    // picture cut after 3 rows and warns of missing rows.
    const std::string list = WriteText("list.txt", input + " " + folder.File("a.bmp") + " 0 0 9 9\n" + input + " " +
                                                       folder.File("b.bmp") + " 9 9 0 0\n" + cut + " " +
                                                       folder.File("c.bmp") + " --box 9x9+0+0\n");
    const std::string report = folder.File("report.jsonl");
    const auto removeOutputs = [&] {
        for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) std::filesystem::remove(folder.File(name));
    };
    // Status 6 comes from b alone; a and c are still written, c despite its warning.
    ToolRun run = Run({"pixelate", "--jobs", "2", "--list", list, "--report", report});
    EXPECT_EQ(run.status, 6) << run.err;
    // The two warnings are b's empty rectangle and c's missing rows.
    EXPECT_TRUE(Contains(run.err, "rastero: 2 warnings in 2 of 3 files\n")) << run.err;
    EXPECT_TRUE(Contains(run.err, "rastero: 1 of 3 files failed:\n  not written, no region painted anything: \"" +
                                      folder.File("b.bmp") + "\"\n"))
        << run.err;
    EXPECT_TRUE(FileExists(folder.File("a.bmp")));
    EXPECT_FALSE(FileExists(folder.File("b.bmp")));
    EXPECT_TRUE(FileExists(folder.File("c.bmp")));
    const Bytes lines = ReadFileBytes(report);
    // The report is JSON lines; b's entry carries the unpainted status and exit code 6.
    EXPECT_TRUE(Contains(std::string(lines.begin(), lines.end()), "\"status\": \"unpainted\", \"exitCode\": 6"));

    removeOutputs();
    // With --allow-unpainted, b is written too and no job fails.
    run = Run({"pixelate", "--allow-unpainted", "--list", list});
    EXPECT_EQ(run.status, 0) << run.err;
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) EXPECT_TRUE(FileExists(folder.File(name))) << name;

    removeOutputs();
    // --strict wins over --allow-unpainted: b and c, each with a warning, fail with status 5 and
    // are not written; only a is.
    run = Run({"pixelate", "--strict", "--allow-unpainted", "--list", list});
    EXPECT_EQ(run.status, 5) << run.err;
    EXPECT_TRUE(Contains(run.err, "rastero: 2 of 3 files failed:\n")) << run.err;
    EXPECT_TRUE(Contains(run.err, "  not written after warnings (--strict): \"" + folder.File("b.bmp") + "\"")) << run.err;
    EXPECT_TRUE(FileExists(folder.File("a.bmp")));
    EXPECT_FALSE(FileExists(folder.File("b.bmp")));
    EXPECT_FALSE(FileExists(folder.File("c.bmp")));

    // Nothing is removed first. With -q and no failing job, stderr must stay empty.
    run = Run({"pixelate", "-q", "--allow-unpainted", "--list", list});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
}

TEST_F(RedactionToolTest, ListLinesCarryRegionsAndOptions) {
    // A path with a space, quoted in the list line below, so each line's quoting is exercised.
    const std::string input = folder.File("in put.bmp");
    ASSERT_TRUE(SavePatternImage(input, 70, 45, 24, 1));
    struct Case {
        const char* name;
        std::string line;  // after INPUT OUTPUT
        std::vector<std::string> single;  // the same job on the command line
        std::vector<std::string> defaults;  // the batch's own options
    };
    const Case cases[] = {
        {"bare numbers", "1 2 40 30", {"1", "2", "40", "30"}, {}},
        {"bare numbers and a cell", "1 2 40 30 --cell 6", {"1", "2", "40", "30", "--cell", "6"}, {}},
        {"a face and a plate", "--box 20x20+5+5 --fill black --box 30x8+30+30",
         {"--box", "20x20+5+5", "--fill", "black", "--box", "30x8+30+30"}, {}},
        {"its own cell", "--rect 0,0,30,30 --cell 3", {"--rect", "0,0,30,30", "--cell", "3"}, {"--cell", "9"}},
        {"the batch's defaults", "--rect 0,0,30,30 --box 9x9+40+20", {"--rect", "0,0,30,30", "--box", "9x9+40+20",
                                                                      "--cell", "5", "--fill", "#808080"},
         {"--cell", "5", "--fill", "grey"}},
        {"grown, relative cells and blocks after a fill",
         "--grow 10% --cell 30% --box 20x20+5+5 --fill black --box 8x8+40+30 --mosaic --grow 2 --box 9x9+50+2",
         {"--grow", "10%", "--cell", "30%", "--box", "20x20+5+5", "--fill", "black", "--box", "8x8+40+30", "--mosaic",
          "--grow", "2", "--box", "9x9+50+2"},
         {"--cell", "3"}},
        {"mean colours, and samples again", "--mean --box 20x20+5+5 --sample --box 8x8+40+30 --cell 4",
         {"--mean", "--box", "20x20+5+5", "--sample", "--box", "8x8+40+30", "--cell", "4"}, {}},
        {"the batch's mean colours", "--box 9x9+5+5", {"--box", "9x9+5+5", "--mean"}, {"--mean"}},
        {"the batch's growth and relative cell", "--box 9x9+5+5 --rect 30,20,40,30",
         {"--box", "9x9+5+5", "--rect", "30,20,40,30", "--grow", "4", "--cell", "40%"}, {"--grow", "4", "--cell", "40%"}},
    };
    for (const Case& c : cases) {
        const std::string listed = folder.File("listed.bmp");
        const std::string single = folder.File("single.bmp");
        // Only the input is quoted; the output path here holds no space.
        const std::string list = WriteText("list.txt", "\"" + input + "\" " + listed + " " + c.line + "\n");
        std::vector<std::string> arguments = {"pixelate", "--list", list};
        // Batch options go after --list and apply to every list line unless the line sets its own.
        // In "its own cell", the line's --cell 3 wins over the batch's 9.
        arguments.insert(arguments.end(), c.defaults.begin(), c.defaults.end());
        ToolRun run = Run(arguments);
        ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
        arguments = {"pixelate", input, single};
        arguments.insert(arguments.end(), c.single.begin(), c.single.end());
        run = Run(arguments);
        ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
        // The listed and single jobs must write identical bytes; in "the batch's defaults" this
        // also expects grey to paint as #808080.
        EXPECT_EQ(ReadFileBytes(listed), ReadFileBytes(single)) << c.name;
    }
    // --jobs belongs to the batch, so a list line carrying it is a usage error.
    const std::string bad = WriteText("bad.txt", "\"" + input + "\" out.bmp --rect 0,0,9,9 --jobs 2\n");
    const ToolRun run = Run({"pixelate", "--list", bad});
    EXPECT_EQ(run.status, 2);
    // The message names the list line, counted from 1.
    EXPECT_TRUE(Contains(run.err, "line 1: unknown option \"--jobs\"")) << run.err;
    // The error stops the batch before any output is written.
    EXPECT_FALSE(FileExists(folder.File("out.bmp")));
}

TEST_F(RedactionToolTest, ConventionsPeopleKnow) {
    const std::string input = folder.File("in.bmp");
    ASSERT_TRUE(SavePatternImage(input, 70, 45, 24, 2));
    const std::string output = folder.File("out.bmp");
    const Bytes kept = {'k', 'e', 'p', 't'};

    // -n leaves an existing output alone, for both commands.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"pixelate", "-n", input, output, "0", "0", "9", "9"},
          std::vector<std::string>{"rescale", input, output, "50%", "--no-clobber"}}) {
        // Four bytes that are no picture, which must survive unchanged.
        WriteFileBytes(output, kept);
        const ToolRun run = Run(command);
        EXPECT_EQ(run.status, 0) << command[0];
        // -n and --no-clobber spell the same option; a skipped write still exits 0 but says so.
        EXPECT_EQ(run.err, "rastero: \"" + output + "\" exists; not written (--no-clobber)\n") << command[0];
        EXPECT_EQ(ReadFileBytes(output), kept) << command[0];
    }
    std::filesystem::remove(output);

    // --cell 6 applies to both regions after it.
    ToolRun run = Run({"pixelate", "-v", input, output, "--cell", "6", "--box", "30x20+7+5", "--rect", "60,40,80,50"});
    EXPECT_EQ(run.status, 0);
    // The rectangle 60,40,80,50 is cut to the 70 x 45 picture: 70 - 60 = 10 columns and 45 - 40 =
    // 5 rows, 50 pixels. The box lies inside: 30 * 20 = 600.
    EXPECT_EQ(run.err, "rastero: \"" + input + "\" -> \"" + output + "\": box 30x20+7+5 painted 30x20+7+5 (600 pixels) "
                       "in blocks, cell 6; rectangle 60,40,80,50 painted 10x5+60+40 (50 pixels) in blocks, cell 6\n");

    // A grown region is told, and reported, as painted: grown, cut, with the cell worked out.
    std::filesystem::remove(output);
    run = Run({"pixelate", "-v", input, output, "--grow", "2", "--cell", "50%", "--box", "10x10+0+0"});
    // Grown by 2, the box spans -2 to 12 each way, 14 pixels, so 50% gives cell 7. Cut at 0, it
    // paints 12x12+0+0, 144 pixels.
    EXPECT_EQ(run.err, "rastero: \"" + input + "\" -> \"" + output + "\": box 10x10+0+0 grown by 2 painted 12x12+0+0 "
                       "(144 pixels) in blocks, cell 7\n");
    std::filesystem::remove(output);
    const std::string list = WriteText("grown.txt", input + " " + output + " --grow 2 --cell 50% --box 10x10+0+0\n");
    // --report - writes the report to standard output, so the check reads run.out.
    run = Run({"pixelate", "--list", list, "--report", "-"});
    EXPECT_TRUE(Contains(run.out, "\"painted\": [{\"region\": \"10x10+0+0\", \"cell\": 7, \"left\": 0, \"top\": 0, "
                                  "\"width\": 12, \"height\": 12}]"))
        << run.out;

    // The size shorthands give what the library's modes give.
    struct Size {
        const char* shorthand;
        std::vector<std::string> same;
    };
    // Each shorthand must give the same bytes as the two-argument mode beside it, on this 70 x 45
    // picture.
    const Size sizes[] = {{"50%", {"P", "50"}}, {"10x100", {"W", "10"}}, {"100x10", {"H", "10"}}, {"140x90", {"W", "140"}}};
    for (const Size& s : sizes) {
        const std::string shorthand = folder.File("short.bmp");
        const std::string longhand = folder.File("long.bmp");
        ASSERT_EQ(Run({"rescale", input, shorthand, s.shorthand}).status, 0) << s.shorthand;
        ASSERT_EQ(Run({"rescale", input, longhand, s.same[0], s.same[1]}).status, 0) << s.shorthand;
        EXPECT_EQ(ReadFileBytes(shorthand), ReadFileBytes(longhand)) << s.shorthand;
    }
    // A zero size is refused as a usage error, status 2, with the usage text.
    run = Run({"rescale", input, output, "0%"});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Contains(run.err, "usage: rastero rescale")) << "a usage error shows the usage";
}

TEST_F(RedactionToolTest, OtherPictureFormatsAreNamed) {
    // A JPEG or PNG is read as one, and refused by its own reading when broken; other formats are
    // named as not BMP.
    struct Case {
        const char* format;
        std::string head;
        const char* told;
    };
    // The heads are the standard PNG, JPEG and GIF signatures. PNG and JPEG are refused by their
    // own reading as broken; GIF is named as not BMP.
    const Case cases[] = {
        {"PNG", std::string("\x89PNG\r\n\x1a\n", 8), "it is a PNG file that cannot be redacted"},
        {"JPEG", "\xff\xd8\xff\xe0", "it is a JPEG file that cannot be redacted"},
        {"GIF", "GIF89a", "it is a GIF file, not a BMP file"},
        {"GIF", "GIF87a", "it is a GIF file, not a BMP file"}};
    for (const Case& c : cases) {
        // The name has no extension, so only the leading bytes can tell the format; 80 zero bytes
        // follow the signature.
        const std::string input = WriteText("picture", c.head + std::string(80, '\0'));
        const ToolRun run = Run({"pixelate", input, folder.File("out.bmp"), "0", "0", "9", "9"});
        // Status 1, not the usage status 2, as the usage check below also confirms.
        EXPECT_EQ(run.status, 1) << c.format;
        EXPECT_TRUE(Contains(run.err, c.told)) << run.err;
        EXPECT_FALSE(Contains(run.err, "usage:")) << c.format;
        EXPECT_FALSE(FileExists(folder.File("out.bmp"))) << c.format;
    }
}

TEST_F(RedactionToolTest, InfoSaysWhenRowsEndEarly) {
    // Ten of 45 rows kept leaves 35 missing, rows 0-34 of the bottom-up file, as CutPicture works
    // out.
    const std::string cut = CutPicture("cut.bmp", 10);
    ToolRun run = Run({"info", cut});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(Contains(run.out, "  can be pixelated\n  the pixel data ends early: 35 of 45 rows are missing "
                                  "(rows 0-34, which a load fills white)\n"))
        << run.out;
    run = Run({"info", "--json", cut});
    // The JSON form carries the same count as missingRows.
    EXPECT_TRUE(Contains(run.out, "\"depth\": 24, \"missingRows\": 35, \"variant\"")) << run.out;
}

}  // namespace
}  // namespace rastero
