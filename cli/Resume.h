#pragma once

#include <string>

#include "cli/Arguments.h"

namespace rastero::cli {

// What an output of `job` is made from, as the text recorded with it (OutputFile::RecordJob): the
// input's state (device, inode, size, modification time to the nanosecond) and every region with
// its cell and colour, and the form the output takes (kept, rewritten or the module's). Empty when the input is no regular file or the system cannot tell its
// state; such a job's output carries no record.
std::string JobRecordText(const PixelateJob& job, const Conduct& conduct);

// Whether --skip-existing may skip `job`: its output carries the record of this very job, made
// when the output was written, and is still the file it was then (ReadJobRecord). So a changed
// region or output form, an input changed or replaced, and an output written to, truncated or replaced since
// (by hand, or by another job or program) all run again, as does an output without a record: one
// made before records were kept, or on a file system without extended attributes. Also run: a
// missing output or one that is no regular file (a folder, a FIFO, a dangling link: the job then
// tells what is wrong), a job whose output is its input, and an output the job would be refused
// to write (another user's file or link in a shared sticky folder): anyone may plant a file there,
// record and all.
bool OutputUpToDate(const PixelateJob& job, const Conduct& conduct);

}  // namespace rastero::cli
