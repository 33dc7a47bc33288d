// A region resolved against a picture: grown, cut to the picture and given its cell, with numbers
// at the ends of their ranges.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "ops/RegionModel.h"

namespace rastero {
namespace {

// Growth and cell percent are set after construction; Resolved must use both up, since the loop
// below expects each back as zero.
Region Given(Shape shape, Rectangle rectangle, Growth grow, int32_t cell, int32_t cellPercent) {
    Region region(shape, rectangle, cell);
    region.grow = grow;
    region.cellPercent = cellPercent;
    return region;
}

// Prints shape, the four rectangle numbers and the cell, so one string compare checks a whole
// case; any shape but Box prints as rect.
std::string Text(const Region& region) {
    const Rectangle& r = region.rectangle;
    return std::string(region.shape == Shape::Box ? "box " : "rect ") + std::to_string(r.left) + "," +
           std::to_string(r.top) + "," + std::to_string(r.right) + "," + std::to_string(r.bottom) + " cell " +
           std::to_string(region.cell);
}

TEST(RegionModelTest, ResolvedGrowsCutsAndSizesTheCell) {
    constexpr Shape B = Shape::Box;
    constexpr Shape R = Shape::Rectangle;
    struct Case {
        const char* name;
        Region region;
        const char* want;  // in a 100 x 80 picture
    };
    // Worked cases: a 10 x 6 box at 20,30 grown by 3 starts 3 earlier and is 6 larger each way. 10
    // percent of a 25 x 10 box floors to 2 across and 1 down, giving 38,39,29,12. The box at -10,0
    // grown by 5 is 20 x 30 at -15,-5, so 50 percent of its shorter side makes cell 10 before the
    // cut to 0,0,5,25.
    const Case cases[] = {
        {"no growth leaves a box beyond the edge as it is", Given(B, {-5, -5, 10, 10}, {}, 7, 0), "box -5,-5,10,10 cell 7"},
        {"pixels on each side", Given(B, {20, 30, 10, 6}, {3, false}, 7, 0), "box 17,27,16,12 cell 7"},
        {"cut at the top-left", Given(B, {1, 2, 10, 10}, {4, false}, 7, 0), "box 0,0,15,16 cell 7"},
        {"cut at the bottom-right", Given(B, {95, 75, 10, 10}, {4, false}, 7, 0), "box 91,71,9,9 cell 7"},
        {"percent of the width across, of the height down, rounded down", Given(B, {40, 40, 25, 10}, {10, true}, 7, 0),
         "box 38,39,29,12 cell 7"},
        {"a box wholly outside grows into the picture", Given(B, {-20, 10, 10, 10}, {15, false}, 7, 0),
         "box 0,0,5,35 cell 7"},
        {"a box outside that does not reach the picture has no size", Given(B, {-20, 10, 10, 10}, {5, false}, 7, 0),
         "box 0,5,0,20 cell 7"},
        {"a rectangle's corners move out", Given(R, {10, 10, 20, 30}, {2, false}, 7, 0), "rect 8,8,22,32 cell 7"},
        {"a rectangle is cut to the picture", Given(R, {-5, 70, 200, 90}, {50, true}, 7, 0), "rect 0,60,100,80 cell 7"},
        {"a rectangle with its corners swapped stays empty", Given(R, {30, 30, 10, 10}, {50, false}, 7, 0),
         "rect 30,30,10,10 cell 7"},
        {"the cell a percent of the shorter side", Given(B, {0, 0, 40, 20}, {}, 7, 25), "box 0,0,40,20 cell 5"},
        {"the cell at least 2", Given(B, {0, 0, 40, 20}, {}, 7, 1), "box 0,0,40,20 cell 2"},
        {"the cell from the box as grown, before cutting", Given(B, {-10, 0, 10, 20}, {5, false}, 7, 50),
         "box 0,0,5,25 cell 10"},
        {"a rectangle's cell from its corners", Given(R, {0, 0, 60, 30}, {}, 7, 10), "rect 0,0,60,30 cell 3"},
        {"the largest growth from the extreme corner", Given(B, {INT_MIN, INT_MAX, 2, 2}, {INT_MAX, false}, 7, 0),
         "box 0,0,1,80 cell 7"},
        {"a million percent", Given(B, {50, 40, 1, 1}, {1000000, true}, 7, 0), "box 0,0,100,80 cell 7"},
        {"the largest percent of the largest box", Given(B, {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, {INT_MAX, true}, 7, INT_MAX),
         "box 0,0,100,80 cell 2147483647"},
        {"the largest percent of the largest rectangle", Given(R, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {INT_MAX, true}, 7, 0),
         "rect 0,0,100,80 cell 7"},
    };
    // Each case also requires that a resolved region is a fixed point of Resolved.
    for (const Case& c : cases) {
        // The picture is 100 x 80 throughout, as the want comment says.
        const Region resolved = Resolved(c.region, 100, 80);
        EXPECT_EQ(Text(resolved), c.want) << c.name;
        EXPECT_EQ(resolved.grow.amount, 0) << c.name;
        EXPECT_EQ(resolved.cellPercent, 0) << c.name;
        EXPECT_EQ(Text(Resolved(resolved, 100, 80)), c.want) << c.name << ": resolving again changes nothing";
    }
}

}  // namespace
}  // namespace rastero
