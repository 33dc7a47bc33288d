#include "cli/Resume.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/FileReplace.h"
#include "platform/JobRecord.h"

namespace rastero::cli {

namespace fs = std::filesystem;

namespace {

// Everything that decides a region's pixels; the cell counts even for a fill, whose area a
// rectangle's blocks decide.
std::string RegionRecord(const Region& region) {
    std::string line = "region " + RegionText(region) + " cell " + CellText(region);
    if (region.grow.amount > 0) line += " grow " + GrowthText(region.grow);
    if (!region.fill) return line + (region.mean ? " blocks mean\n" : " blocks\n");
    char color[16];
    const BmpPixel& c = region.color;
    std::snprintf(color, sizeof color, "#%02x%02x%02x%02x", c.red, c.green, c.blue, c.alpha);
    return line + " fill " + color + "\n";
}

}  // namespace

std::string JobRecordText(const PixelateJob& job, const Conduct& conduct) {
    std::string input;
    if (!DescribeFileState(job.input.c_str(), input)) return "";
    const char* form = conduct.asModule ? "module" : conduct.rewrite ? "rewritten" : "kept";
    std::string text = "rastero pixelate 1\ninput " + input + "\noutput " + form + "\n";
    // Said only when given, so that the records of the jobs before these options stay the same.
    if (conduct.keepMetadata || job.keepMetadata) text += "metadata kept\n";
    if (conduct.displayed || job.displayed) text += "regions displayed\n";
    for (const Region& region : job.regions) text += RegionRecord(region);
    return text;
}

bool OutputUpToDate(const PixelateJob& job, const Conduct& conduct) {
    std::error_code error;
    if (!fs::is_regular_file(fs::status(job.output, error)) || error) return false;
    if (fs::equivalent(job.input, job.output, error) || error) return false;
    if (OutputRefusalOf(job.output.c_str()) != OutputRefusal::None) return false;
    const std::string expected = JobRecordText(job, conduct);
    std::string recorded;
    return !expected.empty() && ReadJobRecord(job.output.c_str(), recorded) && recorded == expected;
}

}  // namespace rastero::cli
