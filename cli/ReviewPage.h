#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cli/ReviewReport.h"
#include "cli/Thumbnail.h"

namespace rastero::cli {

// The review sheet's HTML, piece by piece in the order a page is written, so that a page of many
// pictures is never held whole. Every text from a report or a file name goes through HtmlText; the
// page has no script and needs nothing but itself.

// The text for an HTML element or attribute value: &, <, >, " and ' as references, bytes that are
// not UTF-8 and control characters (tab aside) as U+FFFD.
std::string HtmlText(const std::string& text);

// The document's start up to the body's first heading; `reports` as named on the command line.
std::string PageStart(const std::vector<std::string>& reports, size_t jobs);
// The report lines that could not be read, named by report; "" when there were none.
std::string UnreadLines(const std::vector<std::string>& reports, const std::vector<ReportProblems>& problems);
// A group of jobs, `id` being the section's id.
std::string GroupStart(const char* id, const std::string& title, size_t jobs);
std::string GroupEnd();
// A job's part: its line (number, status, input, output, exit status and warnings), what each
// region painted and its messages. Its id is "job-N", or "job-N-K" for the K-th part of the same
// number on a page (a batch run again reports a job again). JobEnd closes it, after its pictures
// if any.
std::string JobStart(const ReportedJob& job, size_t occurrence = 1);
std::string JobEnd();
// A picture with the painted areas outlined, scaled like it, or a placeholder with the reason;
// `role` ("input" or "output") is its class and the start of its caption.
std::string Picture(const Thumbnail& thumbnail, const std::vector<ReportedArea>& painted, const std::string& role,
                    const std::string& caption);
std::string PageEnd();

}  // namespace rastero::cli
