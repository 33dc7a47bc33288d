#pragma once

#include <ostream>

#include "cli/Arguments.h"
#include "cli/ExitStatus.h"
#include "cli/PixelateCommand.h"

namespace rastero::cli {

// The job of a list line with no region ("nothing to hide here"): the input's bytes go to the
// output unchanged, through the same writer, checks and job record as a pixelated output, so
// --no-clobber and --skip-existing treat it alike. The input must start as a BMP file: one that
// does not (a PNG, an empty file, one that cannot be opened) fails as a load does, with status 1.
// Nothing past the headers is decoded, so a copy has no warnings. An output that is the input
// itself already holds it and is not written.
ExitStatus CopyUnchanged(const PixelateJob& job, const Conduct& conduct, std::ostream& errors, JobAccount* account);

}  // namespace rastero::cli
