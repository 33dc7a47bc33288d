/*
 * Reads every named batch report into memory, then streams one review page to a file or to
 * standard output. ReviewReports first refuses a sheet that would replace a report. It then reads
 * all reports with ReadAll and refuses a sheet that would replace any job's input or output. Only
 * then does it open a Sheet and have WritePage emit the page piece by piece. Sheet keeps the first
 * write failure, so later writes do nothing and Finish abandons the file instead of committing it.
 * The exit status joins the reading status with the writing status through Worse.
 */
#include "cli/ReviewCommand.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

#include "cli/Diagnosis.h"
#include "cli/ReviewPage.h"
#include "cli/ReviewReport.h"
#include "cli/Thumbnail.h"
#include "platform/FileReplace.h"

namespace rastero::cli {

namespace {

// Jobs from all reports in reading order, and one problems entry per report kept at that report's
// own index, which UnreadLines relies on.
struct ReadReports {
    std::vector<ReportedJob> jobs;
    // One entry per report, in order.
    std::vector<ReportProblems> problems;
    // Becomes LoadFailed once any report cannot be opened or has a line that was not read.
    ExitStatus status = ExitStatus::Success;
};

void TellProblems(const std::string& report, const ReportProblems& problems, std::ostream& errors) {
    for (const ReportProblem& problem : problems.told) {
        errors << "rastero: " << Quoted(report) << " line " << problem.line << " is not a report line: " << problem.why
               << "\n";
    }
    // With 30 problems counted and 20 kept in `told`, this tells the other 10 in one line.
    if (problems.count > problems.told.size()) {
        errors << "rastero: " << Quoted(report) << ": " << problems.count - problems.told.size()
               << " more lines are not report lines\n";
    }
}

// No open is tried when PathProblem names a problem. errno is cleared so that the reason comes
// from this open; an open that fails without setting errno gets a plain reason.
bool OpenReport(const std::string& report, std::ifstream& file, std::ostream& errors) {
    std::string problem = PathProblem(report);
    if (problem.empty()) {
        errno = 0;
        file.open(report, std::ios::binary);
        if (file) return true;
        problem = errno != 0 ? std::strerror(errno) : "it cannot be opened";
    }
    errors << "rastero: cannot read the report " << Quoted(report) << ": " << problem << "\n";
    return false;
}

ReadReports ReadAll(const std::vector<std::string>& reports, std::istream& in, std::ostream& errors) {
    ReadReports read;
    // One budget serves all reports, so MaxReportBytes bounds the jobs held in total, not per
    // report.
    size_t budget = MaxReportBytes;
    for (const std::string& report : reports) {
        // Made before opening, so even a report that cannot be opened keeps the indices matched
        // with `reports`.
        read.problems.emplace_back();
        std::ifstream file;
        if (report != "-" && !OpenReport(report, file, errors)) {
            read.status = ExitStatus::LoadFailed;
            continue;
        }
        ReadReport(report == "-" ? in : file, read.jobs, read.problems.back(), budget);
        TellProblems(report == "-" ? "standard input" : report, read.problems.back(), errors);
        if (read.problems.back().count > 0) read.status = ExitStatus::LoadFailed;
    }
    return read;
}

// Where the page goes, the safe writer's new file or standard output; the first failed write
// stops the rest.
class Sheet {
public:
    // `standardOutput` is held by reference and must outlive the Sheet.
    Sheet(const std::string& name, std::ostream& standardOutput) : name(name), standardOutput(standardOutput) {}

    // False, with what happened told, when the file cannot be made; `kept` when --no-clobber left
    // an existing one alone.
    bool Open(const Conduct& conduct, bool& kept, std::ostream& errors) {
        kept = false;
        if (name == "-") return true;
        // Cleared so the EEXIST test sees only what this open set; when the file is kept, nothing
        // is told here and the caller tells it.
        errno = 0;
        if (file.Open(name.c_str(), conduct.ForExisting())) return true;
        kept = conduct.noClobber && errno == EEXIST;
        if (!kept) TellWriteFailed(name, errno, errors);
        return false;
    }

    bool Write(const std::string& html) {
        // After a failure every call returns false and writes nothing, which stops WritePage's &&
        // chains.
        if (failed) return false;
        if (name == "-") {
            standardOutput.write(html.data(), static_cast<std::streamsize>(html.size()));
            failed = !standardOutput;
        } else {
            failed = std::fwrite(html.data(), 1, html.size(), file.Stream()) != html.size();
            // Kept for Finish's message; it is read only when `failed` is set.
            systemError = errno;
        }
        return !failed;
    }

    // A file that saw a failed write is abandoned, never committed. An EEXIST from Commit under
    // --no-clobber means a file appeared there meanwhile; it is told as kept and counts as
    // success.
    ExitStatus Finish(const Conduct& conduct, std::ostream& errors) {
        if (name == "-") {
            standardOutput.flush();
            if (!failed && standardOutput) return ExitStatus::Success;
            errors << "rastero: cannot write standard output: a write failed\n";
            return ExitStatus::WriteFailed;
        }
        if (failed) {
            file.Abandon();
            TellWriteFailed(name, systemError, errors);
            return ExitStatus::WriteFailed;
        }
        errno = 0;
        if (file.Commit()) return ExitStatus::Success;
        if (conduct.noClobber && errno == EEXIST) {
            TellKept(name, conduct.quiet, errors);
            return ExitStatus::Success;
        }
        TellWriteFailed(name, errno, errors);
        return ExitStatus::WriteFailed;
    }

private:
    std::string name;
    std::ostream& standardOutput;
    OutputFile file;
    bool failed = false;
    int systemError = 0;
};

bool IsWritten(const ReportedJob& job) { return job.status == "written"; }
bool IsUntouched(const ReportedJob& job) { return job.status == "skipped" || job.status == "kept"; }
// Failed, copied (nothing was hidden) and any status this tool does not know: a person looks at
// these first.
bool NeedsAttention(const ReportedJob& job) { return !IsWritten(job) && !IsUntouched(job); }

// Holds pointers into `jobs`, which must outlive the group. The stable sort keeps reading order
// among equal job numbers, so a job reported by two runs shows in the order its reports were
// named.
template <typename Belongs>
std::vector<const ReportedJob*> Group(const std::vector<ReportedJob>& jobs, Belongs belongs) {
    std::vector<const ReportedJob*> group;
    for (const ReportedJob& job : jobs) {
        if (belongs(job)) group.push_back(&job);
    }
    std::stable_sort(group.begin(), group.end(),
                     [](const ReportedJob* a, const ReportedJob* b) { return a->job < b->job; });
    return group;
}

// How often each job number has been shown so far, for the parts' ids.
using Occurrences = std::map<int64_t, size_t>;

// Pictures are made one at a time, each released before the next is loaded.
bool WriteJob(Sheet& sheet, const ReportedJob& job, Occurrences& shown) {
    // Incremented before use, so job 7's first part is "job-7" and its second "job-7-2"; one map
    // for the whole page keeps ids distinct across groups.
    if (!sheet.Write(JobStart(job, ++shown[job.job]))) return false;
    // Written jobs show input and output with outlines, copied jobs show only the output without
    // outlines, and other statuses show no pictures.
    if (IsWritten(job)) {
        if (!sheet.Write("<div class=\"pictures\">\n") ||
            !sheet.Write(Picture(MakeThumbnail(job.input), job.painted, "input", "input")) ||
            !sheet.Write(Picture(MakeThumbnail(job.output), job.painted, "output", "output")) ||
            !sheet.Write("</div>\n")) {
            return false;
        }
    } else if (job.status == "copied") {
        if (!sheet.Write("<div class=\"pictures\">\n") ||
            !sheet.Write(Picture(MakeThumbnail(job.output), {}, "output", "output, a copy of the input")) ||
            !sheet.Write("</div>\n")) {
            return false;
        }
    }
    return sheet.Write(JobEnd());
}

bool WriteGroup(Sheet& sheet, const char* id, const std::string& title, const std::vector<const ReportedJob*>& jobs,
                Occurrences& shown) {
    // An empty group writes nothing, not even its heading.
    if (jobs.empty()) return true;
    if (!sheet.Write(GroupStart(id, title, jobs.size()))) return false;
    for (const ReportedJob* job : jobs) {
        if (!WriteJob(sheet, *job, shown)) return false;
    }
    return sheet.Write(GroupEnd());
}

// Every job falls into exactly one group. A failed write stops the rest; ReviewReports learns of
// it from Finish through the Sheet's own state.
bool WritePage(Sheet& sheet, const std::vector<std::string>& reports, const ReadReports& read) {
    Occurrences shown;
    return sheet.Write(PageStart(reports, read.jobs.size())) && sheet.Write(UnreadLines(reports, read.problems)) &&
           WriteGroup(sheet, "attention", "Failed, copied and other jobs", Group(read.jobs, NeedsAttention), shown) &&
           WriteGroup(sheet, "written", "Written", Group(read.jobs, IsWritten), shown) &&
           WriteGroup(sheet, "untouched", "Skipped or kept, not written in this run", Group(read.jobs, IsUntouched),
                      shown) &&
           sheet.Write(PageEnd());
}

// Replacing a report, or a picture of a job, by the sheet would lose it.
bool SheetReplacesAFile(const std::string& sheet, const std::string& file, const std::string& what,
                        std::ostream& errors) {
    // Standard output and an empty name never clash; the caller leaves out reports read from "-".
    if (sheet == "-" || file.empty() || !IsSameFile(file.c_str(), sheet.c_str())) return false;
    errors << "rastero: the sheet " << Quoted(sheet) << " would replace " << what << " " << Quoted(file)
           << "; name another file with -o\n";
    return true;
}

bool SheetIsAReport(const ReviewRequest& request, std::ostream& errors) {
    for (const std::string& report : request.reports) {
        if (report != "-" && SheetReplacesAFile(request.output, report, "the report", errors)) return true;
    }
    return false;
}

// Needs the jobs, so it can only run after reading; the first clash found is the one told.
bool SheetIsAJobsFile(const std::string& sheet, const std::vector<ReportedJob>& jobs, std::ostream& errors) {
    for (const ReportedJob& job : jobs) {
        const std::string number = std::to_string(job.job);
        if (SheetReplacesAFile(sheet, job.input, "the input of job " + number, errors) ||
            SheetReplacesAFile(sheet, job.output, "the output of job " + number, errors)) {
            return true;
        }
    }
    return false;
}

}  // namespace

ExitStatus ReviewReports(const ReviewRequest& request, const Conduct& conduct, std::istream& in, std::ostream& out,
                         std::ostream& errors) {
    if (SheetIsAReport(request, errors)) return ExitStatus::UsageError;
    const ReadReports read = ReadAll(request.reports, in, errors);
    if (SheetIsAJobsFile(request.output, read.jobs, errors)) return ExitStatus::UsageError;
    Sheet sheet(request.output, out);
    bool kept = false;
    // When --no-clobber keeps the sheet, the status is left to the reading. Any other failure to
    // open is a write failure, whatever the reading gave.
    if (!sheet.Open(conduct, kept, errors)) {
        if (!kept) return ExitStatus::WriteFailed;
        TellKept(request.output, conduct.quiet, errors);
        return read.status;
    }
    WritePage(sheet, request.reports, read);
    return Worse(read.status, sheet.Finish(conduct, errors));
}

}  // namespace rastero::cli
