// Batches split into shards, resumed with --skip-existing and accounted for with --report, run in
// this process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "cli/BatchCommand.h"
#include "cli/BatchReport.h"
#include "cli/JobList.h"
#include "cli/PixelateCommand.h"
#include "cli/Resume.h"
#include "tests/support/ExtendedAttributes.h"
#include "tests/support/Files.h"
#include "tests/support/PatternFiles.h"
#include "tests/support/TempFolder.h"

namespace rastero::cli {
namespace {

namespace fs = std::filesystem;

// Just enough JSON to read a report line back: objects, arrays, strings, numbers. A string's
// \udc80..\udcff escapes turn back into the bytes they stand for.
struct Json {
    // One type holds every kind of value: members is filled only for an Object, items only for an
    // Array, text only for a String, and number only for a Number. A default value is a Number
    // equal to 0.
    enum class Kind { Object, Array, String, Number } kind = Kind::Number;
    std::map<std::string, Json> members;
    std::vector<Json> items;
    std::string text;
    double number = 0;

    // A missing key returns one shared default value: a Number 0 with empty text, items and
    // members. Lookups therefore never throw, and a chain such as
    // read["painted"].items[1]["width"] on an absent key reads as empty or zero.
    const Json& operator[](const std::string& key) const {
        static const Json missing;
        const auto found = members.find(key);
        return found == members.end() ? missing : found->second;
    }
};

// A recursive-descent reader over a string it holds by reference. The `at` field is the only
// cursor, and every helper moves it forward past what it has accepted.
class JsonReader {
public:
    explicit JsonReader(const std::string& source) : s(source) {}

    // False unless the whole text is one value.
    bool Read(Json& value) {
        // Blanks after the value are allowed. Any other character left over makes the read fail,
        // so two objects on one line are rejected.
        if (!Value(value)) return false;
        Blanks();
        return at == s.size();
    }

private:
    // Only spaces and newlines count as blanks. A tab or carriage return between tokens makes the
    // read fail.
    void Blanks() {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\n')) ++at;
    }
    // Skips blanks first, so callers never need to skip them before a punctuation mark.
    bool Take(char c) {
        Blanks();
        if (at >= s.size() || s[at] != c) return false;
        ++at;
        return true;
    }
    static void PutUtf8(uint32_t code, std::string& out) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    bool String(std::string& out) {
        if (!Take('"')) return false;
        while (at < s.size() && s[at] != '"') {
            const auto byte = static_cast<unsigned char>(s[at]);
            if (byte < 0x20) return false;
            if (s[at] != '\\') {
                out += s[at++];
                continue;
            }
            // A backslash as the last character of the text fails the read.
            if (++at >= s.size()) return false;
            const char escape = s[at++];
            if (escape == '"' || escape == '\\' || escape == '/') {
                out += escape;
            } else if (escape == 'u' && at + 4 <= s.size()) {
                const uint32_t code = std::stoul(s.substr(at, 4), nullptr, 16);
                at += 4;
                if (code >= 0xDC80 && code <= 0xDCFF) {
                    out += static_cast<char>(code - 0xDC00);
                } else {
                    PutUtf8(code, out);
                }
            } else {
                return false;
            }
        }
        // The loop stops at the first unescaped quote or at the end of the text. At the end, no
        // quote can be taken, so an unterminated string fails.
        return Take('"');
    }
    // Chooses by the first non-blank character: a quote starts a string, [ an array, { an object.
    // Anything else goes to std::stod. A partly read value may be left in place when this returns
    // false.
    bool Value(Json& value) {
        Blanks();
        if (at >= s.size()) return false;
        if (s[at] == '"') {
            value.kind = Json::Kind::String;
            return String(value.text);
        }
        if (Take('[')) {
            value.kind = Json::Kind::Array;
            if (Take(']')) return true;
            do {
                value.items.emplace_back();
                if (!Value(value.items.back())) return false;
            } while (Take(','));
            return Take(']');
        }
        if (Take('{')) {
            value.kind = Json::Kind::Object;
            if (Take('}')) return true;
            do {
                std::string key;
                Blanks();
                // A repeated key parses into the same map entry again rather than a new one.
                if (!String(key) || !Take(':') || !Value(value.members[key])) return false;
            } while (Take(','));
            return Take('}');
        }
        // `used` receives the number of characters std::stod consumed. The cursor moves by exactly
        // that much, so a following comma or bracket is read next.
        size_t used = 0;
        try {
            // std::stod throws invalid_argument when nothing reads as a number and out_of_range on
            // overflow. Both are caught, so the literals true, false and null make the read fail.
            value.number = std::stod(s.substr(at), &used);
        } catch (const std::exception&) {
            return false;
        }
        at += used;
        return used > 0;
    }

    // A reference: the source string must outlive the reader. ReportLines keeps this true by
    // reading within the same expression that builds the reader.
    const std::string& s;
    size_t at = 0;
};

// Every line of a report, read back; a line that is not one JSON object fails the test.
std::vector<Json> ReportLines(const std::string& text) {
    // Empty text gives no lines. A blank line in the middle fails its expectation, because Value
    // finds nothing to read.
    std::vector<Json> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        Json value;
        // A failed line is still pushed, with whatever was read, so the count of lines matches the
        // text and later checks report on the right line.
        EXPECT_TRUE(JsonReader(line).Read(value) && value.kind == Json::Kind::Object) << line;
        lines.push_back(value);
    }
    return lines;
}

std::string FileText(const std::string& path) {
    // Whole-file contents as a string, so files can be compared with text or with each other.
    const Bytes bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Binary mode keeps newlines untranslated. Opening an existing file truncates it in place, so any
// hard link to it sees the new text. The temporary stream is closed at the end of the statement.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Shards are numbered from 1. The tests pass an empty report for none, "-" to read report lines
// back from the `out` stream, or a file path. Three threads let jobs within a shard finish out of
// order.
PixelateBatch ListBatch(const std::string& list, int32_t shard, int32_t shards, const std::string& report) {
    PixelateBatch batch{};
    batch.listFile = list;
    batch.defaults = RegionDefaults{};
    batch.threads = 3;
    batch.shardIndex = shard;
    batch.shardCount = shards;
    batch.reportFile = report;
    return batch;
}

// Round robin: job number position+1 goes to the shard whose number equals it modulo the shard
// count. With 10 jobs in 4 shards, shard 1 takes jobs 1, 5 and 9, and shard 4 takes 4 and 8
// because 4 % 4 == 8 % 4 == 0. The sizes are 3, 3, 2 and 2.
TEST(BatchScaleTest, ShardsTakeEveryJobOnceInTurn) {
    struct Case {
        const char* name;
        size_t jobs;
        int32_t shards;
    };
    const Case cases[] = {
        {"one shard", 5, 1}, {"even split", 12, 4}, {"uneven split", 10, 4},
        {"more shards than jobs", 3, 7}, {"no jobs", 0, 3}, {"many shards", 1001, 1000},
    };
    for (const Case& c : cases) {
        // Counts how often each position is handed out, so a job in two shards, or in none, shows
        // up as a count other than 1.
        std::vector<int> taken(c.jobs, 0);
        // Starts at the job count, which no shard can exceed, so the first shard's size always
        // replaces it.
        size_t smallest = c.jobs;
        size_t largest = 0;
        for (int32_t shard = 1; shard <= c.shards; ++shard) {
            // Positions are 0-based, and the job number is position + 1. With 1001 jobs in 1000
            // shards, shard 1 takes jobs 1 and 1001, since 1001 % 1000 = 1, and every other shard
            // takes one job.
            const std::vector<size_t> positions = ShardPositions(c.jobs, shard, c.shards);
            smallest = std::min(smallest, positions.size());
            largest = std::max(largest, positions.size());
            for (const size_t position : positions) {
                ASSERT_LT(position, c.jobs) << c.name;
                ++taken[position];
                // The shard number is also reduced modulo the count, so the last shard matches
                // jobs whose number is a multiple of the shard count.
                EXPECT_EQ((position + 1) % static_cast<size_t>(c.shards), static_cast<size_t>(shard) % c.shards)
                    << c.name << ": job " << position + 1 << " in shard " << shard;
            }
        }
        for (size_t i = 0; i < c.jobs; ++i) EXPECT_EQ(taken[i], 1) << c.name << ": job " << i + 1;
        // Taking the min first keeps the unsigned subtraction from wrapping if smallest ever
        // exceeded largest. With 3 jobs in 7 shards, the sizes are 1 and 0, one apart.
        EXPECT_LE(largest - std::min(smallest, largest), 1u) << c.name << ": shards differ by more than one job";
    }
}

// Each shard of a bad batch sees the whole batch and refuses it in the same words, writing
// nothing; the shards of a good one write every file once and report each job once.
TEST(BatchScaleTest, EveryShardChecksTheWholeBatch) {
    TempFolder folder;
    std::string good;
    for (int32_t i = 1; i <= 7; ++i) {
        const std::string name = "in" + std::to_string(i) + ".bmp";
        // Each input is 30 by 20 at 24 bits, and each list line gives it the region "1 1 25 15".
        ASSERT_TRUE(SavePatternImage(folder.File(name), 30, 20, 24, i));
        good += "\"" + folder.File(name) + "\" \"" + folder.File("out" + std::to_string(i) + ".bmp") + "\" 1 1 25 15\n";
    }
    struct Case {
        const char* name;
        std::string list;
        std::string report;
        const char* error;
    };
    const Case cases[] = {
        {"a bad last line", good + "a.bmp b.bmp 1 2 3\n", "", "line 8: expected INPUT OUTPUT"},
        {"the last job writes the first one's output", good + "\"" + folder.File("in2.bmp") + "\" \"" +
             folder.File("out1.bmp") + "\" 1 1 5 5\n", "", "is the output of two jobs"},
        {"the report is the last job's output", good, folder.File("out7.bmp"), "is a file of the job"},
        {"the report is the list", good, folder.File("list.txt"), "is the list of jobs"},
        {"the report is a hard link to a job's input", good, folder.File("in3-link.jsonl"), "is a file of the job"},
        {"the report is a hard link to the list", good, folder.File("list-link.jsonl"), "is the list of jobs"},
    };
    // Hard links have names of their own: only the files tell that they are one.
    const std::string inputBytes = FileText(folder.File("in3.bmp"));
    // The links are made once, before the cases. Rewriting list.txt truncates the same file, so
    // list-link.jsonl keeps naming whatever list is current.
    fs::create_hard_link(folder.File("in3.bmp"), folder.File("in3-link.jsonl"));
    // list.txt must exist before it can be hard-linked.
    WriteText(folder.File("list.txt"), good);
    fs::create_hard_link(folder.File("list.txt"), folder.File("list-link.jsonl"));
    for (const Case& c : cases) {
        WriteText(folder.File("list.txt"), c.list);
        std::string firstError;
        for (int32_t shard = 1; shard <= 3; ++shard) {
            std::istringstream in;
            std::ostringstream out;
            std::ostringstream errors;
            const PixelateBatch batch = ListBatch(folder.File("list.txt"), shard, 3, c.report);
            EXPECT_EQ(RunPixelateBatch(batch, Conduct{}, in, out, errors, false), ExitStatus::UsageError) << c.name;
            EXPECT_NE(errors.str().find(c.error), std::string::npos) << c.name << ": " << errors.str();
            if (shard == 1) firstError = errors.str();
            EXPECT_EQ(errors.str(), firstError) << c.name << ", shard " << shard;
        }
        // rfind(prefix, 0) tests whether an entry starts with "out". No shard may leave any output
        // behind when a batch is refused.
        for (const std::string& entry : folder.Entries()) EXPECT_EQ(entry.rfind("out", 0), std::string::npos) << c.name << ": " << entry;
        EXPECT_EQ(FileText(folder.File("list.txt")), c.list) << c.name;
        // in3.bmp unchanged shows that a report path linked to it was never opened for writing.
        EXPECT_EQ(FileText(folder.File("in3.bmp")), inputBytes) << c.name;
    }

    // The last case may have left another list in place, so the good list is restored before the
    // real run.
    WriteText(folder.File("list.txt"), good);
    // Job numbers from all three shards. A failed insert means a job was reported twice.
    std::set<double> reported;
    for (int32_t shard = 1; shard <= 3; ++shard) {
        std::istringstream in;
        std::ostringstream out;
        std::ostringstream errors;
        const PixelateBatch batch = ListBatch(folder.File("list.txt"), shard, 3, "-");
        ASSERT_EQ(RunPixelateBatch(batch, Conduct{}, in, out, errors, false), ExitStatus::Success) << errors.str();
        for (const Json& line : ReportLines(out.str())) {
            EXPECT_TRUE(reported.insert(line["job"].number).second) << "job " << line["job"].number << " twice";
            // Shard 3 reports jobs 3 and 6, since both are 0 modulo 3, the same as 3 % 3.
            EXPECT_EQ(static_cast<int32_t>(line["job"].number) % 3, shard % 3);
            EXPECT_EQ(line["status"].text, "written");
        }
    }
    // Together, the shards report each of the seven jobs once.
    EXPECT_EQ(reported, (std::set<double>{1, 2, 3, 4, 5, 6, 7}));
    for (int32_t i = 1; i <= 7; ++i) EXPECT_TRUE(fs::exists(folder.File("out" + std::to_string(i) + ".bmp"))) << i;
}

// Files made by hand (or by an earlier version) carry no record of a job, so however new they are,
// the job runs.
TEST(BatchScaleTest, SkipExistingRunsEveryOutputWithoutTheRecordOfItsJob) {
    enum class Output { Missing, Older, SlightlyOlder, SameTime, Newer, Folder, InPlace };
    struct Case {
        const char* name;
        Output output;
        const char* status;
    };
    const Case cases[] = {
        {"no output yet", Output::Missing, "written"},
        {"output older than the input", Output::Older, "written"},
        {"output older by a microsecond", Output::SlightlyOlder, "written"},
        {"output as old as the input", Output::SameTime, "written"},
        {"output newer than the input", Output::Newer, "written"},
        {"output is a folder: the job runs and fails", Output::Folder, "failed"},
        {"in place: never up to date", Output::InPlace, "written"},
    };
    const std::string stale = "not a picture";
    for (const Case& c : cases) {
        TempFolder folder;
        const std::string input = folder.File("in.bmp");
        ASSERT_TRUE(SavePatternImage(input, 30, 20, 24, 1));
        const Bytes original = ReadFileBytes(input);
        const std::string output = c.output == Output::InPlace ? input : folder.File("out.bmp");
        // The input is set an hour back, and each output time is set relative to it, so even the
        // Newer output's time lies in the past.
        const fs::file_time_type inputTime = fs::last_write_time(input) - std::chrono::hours(1);
        fs::last_write_time(input, inputTime);
        if (c.output == Output::Folder) fs::create_directory(output);
        // Missing, Folder and InPlace have no offset, so no stale file is written for them. For
        // InPlace, writing one would overwrite the input. SameTime uses a zero duration.
        const std::map<Output, fs::file_time_type::duration> offsets = {
            {Output::Older, -std::chrono::seconds(10)}, {Output::SlightlyOlder, -std::chrono::microseconds(1)},
            {Output::SameTime, {}}, {Output::Newer, std::chrono::seconds(10)}};
        if (offsets.count(c.output) != 0) {
            // The stale text carries no job record, so whatever its time, the job must run.
            WriteText(output, stale);
            fs::last_write_time(output, inputTime + offsets.at(c.output));
        }
        WriteText(folder.File("list.txt"), "\"" + input + "\" \"" + output + "\" 1 1 25 15\n");
        PixelateBatch batch = ListBatch(folder.File("list.txt"), 1, 1, folder.File("report.jsonl"));
        batch.skipExisting = true;
        std::istringstream in;
        std::ostringstream out;
        std::ostringstream errors;
        // The exit status is not checked here; the report line and the summary decide each case.
        RunPixelateBatch(batch, Conduct{}, in, out, errors, false);
        const std::vector<Json> lines = ReportLines(FileText(folder.File("report.jsonl")));
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_EQ(lines[0]["status"].text, c.status) << c.name << ": " << errors.str();
        // No case in the table expects "skipped", so this checks that the summary never claims a
        // skip.
        const bool skipped = std::string(c.status) == "skipped";
        EXPECT_EQ(errors.str().find("1 of 1 files skipped") != std::string::npos, skipped) << c.name << ": " << errors.str();
        // A folder cannot be read back as a file, and its job failed anyway.
        if (c.output == Output::Folder) continue;
        const Bytes now = ReadFileBytes(output);
        if (skipped) {
            EXPECT_EQ(std::string(now.begin(), now.end()), stale) << c.name;
        } else {
            // The repainted picture keeps the input's size and format but not its bytes. For
            // InPlace, `original` was read before the run overwrote the same path.
            EXPECT_EQ(now.size(), original.size()) << c.name;
            EXPECT_NE(now, original) << c.name << ": the picture was not painted";
        }
    }
}

// The status of the first job of `list` run again with --skip-existing.
std::string StatusWhenSkipping(const TempFolder& folder, const std::string& list, std::string& errors,
                               const Conduct& conduct = Conduct{}) {
    // Each call rewrites the list and runs it as one shard of one, with --skip-existing set and
    // the report in report.jsonl. `errors` receives everything the run wrote to its error stream.
    WriteText(folder.File("list.txt"), list);
    PixelateBatch batch = ListBatch(folder.File("list.txt"), 1, 1, folder.File("report.jsonl"));
    batch.skipExisting = true;
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream told;
    RunPixelateBatch(batch, conduct, in, out, told, false);
    errors = told.str();
    for (const Json& line : ReportLines(FileText(folder.File("report.jsonl")))) {
        // Only the line for job 1 is looked at. "no line" stands for a report that never mentions
        // job 1.
        if (line["job"].number == 1) return line["status"].text;
    }
    return "no line";
}

// A first run writes out.bmp from in.bmp (and other-out.bmp from other.bmp, alike); then one
// thing changes, and the job runs again unless nothing did. Times are set a second apart where
// a change would otherwise fall in the clock tick of the first run.
TEST(BatchScaleTest, SkipExistingSkipsOnlyAnOutputItsOwnJobWroteAndNothingChanged) {
    enum class Change {
        Nothing, OutputRemoved, OutputRewritten, OutputTruncatedTimeKept, OutputCopiedWithItsRecord,
        OutputOfAnotherInput, ForeignRecord, RegionWidened, CellChanged, FillInsteadOfBlocks, FillColourChanged,
        RegionGrown, CellRelative, MeanColours, WrittenAnew, AsTheModule,
        InputRewritten, InputTouched, InputReplacedTimeKept,
    };
    struct Case {
        const char* name;
        Change change;
        bool skipped;
    };
    const Case cases[] = {
        {"nothing changed", Change::Nothing, true},
        {"output removed", Change::OutputRemoved, false},
        {"output rewritten by hand", Change::OutputRewritten, false},
        {"output truncated, its time set back", Change::OutputTruncatedTimeKept, false},
        {"output copied over itself with its record and time", Change::OutputCopiedWithItsRecord, false},
        {"output of the same regions from another input", Change::OutputOfAnotherInput, false},
        {"record written by another program", Change::ForeignRecord, false},
        {"region widened", Change::RegionWidened, false},
        {"cell changed", Change::CellChanged, false},
        {"fill instead of blocks", Change::FillInsteadOfBlocks, false},
        {"fill colour changed", Change::FillColourChanged, false},
        {"region grown", Change::RegionGrown, false},
        {"cell made relative", Change::CellRelative, false},
        {"mean colours instead of samples", Change::MeanColours, false},
        {"written anew instead of kept", Change::WrittenAnew, false},
        {"the module's bytes instead of kept", Change::AsTheModule, false},
        {"input rewritten", Change::InputRewritten, false},
        {"input touched", Change::InputTouched, false},
        {"input replaced by a file with its time", Change::InputReplacedTimeKept, false},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        const std::string input = folder.File("in.bmp");
        const std::string output = folder.File("out.bmp");
        ASSERT_TRUE(SavePatternImage(input, 40, 30, 24, 1));
        ASSERT_TRUE(SavePatternImage(folder.File("other.bmp"), 40, 30, 24, 2));
        // GTEST_SKIP returns from the whole test body, so no case runs on a file system without
        // user attributes.
        if (!KeepsUserAttributes(input)) GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
        // Setting the input an hour back puts the first run's output after it, and leaves room for
        // InputTouched to move it a second later without reaching the present.
        fs::last_write_time(input, fs::last_write_time(input) - std::chrono::hours(1));
        // The fill-colour case starts from a black fill, so the only thing it changes is the
        // colour, to red.
        const bool filled = c.change == Change::FillColourChanged;
        const std::string region = filled ? "--box 12x12+1+1 --cell 4 --fill black" : "--box 12x12+1+1 --cell 4";
        const auto line = [&folder](const char* from, const char* to, const std::string& regions) {
            return "\"" + folder.File(from) + "\" \"" + folder.File(to) + "\" " + regions + "\n";
        };
        std::string errors;
        // The first run also writes other-out.bmp with the same regions. OutputOfAnotherInput
        // later moves it onto out.bmp.
        ASSERT_EQ(StatusWhenSkipping(folder, line("in.bmp", "out.bmp", region) + line("other.bmp", "other-out.bmp", region),
                                     errors), "written") << c.name << ": " << errors;
        std::string record;
        // The job record is the user.rastero.job extended attribute on the output. It is saved so
        // the copy case can put the same record on a new file.
        ASSERT_TRUE(ReadAttribute(output, "user.rastero.job", record)) << c.name << ": no record written";
        const fs::file_time_type written = fs::last_write_time(output);
        const Bytes bytes = ReadFileBytes(output);
        std::string regionNow = region;
        Conduct conductNow;
        switch (c.change) {
        case Change::Nothing: break;
        case Change::OutputRemoved: fs::remove(output); break;
        case Change::OutputRewritten:
            // The same size, but every byte is 0x42. The time moves a second later, out of the
            // first run's clock tick.
            WriteFileBytes(output, Bytes(bytes.size(), 0x42));
            fs::last_write_time(output, written + std::chrono::seconds(1));
            break;
        case Change::OutputTruncatedTimeKept:
            // Only the size and the bytes differ: the time is set back to that of the first run.
            fs::resize_file(output, bytes.size() / 2);
            fs::last_write_time(output, written);
            break;
        // A new file with identical bytes, record and time replaces the output by rename. Equal
        // bytes, record and time are therefore not enough for a skip.
        case Change::OutputCopiedWithItsRecord:
            WriteFileBytes(folder.File("copy.bmp"), bytes);
            ASSERT_TRUE(WriteAttribute(folder.File("copy.bmp"), "user.rastero.job", record));
            fs::last_write_time(folder.File("copy.bmp"), written);
            fs::rename(folder.File("copy.bmp"), output);
            break;
        case Change::OutputOfAnotherInput: fs::rename(folder.File("other-out.bmp"), output); break;
        case Change::ForeignRecord: ASSERT_TRUE(WriteAttribute(output, "user.rastero.job", "written by hand")); break;
        case Change::RegionWidened: regionNow = "--box 24x24+1+1 --cell 4"; break;
        case Change::CellChanged: regionNow = "--box 12x12+1+1 --cell 6"; break;
        case Change::FillInsteadOfBlocks: regionNow = "--box 12x12+1+1 --cell 4 --fill black"; break;
        case Change::FillColourChanged: regionNow = "--box 12x12+1+1 --cell 4 --fill red"; break;
        case Change::RegionGrown: regionNow = "--box 12x12+1+1 --cell 4 --grow 1"; break;
        case Change::CellRelative: regionNow = "--box 12x12+1+1 --cell 33%"; break;
        case Change::MeanColours: regionNow = "--box 12x12+1+1 --cell 4 --mean"; break;
        case Change::WrittenAnew: conductNow.rewrite = true; break;
        case Change::AsTheModule: conductNow.asModule = true; break;
        case Change::InputRewritten: ASSERT_TRUE(SavePatternImage(input, 40, 30, 24, 3)); break;
        case Change::InputTouched: fs::last_write_time(input, fs::last_write_time(input) + std::chrono::seconds(1)); break;
        // The replacement has the same pattern and the same time as the original input but is a
        // different file, and the job still runs.
        case Change::InputReplacedTimeKept: {
            const fs::file_time_type inputTime = fs::last_write_time(input);
            ASSERT_TRUE(SavePatternImage(folder.File("new.bmp"), 40, 30, 24, 1));
            fs::last_write_time(folder.File("new.bmp"), inputTime);
            fs::rename(folder.File("new.bmp"), input);
            break;
        }
        }
        // Empty when the output was removed, so the skipped branch below would compare against no
        // bytes.
        const Bytes before = FileExists(output) ? ReadFileBytes(output) : Bytes();
        EXPECT_EQ(StatusWhenSkipping(folder, line("in.bmp", "out.bmp", regionNow), errors, conductNow),
                  c.skipped ? "skipped" : "written")
            << c.name << ": " << errors;
        // Whatever ran wrote what the job makes; a skipped output was left as it was.
        WriteText(folder.File("fresh.txt"), line("in.bmp", "fresh.bmp", regionNow));
        // The same line and conduct, written to fresh.bmp without skipping, gives the bytes the
        // job makes. This relies on the same job writing the same bytes each time.
        PixelateBatch single = ListBatch(folder.File("fresh.txt"), 1, 1, "");
        std::istringstream in;
        std::ostringstream out;
        std::ostringstream told;
        ASSERT_EQ(RunPixelateBatch(single, conductNow, in, out, told, false), ExitStatus::Success) << told.str();
        // A skipped output must equal its bytes from before the second run. A rewritten one must
        // equal the fresh reference.
        EXPECT_EQ(ReadFileBytes(output), c.skipped ? before : ReadFileBytes(folder.File("fresh.bmp"))) << c.name;
    }
}

// A single command records its job as a batch does, whether the picture is streamed (one
// rectangle in blocks) or held in memory, so a batch that resumes it can trust its output.
TEST(BatchScaleTest, ASingleCommandsOutputIsSkippedByABatchOfTheSameJob) {
    // A plain rectangle, a filled box, and a rectangle with a box: each single run must leave a
    // record the batch accepts.
    const char* const regions[] = {"1 1 25 15", "--box 10x10+2+2 --fill red", "--rect 1,1,25,15 --box 4x4+0+0"};
    for (const char* region : regions) {
        TempFolder folder;
        const std::string input = folder.File("in.bmp");
        ASSERT_TRUE(SavePatternImage(input, 40, 30, 24, 1));
        if (!KeepsUserAttributes(input)) GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
        const std::string line = "\"" + input + "\" \"" + folder.File("out.bmp") + "\" " + region + "\n";
        std::vector<PixelateJob> jobs;
        BadLines bad;
        std::istringstream list(line);
        // The line is parsed as the batch parses it, so the single command runs exactly the job
        // the batch will compare against.
        ASSERT_TRUE(ParseJobList(list, RegionDefaults{}, jobs, bad));
        std::ostringstream told;
        size_t warnings = 0;
        ASSERT_EQ(PixelateCommand(jobs[0], Conduct{}, told, warnings), ExitStatus::Success) << told.str();
        std::string errors;
        EXPECT_EQ(StatusWhenSkipping(folder, line, errors), "skipped") << region << ": " << errors;
    }
}

#ifndef _WIN32
// Anyone may put a file with a record in a shared sticky folder such as /tmp, where the job could
// not write its output: such a file proves nothing of this job and is not skipped.
TEST(BatchScaleTest, SkipExistingTrustsNoRecordOnAFileTheJobCouldNotWrite) {
    // lchown to another user's id needs root, so the test is skipped otherwise.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    TempFolder folder;
    const std::string input = folder.File("in.bmp");
    ASSERT_TRUE(SavePatternImage(input, 40, 30, 24, 1));
    if (!KeepsUserAttributes(input)) GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
    const std::string line = "\"" + input + "\" \"" + folder.File("out.bmp") + "\" --box 12x12+1+1\n";
    std::string errors;
    ASSERT_EQ(StatusWhenSkipping(folder, line, errors), "written") << errors;
    // Another user's file now, with a record that fits it: as one planted and labelled by hand.
    ASSERT_EQ(lchown(folder.File("out.bmp").c_str(), 65534, 65534), 0);
    // Mode 01777 sets the sticky bit with read, write and search for everyone, making the folder
    // shared like /tmp.
    ASSERT_EQ(chmod(folder.Path().c_str(), 01777), 0);
    // The record still fits the job, yet the owner differs, so the job fails instead of skipping.
    EXPECT_EQ(StatusWhenSkipping(folder, line, errors), "failed") << errors;
    EXPECT_NE(errors.find("belongs to another user"), std::string::npos) << errors;
    chmod(folder.Path().c_str(), 0700);
}
#endif

TEST(BatchScaleTest, AReportThatCannotBeWrittenIsToldOnceAndTheFilesGoOn) {
    // Every write to /dev/full fails, so each attempt to add a report line fails.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    TempFolder folder;
    std::string list;
    for (int32_t i = 1; i <= 3; ++i) {
        const std::string name = "in" + std::to_string(i) + ".bmp";
        ASSERT_TRUE(SavePatternImage(folder.File(name), 30, 20, 24, i));
        list += "\"" + folder.File(name) + "\" \"" + folder.File("out" + std::to_string(i) + ".bmp") + "\" 1 1 25 15\n";
    }
    WriteText(folder.File("list.txt"), list);
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream errors;
    const PixelateBatch batch = ListBatch(folder.File("list.txt"), 1, 1, "/dev/full");
    // The failing report turns the exit status into WriteFailed even though every picture is
    // written.
    EXPECT_EQ(RunPixelateBatch(batch, Conduct{}, in, out, errors, false), ExitStatus::WriteFailed);
    const std::string told = "cannot write the report \"/dev/full\"";
    const size_t at = errors.str().find(told);
    EXPECT_NE(at, std::string::npos) << errors.str();
    // Searching again from just past the first match finds a repeat. The error must appear once
    // for the batch, not once per job.
    EXPECT_EQ(errors.str().find(told, at + 1), std::string::npos) << "told more than once: " << errors.str();
    for (int32_t i = 1; i <= 3; ++i) EXPECT_TRUE(fs::exists(folder.File("out" + std::to_string(i) + ".bmp"))) << i;
}

// Names are bytes: the report keeps every one, escaped so that each line is valid UTF-8 JSON and
// reads back to the same bytes.
TEST(BatchScaleTest, ReportLinesReadBackToTheirNames) {
    struct Case {
        const char* name;
        std::string input;
        std::string escaped;
    };
    const Case cases[] = {
        {"plain", "photos/a 1.bmp", "\"photos/a 1.bmp\""},
        {"quote and backslash", "say \"hi\"\\.bmp", "\"say \\\"hi\\\"\\\\.bmp\""},
        {"controls", "tab\there\nnew\x7f\xC2\x9B", "\"tab\\u0009here\\u000anew\\u007f\\u009b\""},
        {"UTF-8 kept", "caf\xC3\xA9.bmp", "\"caf\xC3\xA9.bmp\""},
        {"stray bytes escaped one by one", "a\xFF\xE5\x86.bmp", "\"a\\udcff\\udce5\\udc86.bmp\""},
    };
    for (const Case& c : cases) {
        // A rectangle {1, 2, 30, 40} with cell 20 and a box {500, 500, 10, 10}. The report writes
        // them as "1,2,30,40" and "10x10+500+500".
        PixelateJob job{c.input, "out/" + c.input, {Region{Shape::Rectangle, {1, 2, 30, 40}, 20, false, {}},
                                                    Region{Shape::Box, {500, 500, 10, 10}, 4, true, {}}}};
        // Job 42, failed with WriteFailed, 2 warnings, two message lines, two painted areas and
        // 1.5 milliseconds. The second area reads back with width 0.
        const JobRecord record{42, &job, JobStatus::Failed, ExitStatus::WriteFailed, 2,
                               "rastero: warning: \"" + c.input + "\": one\nrastero: cannot write it\n",
                               {PaintedArea{1, 2, 40, 41}, PaintedArea{1, 1, 0, 0}}, 1.5};
        // The line is built straight from the record; no batch runs.
        const std::string line = ReportLine(record);
        EXPECT_NE(line.find("\"input\": " + c.escaped), std::string::npos) << c.name << ": " << line;
        ASSERT_EQ(line.back(), '\n') << c.name;
        // Exactly one newline, at the end: newlines inside names and messages must be escaped.
        ASSERT_EQ(line.find('\n'), line.size() - 1) << c.name << ": one line per job";
        const std::vector<Json> lines = ReportLines(line);
        ASSERT_EQ(lines.size(), 1u) << c.name;
        const Json& read = lines[0];
        EXPECT_EQ(read["job"].number, 42) << c.name;
        EXPECT_EQ(read["input"].text, c.input) << c.name;
        EXPECT_EQ(read["output"].text, "out/" + c.input) << c.name;
        EXPECT_EQ(read["status"].text, "failed") << c.name;
        // WriteFailed appears in the report as exit code 3.
        EXPECT_EQ(read["exitCode"].number, 3) << c.name;
        EXPECT_EQ(read["warnings"].number, 2) << c.name;
        ASSERT_EQ(read["messages"].items.size(), 2u) << c.name;
        // Each message line becomes one array item without its trailing newline.
        EXPECT_EQ(read["messages"].items[0].text, "rastero: warning: \"" + c.input + "\": one") << c.name;
        ASSERT_EQ(read["painted"].items.size(), 2u) << c.name;
        const Json& first = read["painted"].items[0];
        EXPECT_EQ(first["region"].text, "1,2,30,40");
        EXPECT_EQ(first["cell"].number, 20);
        // Only the sum of the four numbers is compared, 1 + 2 + 40 + 40 = 83.
        EXPECT_EQ(first["left"].number + first["top"].number + first["width"].number + first["height"].number,
                  1 + 2 + 40 + 40);
        EXPECT_EQ(read["painted"].items[1]["region"].text, "10x10+500+500");
        EXPECT_EQ(read["painted"].items[1]["width"].number, 0) << "a region that painted nothing";
        // 1.5 must survive as a fraction, not be rounded to whole milliseconds.
        EXPECT_EQ(read["milliseconds"].number, 1.5) << c.name;
    }
}

// A line with no region says there is nothing to hide: its input's bytes reach the output through
// the writer and its checks, the report says "copied" and the summary counts them.
TEST(BatchScaleTest, ALineWithNoRegionCopiesItsInputUnchanged) {
    TempFolder folder;
    const std::string input = folder.File("in.bmp");
    // An 8-bit input and a 4-bit picture for the in-place copy, so copies of other depths go
    // through the writer too.
    ASSERT_TRUE(SavePatternImage(input, 30, 20, 8, 1));
    const std::string inPlace = folder.File("same.bmp");
    ASSERT_TRUE(SavePatternImage(inPlace, 30, 20, 4, 2));
    // The file begins with the PNG signature, so it is refused as a PNG rather than read as a
    // bitmap.
    WriteText(folder.File("photo.png"), "\x89PNG\r\n\x1a\n and the rest");
    struct Job {
        const char* line;
        const char* output;
        const char* status;
        double exitCode;
        const char* message;
    };
    const Job jobs[] = {
        {"in.bmp copy.bmp", "copy.bmp", "copied", 0, nullptr},
        {"in.bmp \"copy #2.bmp\" # no face found", "copy #2.bmp", "copied", 0, nullptr},
        {"in.bmp painted.bmp --box 8x8+1+1", "painted.bmp", "written", 0, nullptr},
        {"same.bmp same.bmp", "same.bmp", "copied", 0, nullptr},
        {"photo.png png-copy.bmp", nullptr, "failed", 1, "it is a PNG file"},
        {"missing.bmp missing-copy.bmp", nullptr, "failed", 1, "the file does not exist"},
        {"in.bmp nowhere/copy.bmp", nullptr, "failed", 3, "does not exist"},
    };
    std::string list;
    for (const Job& job : jobs) list += job.line + std::string("\n");
    // The list names files relative to the folder, as people write them.
    const fs::path here = fs::current_path();
    // The working folder is restored right after the run, before any assertion could return early
    // and leave it changed.
    fs::current_path(folder.Path());
    WriteText("list.txt", list);
    const Bytes inPlaceBytes = ReadFileBytes("same.bmp");
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream errors;
    const ExitStatus status = RunPixelateBatch(ListBatch("list.txt", 1, 1, "-"), Conduct{}, in, out, errors, false);
    fs::current_path(here);
    // With some jobs failed, the batch as a whole returns WriteFailed.
    EXPECT_EQ(status, ExitStatus::WriteFailed) << errors.str();
    EXPECT_NE(errors.str().find("rastero: 3 of 7 files copied unchanged: their lines give no region\n"), std::string::npos)
        << errors.str();
    std::map<double, Json> lines;
    // Lines are keyed by job number, because three threads may report jobs out of order.
    for (const Json& line : ReportLines(out.str())) lines[line["job"].number] = line;
    ASSERT_EQ(lines.size(), std::size(jobs)) << out.str();
    for (size_t i = 0; i < std::size(jobs); ++i) {
        const Job& job = jobs[i];
        // Job numbers count from 1, so job i + 1 is the i-th line of the list.
        const Json& line = lines[static_cast<double>(i + 1)];
        EXPECT_EQ(line["status"].text, job.status) << job.line;
        EXPECT_EQ(line["exitCode"].number, job.exitCode) << job.line;
        // Only a written job may list painted areas. Copies and failures list none.
        EXPECT_TRUE(line["painted"].items.empty() || std::string(job.status) == "written") << job.line;
        if (job.message) {
            ASSERT_EQ(line["messages"].items.size(), 1u) << job.line;
            EXPECT_NE(line["messages"].items[0].text.find(job.message), std::string::npos) << job.line;
        }
    }
    EXPECT_EQ(ReadFileBytes(folder.File("copy.bmp")), ReadFileBytes(input));
    EXPECT_EQ(ReadFileBytes(folder.File("copy #2.bmp")), ReadFileBytes(input));
    EXPECT_NE(ReadFileBytes(folder.File("painted.bmp")), ReadFileBytes(input));
    // An in-place copy leaves the picture's bytes exactly as they were.
    EXPECT_EQ(ReadFileBytes(inPlace), inPlaceBytes);
    EXPECT_FALSE(FileExists(folder.File("png-copy.bmp")));
    EXPECT_FALSE(FileExists(folder.File("missing-copy.bmp")));
}

// A copy is written like any output: --no-clobber keeps what is there, and --skip-existing skips a
// copy made by this same line from this same input, which a copy records as a pixelated output does.
TEST(BatchScaleTest, ACopyIsKeptAndSkippedLikeAnyOutput) {
    TempFolder folder;
    const std::string input = folder.File("in.bmp");
    const std::string output = folder.File("out.bmp");
    ASSERT_TRUE(SavePatternImage(input, 30, 20, 24, 1));
    const std::string copyLine = "\"" + input + "\" \"" + output + "\"\n";
    // A file with no record, for --no-clobber to keep and for --skip-existing later to ignore.
    WriteText(output, "older");
    WriteText(folder.File("list.txt"), copyLine);
    PixelateBatch batch = ListBatch(folder.File("list.txt"), 1, 1, folder.File("report.jsonl"));
    Conduct noClobber;
    noClobber.noClobber = true;
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream errors;
    ASSERT_EQ(RunPixelateBatch(batch, noClobber, in, out, errors, false), ExitStatus::Success) << errors.str();
    // With --no-clobber, the existing output is reported as "kept" and its text stays "older".
    EXPECT_EQ(ReportLines(FileText(folder.File("report.jsonl"))).at(0)["status"].text, "kept");
    EXPECT_EQ(FileText(output), "older");

    if (!KeepsUserAttributes(input)) GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
    // The input is set an hour back so the copy made next is newer than it.
    fs::last_write_time(input, fs::last_write_time(input) - std::chrono::hours(1));
    std::string told;
    // "older" carries no record, so the first skipping run copies over it, and the second finds
    // its own record and skips.
    EXPECT_EQ(StatusWhenSkipping(folder, copyLine, told), "copied") << told;
    EXPECT_EQ(ReadFileBytes(output), ReadFileBytes(input));
    EXPECT_EQ(StatusWhenSkipping(folder, copyLine, told), "skipped") << told;
    // A region on the line now: the copy is no output of this job.
    EXPECT_EQ(StatusWhenSkipping(folder, "\"" + input + "\" \"" + output + "\" --box 4x4+0+0\n", told), "written")
        << told;
    // The painted output's record belongs to the region job, so the copy line runs again and
    // restores the input's bytes.
    EXPECT_EQ(StatusWhenSkipping(folder, copyLine, told), "copied") << told;
    EXPECT_EQ(ReadFileBytes(output), ReadFileBytes(input));
}

}  // namespace
}  // namespace rastero::cli
