/*
 * Checks how images copy their pixels, palettes and resolution, and how the free copy functions
 * clip, clamp and skip key colours. Sources are filled with the support pattern, so
 * PatternPixel(x, y) tells which source pixel a destination holds. Destinations are filled with
 * Marker, so any pixel left unwritten stands out. Region cases map every destination pixel back to
 * the source pixel it should hold. The resolution tests depend on a read of an unset resolution
 * rewriting the stored value, so each case reads first and then checks what is stored.
 */
#include <gtest/gtest.h>

#include <array>
#include <climits>

#include <rastero/Copying.h>
#include "tests/support/Pixels.h"

namespace rastero {
namespace {

// Painted over every destination pixel before a copy, so a pixel still equal to it afterwards was
// not written.
constexpr BmpPixel Marker{1, 2, 3, 4};

// Sizes the image and fills it with the support pattern; a failed resize ends this helper with a
// fatal failure, but the calling test keeps running.
void MakePattern(BmpImage& image, int32_t width, int32_t height) {
    ASSERT_TRUE(image.Resize(width, height));
    FillPattern(image);
}

// Sizes the image and sets every pixel to Marker, column by column.
void MakeMarked(BmpImage& image, int32_t width, int32_t height) {
    ASSERT_TRUE(image.Resize(width, height));
    for (int32_t x = 0; x < width; ++x)
        for (int32_t y = 0; y < height; ++y) image.PutPixel(x, y, Marker);
}

// A stored pixels-per-metre value becomes dots per inch by truncation: 3780 gives 96.01 and so 96,
// 11811 gives 299.99 and so 299, and INT32_MAX gives 54546084. A stored 0 reads as 96, and the
// read itself writes 3780 back, which is why the stored value is checked after the read. Each axis
// is tested against a neighbour fixed at 5000 to show that reading one axis leaves the other
// alone.
TEST(CopyingTest, DpiReadsTruncateAndReplaceAnUnsetResolution) {
    struct Case { const char* name; int32_t pixelsPerMeter, wantDpi, wantStored; };
    const Case cases[] = {
        {"screen", 3780, 96, 3780},          {"print", 2835, 72, 2835},
        {"high", 11811, 299, 11811},         {"unset", 0, 96, 3780},
        {"negative", -3780, -96, -3780},     {"largest", INT32_MAX, 54546084, INT32_MAX},
        {"smallest", INT32_MIN, -54546084, INT32_MIN},
    };
    for (const Case& c : cases) {
        BmpImage image;
        image.SetPixelsPerMeter(c.pixelsPerMeter, 5000);
        const int32_t horizontal = image.HorizontalDpi();
        EXPECT_EQ(horizontal, c.wantDpi) << c.name << ": horizontal have " << horizontal << ", want " << c.wantDpi;
        EXPECT_EQ(image.GetXPixelsPerMeter(), c.wantStored) << c.name;
        EXPECT_EQ(image.GetYPixelsPerMeter(), 5000) << c.name << ": the other axis must stay";

        // The same case again with the axes swapped, so the vertical read is checked against its
        // own stored value.
        image.SetPixelsPerMeter(5000, c.pixelsPerMeter);
        const int32_t vertical = image.VerticalDpi();
        EXPECT_EQ(vertical, c.wantDpi) << c.name << ": vertical have " << vertical << ", want " << c.wantDpi;
        EXPECT_EQ(image.GetYPixelsPerMeter(), c.wantStored) << c.name;
        EXPECT_EQ(image.GetXPixelsPerMeter(), 5000) << c.name << ": the other axis must stay";
    }
}

// Dots per inch become pixels per metre by truncation toward zero: 96 gives 3779.5 and stores
// 3779, 72 gives 2834.6 and stores 2834, and -10 gives -393.7 and stores -393. 54546084 is the
// largest value whose result, 2147483622, still fits; INT32_MAX and INT32_MIN dpi saturate at the
// 32-bit limits.
TEST(CopyingTest, SetResolutionDpiTruncatesTowardZeroAndSaturates) {
    struct Case { const char* name; int32_t horizontal, vertical, wantX, wantY; };
    const Case cases[] = {
        {"screen and print", 96, 72, 3779, 2834},
        {"negative", -10, 10, -393, 393},
        {"zero", 0, 0, 0, 0},
        {"largest that fits", 54546084, -54546084, 2147483622, -2147483622},
        {"beyond 32 bits", INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN},
    };
    for (const Case& c : cases) {
        BmpImage image;
        image.SetResolutionDpi(c.horizontal, c.vertical);
        EXPECT_EQ(image.GetXPixelsPerMeter(), c.wantX)
            << c.name << ": have " << image.GetXPixelsPerMeter() << ", want " << c.wantX;
        EXPECT_EQ(image.GetYPixelsPerMeter(), c.wantY)
            << c.name << ": have " << image.GetYPixelsPerMeter() << ", want " << c.wantY;
    }
    // Storing zero dpi leaves the resolution unset, and later reads report it as 96.
    BmpImage image;
    image.SetResolutionDpi(0, 0);
    EXPECT_EQ(image.HorizontalDpi(), 96);
    EXPECT_EQ(image.VerticalDpi(), 96);
}

// Copying carries resolution through whole dots per inch, so 3780 reaches the copy as 96 dpi and
// then as 3779. A value that is an exact number of dpi survives: 5000 is exactly 127 dpi and comes
// back as 5000. An unset source axis is read as 96 dpi, and that read also rewrites the source's
// stored 0 to 3780, which the last two fields of each case expect.
TEST(CopyingTest, CopyCarriesResolutionThroughWholeDotsPerInch) {
    struct Case { const char* name; int32_t sourceX, sourceY, wantX, wantY, wantSourceX, wantSourceY; };
    const Case cases[] = {
        {"screen", 3780, 3780, 3779, 3779, 3780, 3780},
        {"unset", 0, 0, 3779, 3779, 3780, 3780},
        {"print by exact", 2835, 5000, 2834, 5000, 2835, 5000},
        {"one axis unset", 0, 2835, 3779, 2834, 3780, 2835},
    };
    for (const Case& c : cases) {
        BmpImage source;
        source.SetPixelsPerMeter(c.sourceX, c.sourceY);
        const BmpImage copy(source);
        EXPECT_EQ(copy.GetXPixelsPerMeter(), c.wantX) << c.name << ": have " << copy.GetXPixelsPerMeter() << ", want " << c.wantX;
        EXPECT_EQ(copy.GetYPixelsPerMeter(), c.wantY) << c.name << ": have " << copy.GetYPixelsPerMeter() << ", want " << c.wantY;
        EXPECT_EQ(source.GetXPixelsPerMeter(), c.wantSourceX) << c.name << ": source";
        EXPECT_EQ(source.GetYPixelsPerMeter(), c.wantSourceY) << c.name << ": source";
    }
}

// Copies a 7 x 5 image at every supported depth and checks depth, size, palette entries and every
// pixel. It then writes to the source to show the copy holds its own storage.
TEST(CopyingTest, CopyIsDeepAndExactAtEveryDepth) {
    for (const int32_t depth : {1, 4, 8, 16, 24, 32}) {
        BmpImage source;
        ASSERT_TRUE(source.SetDepth(depth));
        MakePattern(source, 7, 5);
        // A palette a caller changed, alpha bytes included, must survive; the standard one would not.
        if (source.HasPalette()) {
            source.SetPaletteColor(0, BmpPixel{9, 8, 7, 6});
            // The last entry also carries a non-zero alpha, so both ends of the palette and the
            // alpha byte are covered.
            source.SetPaletteColor(source.PaletteSize() - 1, BmpPixel{1, 2, 3, 200});
        }
        BmpImage copy(source);
        ASSERT_EQ(copy.GetDepth(), depth);
        ASSERT_EQ(copy.GetWidth(), 7) << depth;
        ASSERT_EQ(copy.GetHeight(), 5) << depth;
        ASSERT_EQ(copy.HasPalette(), source.HasPalette()) << depth;
        // HasPalette is part of the loop condition because depths 24 and 32 have no palette yet
        // still report a PaletteSize of 16777216.
        for (int32_t i = 0; copy.HasPalette() && i < copy.PaletteSize(); ++i)
            ASSERT_EQ(copy.PaletteColor(i), source.PaletteColor(i)) << "depth " << depth << " entry " << i;
        for (int32_t x = 0; x < 7; ++x)
            for (int32_t y = 0; y < 5; ++y)
                ASSERT_EQ(copy.PixelAt(x, y), PatternPixel(x, y)) << "depth " << depth << " at " << x << ", " << y;

        // Nothing is shared: changing the source leaves the copy alone.
        source.PutPixel(3, 2, Marker);
        // Both a pixel and palette entry 0 of the source change after the copy; the copy must
        // still hold the pattern pixel and the edited entry {9, 8, 7, 6}.
        source.SetPaletteColor(0, Marker);
        EXPECT_EQ(copy.PixelAt(3, 2), PatternPixel(3, 2)) << depth;
        if (copy.HasPalette()) {
            EXPECT_EQ(copy.PaletteColor(0), (BmpPixel{9, 8, 7, 6})) << depth;
        }
    }
}

// Out-of-range source and destination positions are each clamped to the nearest edge of their own
// image, not refused. Source (-4, 100) reads (0, 9), destination (50, -7) writes (9, 0), and the
// extreme pair INT32_MIN, INT32_MAX maps to (0, 9) on both sides.
TEST(CopyingTest, CopyPixelClampsBothPositions) {
    BmpImage source;
    MakePattern(source, 10, 10);
    BmpImage destination;
    MakeMarked(destination, 10, 10);
    CopyPixel(source, -4, 100, destination, 3, 3);
    EXPECT_EQ(destination.PixelAt(3, 3), PatternPixel(0, 9));
    CopyPixel(source, 2, 5, destination, 50, -7);
    EXPECT_EQ(destination.PixelAt(9, 0), PatternPixel(2, 5));
    CopyPixel(source, INT32_MIN, INT32_MAX, destination, INT32_MIN, INT32_MAX);
    EXPECT_EQ(destination.PixelAt(0, 9), PatternPixel(0, 9));
}

// The key compares only the three colour channels. A source pixel with the key's colour is skipped
// whatever the alpha of either, while a difference of one in any colour channel lets it through.
TEST(CopyingTest, CopyPixelUnlessKeyLooksAtColourOnly) {
    const BmpPixel pixel{40, 50, 60, 70};
    struct Case { const char* name; BmpPixel key; bool wantCopied; };
    const Case cases[] = {
        {"same colour, other alpha", {40, 50, 60, 0}, false},
        {"same colour and alpha", {40, 50, 60, 70}, false},
        {"other blue", {41, 50, 60, 70}, true},
        {"other green", {40, 49, 60, 70}, true},
        {"other red", {40, 50, 61, 70}, true},
    };
    for (const Case& c : cases) {
        BmpImage source;
        // A default image is one pixel, so this replaces its only pixel.
        source.PutPixel(0, 0, pixel);
        BmpImage destination;
        MakeMarked(destination, 2, 2);
        CopyPixelUnlessKey(source, 0, 0, destination, 1, 1, c.key);
        const BmpPixel want = c.wantCopied ? pixel : Marker;
        EXPECT_EQ(destination.PixelAt(1, 1), want)
            << c.name << ": have " << destination.PixelAt(1, 1) << ", want " << want;
    }
}

// Region copies into a separate destination. When something is copied, source columns
// fromLeft..fromRight and rows fromTop..fromBottom must land at (toX, toY), and everything else
// keep its mark.
struct RegionCase {
    const char* name;
    // Sizes of the patterned source and of the marked destination.
    int32_t sourceWidth, sourceHeight, destinationWidth, destinationHeight;
    // The arguments passed to CopyRegion, in its order; rows are given as bottom then top, and the
    // cases show either one may be the larger.
    int32_t left, right, bottom, top, dx, dy;
    // False when nothing may be written; the expected fields after it are then ignored.
    bool wantCopy;
    // The clipped source rectangle, inclusive on all sides, and where its top-left corner lands.
    int32_t fromLeft, fromRight, fromTop, fromBottom, toX, toY;
};

// Maps each destination pixel back through its offset from (toX, toY) and expects the pattern
// there if it falls inside the expected rectangle, and Marker otherwise. Only the first three
// mismatches are reported, so a shifted region does not flood the log. The counter grows only on a
// mismatch, because && stops before the increment when the pixel matches.
void ExpectRegion(const BmpImage& destination, const RegionCase& c) {
    int mismatches = 0;
    for (int32_t x = 0; x < destination.GetWidth(); ++x) {
        for (int32_t y = 0; y < destination.GetHeight(); ++y) {
            // With fromLeft 1 and toX 3, for example, destination column 5 expects source column
            // 3.
            const int32_t fromX = c.fromLeft + (x - c.toX);
            const int32_t fromY = c.fromTop + (y - c.toY);
            const bool copied = c.wantCopy && fromX >= c.fromLeft && fromX <= c.fromRight &&
                                fromY >= c.fromTop && fromY <= c.fromBottom;
            const BmpPixel want = copied ? PatternPixel(fromX, fromY) : Marker;
            if (destination.PixelAt(x, y) != want && ++mismatches <= 3)
                ADD_FAILURE() << c.name << ": at (" << x << ", " << y << ") have "
                              << destination.PixelAt(x, y) << ", want " << want;
        }
    }
}

// Bottom 7 with top 2 gives rows 2..7 either way round, but left 6 with right 5 copies nothing.
// Bounds beyond the source are cut without moving the destination: left -5 still copies columns
// 0..3 to column 2. A destination 4 wide, written at x 1, takes 3 columns, 0..2. A start at or
// past the destination's width or height, or at INT32_MAX, copies nothing.
TEST(CopyingTest, CopyRegionClipsInTheGivenOrder) {
    const RegionCase cases[] = {
        {"rows given bottom first", 10, 10, 20, 20, 1, 4, 7, 2, 3, 4, true, 1, 4, 2, 7, 3, 4},
        {"rows given top first", 10, 10, 20, 20, 1, 4, 2, 7, 3, 4, true, 1, 4, 2, 7, 3, 4},
        {"left edge cut, rest not moved", 10, 10, 20, 20, -5, 3, 0, 0, 2, 2, true, 0, 3, 0, 0, 2, 2},
        {"top edge cut, rest not moved", 10, 10, 20, 20, 0, 0, -3, 1, 5, 6, true, 0, 0, 0, 1, 5, 6},
        {"source right and bottom edges", 10, 10, 20, 20, 5, 50, 30, 8, 1, 1, true, 5, 9, 8, 9, 1, 1},
        {"destination right and bottom edges", 10, 10, 4, 4, 0, 9, 0, 9, 1, 1, true, 0, 2, 0, 2, 1, 1},
        {"destination x at its width", 10, 10, 4, 4, 0, 9, 0, 9, 4, 0, false, 0, 0, 0, 0, 0, 0},
        {"destination y past its height", 10, 10, 4, 4, 0, 9, 0, 9, 0, 7, false, 0, 0, 0, 0, 0, 0},
        {"left beyond right", 10, 10, 20, 20, 6, 5, 0, 9, 0, 0, false, 0, 0, 0, 0, 0, 0},
        {"left beyond the source", 10, 10, 20, 20, 10, 12, 0, 9, 0, 0, false, 0, 0, 0, 0, 0, 0},
        {"widest bounds", 10, 10, 20, 20, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, 0, 0, true, 0, 9, 0, 9, 0, 0},
        {"largest destination position", 10, 10, 20, 20, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX,
         INT32_MAX, false, 0, 0, 0, 0, 0, 0},
    };
    for (const RegionCase& c : cases) {
        BmpImage source;
        MakePattern(source, c.sourceWidth, c.sourceHeight);
        BmpImage destination;
        MakeMarked(destination, c.destinationWidth, c.destinationHeight);
        CopyRegion(source, c.left, c.right, c.bottom, c.top, destination, c.dx, c.dy);
        ExpectRegion(destination, c);
    }
}

// A start left of or above the destination is clamped pixel by pixel rather than cut, so several
// source pixels land on one edge pixel and the last one copied stays. From -2, source columns 0, 1
// and 2 all reach column 0, and column 3 reaches column 1. From INT32_MIN on both axes every
// source pixel reaches (0, 0), and (9, 9) is the one left there.
TEST(CopyingTest, CopyRegionAboveOrLeftOfTheDestinationKeepsThePixelCopiedLast) {
    BmpImage source;
    MakePattern(source, 10, 10);
    BmpImage destination;
    MakeMarked(destination, 10, 10);
    // Positions -2, -1 and 0 all resolve to column 0; source column 2 is copied there last.
    CopyRegion(source, 0, 3, 0, 0, destination, -2, 0);
    EXPECT_EQ(destination.PixelAt(0, 0), PatternPixel(2, 0));
    EXPECT_EQ(destination.PixelAt(1, 0), PatternPixel(3, 0));
    EXPECT_EQ(destination.PixelAt(2, 0), Marker);

    BmpImage corner;
    MakeMarked(corner, 10, 10);
    CopyRegion(source, 0, 9, 0, 9, corner, INT32_MIN, INT32_MIN);
    EXPECT_EQ(corner.PixelAt(0, 0), PatternPixel(9, 9));
    EXPECT_EQ(corner.PixelAt(1, 0), Marker);
    EXPECT_EQ(corner.PixelAt(0, 1), Marker);
}

// Copying an image onto itself reads each source pixel after earlier writes have landed, so a move
// toward larger positions repeats pixels. Moving columns 0..3 right by one: column 1 gets column
// 0, then column 2 gets column 1, which already holds column 0, and so on up to column 4; column 5
// lies outside the copy. Right by two repeats the pair 0, 1, while a move to the left reads ahead
// of its writes and keeps the block intact.
TEST(CopyingTest, CopyRegionOntoItselfGoesPixelByPixel) {
    // Lines of six pixels; `want` gives, for each position along the line, the original position
    // whose colour it holds afterwards.
    struct Case {
        const char* name;
        int32_t width, height, left, right, bottom, top, dx, dy;
        std::array<int32_t, 6> want;
    };
    const Case cases[] = {
        {"right by one repeats the first pixel", 6, 1, 0, 3, 0, 0, 1, 0, {0, 0, 0, 0, 0, 5}},
        {"left by one moves the block", 6, 1, 1, 4, 0, 0, 0, 0, {1, 2, 3, 4, 4, 5}},
        {"down by one repeats the first row", 1, 6, 0, 0, 0, 2, 0, 1, {0, 0, 0, 0, 4, 5}},
        {"right by two repeats a pair", 6, 1, 0, 3, 0, 0, 2, 0, {0, 1, 0, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        BmpImage image;
        MakePattern(image, c.width, c.height);
        CopyRegion(image, c.left, c.right, c.bottom, c.top, image, c.dx, c.dy);
        for (int32_t i = 0; i < 6; ++i) {
            // Width-1 cases are vertical lines, so the six positions run down column 0 instead of
            // along row 0.
            const int32_t x = c.width == 1 ? 0 : i;
            const int32_t y = c.width == 1 ? i : 0;
            const BmpPixel want = c.width == 1 ? PatternPixel(0, c.want[i]) : PatternPixel(c.want[i], 0);
            EXPECT_EQ(image.PixelAt(x, y), want) << c.name << ": at " << i << " have " << image.PixelAt(x, y)
                                                 << ", want " << want;
        }
    }
}

// Key skipping combined with clipping: the left bound -2 is cut to 0 without moving the
// destination, as in the plain region copy.
TEST(CopyingTest, CopyRegionUnlessKeySkipsTheKeyColourAndClipsTheSame) {
    BmpImage source;
    MakePattern(source, 6, 6);
    const BmpPixel key{200, 100, 50, 0};
    source.PutPixel(1, 1, BmpPixel{200, 100, 50, 99});  // the key's colour with another alpha
    source.PutPixel(3, 2, key);
    BmpImage destination;
    MakeMarked(destination, 5, 5);
    CopyRegionUnlessKey(source, -2, 5, 4, 0, destination, 1, 0, key);
    // Columns 0..5 and rows 0..4 would land at (1, 0); the destination's right edge cuts them to 0..3.
    for (int32_t x = 0; x < 5; ++x) {
        for (int32_t y = 0; y < 5; ++y) {
            // Column 0 is reached by no source column. The other two kept marks are where source
            // (1, 1), which has the key's colour with alpha 99, and source (3, 2), which is the
            // key itself, land after the shift of one.
            const bool skipped = x == 0 || (x == 2 && y == 1) || (x == 4 && y == 2);
            const BmpPixel want = skipped ? Marker : PatternPixel(x - 1, y);
            EXPECT_EQ(destination.PixelAt(x, y), want)
                << "at (" << x << ", " << y << ") have " << destination.PixelAt(x, y) << ", want " << want;
        }
    }
}

}  // namespace
}  // namespace rastero
