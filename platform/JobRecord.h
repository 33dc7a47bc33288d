#pragma once

#include <string>

// The record an output carries of the job that wrote it, so that a later run can tell an output it
// may trust from one written by another job or changed since. Where the system or the file system
// keeps no extended attributes (Windows, some network and FAT file systems), nothing is recorded
// and nothing can be read: callers then do the work again.

namespace rastero {

// Where a regular file is and what it holds as far as its metadata tells, as one line of text:
// device, inode, size and modification time to the nanosecond. False for anything but a regular
// file (a link stands for its target), or where the system cannot tell.
bool DescribeFileState(const char* path, std::string& state);

// The job text that OutputFile::RecordJob recorded with the file at `path`. False when there is
// none, it cannot be read, or the file is no longer as it was when the record was made: its
// device, inode, size or modification time differ (written to, truncated, replaced or copied).
bool ReadJobRecord(const char* path, std::string& job);

}  // namespace rastero
