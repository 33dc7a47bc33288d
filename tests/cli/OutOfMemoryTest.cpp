// What the tool tells when the memory for a picture cannot be had, in the program that fails
// allocations on demand.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "bmpfile/BmpFormat.h"
#include "cli/Diagnosis.h"
#include "tests/bmpfile/BmpFixture.h"
#include "tests/support/AllocationProbe.h"
#include "tests/support/TempFolder.h"

namespace rastero::cli {
namespace {

// The variants the module refuses as unsupported and the wider reader loads: when the reader
// cannot have the picture's memory, the lack of memory is the reason given, not the variant.
TEST(OutOfMemoryTest, AVariantOnlyTheWiderReaderLoadsIsToldAsOutOfMemory) {
    struct Case {
        const char* name;
        bool runLength;
    };
    const Case cases[] = {{"RLE8", true}, {"top-down", false}};
    for (const Case& c : cases) {
        TempFolder folder;
        BmpFixture fixture = MakeFixture(1024, 1024, 8);
        if (c.runLength) {
            fixture.info.biCompression = BI_RLE8;
            fixture.rows = {0, 1};  // the end of the picture at once
            fixture.info.biSizeImage = 2;
            fixture.Settle();
        } else {
            fixture.info.biHeight = -fixture.info.biHeight;
        }
        const std::string path = folder.File("big.bmp");
        WriteFileBytes(path, fixture.FileBytes());
        BmpImage image;
        std::ostringstream errors;
        LoadOutcome report;
        {
            const AllocationProbe probe(512 * 1024);
            EXPECT_FALSE(LoadOrTell(image, path, errors, report)) << c.name;
            EXPECT_TRUE(probe.Failed()) << c.name;
        }
        EXPECT_NE(errors.str().find("not enough memory"), std::string::npos) << c.name << ": " << errors.str();
        EXPECT_EQ(errors.str().find("not supported"), std::string::npos) << c.name << ": " << errors.str();
        // With the memory there, the same file loads.
        EXPECT_TRUE(LoadOrTell(image, path, errors, report)) << c.name << ": " << errors.str();
    }
}

}  // namespace
}  // namespace rastero::cli
