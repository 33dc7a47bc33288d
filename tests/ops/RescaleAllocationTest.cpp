/*
 * Checks how RescaleImage and the BmpImage copy constructor behave when memory runs short, with
 * AllocationProbe counting or failing the allocations made while a probe is alive. Refusals must
 * allocate nothing, copies denied storage must still give a smaller image that works, and rescales
 * denied storage must leave the source as MakeSource built it. The last test fails one allocation
 * at a time and accepts either the untouched image or the same pixels as a rescale that met no
 * failure.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include <rastero/Rescale.h>
#include "tests/support/AllocationProbe.h"
#include "tests/support/Pixels.h"

namespace rastero {
namespace {

// An 8-bit pattern image with one palette entry changed and no resolution set.
void MakeSource(BmpImage& image, int32_t width, int32_t height) {
    // A failed ASSERT here returns only from MakeSource, so the caller goes on with a half-built
    // image while the failure is still reported.
    ASSERT_TRUE(image.SetDepth(8));
    ASSERT_TRUE(image.Resize(width, height));
    FillPattern(image);
    // A changed entry shows whether the palette itself, not only the depth, survives a refusal or
    // a copy.
    image.SetPaletteColor(5, BmpPixel{1, 2, 3, 4});
}

void ExpectUnchanged(const BmpImage& image, int32_t width, int32_t height, const char* name) {
    ASSERT_TRUE(image.GetWidth() == width && image.GetHeight() == height)
        << name << ": have " << image.GetWidth() << " x " << image.GetHeight() << ", want " << width << " x " << height;
    EXPECT_EQ(image.GetDepth(), 8) << name;
    EXPECT_EQ(image.PaletteColor(5), (BmpPixel{1, 2, 3, 4})) << name;
    for (int32_t x = 0; x < width; ++x)
        for (int32_t y = 0; y < height; ++y) ASSERT_EQ(image.PixelAt(x, y), PatternPixel(x, y)) << name;
}

TEST(RescaleAllocationTest, RefusalsAllocateNothing) {
    struct Case { const char* name; char mode; int32_t size; };
    const Case cases[] = {
        {"unknown mode", 'x', 50},
        {"percentage beyond the pixel limit", 'P', INT32_MAX},
        {"width beyond the pixel limit", 'W', 1 << 28},
    };
    for (const Case& c : cases) {
        BmpImage image;
        MakeSource(image, 64, 64);
        bool ok = true;
        std::size_t allocations = 0;
        {
            AllocationProbe probe;
            ok = RescaleImage(image, c.mode, c.size);
            allocations = probe.Count();
        }
        EXPECT_FALSE(ok) << c.name;
        EXPECT_EQ(allocations, 0u) << c.name << ": have " << allocations << " allocations, want 0";
        ExpectUnchanged(image, 64, 64, c.name);
        // MakeSource sets no resolution, and even a refusal must report the default 3780.
        EXPECT_EQ(image.GetXPixelsPerMeter(), 3780) << c.name;
    }

    // Control case: a rescale that goes ahead must show allocations, or the zero counts above
    // would prove nothing.
    BmpImage image;
    MakeSource(image, 64, 64);
    AllocationProbe probe;
    ASSERT_TRUE(RescaleImage(image, 'P', 50));
    EXPECT_GT(probe.Count(), 0u) << "the probe must see the allocations of a rescale that goes ahead";
}

TEST(RescaleAllocationTest, CopyWithoutStorageIsStillAValidImage) {
    struct Case {
        const char* name;
        int32_t width, height;
        std::size_t failFrom;
        int32_t wantWidth, wantHeight, wantDepth;
    };
    // Each failFrom matches the store the case denies: without its 40000-byte pixel store the copy
    // falls back to 1 x 1 and keeps its palette; without its palette it keeps its 10 x 10 pixels
    // at 24 bits.
    const Case cases[] = {
        // A 100 x 100 store is 40000 bytes; the 8-bit palette is 1024.
        {"no pixel storage", 100, 100, 40000, 1, 1, 8},
        {"no palette", 10, 10, 1024, 10, 10, 24},
    };
    for (const Case& c : cases) {
        BmpImage source;
        MakeSource(source, c.width, c.height);
        source.SetPixelsPerMeter(2835, 2835);
        std::unique_ptr<BmpImage> copy;
        {
            AllocationProbe probe(c.failFrom);
            // With nothrow new, a failure of the object's own allocation gives a null pointer
            // rather than an exception, and the next line requires it to succeed.
            copy.reset(new (std::nothrow) BmpImage(source));
        }
        ASSERT_TRUE(copy) << c.name;
        EXPECT_TRUE(copy->GetWidth() == c.wantWidth && copy->GetHeight() == c.wantHeight)
            << c.name << ": have " << copy->GetWidth() << " x " << copy->GetHeight() << ", want " << c.wantWidth
            << " x " << c.wantHeight;
        EXPECT_EQ(copy->GetDepth(), c.wantDepth) << c.name;
        EXPECT_EQ(copy->HasPalette(), c.wantDepth == 8) << c.name;
        if (copy->HasPalette()) {
            EXPECT_EQ(copy->PaletteColor(5), (BmpPixel{1, 2, 3, 4})) << c.name;
        }
        // When the copy has shrunk, the source's far corner lies outside it and must read as
        // white.
        const BmpPixel want = c.wantWidth == c.width ? PatternPixel(c.width - 1, c.height - 1) : WhitePixel;
        EXPECT_EQ(copy->PixelAt(c.width - 1, c.height - 1), want) << c.name;
        EXPECT_EQ(copy->GetXPixelsPerMeter(), 2834) << c.name;
        EXPECT_TRUE(copy->Resize(3, 3)) << c.name << ": the copy must stay usable";
    }
}

TEST(RescaleAllocationTest, RescaleWithoutStorageChangesNothing) {
    struct Case { const char* name; int32_t width, height; char mode; int32_t size; std::size_t failFrom; };
    const Case cases[] = {
        // 40000 bytes are 100 x 100 pixels: the working copy of the first, the result of the second.
        {"no working copy", 100, 100, 'P', 50, 40000},
        {"no new pixels", 10, 10, 'P', 1000, 40000},
    };
    for (const Case& c : cases) {
        BmpImage image;
        MakeSource(image, c.width, c.height);
        bool ok = true;
        {
            AllocationProbe probe(c.failFrom);
            ok = RescaleImage(image, c.mode, c.size);
        }
        // Either denial must return false and leave the 8-bit source, its palette and its pixels
        // untouched.
        EXPECT_FALSE(ok) << c.name;
        ExpectUnchanged(image, c.width, c.height, c.name);
    }
}

// One allocation failing at a time: the rescale goes ahead to the same pixels, or leaves the image
// as it was.
TEST(RescaleAllocationTest, EachAllocationFailingLeavesTheImageOrRescalesIt) {
    for (const int32_t percent : {50, 170}) {
        BmpImage reference;
        MakeSource(reference, 21, 13);
        ASSERT_TRUE(RescaleImage(reference, 'P', percent));
        size_t failing = 0;
        // failing is the index of the allocation made to fail; the loop stops after the first run
        // whose probe reports no failure, when the index has passed every allocation of the
        // rescale.
        for (bool failed = true; failed; ++failing) {
            BmpImage image;
            MakeSource(image, 21, 13);
            bool ok = false;
            {
                AllocationProbe probe(AllocationProbe::Only{failing});
                ok = RescaleImage(image, 'P', percent);
                failed = probe.Failed();
            }
            const std::string name = std::to_string(percent) + " %, allocation " + std::to_string(failing);
            // A refusal must leave the source as it was built; a success despite a failed
            // allocation must match the reference pixel for pixel.
            if (!ok) {
                ExpectUnchanged(image, 21, 13, name.c_str());
                continue;
            }
            ASSERT_TRUE(image.GetWidth() == reference.GetWidth() && image.GetHeight() == reference.GetHeight())
                << name;
            EXPECT_EQ(image.GetDepth(), 24) << name;
            for (int32_t x = 0; x < image.GetWidth(); ++x)
                for (int32_t y = 0; y < image.GetHeight(); ++y)
                    ASSERT_EQ(image.PixelAt(x, y), reference.PixelAt(x, y)) << name;
        }
        // failing ends as the number of runs, so more than one means the first run did see an
        // allocation fail.
        EXPECT_GT(failing, 1u) << percent << " %: the probe must see the rescale's allocations";
    }
}

}  // namespace
}  // namespace rastero
