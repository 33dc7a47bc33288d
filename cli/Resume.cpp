#include "cli/Resume.h"

#include <filesystem>
#include <system_error>

namespace rastero::cli {

namespace fs = std::filesystem;

bool OutputUpToDate(const std::string& input, const std::string& output) {
    std::error_code error;
    if (!fs::is_regular_file(fs::status(input, error)) || error) return false;
    if (!fs::is_regular_file(fs::status(output, error)) || error) return false;
    if (fs::equivalent(input, output, error) || error) return false;
    const fs::file_time_type inputTime = fs::last_write_time(input, error);
    if (error) return false;
    const fs::file_time_type outputTime = fs::last_write_time(output, error);
    return !error && outputTime >= inputTime;
}

}  // namespace rastero::cli
