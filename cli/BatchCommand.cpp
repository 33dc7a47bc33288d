#include "cli/BatchCommand.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include "platform/StopSignals.h"
#include "cli/CopyCommand.h"
#include "cli/Diagnosis.h"
#include "cli/HelpText.h"
#include "cli/JobList.h"
#include "cli/PixelateCommand.h"
#include "cli/Resume.h"

namespace rastero::cli {

namespace fs = std::filesystem;

namespace {

// Everything the threads share beyond the read-only jobs; all of it under `lock`, so that what
// one job says is written whole and the progress line is never torn.
struct Reporter {
    Reporter(std::ostream& errorStream, bool progress, size_t jobCount)
        : errors(errorStream), showProgress(progress), total(jobCount), ended(jobCount, false),
          endings(jobCount, JobStatus::Failed) {}

    std::mutex lock;
    std::ostream& errors;
    const bool showProgress;
    const size_t total;
    size_t done = 0;
    size_t failed = 0;
    size_t warnings = 0;
    size_t warnedFiles = 0;
    size_t skipped = 0;
    size_t copied = 0;
    size_t progressWidth = 0;
    // Which jobs have ended, and how, for the account of a batch that was stopped.
    std::vector<bool> ended;
    std::vector<JobStatus> endings;
    ReportFile* report = nullptr;
    bool reportFailed = false;
};

void ClearProgress(Reporter& reporter) {
    if (reporter.progressWidth == 0) return;
    reporter.errors << '\r' << std::string(reporter.progressWidth, ' ') << '\r';
    reporter.progressWidth = 0;
}

// A report that cannot be written is told once; the files matter more than their account.
void WriteReportLine(Reporter& reporter, const JobRecord& record) {
    if (reporter.report == nullptr || reporter.reportFailed) return;
    errno = 0;
    if (reporter.report->Write(ReportLine(record))) return;
    const int systemError = errno;
    reporter.reportFailed = true;
    const std::string& name = reporter.report->Name();
    reporter.errors << "rastero: cannot write the report "
                    << (name == "-" ? "to standard output" : Quoted(name) + ": " + WhyWriteFailed(name, systemError))
                    << "; the files go on without it\n";
}

void Finished(Reporter& reporter, size_t job, const JobRecord& record) {
    const std::lock_guard<std::mutex> guard(reporter.lock);
    reporter.ended[job] = true;
    reporter.endings[job] = record.status;
    ++reporter.done;
    if (record.status == JobStatus::Failed || record.status == JobStatus::Unpainted) ++reporter.failed;
    if (record.status == JobStatus::Skipped) ++reporter.skipped;
    if (record.status == JobStatus::Copied) ++reporter.copied;
    reporter.warnings += record.warnings;
    if (record.warnings > 0) ++reporter.warnedFiles;
    ClearProgress(reporter);
    reporter.errors << record.messages;
    WriteReportLine(reporter, record);
    if (reporter.showProgress) {
        const std::string line = "rastero: " + std::to_string(reporter.done) + " of " +
                                 std::to_string(reporter.total) + " files done, " +
                                 std::to_string(reporter.failed) + " failed";
        reporter.errors << line;
        reporter.progressWidth = line.size();
    }
    reporter.errors.flush();
}

void RunOne(const PixelateJob& job, const Conduct& conduct, bool skipExisting, JobRecord& record) {
    if (skipExisting && OutputUpToDate(job, conduct)) {
        record.status = JobStatus::Skipped;
        if (conduct.verbose && !conduct.quiet) {
            record.messages = "rastero: " + Quoted(job.output) + " is up to date; not written (--skip-existing)\n";
        }
        return;
    }
    try {
        std::ostringstream stream;
        JobAccount account;
        const bool copy = job.regions.empty();
        record.exitStatus = copy ? CopyUnchanged(job, conduct, stream, &account)
                                 : PixelateFile(job, conduct, stream, record.warnings, &account);
        record.messages = stream.str();
        record.painted = std::move(account.painted);
        record.resolved = std::move(account.resolved);
        record.format = std::move(account.format);
        record.notes = std::move(account.notes);
        record.status = record.exitStatus == ExitStatus::NothingPainted ? JobStatus::Unpainted
                        : record.exitStatus != ExitStatus::Success      ? JobStatus::Failed
                        : account.kept                                  ? JobStatus::Kept
                        : copy                                   ? JobStatus::Copied
                                                                 : JobStatus::Written;
    } catch (const std::bad_alloc&) {
        record.messages = "rastero: cannot pixelate " + Quoted(job.input) + ": not enough memory\n";
        record.exitStatus = ExitStatus::LoadFailed;
        record.status = JobStatus::Failed;
    }
}

// Each thread takes the next job not yet taken, until there is none or the batch is asked to
// stop; each job's status has a slot of its own.
void Work(const std::vector<PixelateJob>& jobs, const Conduct& conduct, const BatchSettings& settings,
          std::vector<ExitStatus>& statuses, std::atomic<size_t>& next, Reporter& reporter) {
    while (DeferredStopSignal() == 0) {
        const size_t i = next++;
        if (i >= jobs.size()) return;
        const auto start = std::chrono::steady_clock::now();
        const size_t position = i < settings.positions.size() ? settings.positions[i] : i + 1;
        JobRecord record{position, &jobs[i], JobStatus::Written, ExitStatus::Success, 0, std::string(), {}, 0.0};
        RunOne(jobs[i], conduct, settings.skipExisting, record);
        record.milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        statuses[i] = record.exitStatus;
        Finished(reporter, i, record);
    }
}

// Called on the thread that watches for requests to stop: nothing more is started, and what runs
// ends on its own, since a job cut off halfway would leave its temporary file behind.
void Stopping(Reporter& reporter, int signal) {
    const std::lock_guard<std::mutex> guard(reporter.lock);
    ClearProgress(reporter);
    reporter.errors << "rastero: " << StopSignalName(signal) << " received: no more files are "
                       "started; the ones under way are finished (send it again to stop at once)\n";
    reporter.errors.flush();
}

// Requests to stop wind the batch down for as long as it runs.
class StopDeferral {
public:
    explicit StopDeferral(Reporter& reporter) {
        DeferStopRequests([&reporter](int signal) { Stopping(reporter, signal); });
    }
    ~StopDeferral() { DeferStopRequests(nullptr); }
    StopDeferral(const StopDeferral&) = delete;
    StopDeferral& operator=(const StopDeferral&) = delete;
};

// What a stopped batch got done, so that the rest can be run again.
void WriteStopAccount(const std::vector<PixelateJob>& jobs, const Reporter& reporter, int signal, std::ostream& errors) {
    errors << "rastero: stopped by " << StopSignalName(signal) << " with " << reporter.done << " of "
           << jobs.size() << " files done; ";
    const auto wasWritten = [&reporter](size_t i) {
        return reporter.ended[i] && (reporter.endings[i] == JobStatus::Written || reporter.endings[i] == JobStatus::Copied);
    };
    size_t written = 0;
    for (size_t i = 0; i < jobs.size(); ++i) written += wasWritten(i);
    if (written == 0) {
        errors << "none was written\n";
        return;
    }
    errors << (written == 1 ? "this one was written:\n" : "these were written:\n");
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (wasWritten(i)) errors << "  " << Quoted(jobs[i].output) << "\n";
    }
}

size_t ThreadCount(int32_t wanted, size_t jobCount) {
    size_t threads = wanted > 0 ? static_cast<size_t>(wanted) : std::thread::hardware_concurrency();
    return std::max<size_t>(1, std::min(threads, jobCount));
}

std::string FailureLine(const PixelateJob& job, ExitStatus status) {
    if (status == ExitStatus::WriteFailed) return "  cannot write " + Quoted(job.output) + "\n";
    if (status == ExitStatus::StrictWarning) {
        return "  not written after warnings (--strict): " + Quoted(job.output) + "\n";
    }
    if (status == ExitStatus::NothingPainted) {
        return "  not written, no region painted anything: " + Quoted(job.output) + "\n";
    }
    return "  cannot load " + Quoted(job.input) + "\n";
}

void WriteSummary(const std::vector<PixelateJob>& jobs, const std::vector<ExitStatus>& statuses,
                  const Reporter& reporter, const Conduct& conduct, std::ostream& errors) {
    if (reporter.skipped > 0 && !conduct.quiet) {
        errors << "rastero: " << reporter.skipped << " of " << jobs.size()
               << " files skipped: their outputs were up to date (--skip-existing)\n";
    }
    if (reporter.copied > 0 && !conduct.quiet) {
        errors << "rastero: " << reporter.copied << " of " << jobs.size()
               << " files copied unchanged: their lines give no region\n";
    }
    if (reporter.warnings > 0 && !conduct.quiet) {
        errors << "rastero: " << reporter.warnings << (reporter.warnings == 1 ? " warning" : " warnings")
               << " in " << reporter.warnedFiles << " of " << jobs.size() << " files\n";
    }
    const size_t failed = reporter.failed;
    if (failed == 0) return;
    errors << "rastero: " << failed << " of " << jobs.size() << " files failed:\n";
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (statuses[i] != ExitStatus::Success) errors << FailureLine(jobs[i], statuses[i]);
    }
}

// A list or folder that will not do is no mistake in the command's syntax, so the usage block is
// left out.
ExitStatus UsageError(const std::string& error, std::ostream& errors) {
    errors << "rastero: " << error << "\n";
    return ExitStatus::UsageError;
}

// Why a list could not be opened or read, from errno as the failure left it.
std::string WhyListUnreadable(const std::string& list, int systemError) {
    const std::string problem = PathProblem(list);
    if (!problem.empty()) return problem;
    if (systemError == EACCES || systemError == EPERM) {
        return "you may not read it (permission denied); check its permissions and its folders'";
    }
#if defined(ELOOP)
    if (systemError == ELOOP) return "its symbolic links lead round in a circle";
#endif
    if (systemError != 0) return std::strerror(systemError);
    return "it cannot be opened or read";
}

// Each bad line told on a line of its own, "rastero: " added by the caller.
std::vector<std::string> BadLineMessages(const std::string& listName, const BadLines& bad) {
    std::vector<std::string> messages;
    for (const std::string& problem : bad.told) messages.push_back(listName + ", " + problem);
    if (bad.untold > 0) {
        messages.push_back(listName + ": " + std::to_string(bad.untold) + " more bad " +
                           (bad.untold == 1 ? "line" : "lines") + " not shown (" +
                           std::to_string(bad.told.size() + bad.untold) + " in all)");
    }
    return messages;
}

bool ReadList(const PixelateBatch& batch, std::istream& standardInput,
              std::vector<PixelateJob>& jobs, std::vector<std::string>& errors) {
    BadLines bad;
    if (batch.listFile == "-") {
        if (ParseJobList(standardInput, batch.defaults, jobs, bad)) return true;
        errors = BadLineMessages("standard input", bad);
        return false;
    }
    // A folder opens as a stream that reads nothing, which would pass for an empty list.
    std::error_code folderError;
    if (fs::is_directory(batch.listFile, folderError)) {
        errors = {"the list " + Quoted(batch.listFile) + " is a folder; name a file that lists the jobs"};
        return false;
    }
    errno = 0;
    std::ifstream list(batch.listFile, std::ios::binary);
    if (!list) {
        errors = {"cannot read the list " + Quoted(batch.listFile) + ": " + WhyListUnreadable(batch.listFile, errno)};
        return false;
    }
    errno = 0;
    const bool good = ParseJobList(list, batch.defaults, jobs, bad);
    if (list.bad()) {
        errors = {"cannot read the list " + Quoted(batch.listFile) + ": " + WhyListUnreadable(batch.listFile, errno)};
        return false;
    }
    if (!good) errors = BadLineMessages(Quoted(batch.listFile), bad);
    return good;
}

std::vector<PixelateJob> JobsIntoFolder(const PixelateBatch& batch) {
    std::vector<PixelateJob> jobs;
    for (const std::string& input : batch.inputs) {
        const std::string output = (fs::path(batch.outputFolder) / fs::path(input).filename()).string();
        jobs.push_back(PixelateJob{input, output, batch.regions});
    }
    return jobs;
}

}  // namespace

ExitStatus RunJobs(const std::vector<PixelateJob>& jobs, int32_t threads, const Conduct& conduct,
                   std::ostream& errors, bool showProgress, const BatchSettings& settings) {
    std::vector<ExitStatus> statuses(jobs.size(), ExitStatus::Success);
    std::atomic<size_t> next{0};
    Reporter reporter(errors, showProgress && !conduct.quiet, jobs.size());
    reporter.report = settings.report;
    std::vector<std::thread> helpers;
    const size_t count = ThreadCount(threads, jobs.size());
    helpers.reserve(count - 1);
    {
        const StopDeferral deferral(reporter);
        // This thread is one of the pool; when no more threads can be started, fewer do the work.
        try {
            for (size_t i = 1; i < count; ++i) {
                helpers.emplace_back(Work, std::cref(jobs), std::cref(conduct), std::cref(settings), std::ref(statuses),
                                     std::ref(next), std::ref(reporter));
            }
        } catch (const std::system_error&) {
        }
        Work(jobs, conduct, settings, statuses, next, reporter);
        for (std::thread& helper : helpers) helper.join();
    }
    ClearProgress(reporter);
    WriteSummary(jobs, statuses, reporter, conduct, errors);
    if (const int signal = DeferredStopSignal()) WriteStopAccount(jobs, reporter, signal, errors);
    ExitStatus worst = reporter.reportFailed ? ExitStatus::WriteFailed : ExitStatus::Success;
    for (const ExitStatus status : statuses) worst = Worse(worst, status);
    return worst;
}

ExitStatus RunPixelateBatch(const PixelateBatch& batch, const Conduct& conduct, std::istream& standardInput,
                            std::ostream& standardOutput, std::ostream& errors, bool showProgress) {
    std::vector<PixelateJob> jobs;
    if (batch.listFile.empty()) {
        std::error_code error;
        if (!fs::is_directory(batch.outputFolder, error)) {
            return UsageError("the output folder " + Quoted(batch.outputFolder) + " does not exist",
                              errors);
        }
        jobs = JobsIntoFolder(batch);
    } else {
        std::vector<std::string> problems;
        if (!ReadList(batch, standardInput, jobs, problems)) {
            for (size_t i = 0; i + 1 < problems.size(); ++i) errors << "rastero: " << problems[i] << "\n";
            return UsageError(problems.back(), errors);
        }
    }
    // Every shard checks the whole batch, so a bad batch is refused alike by all of them.
    const std::string clash = ClashBetween(jobs);
    if (!clash.empty()) return UsageError(clash, errors);
    if (!batch.reportFile.empty()) {
        const std::string reportClash = ReportClash(jobs, batch.listFile, batch.reportFile);
        if (!reportClash.empty()) return UsageError(reportClash, errors);
    }
    BatchSettings settings;
    settings.skipExisting = batch.skipExisting;
    std::vector<PixelateJob> shard;
    for (const size_t position : ShardPositions(jobs.size(), batch.shardIndex, batch.shardCount)) {
        shard.push_back(std::move(jobs[position]));
        settings.positions.push_back(position + 1);
    }
    // A report on standard output or a FIFO, or messages on standard error, read by a pipeline
    // that stops early must not cut the batch off with files half made: the failed write is told,
    // as any. The report is closed while this holds, as closing it writes what it still buffers.
    const BrokenPipesTolerated brokenPipes;
    ReportFile report;
    if (!batch.reportFile.empty()) {
        std::string error;
        if (!report.Open(batch.reportFile, standardOutput, error)) return UsageError(error, errors);
        settings.report = &report;
    }
    return RunJobs(shard, batch.threads, conduct, errors, showProgress, settings);
}

}  // namespace rastero::cli
