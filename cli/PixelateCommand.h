#pragma once

#include <cstddef>
#include <ostream>

#include "cli/Arguments.h"
#include "cli/ExitStatus.h"

namespace rastero::cli {

// Runs one file's job; a failure is told on `errors` with the file and the reason, and so is
// every warning (a region that paints nothing, rows missing from the input), counted in
// `warnings`. Under conduct.strict a warning fails the job: nothing is written. Touches nothing
// but the two files, so jobs on different files can run side by side.
ExitStatus PixelateFile(const PixelateJob& job, const Conduct& conduct, std::ostream& errors,
                        size_t& warnings);

// The single-file command: as PixelateFile, with "-" as INPUT standard input and as OUTPUT
// standard output (see cli/StandardStreams.h); either holds the picture in memory.
ExitStatus PixelateCommand(const PixelateJob& job, const Conduct& conduct, std::ostream& errors, size_t& warnings);

}  // namespace rastero::cli
