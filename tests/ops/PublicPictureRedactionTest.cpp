// The public redaction of a picture in any of the three formats: each written in its own format
// with its findings, and the BMP-only entry refusing the others as not BMP.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <rastero/Redaction.h>
#include "tests/jpegfile/JpegFiles.h"
#include "tests/pngfile/PngFixture.h"
#include "tests/support/PatternFiles.h"
#include "tests/support/TempFolder.h"

namespace rastero {
namespace {

std::string SomePng(const TempFolder& folder) {
    PngPicture picture;
    picture.format.width = 20;
    picture.format.height = 10;
    picture.format.colorType = PngGrey;
    picture.format.bitDepth = 8;
    picture.format.interlaced = true;
    for (uint64_t i = 0; i < 200; ++i) picture.values.push_back(i % 256);
    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros need a function returning void;
    // if the write fails, the path is still returned and the case using it fails later.
    EXPECT_TRUE(WritePng(folder.File("in.png"), picture));
    return folder.File("in.png");
}

TEST(PublicPictureRedaction, WritesEachFormatAsItselfAndTheBmpEntryTakesBmpAlone) {
    TempFolder folder;
    ASSERT_TRUE(SavePatternImage(folder.File("in.bmp"), 30, 20, 24));
    struct Case {
        std::string input;
        bool anyFormat;
        RedactionStatus status;
        PictureFormat format;
        // An empty note means the result must carry no notes at all, which is checked a few lines
        // below.
        const char* note;  // a part of the first note, or "" for none
    };
    // The fourth case sends a JPEG to the BMP-only entry, and the fifth loads the file named
    // not-jpeg.jpg. Both still expect the format reported as Jpeg.
    const std::vector<Case> cases = {
        {folder.File("in.bmp"), true, RedactionStatus::Written, PictureFormat::Bmp, ""},
        {MadeJpeg("rgb420-baseline.jpg"), true, RedactionStatus::Written, PictureFormat::Jpeg, "MCUs"},
        {SomePng(folder), true, RedactionStatus::Written, PictureFormat::Png, "without interlacing"},
        {MadeJpeg("rgb420-baseline.jpg"), false, RedactionStatus::CannotLoad, PictureFormat::Jpeg, ""},
        {MadeJpeg("not-jpeg.jpg"), true, RedactionStatus::CannotLoad, PictureFormat::Jpeg, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const std::string output = folder.File("out");
        // The box covers columns and rows 1 to 5, which lie inside every input (the 30x20 BMP and
        // the 20x10 PNG), so a written job must also report painted.
        const std::vector<RedactionRegion> regions{MosaicBox(1, 1, 5, 5, 4)};
        const RedactionResult result = c.anyFormat ? RedactPictureFile(c.input.c_str(), output.c_str(), regions)
                                                   : RedactBmpFile(c.input.c_str(), output.c_str(), regions);
        EXPECT_EQ(result.status, c.status) << result.reason;
        EXPECT_EQ(result.format, c.format);
        EXPECT_EQ(result.painted, c.status == RedactionStatus::Written);
        if (!c.anyFormat) {
            EXPECT_EQ(result.load.refusal, LoadRefusal::NotBitmap);
        }
        if (c.status != RedactionStatus::Written) {
            EXPECT_FALSE(result.reason.empty());
        }
        EXPECT_EQ(result.notes.empty(), std::string(c.note).empty());
        if (!result.notes.empty()) {
            EXPECT_NE(result.notes.front().find(c.note), std::string::npos) << result.notes.front();
        }
        // A job that is not written must leave nothing readable at the output path.
        const Bytes written = ReadFileBytes(output);
        if (c.status == RedactionStatus::Written) {
            const Bytes input = ReadFileBytes(c.input);
            // The output must begin with the same three bytes as its input's signature, which
            // shows each picture was written in its own format.
            ASSERT_GE(written.size(), 3u);
            EXPECT_TRUE(std::equal(input.begin(), input.begin() + 3, written.begin()));
        } else {
            EXPECT_TRUE(written.empty());
        }
        // Removing the output keeps one case's file from standing in for the next case's output,
        // which would break the empty check for a refused job.
        std::remove(output.c_str());
    }
}

}  // namespace
}  // namespace rastero
