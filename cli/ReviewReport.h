#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace rastero::cli {

// A region's painted area as a report line gives it, in the picture's pixels.
struct ReportedArea {
    std::string region;
    int64_t left = 0;
    int64_t top = 0;
    int64_t width = 0;
    int64_t height = 0;
};

// One job as a batch report line tells it. Names hold the bytes the report's \udc80..\udcff
// escapes stand for. `status` is kept as written, so a status this reader does not know still
// shows.
struct ReportedJob {
    int64_t job = 0;
    std::string input;
    std::string output;
    std::string status;
    int64_t exitCode = 0;
    int64_t warnings = 0;
    std::vector<std::string> messages;
    std::vector<ReportedArea> painted;
};

// The longest report line read; a longer one is a bad line. Far above what a job's names and
// messages need.
constexpr size_t MaxReportLineLength = size_t{1} << 20;
// The most bytes of report lines one sheet holds, so that a huge or endless report cannot take
// the memory: far beyond what a page can show.
constexpr size_t MaxReportBytes = size_t{64} << 20;

// Reads one report line. "job", "input", "output" and "status" must be there; "exitCode",
// "warnings", "messages" and "painted" are read when there; other members are passed over. False,
// with the reason, for anything else.
bool ParseReportLine(const std::string& line, ReportedJob& job, std::string& why);

struct ReportProblem {
    // From 1.
    size_t line;
    std::string why;
};

// A report's bad lines: the first MaxToldProblems of them, and how many there were.
constexpr size_t MaxToldProblems = 10;
struct ReportProblems {
    std::vector<ReportProblem> told;
    size_t count = 0;

    void Add(size_t line, std::string why);
};

// Reads the report's lines into `jobs`, skipping blank ones; bad lines go to `problems`.
// `budget` is what is left of MaxReportBytes: a report that passes it stops there with a problem.
// Never holds more than one line beyond the jobs read.
void ReadReport(std::istream& in, std::vector<ReportedJob>& jobs, ReportProblems& problems, size_t& budget);

}  // namespace rastero::cli
