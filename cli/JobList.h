#pragma once

#include <istream>
#include <string>
#include <vector>

#include "cli/Arguments.h"

namespace rastero::cli {

// Reads a list of pixelate jobs, one a line: INPUT OUTPUT LEFT TOP RIGHT BOTTOM, or INPUT OUTPUT
// followed by the options --rect, --box, --cell and --fill as the command line takes them. Fields are
// separated by spaces or tabs; a field in double quotes may hold spaces, and inside the quotes \"
// stands for a quote and \\ for a backslash (any other backslash is kept, for Windows paths).
// Blank lines and lines whose first character other than a space or tab is # are ignored; a line
// may end in CR LF. A region takes from `defaults` what its line does not set. False, with "line N:
// what is wrong" in `error`, at the first bad line; a NUL byte in a line that is not ignored is one.
bool ParseJobList(std::istream& text, const RegionDefaults& defaults, std::vector<PixelateJob>& jobs,
                  std::string& error);

// Jobs that run side by side must not meet in one file: why two write the same output, or one
// reads what another writes. Paths are compared as the writer resolves them: a link named as the
// file is followed to its target, existing or not, then the path is made absolute and what exists
// of it resolved. Empty when the jobs are independent.
std::string ClashBetween(const std::vector<PixelateJob>& jobs);

// Why the report cannot be `report`: it is the list the jobs came from (`listFile`, empty for
// none, "-" for standard input, compared by its file) or a job's input or output, the names
// compared as ClashBetween compares them. Empty when it is none of them; "-" (standard output) is
// never a clash.
std::string ReportClash(const std::vector<PixelateJob>& jobs, const std::string& listFile, const std::string& report);

// The positions (from 0) of the jobs that shard `index` of `count` takes from a batch of
// `jobCount`: those whose position counted from 1 is congruent to `index` modulo `count`, so the
// shards together take every job once and each takes every count-th job of the batch.
std::vector<size_t> ShardPositions(size_t jobCount, int32_t index, int32_t count);

}  // namespace rastero::cli
