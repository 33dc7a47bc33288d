#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ops/PngRedaction.h"
#include "pngfile/PngCodec.h"
#include "tests/pngfile/PngCases.h"
#include "tests/pngfile/PngFixture.h"
#include "tests/support/TempFolder.h"

namespace rastero {
namespace {

PngInspection Inspect(const Bytes& bytes) {
    Bytes copy = bytes;
    std::FILE* file = fmemopen(copy.data(), copy.size(), "rb");
    EXPECT_NE(file, nullptr);
    const PngInspection inspection = InspectPng(file);
    std::fclose(file);
    return inspection;
}

// A PNG of one IHDR and then these chunks, empty, and IEND.
Bytes WithChunks(const std::vector<std::string>& types) {
    Bytes file = MadePng(1, 1, 8, PngGrey, false);
    const Bytes end(file.end() - 12, file.end());
    file.resize(file.size() - 12 - 12);  // IDAT and IEND, both empty
    for (const std::string& type : types) {
        const Bytes chunk = Chunk(type.c_str(), {});
        file.insert(file.end(), chunk.begin(), chunk.end());
    }
    file.insert(file.end(), end.begin(), end.end());
    return file;
}

// Distinct types of four letters, ancillary (a lower-case first letter).
std::vector<std::string> ManyKinds(size_t count) {
    std::vector<std::string> types;
    for (size_t i = 0; i < count; ++i) {
        const std::string type = {'q', static_cast<char>('a' + i / 676 % 26), static_cast<char>('a' + i / 26 % 26),
                                  static_cast<char>('a' + i % 26)};
        types.push_back(type);
    }
    return types;
}

// The walk of `info` names a bounded list of chunk kinds, and refuses a type that is not four ASCII
// letters, which would otherwise reach a terminal or a JSON line as raw bytes.
TEST(PngInspection, ChunkKindsBoundedAndLettersOnly) {
    struct Case {
        const char* name;
        std::vector<std::string> types;
        bool valid;
        size_t named;
        uint64_t unnamed;
    };
    const std::vector<std::string> many = ManyKinds(5000);
    const Case cases[] = {
        {"a kind repeated is named once", {"tEXt", "tEXt", "zTXt", "tEXt"}, true, 4, 0},
        // IHDR and 31 of them named; the other 4969 and IEND counted.
        {"thousands of kinds", many, true, MaxNamedPngChunkKinds, 5000 + 2 - MaxNamedPngChunkKinds},
        {"an escape in a type", {"tEXt", std::string("t\x1b[m", 4)}, false, 0, 0},
        {"a digit in a type", {"IDA1"}, false, 0, 0},
        {"a byte past ASCII in a type", {std::string("\xc3\xa9XT", 4)}, false, 0, 0},
    };
    for (const Case& c : cases) {
        const PngInspection inspection = Inspect(WithChunks(c.types));
        EXPECT_EQ(inspection.valid, c.valid) << c.name;
        if (!c.valid) {
            EXPECT_STREQ(inspection.reason, "a chunk type that is not four ASCII letters") << c.name;
            continue;
        }
        EXPECT_EQ(inspection.chunks.size(), c.named) << c.name;
        EXPECT_EQ(inspection.unnamedChunks, c.unnamed) << c.name;
        EXPECT_EQ(inspection.chunks.front(), "IHDR") << c.name;
    }
}

PngRedactionOutcome RedactBytes(const Bytes& bytes, const std::vector<Region>& regions, uint64_t heldBytes,
                                std::vector<uint8_t>& written) {
    Bytes copy = bytes;
    std::FILE* input = fmemopen(copy.data(), copy.size(), "rb");
    char* buffer = nullptr;
    size_t length = 0;
    std::FILE* output = open_memstream(&buffer, &length);
    EXPECT_TRUE(input && output);
    PngRedactionOptions options;
    options.heldBytes = heldBytes;
    const PngRedactionOutcome outcome = RedactPngStream(input, output, regions, options);
    std::fclose(input);
    std::fclose(output);
    written.assign(buffer, buffer + length);
    std::free(buffer);
    return outcome;
}

// Shapes a small file can claim beyond what a job streams: a row wider than a job holds, or more
// rows to put aside than a job puts aside. Each is refused, with its reason, before a row is read
// (the files hold no rows at all); the widest picture a job takes is written.
TEST(PngHostile, ShapesBeyondWhatAJobHolds) {
    if (!PngSupported()) GTEST_SKIP() << "built without libpng";
    const uint32_t widest = PngLimits{}.maxWidth;
    // 1024 rows of 16-bit RGBA at the widest: 2 GiB.
    const uint32_t tall = 1024;
    Bytes widestRow(1 + widest, 0);
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<Region> regions;
        // Empty when written.
        const char* reason;
    };
    const Case cases[] = {
        {"2^24 wide, 16-bit RGBA, a box across it", MadePng(1u << 24, 16, 16, PngRgba, false),
         {Box(0, 0, 1 << 24, 16, 20)}, "16777216 pixels wide, wider than the 262144 a PNG job reads"},
        {"one pixel wider than the widest", MadePng(widest + 1, 1, 8, PngGrey, false), {Box(0, 0, 8, 1, 3)},
         "wider than the 262144"},
        {"the widest, written", MadePng(widest, 1, 8, PngGrey, false, Deflated(widestRow)),
         {Box(widest - 9, 0, 8, 1, 3)}, ""},
        {"interlaced, put aside whole", MadePng(widest, tall, 16, PngRgba, true), {},
         "more than the 1024 MiB a PNG job puts aside"},
        {"boxes at the top and the bottom", MadePng(widest, tall, 16, PngRgba, false),
         {Box(0, 0, 8, 8, 3), Box(0, tall - 8, 8, 8, 3)}, "more than the 1024 MiB a PNG job puts aside"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> written;
        const PngRedactionOutcome outcome = RedactBytes(c.bytes, c.regions, MaxHeldPngBytes, written);
        if (*c.reason == '\0') {
            EXPECT_EQ(outcome.end, PngRedactionEnd::Written) << c.name << ": " << outcome.reason;
            continue;
        }
        EXPECT_EQ(outcome.end, PngRedactionEnd::Refused) << c.name;
        EXPECT_NE(outcome.reason.find(c.reason), std::string::npos) << c.name << ": " << outcome.reason;
    }
}

// A scratch file that cannot be made is the system's fault, told with its error, not the input's.
TEST(PngScratch, FailureIsNotARefusal) {
    if (!PngSupported()) GTEST_SKIP() << "built without libpng";
    TempFolder folder;
    ASSERT_TRUE(WritePng(folder.File("in.png"), RandomPicture(PngRgb, 8, false, 5)));
    const Bytes input = ReadFileBytes(folder.File("in.png"));
    const char* before = std::getenv("TMPDIR");
    const std::string saved = before ? before : "";
    setenv("TMPDIR", folder.File("missing").c_str(), 1);
    std::vector<uint8_t> written;
    const PngRedactionOutcome outcome = RedactBytes(input, Mixed, 0, written);
    if (before) {
        setenv("TMPDIR", saved.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    EXPECT_EQ(outcome.end, PngRedactionEnd::ScratchFailed) << outcome.reason;
    EXPECT_EQ(outcome.systemError, ENOENT);
    EXPECT_NE(outcome.reason.find(std::strerror(ENOENT)), std::string::npos) << outcome.reason;
}

}  // namespace
}  // namespace rastero
