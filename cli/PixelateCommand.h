#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "cli/Arguments.h"
#include "cli/ExitStatus.h"
#include "ops/Regions.h"

namespace rastero::cli {

// What a job did beyond its status, for a batch's report.
struct JobAccount {
    // --no-clobber found the output and left it alone.
    bool kept = false;
    // The input's format ("BMP", "JPEG", "PNG") and what its output does not keep of the job as
    // asked (ops/Redaction.h notes), once written.
    std::string format;
    std::vector<std::string> notes;
    // What each region painted, when the output was written, and the region as painted.
    std::vector<PaintedArea> painted;
    std::vector<Region> resolved;
};

// Runs one file's job; a failure is told on `errors` with the file and the reason, and so is
// every warning (a region that paints nothing, rows missing from the input), counted in
// `warnings`. Under conduct.strict a warning fails the job: nothing is written. Touches nothing
// but the two files, so jobs on different files can run side by side. `account`, when given, learns
// what the job did.
ExitStatus PixelateFile(const PixelateJob& job, const Conduct& conduct, std::ostream& errors,
                        size_t& warnings, JobAccount* account = nullptr);

// The single-file command: as PixelateFile, with "-" as INPUT standard input and as OUTPUT
// standard output (see cli/StandardStreams.h); either holds the picture in memory.
ExitStatus PixelateCommand(const PixelateJob& job, const Conduct& conduct, std::ostream& errors, size_t& warnings);

}  // namespace rastero::cli
