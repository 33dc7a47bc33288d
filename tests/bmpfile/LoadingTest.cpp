#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include <rastero/Loading.h>
#include "tests/support/Files.h"
#include "tests/support/Pixels.h"
#include "tests/support/TempFolder.h"

// The public load, as a program on the installed headers uses it: the reason of a refusal, the
// variant and what the load found, alike from a path, an open stream and bytes in memory.

namespace rastero {
namespace {

const std::string SuiteDir = RASTERO_BMPSUITE_DIR;

void ExpectSamePicture(const BmpImage& have, const BmpImage& want, const std::string& what) {
    ASSERT_EQ(have.GetWidth(), want.GetWidth()) << what;
    ASSERT_EQ(have.GetHeight(), want.GetHeight()) << what;
    EXPECT_EQ(have.GetDepth(), want.GetDepth()) << what;
    int32_t wrong = 0;
    for (int32_t y = 0; y < have.GetHeight(); ++y)
        for (int32_t x = 0; x < have.GetWidth(); ++x) wrong += have.PixelAt(x, y) != want.PixelAt(x, y);
    EXPECT_EQ(wrong, 0) << what << ": pixels that differ";
}

// A file's bytes behind three bytes of something else, open and standing after them, so the
// load shows it reads a stream from where it stands.
struct StreamAfterJunk {
    StreamAfterJunk(const TempFolder& folder, const Bytes& file) {
        Bytes bytes = {'x', 'y', 'z'};
        bytes.insert(bytes.end(), file.begin(), file.end());
        const std::string path = folder.File("stream.bmp");
        WriteFileBytes(path, bytes);
        stream.reset(std::fopen(path.c_str(), "rb"));
        if (stream) std::fseek(stream.get(), 3, SEEK_SET);
    }
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, Closer> stream;
};

// A 16-bit file of the suite with its red, green and blue masks replaced.
Bytes WithMasks(uint32_t red, uint32_t green, uint32_t blue) {
    Bytes file = ReadFileBytes(SuiteDir + "/g/rgb16-565.bmp");
    if (file.size() < 66) return {};
    const uint32_t masks[3] = {red, green, blue};
    for (size_t i = 0; i < 12; ++i) file[54 + i] = static_cast<uint8_t>(masks[i / 4] >> (8 * (i % 4)));
    return file;
}

TEST(LoadingTest, OutcomeTellsWhatTheLoadFound) {
    struct Case {
        const char* name;
        Bytes file;
        LoadRefusal refusal;
        const char* reasonSays;
        bool topDown;
        // The picture LoadFile gives of this file (an empty name) or of the suite's file named.
        const char* sameAsLoadFileOf;
        int32_t missingRows;
        MaskMisreading masks;
        int32_t maskChannel;
        uint32_t mask;
    };
    const auto suite = [](const char* name) { return ReadFileBytes(SuiteDir + "/" + name); };
    const MaskMisreading asMeant = MaskMisreading::None;
    const Case cases[] = {
        {"q/rgb24jpeg.bmp", suite("q/rgb24jpeg.bmp"), LoadRefusal::EmbeddedJpeg, "JPEG", false, nullptr, 0, asMeant, 0,
         0},
        {"g/pal8topdown.bmp", suite("g/pal8topdown.bmp"), LoadRefusal::None, "", true, "g/pal8.bmp", 0, asMeant, 0, 0},
        // Its rows end after 13 of 64: the top 51 rows are white.
        {"b/shortfile.bmp", suite("b/shortfile.bmp"), LoadRefusal::None, "", false, "", 51, asMeant, 0, 0},
        {"a green mask with gaps", WithMasks(0x7C00, 0x0500, 0x001F), LoadRefusal::None, "", false, "", 0,
         MaskMisreading::TopFive, 1, 0x0500},
        {"a blue mask above 16 bits", WithMasks(0x7C00, 0x03E0, 0x001F0000), LoadRefusal::None, "", false, "", 0,
         MaskMisreading::HighBits, 2, 0x001F0000},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.file.empty()) << c.name;
        TempFolder folder;
        const std::string path = folder.File("file.bmp");
        WriteFileBytes(path, c.file);
        StreamAfterJunk open(folder, c.file);
        ASSERT_TRUE(open.stream) << c.name;

        BmpImage fromPath, fromStream, fromBytes;
        const struct {
            const char* source;
            LoadOutcome outcome;
            const BmpImage& image;
        } loads[] = {
            {"path", LoadBmpFile(fromPath, path.c_str()), fromPath},
            {"stream", LoadBmpStream(fromStream, open.stream.get()), fromStream},
            {"bytes", LoadBmpBytes(fromBytes, c.file.data(), c.file.size()), fromBytes},
        };
        for (const auto& load : loads) {
            const std::string what = std::string(c.name) + " from its " + load.source;
            const LoadOutcome& outcome = load.outcome;
            ASSERT_EQ(outcome.refusal, c.refusal) << what;
            EXPECT_EQ(outcome.Loaded(), c.refusal == LoadRefusal::None) << what;
            EXPECT_NE(std::string(LoadRefusalText(outcome.refusal)).find(c.reasonSays), std::string::npos) << what;
            EXPECT_EQ(outcome.variant.topDown, c.topDown) << what;
            EXPECT_EQ(outcome.missing.count, c.missingRows) << what;
            EXPECT_EQ(outcome.masks, c.masks) << what;
            if (c.masks != asMeant) {
                EXPECT_EQ(outcome.maskChannel, c.maskChannel) << what;
                EXPECT_EQ(outcome.mask, c.mask) << what;
            }
            if (c.missingRows > 0) {
                EXPECT_EQ(outcome.missing.firstRow, 0) << what;
                EXPECT_EQ(outcome.missing.height, 64) << what;
                EXPECT_EQ(outcome.missing.fill, MissingFill::White) << what;
            }
            if (!c.sameAsLoadFileOf) {
                // The refused file's headers were read as far as its storage.
                EXPECT_EQ(outcome.variant.storage, BmpStorage::Jpeg) << what;
                EXPECT_EQ(load.image.GetWidth(), 1) << what << ": a refused file leaves one pixel";
                EXPECT_EQ(load.image.GetDepth(), 1) << what;
                continue;
            }
            EXPECT_EQ(outcome.variant.width, 127) << what;
            EXPECT_EQ(outcome.variant.height, 64) << what;
            const std::string twin = *c.sameAsLoadFileOf ? SuiteDir + "/" + c.sameAsLoadFileOf : path;
            BmpImage module;
            ASSERT_TRUE(module.LoadFile(twin.c_str())) << what;
            ExpectSamePicture(load.image, module, what);
        }
    }
}

// What cannot be opened or is no bitmap leaves the caller's image as it was; nothing at all is a
// file that ends inside its headers.
TEST(LoadingTest, InputsThatHoldNoHeaders) {
    const Bytes notBitmap = {'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const struct {
        const char* name;
        LoadOutcome (*load)(BmpImage& image, const Bytes& notBitmap);
        LoadRefusal refusal;
    } cases[] = {
        {"a missing file",
         [](BmpImage& image, const Bytes&) { return LoadBmpFile(image, "/nonexistent-folder/in.bmp"); },
         LoadRefusal::CannotOpen},
        {"no path", [](BmpImage& image, const Bytes&) { return LoadBmpFile(image, nullptr); }, LoadRefusal::CannotOpen},
        {"no stream", [](BmpImage& image, const Bytes&) { return LoadBmpStream(image, nullptr); },
         LoadRefusal::CannotOpen},
        {"a ZIP file", [](BmpImage& image, const Bytes& zip) { return LoadBmpBytes(image, zip.data(), zip.size()); },
         LoadRefusal::NotBitmap},
        {"no bytes", [](BmpImage& image, const Bytes&) { return LoadBmpBytes(image, nullptr, 16); },
         LoadRefusal::Truncated},
    };
    for (const auto& c : cases) {
        BmpImage image;
        ASSERT_TRUE(image.Resize(3, 2));
        ASSERT_TRUE(image.PutPixel(2, 1, BmpPixel{1, 2, 3, 4}));
        const LoadOutcome outcome = c.load(image, notBitmap);
        EXPECT_EQ(outcome.refusal, c.refusal) << c.name;
        EXPECT_FALSE(outcome.Loaded()) << c.name;
        EXPECT_STRNE(LoadRefusalText(outcome.refusal), "") << c.name;
        const bool leavesImage = c.refusal != LoadRefusal::Truncated;
        EXPECT_EQ(image.GetWidth(), leavesImage ? 3 : 1) << c.name;
        EXPECT_EQ(image.PixelAt(2, 1) == (BmpPixel{1, 2, 3, 4}), leavesImage) << c.name;
    }
}

}  // namespace
}  // namespace rastero
