#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "ops/PngRedaction.h"
#include "tests/pngfile/PngCases.h"
#include "tests/pngfile/PngFixture.h"
#include "tests/support/AllocationProbe.h"
#include "tests/support/TempFolder.h"

namespace rastero {
namespace {

// Regions at the top and the bottom of a picture whose rows between take twice the memory a
// redaction may hold: no allocation comes near the rows' size, and the pixels are the painting's.
TEST(PngHeldMemory, RowsBeyondTheBoundGoToAScratchFile) {
    if (!PngSupported()) GTEST_SKIP() << "built without libpng";
    constexpr uint32_t Width = 64;
    // Any allocation of this size or more fails: a sixteenth of the bound.
    constexpr size_t Largest = MaxHeldPngBytes / 16;
    const uint32_t height = static_cast<uint32_t>(2 * MaxHeldPngBytes / (3 * Width));
    const std::vector<Region> regions = {Rect(0, 0, 40, 20, 8), Box(10, static_cast<int32_t>(height) - 30, 50, 30, 6)};
    TempFolder folder;
    for (const bool interlaced : {false, true}) {
        const PngPicture input = RandomPicture(PngRgb, 8, interlaced, 5, Width, height);
        ASSERT_TRUE(WritePng(folder.File("in.png"), input));
        std::FILE* file = std::fopen(folder.File("in.png").c_str(), "rb");
        ASSERT_NE(file, nullptr);
        PngRedactionOutcome outcome;
        {
            AllocationProbe probe(Largest);
            outcome = RedactPngFile(file, folder.File("out.png").c_str(), regions, PngRedactionOptions{});
            EXPECT_FALSE(probe.Failed()) << "interlaced " << interlaced;
        }
        std::fclose(file);
        ASSERT_EQ(outcome.end, PngRedactionEnd::Written) << outcome.reason;
        EXPECT_TRUE(ReadPng(folder.File("out.png")).values == Expected(input, regions)) << "interlaced " << interlaced;
    }
}

}  // namespace
}  // namespace rastero
