#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

#include "cli/Arguments.h"
#include "cli/BatchReport.h"
#include "cli/ExitStatus.h"

namespace rastero::cli {

// Gathers the batch's jobs (reading the list from `standardInput` when it is "-"), refuses a bad
// list, a missing output folder, jobs that meet in one file or a report that is one of the jobs'
// files as a usage error before anything runs, whatever the shard, then runs the shard's jobs as
// RunJobs does. A report "-" goes to `standardOutput`; one that cannot be made is a usage error.
ExitStatus RunPixelateBatch(const PixelateBatch& batch, const Conduct& conduct, std::istream& standardInput,
                            std::ostream& standardOutput, std::ostream& errors, bool showProgress);

// What a batch run adds around its jobs.
struct BatchSettings {
    // Each job's position in the whole batch, from 1, for the report; empty for 1, 2, 3, ...
    std::vector<size_t> positions;
    // Jobs whose output is up to date (OutputUpToDate) are skipped and counted.
    bool skipExisting = false;
    // Each job's line goes here as it ends; a report that cannot be written is told once, the jobs
    // go on, and the batch ends with at least status 3.
    ReportFile* report = nullptr;
};

// Runs every job on a pool of `threads` threads (0: one per core), in no set order. Each job's
// messages reach `errors` whole, when it ends; with `showProgress`, a line that rewrites itself
// counts the files done. A failure never stops the others. At the end comes a summary of the
// failures; the result is the worst status. A request to stop (Ctrl-C) while they run starts no
// more jobs and lets the running ones end; the account then names the files that were written.
// The summary also counts the warnings and the files that had them, and the files skipped;
// `conduct` applies to each job.
ExitStatus RunJobs(const std::vector<PixelateJob>& jobs, int32_t threads, const Conduct& conduct,
                   std::ostream& errors, bool showProgress, const BatchSettings& settings = BatchSettings());

}  // namespace rastero::cli
