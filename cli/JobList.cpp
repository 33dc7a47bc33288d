#include "cli/JobList.h"

#include <filesystem>
#include <map>
#include <new>
#include <system_error>

#include "platform/FileReplace.h"
#include "cli/Diagnosis.h"

namespace rastero::cli {

namespace fs = std::filesystem;

namespace {

const char* const fieldNames[] = {"INPUT", "OUTPUT", "LEFT", "TOP", "RIGHT", "BOTTOM"};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The quoted field starting at `index` (on the opening quote); `index` ends past the closing one.
bool TakeQuoted(const std::string& line, size_t& index, std::string& field, std::string& error) {
    ++index;
    while (index < line.size() && line[index] != '"') {
        const bool escape = line[index] == '\\' && index + 1 < line.size() &&
                            (line[index + 1] == '"' || line[index + 1] == '\\');
        if (escape) ++index;
        field += line[index++];
    }
    if (index == line.size()) {
        error = "a quoted field has no closing quote";
        return false;
    }
    ++index;
    if (index < line.size() && !IsBlank(line[index])) {
        error = "a closing quote must end its field";
        return false;
    }
    return true;
}

bool SplitFields(const std::string& line, std::vector<std::string>& fields, std::string& error) {
    size_t index = 0;
    for (;;) {
        while (index < line.size() && IsBlank(line[index])) ++index;
        if (index == line.size()) return true;
        std::string field;
        if (line[index] == '"') {
            if (!TakeQuoted(line, index, field, error)) return false;
        } else {
            while (index < line.size() && !IsBlank(line[index])) {
                if (line[index] == '"') {
                    error = "a quote inside a field; put the whole field in quotes";
                    return false;
                }
                field += line[index++];
            }
        }
        fields.push_back(std::move(field));
    }
}

bool IsIgnored(const std::string& line) {
    const size_t first = line.find_first_not_of(" \t");
    return first == std::string::npos || line[first] == '#';
}

bool ParseBareNumbers(const std::vector<std::string>& fields, RegionParser& regions, std::string& error) {
    int32_t corners[4] = {};
    for (size_t i = 0; i < 4; ++i) {
        if (!ParseInt32(fields[2 + i], corners[i])) {
            error = std::string(fieldNames[2 + i]) + " must be a whole number from -2147483648 to "
                    "2147483647, not " + Quoted(fields[2 + i]);
            return false;
        }
    }
    regions.Add(Shape::Rectangle, Rectangle{corners[0], corners[1], corners[2], corners[3]});
    return true;
}

bool ParseLine(const std::string& line, const RegionDefaults& defaults, PixelateJob& job, std::string& error) {
    // The system would take a name only up to its NUL, and so write or read another file.
    if (line.find('\0') != std::string::npos) {
        error = "a NUL byte, which no file name or option can hold";
        return false;
    }
    std::vector<std::string> fields;
    if (!SplitFields(line, fields, error)) return false;
    // The four bare numbers may come first; options follow them or stand alone.
    const bool bare = fields.size() > 2 && fields[2].rfind("--", 0) != 0;
    if (fields.size() < 3 || (bare && fields.size() < 6) || (bare && fields.size() > 6 && fields[6].rfind("--", 0) != 0)) {
        error = "expected INPUT OUTPUT LEFT TOP RIGHT BOTTOM, found " + std::to_string(fields.size()) +
                (fields.size() == 1 ? " field" : " fields") +
                (fields.size() > 6 ? "; put a path with spaces in double quotes" : "") +
                " (or INPUT OUTPUT followed by --rect, --box, --cell and --fill options)";
        return false;
    }
    if (fields[0].empty() || fields[1].empty()) {
        error = "INPUT and OUTPUT must be file names, not empty";
        return false;
    }
    RegionParser regions;
    if (bare && !ParseBareNumbers(fields, regions, error)) return false;
    for (size_t i = bare ? 6 : 2; i < fields.size(); ++i) {
        bool known = false;
        error = regions.Take(fields, i, known);
        if (!known) error = "unknown option " + Quoted(fields[i]) + " (a line takes --rect, --box, --cell and --fill)";
        if (!error.empty()) return false;
    }
    if (regions.regions.empty()) {
        error = "no region: give --rect L,T,R,B or --box WxH+X+Y";
        return false;
    }
    job.input = fields[0];
    job.output = fields[1];
    job.regions = regions.Finish(defaults);
    return true;
}

// Two names meet in one file when the writer's resolution of them does: a link named as the file is
// followed as a write follows it, to its target even when that does not exist yet (another job may
// be about to make it). A name the writer cannot resolve (its folder is missing, or it would be
// refused) is compared as far as its folders exist.
std::string ComparablePath(const std::string& name) {
    std::string resolved;
    if (ResolveOutputName(name.c_str(), resolved)) return resolved;
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(name, error);
    if (!error) return canonical.string();
    const fs::path absolute = fs::absolute(name, error);
    return (error ? fs::path(name) : absolute).lexically_normal().string();
}

}  // namespace

bool ParseJobList(std::istream& text, const RegionDefaults& defaults, std::vector<PixelateJob>& jobs,
                  std::string& error) {
    std::string line;
    for (size_t number = 1; std::getline(text, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (IsIgnored(line)) continue;
        PixelateJob job;
        std::string problem;
        if (!ParseLine(line, defaults, job, problem)) {
            error = "line " + std::to_string(number) + ": " + problem;
            return false;
        }
        jobs.push_back(std::move(job));
    }
    return true;
}

std::string ClashBetween(const std::vector<PixelateJob>& jobs) {
    std::map<std::string, size_t> writers;
    for (size_t i = 0; i < jobs.size(); ++i) {
        const auto [place, fresh] = writers.emplace(ComparablePath(jobs[i].output), i);
        if (!fresh) {
            return Quoted(jobs[i].output) + " is the output of two jobs (from " +
                   Quoted(jobs[place->second].input) + " and " + Quoted(jobs[i].input) + ")";
        }
    }
    for (size_t i = 0; i < jobs.size(); ++i) {
        const auto writer = writers.find(ComparablePath(jobs[i].input));
        if (writer != writers.end() && writer->second != i) {
            return Quoted(jobs[i].input) + " is the input of one job and the output of another "
                   "(from " + Quoted(jobs[writer->second].input) + "); jobs run in no set order, so "
                   "run them in two batches";
        }
    }
    return "";
}

std::string ReportClash(const std::vector<PixelateJob>& jobs, const std::string& listFile, const std::string& report) {
    if (report == "-") return "";
    const std::string path = ComparablePath(report);
    // A hard link is a name of its own for the same file, which opening the report would empty;
    // only an existing report can be one.
    std::error_code error;
    const bool exists = fs::exists(report, error);
    const auto isReport = [&](const std::string& name) {
        return ComparablePath(name) == path || (exists && IsSameFile(name.c_str(), report.c_str()));
    };
    if (!listFile.empty() && listFile != "-" && isReport(listFile)) {
        return "the report " + Quoted(report) + " is the list of jobs; name another file";
    }
    // Standard input has no name to compare, so its file is compared, whatever name leads to it.
    if (listFile == "-" && IsStandardInputFile(report.c_str())) {
        return "the report " + Quoted(report) + " is the list of jobs read from standard input; name another file";
    }
    for (const PixelateJob& job : jobs) {
        if (isReport(job.input) || isReport(job.output)) {
            return "the report " + Quoted(report) + " is a file of the job from " + Quoted(job.input) +
                   "; name another file";
        }
    }
    return "";
}

std::vector<size_t> ShardPositions(size_t jobCount, int32_t index, int32_t count) {
    std::vector<size_t> positions;
    if (index < 1 || count < index) return positions;
    for (size_t at = static_cast<size_t>(index); at <= jobCount; at += static_cast<size_t>(count)) {
        positions.push_back(at - 1);
    }
    return positions;
}

}  // namespace rastero::cli
