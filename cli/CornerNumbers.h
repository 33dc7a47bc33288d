#pragma once

#include <string>
#include <vector>

#include "cli/Arguments.h"

namespace rastero::cli {

// Reads LEFT TOP RIGHT BOTTOM from fields[2..5], after INPUT and OUTPUT in fields[0..1]; `fields`
// holds at least six. Empty when all four are whole numbers. Otherwise what is wrong: when the
// numbers were given before the files (176 48 264 144 in.bmp out.bmp), the order to give them in,
// rather than a complaint about a file name standing where RIGHT goes.
std::string ParseCorners(const std::vector<std::string>& fields, Rectangle& corners);

}  // namespace rastero::cli
