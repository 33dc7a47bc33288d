#pragma once

#include <ostream>
#include <string>

#include "cli/Arguments.h"
#include "cli/ExitStatus.h"

namespace rastero::cli {

// Shows the headers of every file, as text or as one JSON object a line, in the order given.
// A file that cannot be opened or is no BMP file is told on `errors` and does not stop the
// others; the result is the worst status.
ExitStatus ShowInfo(const InfoRequest& request, std::ostream& out, std::ostream& errors);

// How a JSON string holds bytes that do not form UTF-8 (a file name is bytes).
enum class StrayBytes {
    // As U+FFFD, which every reader takes.
    Replaced,
    // As \udc80 to \udcff, the lone surrogates of Python's "surrogateescape": json.loads, then
    // os.fsencode, gives the bytes back; most other readers show U+FFFD for them.
    Escaped,
};

// The text as a JSON string literal: quotes, backslashes and control characters (C0, DEL and C1)
// escaped, UTF-8 kept as it is.
std::string JsonString(const std::string& text, StrayBytes stray = StrayBytes::Replaced);

}  // namespace rastero::cli
