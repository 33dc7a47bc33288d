#pragma once

#include <istream>
#include <ostream>

#include "cli/Arguments.h"
#include "cli/ExitStatus.h"

namespace rastero::cli {

// Makes the review sheet of batch reports: one HTML page that shows the failed, copied and other
// unusual jobs first, then each written output beside its input with the painted areas outlined,
// then the jobs skipped or kept. Reports are read whole first ("-" from `in`); then the page is
// written through the safe writer ("-" to `out`), one picture loaded at a time. A report that
// cannot be read, or lines of it, are told on `errors` and give exit status 1, the page showing
// the rest; a picture that cannot be shown is a placeholder with the reason.
ExitStatus ReviewReports(const ReviewRequest& request, const Conduct& conduct, std::istream& in, std::ostream& out,
                         std::ostream& errors);

}  // namespace rastero::cli
