/*
 * Tests of the command-line parser, each a table of cases. The single-value parsers ParseInt32 and
 * ParseRectangle are checked on their own. ParseArguments turns an argument vector into a
 * ParseResult, and each table either compares the parsed command's fields with the case's wanted
 * values or, for usage errors, checks a piece of the message and the help topic. The tests share
 * no state; each case parses its own vector.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "cli/Arguments.h"

namespace rastero::cli {

// Prints a rectangle as left,top,right,bottom, the form ParseRectangle reads, so that a failed
// comparison of rectangles or of their vectors shows the four numbers instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Rectangle& r) {
    return out << r.left << "," << r.top << "," << r.right << "," << r.bottom;
}

namespace {

// Keeps only each region's rectangle, in the order parsed, so a case can state its wanted geometry
// without also stating every region's cell, paint and growth.
std::vector<Rectangle> RectanglesOf(const std::vector<Region>& regions) {
    std::vector<Rectangle> rectangles;
    for (const Region& region : regions) rectangles.push_back(region.rectangle);
    return rectangles;
}

using Arguments = std::vector<std::string>;

// The table pins the accepted range to exactly INT32_MIN through INT32_MAX, one past either end
// failing. One leading sign is allowed; an empty text, a lone sign, a doubled sign, spaces, a
// decimal point, a hex prefix and trailing letters all fail.
TEST(ArgumentsTest, ParsesWholeNumbersOnly) {
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    };
    const Case cases[] = {
        {"0", true, 0},           {"42", true, 42},         {"-7", true, -7},
        {"+7", true, 7},          {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},                   {"2147483648", false, 0},
        {"-2147483649", false, 0}, {"", false, 0},          {"+", false, 0},
        {"-", false, 0},          {"+-1", false, 0},        {"1.5", false, 0},
        {" 1", false, 0},         {"1 ", false, 0},         {"0x10", false, 0},
        {"12abc", false, 0},
    };
    // The value is compared only for cases that parse, since a failed parse makes no promise about
    // what it leaves in the output.
    for (const Case& c : cases) {
        int32_t value = 0;
        EXPECT_EQ(ParseInt32(c.text, value), c.ok) << "\"" << c.text << "\"";
        if (c.ok) {
            EXPECT_EQ(value, c.value) << "\"" << c.text << "\": have " << value << ", want " << c.value;
        }
    }
}

// Four comma-separated whole numbers with optional signs, so "1,-2,300,+4" gives {1, -2, 300, 4}.
// Too few or too many fields, an empty field, another separator, or a comma at either end fails.
TEST(ArgumentsTest, ParsesRectangles) {
    Rectangle r{};
    ASSERT_TRUE(ParseRectangle("1,-2,300,+4", r));
    EXPECT_EQ(r, (Rectangle{1, -2, 300, 4}));
    for (const char* bad : {"", "1,2,3", "1,2,3,4,5", "1,2,,4", "1;2;3;4", "1,2,3,4,", ",1,2,3,4", "a,b,c,d"}) {
        EXPECT_FALSE(ParseRectangle(bad, r)) << "\"" << bad << "\"";
    }
}

// With no --cell the cell is 20. A word like "-10" in coordinate position is a number, not an
// option. --cell may come before or after the files, split or joined with "=". Repeated --rect
// options keep their order even when a file name sits between them, and "--" ends the options so
// "--odd.bmp" is taken as the input.
TEST(ArgumentsTest, PixelateJobs) {
    struct Case {
        const char* name;
        Arguments arguments;
        std::vector<Rectangle> rectangles;
        int32_t cell;
    };
    const Case cases[] = {
        {"positional rectangle", {"pixelate", "a.bmp", "b.bmp", "1", "2", "3", "4"}, {{1, 2, 3, 4}}, 20},
        {"negative numbers are not options", {"pixelate", "a.bmp", "b.bmp", "-10", "-20", "3", "4"},
         {{-10, -20, 3, 4}}, 20},
        {"cell before", {"pixelate", "--cell", "8", "a.bmp", "b.bmp", "1", "2", "3", "4"}, {{1, 2, 3, 4}}, 8},
        {"cell with equals", {"pixelate", "a.bmp", "b.bmp", "1", "2", "3", "4", "--cell=5"}, {{1, 2, 3, 4}}, 5},
        {"rects in order", {"pixelate", "a.bmp", "--rect", "0,0,10,10", "b.bmp", "--rect=5,5,9,9"},
         {{0, 0, 10, 10}, {5, 5, 9, 9}}, 20},
        {"after --", {"pixelate", "--", "--odd.bmp", "b.bmp", "1", "2", "3", "4"}, {{1, 2, 3, 4}}, 20},
    };
    for (const Case& c : cases) {
        const ParseResult result = ParseArguments(c.arguments);
        ASSERT_TRUE(result.ok) << c.name << ": " << result.error;
        ASSERT_EQ(result.command.kind, CommandKind::Pixelate) << c.name;
        const PixelateJob& job = result.command.pixelate;
        // Only the "after --" case has a different input name; c.name is a C string, so it is
        // wrapped to compare by content.
        EXPECT_EQ(job.input, c.name == std::string("after --") ? "--odd.bmp" : "a.bmp") << c.name;
        EXPECT_EQ(job.output, "b.bmp") << c.name;
        EXPECT_EQ(RectanglesOf(job.regions), c.rectangles) << c.name;
        // A cell setting given once applies to every region of the job, so each region is checked,
        // not only the first.
        for (const Region& region : job.regions) {
            EXPECT_EQ(region.cell, c.cell) << c.name << ": have " << region.cell << ", want " << c.cell;
        }
    }
}

// Each region's cell, paint and growth, as its settings came before it or after the last region.
TEST(ArgumentsTest, RegionSettingsApplyToTheRegionsAfterThem) {
    // Each wanted string lists the regions in order as "geometry cell paint growth;", for example
    // "5x5+0+0 25% blocks 10%;". The word mean or sample is added only in the case that starts
    // with --mean.
    struct Case {
        const char* name;
        Arguments regions;
        const char* want;
    };
    // Trace of the second case: grow 3 and the default cell 20 reach the first box. Then grow 0,
    // cell 6 and a red fill reach the rect. --mosaic turns painting back to blocks and cell 50%
    // takes over, so the last box has 50% blocks with growth still 0. In the third case, cell 9
    // and grow 2% given after the last region reach back to both boxes, but the trailing --mosaic
    // leaves the fill given before them.
    const Case cases[] = {
        {"grow and a relative cell", {"--grow", "10%", "--cell", "25%", "--box", "5x5+0+0"}, "5x5+0+0 25% blocks 10%;"},
        {"each setting for the regions after it",
         {"--grow", "3", "--box", "5x5+0+0", "--grow", "0", "--cell", "6", "--fill", "red", "--rect", "1,2,3,4", "--mosaic",
          "--cell", "50%", "--box", "2x2+1+1"},
         "5x5+0+0 20 blocks 3;1,2,3,4 6 fill 0;2x2+1+1 50% blocks 0;"},
        {"given after the last region, for the regions that none was given for",
         {"--fill", "black", "--box", "5x5+0+0", "--box", "6x6+0+0", "--mosaic", "--grow", "2%", "--cell", "9"},
         "5x5+0+0 9 fill 2%;6x6+0+0 9 fill 2%;"},
        {"mean colours, then samples; given last, only what no region had reaches back",
         {"--mean", "--box", "5x5+0+0", "--sample", "--box", "6x6+0+0", "--box", "7x7+0+0", "--grow", "1", "--mean"},
         "5x5+0+0 20 blocks 1 mean;6x6+0+0 20 blocks 1 sample;7x7+0+0 20 blocks 1 sample;"},
        {"--mosaic at the end undoes no fill given before a region",
         {"--box", "5x5+0+0", "--fill", "red", "--box", "6x6+0+0", "--mosaic"}, "5x5+0+0 20 blocks 0;6x6+0+0 20 fill 0;"},
    };
    for (const Case& c : cases) {
        // The command and both files are put in front, so each case lists only its region options.
        Arguments arguments = {"pixelate", "a.bmp", "b.bmp"};
        arguments.insert(arguments.end(), c.regions.begin(), c.regions.end());
        const ParseResult result = ParseArguments(arguments);
        ASSERT_TRUE(result.ok) << c.name << ": " << result.error;
        std::string have;
        for (const Region& region : result.command.pixelate.regions) {
            // The mean or sample word is added only when the case starts with --mean, so the other
            // cases' wanted strings don't depend on that field's default.
            have += RegionText(region) + " " + CellText(region) + (region.fill ? " fill " : " blocks ") +
                    GrowthText(region.grow) + (c.regions[0] == "--mean" ? (region.mean ? " mean" : " sample") : "") + ";";
        }
        EXPECT_EQ(have, c.want) << c.name;
    }
}

// Messages are matched by a part, so wording around that part may change. The topic names the
// command whose help goes with the error, and it is empty when the command itself is missing or
// unknown.
TEST(ArgumentsTest, UsageErrorsNameTheProblem) {
    struct Case {
        const char* name;
        Arguments arguments;
        const char* errorPart;
        const char* topic;
    };
    // In "numbers before the files" the message spells out the corrected order of the given words.
    // In "a file named like a number" only "x" fails to parse, so the message is about TOP, not
    // about the order. The --jobs bound is 1 to 256 and the shard bound is 1 <= K <= N <= 1000000.
    // --shard, --skip-existing and --report are refused for a single file.
    const Case cases[] = {
        {"nothing", {}, "no command", ""},
        {"unknown command", {"blur", "a.bmp"}, "unknown command \"blur\"", ""},
        {"help for unknown command", {"help", "blur"}, "unknown command \"blur\"", ""},
        {"too few numbers", {"pixelate", "a.bmp", "b.bmp", "1", "2", "3"}, "expected INPUT OUTPUT LEFT", "pixelate"},
        {"too many numbers", {"pixelate", "a", "b", "1", "2", "3", "4", "5"}, "expected INPUT OUTPUT LEFT", "pixelate"},
        {"not a number", {"pixelate", "a", "b", "1", "two", "3", "4"}, "TOP must be a whole number", "pixelate"},
        {"number too large", {"pixelate", "a", "b", "1", "2", "3", "9999999999"}, "BOTTOM must be", "pixelate"},
        // The numbers where the files go: the order is told, not that "in.bmp" is no number.
        {"numbers before the files", {"pixelate", "176", "48", "264", "144", "in.bmp", "out.bmp"},
         "the files come before the numbers (INPUT OUTPUT LEFT TOP RIGHT BOTTOM): write \"in.bmp\" \"out.bmp\" 176 48 264 "
         "144", "pixelate"},
        {"signed numbers before the files", {"pixelate", "-1", "+2", "3", "4", "in.bmp", "out.bmp"},
         "write \"in.bmp\" \"out.bmp\" -1 +2 3 4", "pixelate"},
        {"a file named like a number is no order problem", {"pixelate", "7", "out.bmp", "1", "x", "3", "4"},
         "TOP must be a whole number", "pixelate"},
        {"rect and positional", {"pixelate", "a", "b", "1", "2", "3", "4", "--rect", "1,2,3,4"},
         "give one or the other", "pixelate"},
        {"empty input", {"pixelate", "", "b", "1", "2", "3", "4"}, "must be file names, not empty", "pixelate"},
        {"empty output", {"pixelate", "a", "", "--rect", "1,2,3,4"}, "must be file names, not empty", "pixelate"},
        {"rect without output", {"pixelate", "a", "--rect", "1,2,3,4"}, "expected INPUT OUTPUT and", "pixelate"},
        {"bad rect", {"pixelate", "a", "b", "--rect", "1,2,3"}, "--rect needs four", "pixelate"},
        {"rect without value", {"pixelate", "a", "b", "--rect"}, "--rect needs four", "pixelate"},
        {"cell zero", {"pixelate", "a", "b", "1", "2", "3", "4", "--cell", "0"}, "--cell needs", "pixelate"},
        {"cell negative", {"pixelate", "a", "b", "1", "2", "3", "4", "--cell=-3"}, "--cell needs", "pixelate"},
        {"unknown pixelate option", {"pixelate", "a", "b", "1", "2", "3", "4", "--fast"}, "unknown option \"--fast\"",
         "pixelate"},
        {"cell of no percent", {"pixelate", "a", "b", "--cell", "0%", "--box", "1x1+0+0"}, "--cell needs", "pixelate"},
        {"cell of two percent signs", {"pixelate", "a", "b", "--cell", "5%%", "--box", "1x1+0+0"}, "--cell needs",
         "pixelate"},
        {"negative growth", {"pixelate", "a", "b", "--grow", "-1", "--box", "1x1+0+0"}, "--grow needs", "pixelate"},
        {"growth past 32 bits", {"pixelate", "a", "b", "--grow=2147483648%", "--box", "1x1+0+0"}, "--grow needs",
         "pixelate"},
        {"growth of no number", {"pixelate", "a", "b", "--box", "1x1+0+0", "--grow", "%"}, "--grow needs", "pixelate"},
        {"growth without a value", {"pixelate", "a", "b", "--box", "1x1+0+0", "--grow"}, "--grow needs", "pixelate"},
        {"a value for --mosaic", {"pixelate", "a", "b", "--box", "1x1+0+0", "--mosaic=yes"}, "unknown option",
         "pixelate"},
        {"jobs zero", {"pixelate", "--list", "l.txt", "--jobs", "0"}, "--jobs needs a whole number from 1 to 256",
         "pixelate"},
        {"jobs beyond the bound", {"pixelate", "--list", "l.txt", "--jobs=257"}, "--jobs needs", "pixelate"},
        {"list and files", {"pixelate", "--list", "l.txt", "a.bmp"}, "come from the list only", "pixelate"},
        {"list and rect", {"pixelate", "--list=l.txt", "--rect", "1,2,3,4"}, "come from the list only", "pixelate"},
        {"list without name", {"pixelate", "--list"}, "--list needs a file name", "pixelate"},
        {"list and folder", {"pixelate", "--list", "l.txt", "--output-dir", "out"}, "give one", "pixelate"},
        {"folder without rect", {"pixelate", "--output-dir", "out", "a.bmp"}, "needs --rect", "pixelate"},
        {"folder without inputs", {"pixelate", "--output-dir", "out", "--rect", "1,2,3,4"}, "at least one INPUT",
         "pixelate"},
        {"folder with empty input", {"pixelate", "--output-dir", "out", "--rect", "1,2,3,4", "a", ""},
         "INPUT must be a file name", "pixelate"},
        {"rescale too few", {"rescale", "a", "b", "P"}, "expected INPUT OUTPUT MODE SIZE", "rescale"},
        {"rescale empty output", {"rescale", "a", "", "P", "50"}, "must be file names, not empty", "rescale"},
        {"rescale mode of two letters", {"rescale", "a", "b", "PW", "50"}, "MODE must be one letter", "rescale"},
        {"rescale empty mode", {"rescale", "a", "b", "", "50"}, "MODE must be one letter", "rescale"},
        {"rescale bad size", {"rescale", "a", "b", "w", "5e3"}, "SIZE must be a whole number", "rescale"},
        {"rescale unknown option", {"rescale", "a", "b", "w", "5", "--fast"}, "unknown option", "rescale"},
        {"shard of a single file", {"pixelate", "a", "b", "1", "2", "3", "4", "--shard", "1/2"}, "are for batches",
         "pixelate"},
        {"skip-existing of a single file", {"pixelate", "a", "b", "--rect", "1,2,3,4", "--skip-existing"},
         "are for batches", "pixelate"},
        {"report of a single file", {"pixelate", "a", "b", "1", "2", "3", "4", "--report=r.jsonl"}, "are for batches",
         "pixelate"},
        {"shard zero", {"pixelate", "--list", "l.txt", "--shard", "0/4"}, "--shard needs K/N", "pixelate"},
        {"shard past the count", {"pixelate", "--list", "l.txt", "--shard=5/4"}, "1 <= K <= N <= 1000000", "pixelate"},
        {"shard without count", {"pixelate", "--list", "l.txt", "--shard", "2"}, "--shard needs K/N", "pixelate"},
        {"shard with signs", {"pixelate", "--list", "l.txt", "--shard", "+1/4"}, "--shard needs K/N", "pixelate"},
        {"shard with spaces", {"pixelate", "--list", "l.txt", "--shard", "1/ 4"}, "--shard needs K/N", "pixelate"},
        {"shard twice slashed", {"pixelate", "--list", "l.txt", "--shard", "1/2/4"}, "--shard needs K/N", "pixelate"},
        {"shards beyond the bound", {"pixelate", "--list", "l.txt", "--shard", "1/1000001"}, "--shard needs K/N",
         "pixelate"},
        {"shard past 32 bits", {"pixelate", "--list", "l.txt", "--shard", "1/4294967297"}, "--shard needs K/N",
         "pixelate"},
        {"report without name", {"pixelate", "--list", "l.txt", "--report="}, "--report needs a file name", "pixelate"},
        {"info without files", {"info", "--json"}, "at least one FILE", "info"},
        {"unknown info option", {"info", "-x", "a.bmp"}, "unknown option \"-x\"", "info"},
    };
    // ASSERT_FALSE ends the test at the first case that parses, since its error and topic would
    // mean nothing.
    for (const Case& c : cases) {
        const ParseResult result = ParseArguments(c.arguments);
        ASSERT_FALSE(result.ok) << c.name;
        EXPECT_NE(result.error.find(c.errorPart), std::string::npos)
            << c.name << ": have \"" << result.error << "\", want it to contain \"" << c.errorPart << "\"";
        EXPECT_EQ(result.errorTopic, c.topic) << c.name;
    }
}

// An unknown rescale mode is reported in the system's own words (ownWords set) with an exact
// message built from the mode as typed, so the whole message is compared, not a part.
TEST(ArgumentsTest, UnknownRescaleModeInTheSystemsOwnWords) {
    for (const char* mode : {"x", "Q", "-", "1"}) {
        const ParseResult result = ParseArguments({"rescale", "a.bmp", "b.bmp", mode, "50"});
        ASSERT_FALSE(result.ok) << mode;
        EXPECT_TRUE(result.ownWords) << mode;
        const std::string want = std::string("Rastero Error: Unknown rescale mode ") + mode + " requested";
        EXPECT_EQ(result.error, want) << "have \"" << result.error << "\", want \"" << want << "\"";
    }
    // The mode is judged before the size.
    EXPECT_TRUE(ParseArguments({"rescale", "a.bmp", "b.bmp", "z", "many"}).ownWords);
}

// The mode letter is kept as typed, with no case folding, and "+7" gives 7. A single "50%" stands
// for mode 'P' with size 50. A single "640x480" stands for mode 'W' with size 640 and fitHeight
// 480. fitHeight is 0 in every other form.
TEST(ArgumentsTest, RescaleJobs) {
    struct Case {
        const char* name;
        Arguments arguments;
        char mode;
        int32_t size;
        int32_t fitHeight;
    };
    const Case cases[] = {
        {"percentage", {"rescale", "a.bmp", "b.bmp", "P", "50"}, 'P', 50, 0},
        {"lower case kept as typed", {"rescale", "a.bmp", "b.bmp", "f", "640"}, 'f', 640, 0},
        {"after --", {"rescale", "--", "a.bmp", "b.bmp", "h", "+7"}, 'h', 7, 0},
        {"percentage sign", {"rescale", "a.bmp", "b.bmp", "50%"}, 'P', 50, 0},
        {"width by height", {"rescale", "a.bmp", "b.bmp", "640x480"}, 'W', 640, 480},
    };
    for (const Case& c : cases) {
        const ParseResult result = ParseArguments(c.arguments);
        ASSERT_TRUE(result.ok) << c.name << ": " << result.error;
        ASSERT_EQ(result.command.kind, CommandKind::Rescale) << c.name;
        const RescaleJob& job = result.command.rescale;
        EXPECT_EQ(job.input, "a.bmp") << c.name;
        EXPECT_EQ(job.output, "b.bmp") << c.name;
        EXPECT_EQ(job.mode, c.mode) << c.name << ": have " << job.mode << ", want " << c.mode;
        EXPECT_EQ(job.size, c.size) << c.name << ": have " << job.size << ", want " << c.size;
        EXPECT_EQ(job.fitHeight, c.fitHeight) << c.name;
    }
    // Single-word sizes that fail: a zero or negative percentage, a zero side, a missing side, a
    // doubled percent sign and an exponent.
    for (const char* size : {"0%", "-5%", "0x10", "10x0", "10x", "x10", "50%%", "1e3%"}) {
        EXPECT_FALSE(ParseArguments({"rescale", "a.bmp", "b.bmp", size}).ok) << size;
    }
    // A negative size is refused with an explicit mode even though "-3" is a whole number.
    EXPECT_FALSE(ParseArguments({"rescale", "a.bmp", "b.bmp", "W", "-3"}).ok);
}

// --list makes a batch, and "-" is kept as the list's name. A --cell given with --list lands in
// the batch defaults, not in a region.
TEST(ArgumentsTest, PixelateBatches) {
    const ParseResult list = ParseArguments({"pixelate", "--jobs", "3", "--list", "-", "--cell=9"});
    ASSERT_TRUE(list.ok) << list.error;
    ASSERT_EQ(list.command.kind, CommandKind::PixelateBatch);
    EXPECT_EQ(list.command.batch.listFile, "-");
    EXPECT_EQ(list.command.batch.threads, 3);
    EXPECT_EQ(list.command.batch.defaults.settings.cell, 9);

    // With --output-dir, input names and --rect options may be mixed; inputs and rectangles are
    // collected separately, each in the order given.
    const ParseResult folder =
        ParseArguments({"pixelate", "--output-dir", "out", "a.bmp", "--rect", "1,2,3,4", "b.bmp", "--rect=5,6,7,8"});
    ASSERT_TRUE(folder.ok) << folder.error;
    ASSERT_EQ(folder.command.kind, CommandKind::PixelateBatch);
    const PixelateBatch& batch = folder.command.batch;
    EXPECT_EQ(batch.outputFolder, "out");
    EXPECT_EQ(batch.inputs, (std::vector<std::string>{"a.bmp", "b.bmp"}));
    EXPECT_EQ(RectanglesOf(batch.regions), (std::vector<Rectangle>{{1, 2, 3, 4}, {5, 6, 7, 8}}));
    // Unless told otherwise, threads is 0, the shard is 1 of 1, nothing is skipped and no report
    // is written.
    EXPECT_EQ(batch.threads, 0) << "one thread per core unless told";
    for (const Region& region : batch.regions) EXPECT_EQ(region.cell, 20);
    EXPECT_EQ(batch.shardIndex, 1) << "the whole batch unless told";
    EXPECT_EQ(batch.shardCount, 1);
    EXPECT_FALSE(batch.skipExisting);
    EXPECT_EQ(batch.reportFile, "");

    // The top of the shard bound, 1000000/1000000, is accepted, and "-" is kept as the report's
    // name.
    const ParseResult shard = ParseArguments({"pixelate", "--list", "l.txt", "--shard", "1000000/1000000",
                                              "--skip-existing", "--report", "-"});
    ASSERT_TRUE(shard.ok) << shard.error;
    EXPECT_EQ(shard.command.batch.shardIndex, 1000000);
    EXPECT_EQ(shard.command.batch.shardCount, 1000000);
    EXPECT_TRUE(shard.command.batch.skipExisting);
    EXPECT_EQ(shard.command.batch.reportFile, "-");
    // --shard in its joined form also works with an output folder, not only with a list.
    const ParseResult folderShard =
        ParseArguments({"pixelate", "--output-dir", "out", "--box", "2x2+0+0", "--shard=3/4", "a.bmp"});
    ASSERT_TRUE(folderShard.ok) << folderShard.error;
    EXPECT_EQ(folderShard.command.batch.shardIndex, 3);
    EXPECT_EQ(folderShard.command.batch.shardCount, 4);
}

// A --help or -h after a command asks for that command's help and wins over arguments that would
// otherwise be an error, as "pixelate x --help" shows. The topic is empty for the bare forms and
// for --version.
TEST(ArgumentsTest, HelpVersionAndInfo) {
    struct Case {
        const char* name;
        Arguments arguments;
        CommandKind kind;
        const char* topic;
    };
    const Case cases[] = {
        {"--help", {"--help"}, CommandKind::Help, ""},
        {"-h", {"-h"}, CommandKind::Help, ""},
        {"help pixelate", {"help", "pixelate"}, CommandKind::Help, "pixelate"},
        {"help rescale", {"help", "rescale"}, CommandKind::Help, "rescale"},
        {"rescale --help", {"rescale", "a", "--help"}, CommandKind::Help, "rescale"},
        {"pixelate --help wins over errors", {"pixelate", "x", "--help"}, CommandKind::Help, "pixelate"},
        {"info -h", {"info", "-h"}, CommandKind::Help, "info"},
        {"help review", {"help", "review"}, CommandKind::Help, "review"},
        {"review --help", {"review", "r.jsonl", "--help"}, CommandKind::Help, "review"},
        {"--version", {"--version"}, CommandKind::Version, ""},
    };
    for (const Case& c : cases) {
        const ParseResult result = ParseArguments(c.arguments);
        ASSERT_TRUE(result.ok) << c.name << ": " << result.error;
        EXPECT_EQ(result.command.kind, c.kind) << c.name;
        EXPECT_EQ(result.command.topic, c.topic) << c.name;
    }
    // info takes its files from both sides of --json and keeps their order.
    const ParseResult info = ParseArguments({"info", "a.bmp", "--json", "b.bmp"});
    ASSERT_TRUE(info.ok);
    EXPECT_TRUE(info.command.info.json);
    EXPECT_EQ(info.command.info.files, (std::vector<std::string>{"a.bmp", "b.bmp"}));
}

// -o and --output take the next word even when it starts with dashes, and "-" may be both a report
// and the output. -n sets the no-clobber conduct, and "--" makes a following "-o" a report name.
TEST(ArgumentsTest, ReviewRequests) {
    struct Case {
        const char* name;
        Arguments arguments;
        std::vector<std::string> reports;
        const char* output;
        bool noClobber;
    };
    const Case cases[] = {
        {"-o after the reports", {"review", "a.jsonl", "b.jsonl", "-o", "sheet.html"}, {"a.jsonl", "b.jsonl"},
         "sheet.html", false},
        {"--output= first, - both ways", {"review", "--output=-", "-n", "-"}, {"-"}, "-", true},
        {"a report after --", {"review", "-o", "s.html", "--", "-o"}, {"-o"}, "s.html", false},
        {"-o takes the next word", {"review", "-o", "--x.html", "r.jsonl"}, {"r.jsonl"}, "--x.html", false},
    };
    for (const Case& c : cases) {
        const ParseResult result = ParseArguments(c.arguments);
        ASSERT_TRUE(result.ok) << c.name << ": " << result.error;
        EXPECT_EQ(result.command.kind, CommandKind::Review) << c.name;
        EXPECT_EQ(result.command.review.reports, c.reports) << c.name;
        EXPECT_EQ(result.command.review.output, c.output) << c.name;
        EXPECT_EQ(result.command.conduct.noClobber, c.noClobber) << c.name;
    }
}

}  // namespace
}  // namespace rastero::cli
