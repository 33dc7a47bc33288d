#pragma once

#include <string>

namespace rastero::cli {

// Whether --skip-existing may skip a job: its output is a regular file (a link to one stands for
// its target) modified no earlier than its input, the two times compared at the file system's full
// resolution. Outputs are replaced whole, so one that exists is complete. The job is not skipped
// when either file is missing or is no regular file (a folder, a FIFO, a dangling link: the job
// then runs and tells what is wrong), nor when its output is its input, which an in-place job
// always finds as new as itself.
bool OutputUpToDate(const std::string& input, const std::string& output);

}  // namespace rastero::cli
