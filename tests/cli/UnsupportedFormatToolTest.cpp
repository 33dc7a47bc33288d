// A build without libjpeg or libpng refuses a JPEG or PNG input in words, from a file or a stream,
// and writes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ops/JpegRedaction.h"
#include "ops/PngRedaction.h"
#include "tests/cli/ToolRunner.h"
#include "tests/support/TempFolder.h"

namespace rastero {
namespace {

TEST(UnsupportedFormatTool, ABuildWithoutTheFormatsLibrarySaysSo) {
    struct Case {
        bool supported;
        Bytes head;
        const char* told;
    };
    const std::vector<Case> cases = {
        {JpegSupported(), {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0}, "has no JPEG support"},
        {PngSupported(), {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'},
         "reads no PNG files"},
    };
    for (const Case& c : cases) {
        if (c.supported) continue;
        TempFolder folder;
        WriteFileBytes(folder.File("in"), c.head);
        for (const std::string& input : {folder.File("in"), std::string("-")}) {
            const ToolRun run =
                RunBuiltTool({"pixelate", input, folder.File("out"), "--box", "8x8+0+0"}, folder, folder.File("in"));
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_TRUE(Contains(run.err, c.told)) << run.err;
            EXPECT_FALSE(FileExists(folder.File("out")));
        }
    }
}

}  // namespace
}  // namespace rastero
