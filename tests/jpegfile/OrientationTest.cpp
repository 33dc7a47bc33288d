/*
 * Checks StoredBox against a model of what a viewer shows: a 7 by 4 grid whose pixels hold their
 * own row-major index is turned and mirrored into each of the eight EXIF orientations. Every box
 * read on the displayed grid must cover the same set of labels as the box StoredBox returns covers
 * on the stored grid. Comparing sets checks which stored pixels a box reaches, not their order.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "jpegfile/Orientation.h"

namespace rastero {
namespace {

// A picture of labels (each pixel its stored index), and the turns and mirrors the EXIF
// orientations name, applied to it as a viewer would to show it.
struct Grid {
    int64_t width, height;
    std::vector<int64_t> labels;
    // Labels are row-major, so x must lie in [0, width) and y in [0, height).
    int64_t At(int64_t x, int64_t y) const { return labels[static_cast<size_t>(y * width + x)]; }
};

Grid Stored(int64_t width, int64_t height) {
    Grid grid{width, height, {}};
    for (int64_t i = 0; i < width * height; ++i) grid.labels.push_back(i);
    return grid;
}

Grid Mirrored(const Grid& g) {
    Grid out{g.width, g.height, {}};
    for (int64_t y = 0; y < g.height; ++y)
        for (int64_t x = 0; x < g.width; ++x) out.labels.push_back(g.At(g.width - 1 - x, y));
    return out;
}

Grid TurnedClockwise(const Grid& g) {
    Grid out{g.height, g.width, {}};
    for (int64_t y = 0; y < out.height; ++y)
        for (int64_t x = 0; x < out.width; ++x) out.labels.push_back(g.At(y, g.height - 1 - x));
    return out;
}

Grid Displayed(const Grid& stored, int orientation) {
    const Grid half = TurnedClockwise(TurnedClockwise(stored));
    switch (orientation) {
        case 2: return Mirrored(stored);
        case 3: return half;
        case 4: return Mirrored(half);
        case 5: return Mirrored(TurnedClockwise(stored));
        case 6: return TurnedClockwise(stored);
        case 7: return Mirrored(TurnedClockwise(half));
        case 8: return TurnedClockwise(half);
        default: return stored;
    }
}

TEST(Orientation, DisplayedBoxMapsOntoTheStoredPixelsShownInIt) {
    const Grid stored = Stored(7, 4);
    // Boxes are inclusive and stay within columns 0 to 3 and rows 0 to 3, so each one fits both
    // the 7 by 4 and the 4 by 7 displayed shapes.
    const PixelBox boxes[] = {{0, 0, 0, 0}, {1, 2, 2, 3}, {0, 0, 3, 0}, {2, 1, 3, 3}};
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const Grid shown = Displayed(stored, orientation);
        EXPECT_EQ(shown.width, SwapsAxes(orientation) ? 4 : 7);
        for (const PixelBox& box : boxes) {
            SCOPED_TRACE(::testing::Message() << "orientation " << orientation << ", box " << box.left << "," << box.top);
            std::set<int64_t> seen, mapped;
            for (int64_t y = box.top; y <= box.bottom; ++y)
                for (int64_t x = box.left; x <= box.right; ++x) seen.insert(shown.At(x, y));
            const PixelBox s = StoredBox(box, 7, 4, orientation);
            for (int64_t y = s.top; y <= s.bottom; ++y)
                for (int64_t x = s.left; x <= s.right; ++x) mapped.insert(stored.At(x, y));
            EXPECT_EQ(seen, mapped);
        }
    }
}

}  // namespace
}  // namespace rastero
