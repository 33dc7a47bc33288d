#include "cli/CornerNumbers.h"

#include "cli/Quoting.h"

namespace rastero::cli {

namespace {

const char* const cornerNames[] = {"LEFT", "TOP", "RIGHT", "BOTTOM"};

// The four numbers first and the two files last, the way round a reader of "LEFT TOP RIGHT BOTTOM
// of INPUT into OUTPUT" may write them. Empty for any other mistake.
std::string OrderHint(const std::vector<std::string>& fields) {
    std::string numbers;
    for (size_t i = 0; i < 6; ++i) {
        int32_t ignored = 0;
        if (ParseInt32(fields[i], ignored) != (i < 4)) return "";
        if (i < 4) numbers += " " + fields[i];
    }
    return "the files come before the numbers (INPUT OUTPUT LEFT TOP RIGHT BOTTOM): write " + Quoted(fields[4]) + " " +
           Quoted(fields[5]) + numbers;
}

}  // namespace

std::string ParseCorners(const std::vector<std::string>& fields, Rectangle& corners) {
    int32_t* const values[] = {&corners.left, &corners.top, &corners.right, &corners.bottom};
    for (size_t i = 0; i < 4; ++i) {
        if (ParseInt32(fields[2 + i], *values[i])) continue;
        const std::string hint = OrderHint(fields);
        if (!hint.empty()) return hint;
        return std::string(cornerNames[i]) + " must be a whole number from -2147483648 to 2147483647, not " +
               Quoted(fields[2 + i]);
    }
    return "";
}

}  // namespace rastero::cli
