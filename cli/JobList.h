#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

#include "cli/Arguments.h"

namespace rastero::cli {

// The most bad lines of a list told one by one; the rest are counted, so that a list gone wrong
// throughout (the wrong file given) does not bury the terminal.
constexpr size_t MaxToldBadLines = 20;

// What is wrong with a list: "line N: what is wrong" for the first MaxToldBadLines bad lines, and
// how many more there were.
struct BadLines {
    std::vector<std::string> told;
    size_t untold = 0;
};

// Reads a list of pixelate jobs, one a line: INPUT OUTPUT LEFT TOP RIGHT BOTTOM, or INPUT OUTPUT
// followed by the options --rect, --box, --cell, --fill, --mosaic, --grow, --mean and --sample
// as the command line takes them, or
// INPUT OUTPUT alone: a job with no region, whose input has nothing to hide. Fields are
// separated by spaces or tabs; a field in double quotes may hold spaces, and inside the quotes \"
// stands for a quote and \\ for a backslash (any other backslash is kept, for Windows paths). An
// unquoted field that starts with # begins a comment to the end of the line (but for the colour
// after --fill), so blank lines and comment lines hold no job; a line may end in CR LF. A region
// takes from `defaults` what its line does not set. Every line is read; false when any was bad,
// each told in `bad` (a NUL byte in a field is one).
bool ParseJobList(std::istream& text, const RegionDefaults& defaults, std::vector<PixelateJob>& jobs,
                  BadLines& bad);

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
