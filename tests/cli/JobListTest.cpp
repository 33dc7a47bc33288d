/*
 * Checks that ParseJobList turns job-list text into PixelateJobs, one job per line: INPUT OUTPUT
 * followed by four numbers, by options or by nothing. It also checks that ClashBetween finds jobs
 * that share a file. Each test feeds text through an istringstream and compares the jobs as text
 * from Describe or Jobs, so a failure shows the whole list at once. Bad lines land in BadLines:
 * each is told with its line number up to a cap, and the rest are only counted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "cli/JobList.h"
#include "tests/support/PatternFiles.h"
#include "tests/support/TempFolder.h"

namespace rastero::cli {
namespace {

// One expected job, given as its two files and the rectangle of its one region.
struct ListedJob {
    std::string input;
    std::string output;
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Joins each job's files and first rectangle into [INPUT|OUTPUT|l,t,r,b]. at(0) throws on a job
// with no region, so this is only for lists in which every job has one.
std::string Describe(const std::vector<PixelateJob>& jobs) {
    std::string text;
    for (const PixelateJob& job : jobs) {
        const Rectangle& r = job.regions.at(0).rectangle;
        text += "[" + job.input + "|" + job.output + "|" + std::to_string(r.left) + "," + std::to_string(r.top) +
                "," + std::to_string(r.right) + "," + std::to_string(r.bottom) + "]";
    }
    return text;
}

// Builds jobs from the expectations and renders them through the same Describe, so both sides of a
// comparison print alike; the cell of 20 given here is never shown.
std::string Describe(const std::vector<ListedJob>& listed) {
    std::vector<PixelateJob> jobs;
    for (const ListedJob& j : listed) {
        jobs.push_back(PixelateJob{j.input, j.output, {Region{Shape::Rectangle, {j.left, j.top, j.right, j.bottom}, 20, false, {}}}});
    }
    return Describe(jobs);
}

TEST(JobListTest, ReadsLines) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<ListedJob> jobs;
    };
    const Case cases[] = {
        {"empty list", "", {}},
        {"one line, no final newline", "a.bmp b.bmp 1 2 3 4", {{"a.bmp", "b.bmp", 1, 2, 3, 4}}},
        {"tabs and runs of blanks", "\ta.bmp \t b.bmp  -1\t+2 3 4  \n", {{"a.bmp", "b.bmp", -1, 2, 3, 4}}},
        {"comments and blank lines", "# faces\n\n   \n  # indented comment\na b 0 0 9 9\n",
         {{"a", "b", 0, 0, 9, 9}}},
        {"a # inside a path is part of it", "a#1.bmp b#1.bmp 0 0 1 1\n", {{"a#1.bmp", "b#1.bmp", 0, 0, 1, 1}}},
        {"CR LF endings", "a b 1 2 3 4\r\nc d 5 6 7 8\r\n", {{"a", "b", 1, 2, 3, 4}, {"c", "d", 5, 6, 7, 8}}},
        {"quoted paths with spaces", "\"my photos/a 1.bmp\" \"out/a 1.bmp\" 0 0 5 5\n",
         {{"my photos/a 1.bmp", "out/a 1.bmp", 0, 0, 5, 5}}},
        {"escapes inside quotes", "\"say \\\"hi\\\".bmp\" \"back\\\\slash.bmp\" 0 0 1 1",
         {{"say \"hi\".bmp", "back\\slash.bmp", 0, 0, 1, 1}}},
        {"other backslashes stay, for Windows paths", "\"C:\\My Pictures\\a.bmp\" C:\\out\\a.bmp 0 0 1 1",
         {{"C:\\My Pictures\\a.bmp", "C:\\out\\a.bmp", 0, 0, 1, 1}}},
        {"numbers may be quoted too", "a b \"1\" 2 3 4", {{"a", "b", 1, 2, 3, 4}}},
    };
    for (const Case& c : cases) {
        std::istringstream text(c.text);
        std::vector<PixelateJob> jobs;
        BadLines bad;
        RegionDefaults defaults;
        // A cell size marked as given in the defaults; the loop below checks that every job parsed
        // from four numbers carries it.
        defaults.settings.cell = 7;
        defaults.given = CellSetting;
        // On failure the first told error is printed, or nothing when none was told.
        ASSERT_TRUE(ParseJobList(text, defaults, jobs, bad)) << c.name << ": " << (bad.told.empty() ? "" : bad.told[0]);
        EXPECT_EQ(Describe(jobs), Describe(c.jobs)) << c.name;
        for (const PixelateJob& job : jobs) EXPECT_EQ(job.regions.at(0).cell, 7) << c.name;
    }
}

// Each job as [INPUT|OUTPUT|regions], a filled region followed by its colour; a copy shows none. A
// job's own options follow as |keep and |displayed.
std::string Jobs(const std::vector<PixelateJob>& jobs) {
    std::string text;
    for (const PixelateJob& job : jobs) {
        text += "[" + job.input + "|" + job.output + "|";
        for (const Region& region : job.regions) {
            // The colour is printed as red/green/blue only on filled regions, so an unfilled
            // region shows its text alone.
            text += RegionText(region) + (region.fill ? " fill " + std::to_string(region.color.red) + "/" +
                                                            std::to_string(region.color.green) + "/" +
                                                            std::to_string(region.color.blue)
                                                      : "") + ";";
        }
        text += std::string(job.keepMetadata ? "|keep" : "") + (job.displayed ? "|displayed" : "") + "]";
    }
    return text;
}

// A # opens a comment only where a field would start, and never as the argument of --fill or
// inside quotes; #ff8000 reads as 255/128/0. A line with only its files, or with settings but no
// region, becomes a copy: a job with no regions. Text after a comment sign, quotes and NUL bytes
// included, raises no error.
TEST(JobListTest, ReadsCommentsAfterFieldsAndLinesWithNothingToHide) {
    struct Case {
        const char* name;
        std::string text;
        const char* jobs;
    };
    // Built as a one-byte string because a NUL written inside a literal would end the converted
    // string there.
    const std::string nul(1, '\0');
    const Case cases[] = {
        {"a comment after the four numbers", "a b 1 2 3 4 # face\n", "[a|b|1,2,3,4;]"},
        {"a comment after the options", "a b --box 10x20+1+2\t#face 0.98\n", "[a|b|10x20+1+2;]"},
        {"the files alone copy", "a b\n", "[a|b|]"},
        {"the files and a comment copy", "a b # no face found\r\n", "[a|b|]"},
        {"settings without a region copy", "a b --cell 8 --fill black\n", "[a|b|]"},
        {"a # inside a field is part of it", "a#1 b#1 #c\n", "[a#1|b#1|]"},
        {"a quoted # starts a name, not a comment", "\"#1.bmp\" \"#2.bmp\" 1 2 3 4", "[#1.bmp|#2.bmp|1,2,3,4;]"},
        {"the colour after --fill is no comment", "a b --fill #ff8000 --box 2x2+0+0 # plate",
         "[a|b|2x2+0+0 fill 255/128/0;]"},
        {"nor after --fill=", "a b --fill=#0000ff --box 2x2+0+0", "[a|b|2x2+0+0 fill 0/0/255;]"},
        {"a comment may hold quotes and NUL bytes", "a b 1 2 3 4 # \"open " + nul + "\n\t# \"" + nul + "\n",
         "[a|b|1,2,3,4;]"},
        {"copies among other jobs", "# faces\na b\n\nc d 0 0 5 5\ne f #\n", "[a|b|][c|d|0,0,5,5;][e|f|]"},
        {"a job's own options anywhere among the regions'",
         "a b --displayed --box 2x2+0+0 --keep-metadata\nc d 1 2 3 4 --displayed\n",
         "[a|b|2x2+0+0;|keep|displayed][c|d|1,2,3,4;|displayed]"},
    };
    for (const Case& c : cases) {
        std::istringstream text(c.text);
        std::vector<PixelateJob> jobs;
        BadLines bad;
        ASSERT_TRUE(ParseJobList(text, RegionDefaults{}, jobs, bad))
            << c.name << ": " << (bad.told.empty() ? "" : bad.told[0]);
        EXPECT_EQ(Jobs(jobs), c.jobs) << c.name;
    }
}

// Each bad line must yield exactly one told error holding the given words. A comment is not a
// field, so a # cuts the count short, and a trailing --fill followed only by a comment lacks its
// colour.
TEST(JobListTest, NamesABadLine) {
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    };
    const std::string nul(1, '\0');
    const Case cases[] = {
        {"too few fields", "a b 1 2 3 4\n# ok\na b 1 2 3\n", "line 3: expected INPUT OUTPUT LEFT TOP RIGHT BOTTOM, "
                                                           "found 5 fields"},
        {"too many fields", "a b 1 2 3 4 5", "line 1: expected INPUT OUTPUT LEFT TOP RIGHT BOTTOM, found 7 fields"},
        {"one field", "a.bmp", "found 1 field"},
        {"one field and a comment", "a.bmp # b.bmp", "found 1 field"},
        {"a comment cuts the numbers short", "a b 1 2 # 3 4", "found 4 fields"},
        {"unquoted spaces in a path", "my photo.bmp out.bmp 0 0 1 1",
         "line 1: expected INPUT OUTPUT LEFT TOP RIGHT BOTTOM, found 7 fields; put a path with spaces in double quotes"},
        {"not a number", "a b 0 zero 1 1", "line 1: TOP must be a whole number"},
        {"number out of range", "a b 0 0 1 2147483648", "line 1: BOTTOM must be a whole number from -2147483648 to "
                                                       "2147483647, not \"2147483648\""},
        {"numbers before the files", "176 48 264 144 in.bmp out.bmp",
         "line 1: the files come before the numbers (INPUT OUTPUT LEFT TOP RIGHT BOTTOM): write \"in.bmp\" \"out.bmp\" "
         "176 48 264 144"},
        {"a comment where --fill wants its colour", "a b --box 1x1+0+0 --fill # black", "--fill needs a colour"},
        {"unclosed quote", "\"a b 0 0 1 1", "line 1: a quoted field has no closing quote"},
        {"text after a closing quote", "\"a\"x b 0 0 1 1", "line 1: a closing quote must end its field"},
        {"quote inside a field", "a\"b c 0 0 1 1", "line 1: a quote inside a field"},
        {"empty path", "\"\" b 0 0 1 1", "line 1: INPUT and OUTPUT must be file names, not empty"},
        {"empty path of a copy", "a \"\"", "line 1: INPUT and OUTPUT must be file names, not empty"},
        {"unknown option", "a b --box 1x1+0+0 --face 1", "line 1: unknown option \"--face\""},
        // The system would take the name only up to the NUL: o/nu instead of o/nu\0l.bmp.
        {"NUL inside a name", "a b 0 0 1 1\na.bmp o/nu" + nul + "l.bmp 0 0 1 1\n", "line 2: a NUL byte"},
        {"NUL inside a quoted name", "\"a" + nul + "b\" c 0 0 1 1", "line 1: a NUL byte"},
        {"NUL inside an option", "a b --rect 0,0,1,1 --cell 4" + nul, "line 1: a NUL byte"},
        {"NUL inside a copy's name", "a b" + nul + " # x", "line 1: a NUL byte"},
    };
    for (const Case& c : cases) {
        std::istringstream text(c.text);
        std::vector<PixelateJob> jobs;
        BadLines bad;
        // ASSERT ends the test here, before told[0] could be read from an empty list.
        ASSERT_FALSE(ParseJobList(text, RegionDefaults{}, jobs, bad)) << c.name;
        ASSERT_EQ(bad.told.size(), 1u) << c.name;
        EXPECT_NE(bad.told[0].find(c.error), std::string::npos) << c.name << ": have \"" << bad.told[0] << "\", want \""
                                                                << c.error << "\"";
    }
}

TEST(JobListTest, TellsEveryBadLineUpToTheCapThenCountsTheRest) {
    struct Case {
        const char* name;
        size_t badLines;
    };
    const Case cases[] = {{"three", 3}, {"as many as are told", MaxToldBadLines}, {"one more", MaxToldBadLines + 1},
                          {"many more", 1000}};
    for (const Case& c : cases) {
        // Good, bad and skipped lines in turn, so the numbers prove which lines were told.
        std::string text;
        for (size_t i = 0; i < c.badLines; ++i) text += "a" + std::to_string(i) + " b" + std::to_string(i) + " 1 2 3\n# x\n";
        // A good last line: reading must go on past every bad line, yet the list as a whole still
        // fails.
        std::istringstream stream(text + "last.bmp out.bmp 1 2 3 4\n");
        std::vector<PixelateJob> jobs;
        BadLines bad;
        ASSERT_FALSE(ParseJobList(stream, RegionDefaults{}, jobs, bad))
            << c.name;
        // Only the first MaxToldBadLines are told. With 1000 bad lines, the other 1000 minus the
        // cap are counted in untold.
        const size_t told = std::min(c.badLines, MaxToldBadLines);
        ASSERT_EQ(bad.told.size(), told) << c.name;
        for (size_t i = 0; i < told; ++i) {
            EXPECT_EQ(bad.told[i].rfind("line " + std::to_string(2 * i + 1) + ": expected INPUT OUTPUT", 0), 0u)
                << c.name << ": " << bad.told[i];
        }
        EXPECT_EQ(bad.untold, c.badLines - told) << c.name;
    }
}

// ClashBetween returns an empty string when no file is shared, and otherwise words naming the
// clash. A job may write over its own input, but two jobs may not write one file, and one job may
// not read what another writes.
TEST(JobListTest, JobsMayNotMeetInOneFile) {
    TempFolder folder;
    const std::string a = folder.File("a.bmp");
    const std::string b = folder.File("b.bmp");
    // Spells b.bmp through ./sub/.., so a clash must be found by the file meant, not by the text
    // of the path.
    const std::string sameAsB = folder.File("./sub/../b.bmp");
    struct Case {
        const char* name;
        std::vector<PixelateJob> jobs;
        const char* clash;
    };
    const Case cases[] = {
        {"independent", {{a, b, {}}, {b + "2", a + "2", {}}}, ""},
        {"in place is fine", {{a, a, {}}, {b, b, {}}}, ""},
        {"one output twice", {{a, b, {}}, {a + "2", sameAsB, {}}}, "is the output of two jobs"},
        {"one job reads another's output", {{a, b, {}}, {sameAsB, a + "2", {}}},
         "is the input of one job and the output of another"},
    };
    for (const Case& c : cases) {
        const std::string clash = ClashBetween(c.jobs);
        // An empty clash in a case means none is expected.
        if (std::string(c.clash).empty()) {
            EXPECT_EQ(clash, "") << c.name;
        } else {
            EXPECT_NE(clash.find(c.clash), std::string::npos) << c.name << ": have \"" << clash << "\", want \""
                                                              << c.clash << "\"";
        }
    }
}

}  // namespace
}  // namespace rastero::cli
