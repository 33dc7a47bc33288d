// The built tool's review sheet of a real batch: a 20-job list with a failed job, a hostile name
// and pictures of every depth, its report and a copied job's line, read back as a page.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cli/ToolRunner.h"
#include "tests/support/PatternFiles.h"
#include "tests/support/TempFolder.h"

namespace rastero {
namespace {

// Counts every match of part, overlapping ones included, since each search resumes one byte past
// the last match start.
size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The text of the section with this id, or "" when the page has none.
std::string Section(const std::string& page, const std::string& id) {
    // Runs from the opening tag up to the first </section> after it. If that tag is missing,
    // substr clamps and the rest of the page is returned.
    const size_t start = page.find("<section id=\"" + id + "\">");
    if (start == std::string::npos) return "";
    return page.substr(start, page.find("</section>", start) - start);
}

std::string ReadText(const std::string& path) {
    // The bytes are copied as they are, with no decoding, so exact byte comparisons hold.
    const Bytes bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

void WriteText(const std::string& path, const std::string& text) {
    WriteFileBytes(path, Bytes(text.begin(), text.end()));
}

// Holds markup, an ampersand and both kinds of quote, all in a file name.
const char* const hostileName = "<img src=x onerror=alert(1)>&'\".bmp";

// Each test gets a fresh folder holding the batch's inputs, outputs and report; streams holds the
// tool's captured output.
class ReviewedBatch : public ::testing::Test {
protected:
    // Job 5 fails (no input), job 7 reads the hostile name, job 12's input is gone by the review;
    // the others differ in depth and size, some larger than a thumbnail. Each job paints
    // job % 3 + 1 regions.
    void SetUp() override {
        // Indexed by job % 6, so the jobs cycle through all six depths.
        const int depths[] = {1, 4, 8, 16, 24, 32};
        std::string list;
        for (int job = 1; job <= 20; ++job) {
            const std::string input = job == 7 ? hostileName : "in" + std::to_string(job) + ".bmp";
            if (job != 5) {
                // Sizes grow with the job: job 20 is 830 x 520.
                ASSERT_TRUE(SavePatternImage(folder.File(input), 90 + 37 * job, 60 + 23 * job, depths[job % 6], job));
            }
            const std::string output = folder.File("out" + std::to_string(job) + ".bmp");
            // Only the input needs escaping, since the hostile name holds a double quote that
            // would otherwise end its quoted field.
            list += "\"" + Escaped(folder.File(input)) + "\" \"" + output + "\"";
            for (int region = 0; region <= job % 3; ++region) {
                // Boxes are 30 x 20 at x = 5, 45 and 85, each one row lower than the last.
                list += " --box 30x20+" + std::to_string(5 + 40 * region) + "+" + std::to_string(10 + region);
                // Worked through jobs 1 to 20, job % 3 + 1 sums to 41. Job 5 fails and paints
                // nothing, so its 3 boxes are left out and regions ends at 38.
                regions += job == 5 ? 0 : 1;
            }
            list += "\n";
        }
        WriteText(folder.File("jobs.txt"), list);
        const ToolRun batch = RunBuiltTool(
            {"pixelate", "-q", "--list", folder.File("jobs.txt"), "--report", folder.File("report.jsonl")}, streams);
        // Status 1 comes from job 5, whose input was never written.
        ASSERT_EQ(batch.status, 1) << batch.err;
        // Appended by hand, reusing job 1's paths, so the report holds a copied job that this
        // batch did not produce.
        std::ofstream(folder.File("report.jsonl"), std::ios::app)
            << "{\"job\": 21, \"input\": \"" << folder.File("in1.bmp") << "\", \"output\": \""
            << folder.File("out1.bmp")
            << "\", \"status\": \"copied\", \"exitCode\": 0, \"warnings\": 0, \"messages\": [], \"painted\": [], "
               "\"milliseconds\": 0.5}\n";
        // Removed after the batch, so job 12's output exists but its input is gone when the review
        // runs.
        std::filesystem::remove(folder.File("in12.bmp"));
    }

    static std::string Escaped(const std::string& name) {
        std::string escaped;
        // Puts a backslash before each double quote and each backslash: a"b becomes a\"b.
        for (const char c : name) escaped += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
        return escaped;
    }

    TempFolder folder;
    TempFolder streams;
    size_t regions = 0;
};

TEST_F(ReviewedBatch, ShowsTheFailedAndCopiedJobsFirstThenEachWrittenPairOutlined) {
    const ToolRun review =
        RunBuiltTool({"review", folder.File("report.jsonl"), "-o", folder.File("sheet.html")}, streams);
    ASSERT_EQ(review.status, 0) << review.err;
    EXPECT_EQ(review.err, "");
    const std::string page = ReadText(folder.File("sheet.html"));
    ASSERT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(page.find("</html>\n"), std::string::npos);

    const size_t attentionAt = page.find("<section id=\"attention\">");
    const size_t writtenAt = page.find("<section id=\"written\">");
    ASSERT_NE(attentionAt, std::string::npos);
    ASSERT_NE(writtenAt, std::string::npos);
    // Jobs needing attention are placed before the written pairs.
    EXPECT_LT(attentionAt, writtenAt);
    const std::string attention = Section(page, "attention");
    const std::string written = Section(page, "written");
    EXPECT_NE(attention.find("id=\"job-5\" data-status=\"failed\""), std::string::npos);
    EXPECT_NE(attention.find("does not exist"), std::string::npos) << "the failed job's message";
    EXPECT_NE(attention.find("id=\"job-21\" data-status=\"copied\""), std::string::npos);
    EXPECT_EQ(Count(attention, "<article"), 2u);

    // Every written job once, in job order, with its input and its output.
    EXPECT_EQ(Count(written, "<article"), 19u);
    size_t at = 0;
    for (int job = 1; job <= 20; ++job) {
        if (job == 5) continue;
        const size_t found = written.find("id=\"job-" + std::to_string(job) + "\"", at);
        ASSERT_NE(found, std::string::npos) << "job " << job << " in order";
        at = found;
    }
    EXPECT_EQ(Count(written, "<figure class=\"input\">"), 19u);
    EXPECT_EQ(Count(written, "<figure class=\"output\">"), 19u);
    // 19 inputs and 19 outputs, less job 12's missing input: 37 images.
    EXPECT_EQ(Count(written, "<img src=\"data:image/png;base64,"), 37u);
    EXPECT_EQ(Count(written, "class=\"placeholder\""), 1u) << "job 12's input is gone";
    // Each region outlined on its input and on its output, but not on the missing input.
    EXPECT_EQ(Count(written, "<rect class=\"outline\""), 2 * regions - (12 % 3 + 1));

    // The hostile name shows escaped, and nothing of it is markup.
    EXPECT_NE(page.find("&lt;img src=x onerror=alert(1)&gt;&amp;&#39;&quot;.bmp"), std::string::npos);
    EXPECT_EQ(page.find("<img src=x"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    // Every src is a data URI, so the page loads nothing from outside itself.
    EXPECT_EQ(Count(page, "src=\""), Count(page, "src=\"data:image/png;base64,")) << "nothing outside the page";
}

TEST_F(ReviewedBatch, ReadsSeveralReportsAndWritesStandardOutput) {
    // The report split in two, as two shards would write it; the second read from standard input.
    const std::string report = ReadText(folder.File("report.jsonl"));
    // Splits just after the first line break past the middle, so both parts hold whole lines.
    const size_t half = report.find('\n', report.size() / 2) + 1;
    WriteText(folder.File("first.jsonl"), report.substr(0, half));
    WriteText(folder.File("second.jsonl"), report.substr(half));
    const ToolRun review =
        RunBuiltTool({"review", folder.File("first.jsonl"), "-", "-o", "-"}, streams, folder.File("second.jsonl"));
    ASSERT_EQ(review.status, 0) << review.err;
    EXPECT_EQ(Count(Section(review.out, "written"), "<article"), 19u);
    EXPECT_EQ(Count(Section(review.out, "attention"), "<article"), 2u);
    EXPECT_NE(review.out.find("<code>standard input</code>"), std::string::npos);

    // A report named twice shows each job twice, under ids of their own.
    const ToolRun twice = RunBuiltTool({"review", folder.File("report.jsonl"), folder.File("report.jsonl"), "-o", "-"},
                                       streams);
    ASSERT_EQ(twice.status, 0) << twice.err;
    // Naming the report twice gives 2 x 19 written articles. The second copy's ids get a "-2"
    // suffix, so ids stay unique.
    EXPECT_EQ(Count(Section(twice.out, "written"), "<article"), 38u);
    EXPECT_EQ(Count(twice.out, "id=\"job-1\""), 1u);
    EXPECT_EQ(Count(twice.out, "id=\"job-1-2\""), 1u);
}

TEST_F(ReviewedBatch, ToldProblemsLeaveThePageOfTheRest) {
    WriteText(folder.File("bad.jsonl"), "{\"job\": 1}\nnot json\n");
    const std::string report = ReadText(folder.File("report.jsonl"));
    const Bytes output = ReadFileBytes(folder.File("out3.bmp"));
    const std::string sheet = folder.File("sheet.html");
    const struct {
        const char* name;
        std::vector<std::string> reports;
        std::string sheet;
        int status;
        const char* told;
    } rows[] = {
        {"a missing report", {folder.File("gone.jsonl"), folder.File("report.jsonl")}, sheet, 1,
         "cannot read the report \""},
        {"bad lines", {folder.File("bad.jsonl"), folder.File("report.jsonl")}, sheet, 1,
         "bad.jsonl\" line 2 is not a report line: it is not a JSON object"},
        {"the sheet over a report", {folder.File("report.jsonl")}, folder.File("report.jsonl"), 2,
         "would replace the report"},
        {"the sheet over a job's output", {folder.File("report.jsonl")}, folder.File("out3.bmp"), 2,
         "would replace the output of job 3"},
        {"a sheet in no folder", {folder.File("report.jsonl")}, folder.File("no/sheet.html"), 3, "cannot write"},
    };
    for (const auto& row : rows) {
        // Removed before each row, so FileExists below sees only this row's sheet.
        std::filesystem::remove(sheet);
        std::vector<std::string> arguments{"review"};
        arguments.insert(arguments.end(), row.reports.begin(), row.reports.end());
        arguments.insert(arguments.end(), {"-o", row.sheet});
        const ToolRun review = RunBuiltTool(arguments, streams);
        EXPECT_EQ(review.status, row.status) << row.name << ": " << review.err;
        EXPECT_TRUE(Contains(review.err, row.told)) << row.name << ": " << review.err;
        // A report that cannot be read leaves a page of the rest.
        EXPECT_EQ(FileExists(sheet), row.status == 1) << row.name;
        if (row.status == 1) {
            EXPECT_EQ(Count(Section(ReadText(sheet), "written"), "<article"), 19u) << row.name;
        }
    }
    // Refused sheets must leave the report and job 3's output byte for byte as they were.
    EXPECT_EQ(ReadText(folder.File("report.jsonl")), report);
    EXPECT_EQ(ReadFileBytes(folder.File("out3.bmp")), output);
}

TEST_F(ReviewedBatch, NoClobberKeepsAnExistingSheet) {
    WriteText(folder.File("sheet.html"), "mine");
    const ToolRun review =
        RunBuiltTool({"review", "-n", folder.File("report.jsonl"), "-o", folder.File("sheet.html")}, streams);
    // -n with an existing sheet is not an error: the tool exits 0 and only warns.
    EXPECT_EQ(review.status, 0);
    EXPECT_TRUE(Contains(review.err, "exists; not written (--no-clobber)")) << review.err;
    EXPECT_EQ(ReadText(folder.File("sheet.html")), "mine");
}

// The headers of a 24-bit picture of width x height with no pixels after them.
Bytes HeadersOnly(uint32_t width, uint32_t height) {
    // 54 bytes: a 14-byte file header and a 40-byte info header. The file size and pixel offset
    // are both 54, so no pixel data follows. Values are written little-endian.
    Bytes bytes(54, 0);
    const auto put = [&bytes](size_t at, uint32_t value) {
        for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put(2, 54);
    put(10, 54);
    put(14, 40);
    put(18, width);
    put(22, height);
    // One plane and 24 bits a pixel.
    bytes[26] = 1;
    bytes[28] = 24;
    return bytes;
}

// A job whose regions all miss its picture writes nothing: the sheet shows it first, among the
// failures, not among the written pairs.
TEST(ReviewTool, AJobThatPaintedNothingIsShownAmongTheFailed) {
    TempFolder folder;
    TempFolder streams;
    // The picture is 40 x 30, so a box that starts at x = 40 lies just past its right edge.
    ASSERT_TRUE(SavePatternImage(folder.File("in.bmp"), 40, 30, 24, 3));
    WriteText(folder.File("jobs.txt"), folder.File("in.bmp") + " " + folder.File("hidden.bmp") + " --box 9x9+2+2\n" +
                                           folder.File("in.bmp") + " " + folder.File("missed.bmp") + " --box 9x9+40+0\n");
    const ToolRun batch = RunBuiltTool(
        {"pixelate", "-q", "--list", folder.File("jobs.txt"), "--report", folder.File("report.jsonl")}, streams);
    // The batch exits 6 because job 2 painted nothing.
    ASSERT_EQ(batch.status, 6) << batch.err;
    const ToolRun review = RunBuiltTool({"review", folder.File("report.jsonl"), "-o", "-"}, streams);
    ASSERT_EQ(review.status, 0) << review.err;
    const std::string attention = Section(review.out, "attention");
    EXPECT_NE(attention.find("id=\"job-2\" data-status=\"unpainted\""), std::string::npos) << attention;
    EXPECT_NE(attention.find("no region covers any pixel"), std::string::npos) << "its message";
    // Only job 1 wrote a picture, so only it is shown as a pair.
    EXPECT_EQ(Count(Section(review.out, "written"), "<article"), 1u);
}

TEST(ReviewTool, PicturesThatCannotBeShownArePlaceholdersWithTheReason) {
    TempFolder folder;
    TempFolder streams;
    ASSERT_EQ(mkfifo(folder.File("fifo.bmp").c_str(), 0600), 0);
    // 100000 x 100000 is refused as too large, with no pixel data in the file at all.
    WriteFileBytes(folder.File("huge.bmp"), HeadersOnly(100000, 100000));
    WriteText(folder.File("text.bmp"), "not a picture");
    const struct {
        const char* input;
        const char* reason;
    } rows[] = {
        {"fifo.bmp", "not a regular file"},
        {"huge.bmp", "too large"},
        {"text.bmp", "not a BMP file"},
        {"gone.bmp", "does not exist"},
    };
    std::string report;
    int job = 0;
    for (const auto& row : rows) {
        // Each job names the same file as input and output, so every job gives two placeholders: 2
        // x 4 = 8.
        report += "{\"job\": " + std::to_string(++job) + ", \"input\": \"" + folder.File(row.input) +
                  "\", \"output\": \"" + folder.File(row.input) + "\", \"status\": \"written\", \"painted\": "
                  "[{\"region\": \"1,1,5,5\", \"left\": 1, \"top\": 1, \"width\": 24, \"height\": 24}]}\n";
    }
    WriteText(folder.File("report.jsonl"), report);
    // The FIFO has no writer: opening it would wait for ever.
    const ToolRun review = RunBuiltTool({"review", folder.File("report.jsonl"), "-o", "-"}, streams);
    ASSERT_EQ(review.status, 0) << review.err;
    EXPECT_EQ(review.out.find("<img"), std::string::npos);
    EXPECT_EQ(Count(review.out, "class=\"placeholder\""), 2 * job);
    for (const auto& row : rows) {
        // Only the FIFO's message says "cannot show"; the other three say "cannot load".
        EXPECT_TRUE(Contains(review.out, "class=\"placeholder\">cannot " +
                                             std::string(row.input == std::string("fifo.bmp") ? "show" : "load") +
                                             " &quot;" + folder.File(row.input) + "&quot;: "))
            << row.input;
        EXPECT_TRUE(Contains(review.out, row.reason)) << row.input << ": want \"" << row.reason << "\"";
    }
}

TEST(ReviewTool, UsageErrorsSayWhatIsMissing) {
    TempFolder streams;
    const struct {
        std::vector<std::string> arguments;
        const char* told;
    } rows[] = {
        {{"review", "r.jsonl"}, "expected -o SHEET"},
        {{"review", "-o", "sheet.html"}, "expected at least one REPORT"},
        {{"review", "r.jsonl", "-o", ""}, "expected -o SHEET"},
        {{"review", "r.jsonl", "-o", "s.html", "--strict"}, "unknown option \"--strict\""},
    };
    for (const auto& row : rows) {
        const ToolRun review = RunBuiltTool(row.arguments, streams);
        // Each usage error exits 2 and prints the review usage line.
        EXPECT_EQ(review.status, 2) << row.told;
        EXPECT_TRUE(Contains(review.err, row.told)) << review.err;
        EXPECT_TRUE(Contains(review.err, "usage: rastero review")) << review.err;
    }
}

}  // namespace
}  // namespace rastero
