// The review sheet's pieces in this process: the report reader against hostile lines, the page's
// escaping and outlines, and the thumbnails' PNG and base64.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "cli/PngPicture.h"
#include "cli/ReviewPage.h"
#include "cli/ReviewReport.h"
#include "cli/Thumbnail.h"
#include "tests/support/PatternFiles.h"
#include "tests/support/TempFolder.h"

namespace rastero::cli {
namespace {

// Counts every match of part, overlapping ones included, because each search resumes one byte past
// the last match's start: "aaa" holds "aa" twice.
size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Covers a line in the batch's own form: escapes, a surrogate pair, a message with an escaped
// newline, an exponent number and an area that paints nothing.
TEST(ReviewReport, ReadsALineAsTheBatchWritesIt) {
    const std::string line =
        R"({"job": 7, "input": "photos/caf\u00e9 \ud83d\ude00.bmp", "output": "hidden/\udcff\"x\".bmp", )"
        R"("status": "written", "exitCode": 0, "warnings": 2, "messages": ["rastero: one\nline", "two"], )"
        R"("painted": [{"region": "176,48,264,144", "left": 176, "top": 48, "width": 101, "height": 101}, )"
        R"({"region": "5x5-9+0", "left": 0, "top": 0, "width": 0, "height": 0}], "milliseconds": 3.412e0})";
    ReportedJob job;
    std::string why;
    // The reader's reason is printed on failure, so a broken line says why instead of only
    // failing.
    ASSERT_TRUE(ParseReportLine(line, job, why)) << why;
    EXPECT_EQ(job.job, 7);
    EXPECT_EQ(job.input, "photos/caf\xC3\xA9 \xF0\x9F\x98\x80.bmp");
    // A name's byte that is not UTF-8 comes back as that byte.
    EXPECT_EQ(job.output, "hidden/\xFF\"x\".bmp");
    EXPECT_EQ(job.status, "written");
    EXPECT_EQ(job.warnings, 2);
    // The \n escape inside a message comes back as a real newline byte.
    EXPECT_EQ(job.messages, (std::vector<std::string>{"rastero: one\nline", "two"}));
    ASSERT_EQ(job.painted.size(), 2u);
    EXPECT_EQ(job.painted[0].region, "176,48,264,144");
    EXPECT_EQ(job.painted[0].left, 176);
    EXPECT_EQ(job.painted[0].height, 101);
    // A zero width is kept as read; only negative sizes are refused, as the next tests show.
    EXPECT_EQ(job.painted[1].width, 0);
}

TEST(ReviewReport, TakesWhatLaterReportsMayAdd) {
    // A status this reader does not know, unknown members at any depth, members in any order.
    const std::string line = R"({"extra": {"a": [1, {"b": null}], "c": true}, "status": "copied", )"
                             R"("painted": [], "output": "o.bmp", "input": "i.bmp", "job": 3, "more": -1.5e+3})";
    ReportedJob job;
    std::string why;
    // Passing here shows that job last, an unknown object holding null and true, and a signed
    // exponent all get past the reader untouched.
    ASSERT_TRUE(ParseReportLine(line, job, why)) << why;
    EXPECT_EQ(job.status, "copied");
    EXPECT_EQ(job.job, 3);
}

TEST(ReviewReport, RefusesLinesThatAreNoReportLines) {
    // Forty brackets inside an unknown member make 41 levels with the outer object, so the depth
    // limit applies to values the reader skips too.
    const std::string deep = "{\"x\": " + std::string(40, '[') + std::string(40, ']') +
                             R"(, "job": 1, "input": "i", "output": "o", "status": "written"})";
    // Each row's why is a part that must appear in the reader's message, not the whole message.
    const struct {
        const char* name;
        std::string line;
        const char* why;
    } rows[] = {
        {"not JSON", "photos/a.bmp hidden/a.bmp", "not a JSON object"},
        {"no job", R"({"input": "i", "output": "o", "status": "written"})", "no \"job\""},
        {"no status", R"({"job": 1, "input": "i", "output": "o"})", "no \"status\""},
        {"job zero", R"({"job": 0, "input": "i", "output": "o", "status": "written"})", "\"job\" must be"},
        {"job past 64 bits", R"({"job": 99999999999999999999, "input": "i", "output": "o", "status": "x"})",
         "\"job\" must be"},
        {"job a fraction", R"({"job": 1.5, "input": "i", "output": "o", "status": "x"})", "\"job\" must be"},
        {"input a number", R"({"job": 1, "input": 5, "output": "o", "status": "x"})", "\"input\" must be"},
        {"raw control character", "{\"job\": 1, \"input\": \"a\tb\", \"output\": \"o\", \"status\": \"x\"}",
         "\"input\" must be"},
        {"bad escape", R"({"job": 1, "input": "a\qb", "output": "o", "status": "x"})", "\"input\" must be"},
        {"cut escape", R"({"job": 1, "input": "a\u12", "output": "o", "status": "x"})", "\"input\" must be"},
        {"messages not strings", R"({"job": 1, "input": "i", "output": "o", "status": "x", "messages": [1]})",
         "\"messages\" must be"},
        {"negative width",
         R"({"job": 1, "input": "i", "output": "o", "status": "x", "painted": [{"width": -1}]})",
         "\"painted\" must be"},
        {"painted not a list", R"({"job": 1, "input": "i", "output": "o", "status": "x", "painted": {}})",
         "\"painted\" must be"},
        {"nested too deeply", deep, "nests too deeply"},
        {"something after", R"({"job": 1, "input": "i", "output": "o", "status": "x"} {})", "follows"},
        {"cut", R"({"job": 1, "input": "i", "output": "o", "status": "x")", "malformed"},
    };
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
    for (const auto& row : rows) {
        ReportedJob job;
        std::string why;
        EXPECT_FALSE(ParseReportLine(row.line, job, why)) << row.name;
        EXPECT_NE(why.find(row.why), std::string::npos) << row.name << ": have \"" << why << "\", want \""
                                                        << row.why << "\"";
    }
}

// The smallest line the reader takes, ending in a line break so lines can be joined.
std::string GoodLine(int job) {
    return "{\"job\": " + std::to_string(job) + ", \"input\": \"i\", \"output\": \"o\", \"status\": \"written\"}\n";
}

TEST(ReviewReport, ReadsEveryGoodLineAndNumbersTheBadOnes) {
    std::string report = GoodLine(1) + "\n   \r\n" + "oops\n" + GoodLine(2) +
                         std::string(MaxReportLineLength + 1, ' ') + "\n" + GoodLine(3);
    // "[]" is valid JSON but not an object, so each of these twelve lines is a problem.
    for (int i = 0; i < 12; ++i) report += "[]\n";
    report += GoodLine(4).substr(0, GoodLine(4).size() - 1);  // no line end after the last line
    std::istringstream in(report);
    std::vector<ReportedJob> jobs;
    ReportProblems problems;
    size_t budget = MaxReportBytes;
    ReadReport(in, jobs, problems, budget);
    ASSERT_EQ(jobs.size(), 4u);
    EXPECT_EQ(jobs[3].job, 4);
    EXPECT_EQ(problems.count, 14u);
    // Only the first MaxToldProblems problems are kept with their line and reason, while count
    // goes on counting all 14.
    ASSERT_EQ(problems.told.size(), MaxToldProblems);
    EXPECT_EQ(problems.told[0].line, 4u);
    EXPECT_EQ(problems.told[1].line, 6u);
    EXPECT_NE(problems.told[1].why.find("longer than"), std::string::npos);
    // The budget is shared with the caller and reduced by what the kept jobs cost.
    EXPECT_LT(budget, MaxReportBytes);
}

TEST(ReviewReport, StopsWhenTheReportsPassTheBudget) {
    std::istringstream in(GoodLine(1) + GoodLine(2) + GoodLine(3));
    std::vector<ReportedJob> jobs;
    ReportProblems problems;
    size_t budget = sizeof(ReportedJob) + 10;
    ReadReport(in, jobs, problems, budget);
    EXPECT_EQ(jobs.size(), 1u);
    ASSERT_EQ(problems.count, 1u);
    EXPECT_EQ(problems.told[0].line, 2u);
    EXPECT_NE(problems.told[0].why.find("review them in parts"), std::string::npos);
}

// HtmlText escapes the five markup characters. Valid UTF-8 is kept as it is. Each stray byte (a
// lone FF, or a C3 lead with nothing after it) and each control character except tab becomes
// U+FFFD, the bytes EF BF BD.
TEST(ReviewPage, EscapesEveryTextItShows) {
    const struct {
        const char* name;
        std::string text;
        std::string html;
    } rows[] = {
        {"markup", "<img src=x onerror=alert(1)>&", "&lt;img src=x onerror=alert(1)&gt;&amp;"},
        {"quotes", "a\"b'c", "a&quot;b&#39;c"},
        {"UTF-8 kept", "caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"stray bytes", "a\xFF" "b\xC3", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"},
        {"control characters", std::string("a\0b\nc\x7F\td", 8), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD\td"},
    };
    for (const auto& row : rows) EXPECT_EQ(HtmlText(row.text), row.html) << row.name;

    // Markup goes into every field a job article shows. The page must hold none of it raw,
    // including the region name followed by a quote or a colon.
    ReportedJob job;
    job.job = 1;
    job.input = "<script>alert(1)</script>";
    job.output = "\"><b>";
    job.status = "<i>";
    job.messages = {"rastero: </li><li>"};
    job.painted = {ReportedArea{"</p>", 1, 2, 3, 4}};
    const std::string html = JobStart(job) + JobEnd();
    for (const char* raw : {"<script", "<b>", "<i>", "</li><li>", "</p>\"", "</p>:"}) {
        EXPECT_EQ(html.find(raw), std::string::npos) << raw << " in " << html;
    }
}

// A 100 x 50 thumbnail of a 400 x 200 source. The SVG viewBox is in source pixels, so outlines
// keep the report's numbers and are only cut to the picture.
TEST(ReviewPage, OutlinesThePaintedAreasCutToThePicture) {
    Thumbnail thumbnail;
    thumbnail.shown = true;
    thumbnail.pngBase64 = "AAAA";
    thumbnail.width = 100;
    thumbnail.height = 50;
    thumbnail.sourceWidth = 400;
    thumbnail.sourceHeight = 200;
    // Traced: 390+101 is cut to 400, giving width 10 and height 10. A zero size draws nothing.
    // -50+20 ends at -30, before the picture. -5 with INT64_MAX is cut to the whole 400 x 200.
    // INT64_MIN+INT64_MAX ends at -1. That leaves three rects.
    const std::vector<ReportedArea> painted = {
        {"inside", 10, 20, 30, 40},
        {"over the right and bottom edges", 390, 190, 101, 101},
        {"painted nothing", 5, 5, 0, 0},
        {"left of the picture", -50, 0, 20, 20},
        {"reaching past every limit", -5, -5, INT64_MAX, INT64_MAX},
        {"ending just left of the picture", INT64_MIN, INT64_MIN, INT64_MAX, INT64_MAX},
    };
    const std::string html = Picture(thumbnail, painted, "output", "output");
    EXPECT_NE(html.find("viewBox=\"0 0 400 200\""), std::string::npos);
    EXPECT_NE(html.find("width=\"100\" height=\"50\""), std::string::npos);
    EXPECT_NE(html.find("<rect class=\"outline\" x=\"10\" y=\"20\" width=\"30\" height=\"40\"/>"), std::string::npos);
    EXPECT_NE(html.find("<rect class=\"outline\" x=\"390\" y=\"190\" width=\"10\" height=\"10\"/>"), std::string::npos);
    EXPECT_NE(html.find("<rect class=\"outline\" x=\"0\" y=\"0\" width=\"400\" height=\"200\"/>"), std::string::npos);
    EXPECT_EQ(Count(html, "<rect"), 3u);

    Thumbnail missing;
    missing.reason = "cannot load \"<a>\": gone";
    // With shown false there is no image, only a placeholder whose reason is escaped like any
    // other text.
    const std::string placeholder = Picture(missing, painted, "input", "input");
    EXPECT_EQ(placeholder.find("<img"), std::string::npos);
    EXPECT_NE(placeholder.find("class=\"placeholder\">cannot load &quot;&lt;a&gt;&quot;: gone"), std::string::npos);
}

// Reads four bytes as a big-endian number, the byte order PNG uses for chunk lengths and sizes.
uint32_t Big32(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// The rows a PNG's stored zlib blocks hold, each block's length checked against its complement.
std::vector<uint8_t> StoredRows(const std::vector<uint8_t>& zlib, size_t& blocks) {
    std::vector<uint8_t> rows;
    // Starts past the two-byte zlib header. Each stored block then starts with a byte whose bit 0
    // marks the last block and whose other bits must be 0. LEN and NLEN follow as little-endian
    // 16-bit values.
    size_t at = 2;
    blocks = 0;
    // Stops after the block marked last, or when fewer than five bytes remain for a header.
    for (bool last = false; !last && at + 5 <= zlib.size(); ++blocks) {
        last = zlib[at] & 1;
        EXPECT_EQ(zlib[at] >> 1, 0) << "a stored block";
        const size_t length = zlib[at + 1] | zlib[at + 2] << 8;
        // NLEN is LEN with every bit flipped, so their XOR must be 0xFFFF.
        EXPECT_EQ(length ^ (zlib[at + 3] | zlib[at + 4] << 8), 0xFFFFu);
        rows.insert(rows.end(), zlib.begin() + static_cast<std::ptrdiff_t>(at + 5),
                    zlib.begin() + static_cast<std::ptrdiff_t>(at + 5 + length));
        at += 5 + length;
    }
    // Exactly the four Adler-32 bytes must follow the last block, or the stream holds blocks the
    // loop did not walk.
    EXPECT_EQ(at + 4, zlib.size()) << "the Adler-32 ends the stream";
    return rows;
}

TEST(PngPicture, HoldsThePixelsInStoredBlocks) {
    // 200 x 120 RGB rows take 72,120 bytes: more than one stored block.
    BmpImage image;
    // A stored block holds at most 65,535 bytes, so 72,120 bytes need at least two blocks. The
    // test also pins the count at exactly two.
    ASSERT_TRUE(image.Resize(200, 120));
    for (int32_t x = 0; x < 200; ++x)
        for (int32_t y = 0; y < 120; ++y)
            image.PutPixel(x, y, BmpPixel{static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                                          static_cast<uint8_t>(x ^ y), 0});
    std::vector<uint8_t> png;
    ASSERT_TRUE(EncodePng(image, png));
    const std::vector<uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    ASSERT_TRUE(std::equal(signature.begin(), signature.end(), png.begin()));
    // After the 8-byte signature come IHDR's length (bytes 8 to 11) and type (12 to 15), then
    // width at 16, height at 20, bit depth at 24 and colour type at 25.
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    EXPECT_EQ(Big32(png, 16), 200u);
    EXPECT_EQ(Big32(png, 20), 120u);
    EXPECT_EQ(png[24], 8);  // bits a channel
    EXPECT_EQ(png[25], 2);  // RGB
    // 33 = signature 8 + IHDR's length, type and CRC 12 + its 13 data bytes. So IDAT is expected
    // right after IHDR, and all pixels are expected in that one chunk.
    const size_t idat = 8 + 12 + 13;
    const auto at = [&png](size_t offset) { return png.begin() + static_cast<std::ptrdiff_t>(offset); };
    EXPECT_EQ(std::string(at(idat + 4), at(idat + 8)), "IDAT");
    const std::vector<uint8_t> zlib(at(idat + 8), at(idat + 8 + Big32(png, idat)));
    // A zlib header read as a 16-bit big-endian number must be a multiple of 31.
    EXPECT_EQ((zlib[0] << 8 | zlib[1]) % 31, 0);
    size_t blocks = 0;
    const std::vector<uint8_t> rows = StoredRows(zlib, blocks);
    EXPECT_EQ(blocks, 2u);
    ASSERT_EQ(rows.size(), 120u * (1 + 3 * 200));
    // Rows are sampled every 37 and columns every 53. Each row is one filter byte plus 3 x 200 RGB
    // bytes, 601 in all.
    for (int32_t y = 0; y < 120; y += 37) {
        const size_t row = static_cast<size_t>(y) * 601;
        EXPECT_EQ(rows[row], 0) << "filter byte";
        for (int32_t x = 0; x < 200; x += 53) {
            const BmpPixel pixel = image.PixelAt(x, y);
            EXPECT_EQ(rows[row + 1 + 3 * x], pixel.red);
            EXPECT_EQ(rows[row + 2 + 3 * x], pixel.green);
            EXPECT_EQ(rows[row + 3 + 3 * x], pixel.blue);
        }
    }
    // IEND's CRC is the same in every PNG file.
    const std::vector<uint8_t> end = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    EXPECT_TRUE(std::equal(end.begin(), end.end(), png.end() - 12));
}

TEST(PngPicture, RefusesMoreThanAThumbnail) {
    BmpImage image;
    // One column past 1024 is enough to be refused. The output vector is emptied even though it
    // held bytes before the call.
    ASSERT_TRUE(image.Resize(1025, 1024));
    std::vector<uint8_t> png{1, 2, 3};
    EXPECT_FALSE(EncodePng(image, png));
    EXPECT_TRUE(png.empty());
}

TEST(PngPicture, Base64MatchesTheStandardsVectors) {
    const struct {
        const char* bytes;
        const char* text;
    } rows[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& row : rows) {
        const std::string bytes = row.bytes;
        EXPECT_EQ(Base64(std::vector<uint8_t>(bytes.begin(), bytes.end())), row.text) << row.bytes;
    }
    // FB FF splits into 111110 111111 1111(00), the indexes 62, 63 and 60. This checks that the
    // last two alphabet characters are '+' and '/'.
    EXPECT_EQ(Base64({0xFB, 0xFF}), "+/8=");
}

TEST(Thumbnail, ScalesDownToTheLongSideOnlyWhenLarger) {
    TempFolder folder;
    const struct {
        const char* name;
        int32_t width, height, depth;
        int32_t thumbWidth, thumbHeight;
    } rows[] = {
        {"wide", 640, 200, 24, 320, 100},
        {"tall at 8 bits", 90, 960, 8, 30, 320},
        {"small at 1 bit", 40, 30, 1, 40, 30},
    };
    for (const auto& row : rows) {
        const std::string path = folder.File(std::string(row.name) + ".bmp");
        ASSERT_TRUE(SavePatternImage(path, row.width, row.height, row.depth));
        const Thumbnail thumbnail = MakeThumbnail(path);
        ASSERT_TRUE(thumbnail.shown) << row.name << ": " << thumbnail.reason;
        EXPECT_EQ(thumbnail.sourceWidth, row.width) << row.name;
        EXPECT_EQ(thumbnail.sourceHeight, row.height) << row.name;
        EXPECT_EQ(thumbnail.width, row.thumbWidth) << row.name;
        EXPECT_EQ(thumbnail.height, row.thumbHeight) << row.name;
    }
}

TEST(Thumbnail, SaysWhyAPictureCannotBeShown) {
    TempFolder folder;
    // Five bytes that cannot be a picture's headers, so loading fails with a reason.
    WriteFileBytes(folder.File("text.bmp"), Bytes{'h', 'e', 'l', 'l', 'o'});
    const struct {
        const char* name;
        std::string path;
        const char* reason;
    } rows[] = {
        {"standard input", "-", "standard input"},
        {"missing", folder.File("gone.bmp"), "does not exist"},
        {"a folder", folder.Path(), "not a regular file"},
        {"not a picture", folder.File("text.bmp"), "cannot load"},
    };
    for (const auto& row : rows) {
        const Thumbnail thumbnail = MakeThumbnail(row.path);
        EXPECT_FALSE(thumbnail.shown) << row.name;
        EXPECT_NE(thumbnail.reason.find(row.reason), std::string::npos)
            << row.name << ": have \"" << thumbnail.reason << "\", want \"" << row.reason << "\"";
    }
}

}  // namespace
}  // namespace rastero::cli
