#include "cli/JobList.h"

#include <filesystem>
#include <map>
#include <new>
#include <system_error>

#include "platform/FileReplace.h"
#include "cli/CornerNumbers.h"
#include "cli/Diagnosis.h"

namespace rastero::cli {

namespace fs = std::filesystem;

namespace {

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

// A # that starts an unquoted field begins a comment, which runs to the end of the line; one
// inside a field is part of it (a#1.bmp). The one exception is the field after --fill, which is
// its colour #RRGGBB.
bool StartsComment(const std::string& line, size_t index, const std::vector<std::string>& fields) {
    return line[index] == '#' && (fields.empty() || fields.back() != "--fill");
}

bool SplitFields(const std::string& line, std::vector<std::string>& fields, std::string& error) {
    size_t index = 0;
    for (;;) {
        while (index < line.size() && IsBlank(line[index])) ++index;
        if (index == line.size() || StartsComment(line, index, fields)) return true;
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

bool IsOption(const std::string& field) { return field.rfind("--", 0) == 0; }

// The options a line takes, for its messages.
const char* const LineOptions =
    "--rect, --box, --cell, --fill, --mosaic, --grow, --mean, --sample, --keep-metadata and --displayed";

// A line's options that are the job's rather than a region's; false for any other field.
bool TakeJobOption(const std::string& field, PixelateJob& job) {
    if (field == "--keep-metadata") {
        job.keepMetadata = true;
    } else if (field == "--displayed") {
        job.displayed = true;
    } else {
        return false;
    }
    return true;
}

// Whether the fields have one of a line's shapes: INPUT OUTPUT, then the four numbers, options,
// the numbers then options, or nothing (a file with nothing to hide).
bool HasLineShape(const std::vector<std::string>& fields) {
    if (fields.size() < 2) return false;
    if (fields.size() == 2 || IsOption(fields[2])) return true;
    return fields.size() == 6 || (fields.size() > 6 && IsOption(fields[6]));
}

std::string ShapeProblem(const std::vector<std::string>& fields) {
    return "expected INPUT OUTPUT LEFT TOP RIGHT BOTTOM, found " + std::to_string(fields.size()) +
           (fields.size() == 1 ? " field" : " fields") +
           (fields.size() > 6 ? "; put a path with spaces in double quotes" : "") +
           " (or INPUT OUTPUT followed by --rect and --box regions and their options, or INPUT OUTPUT "
           "alone to copy a file with nothing to hide)";
}

// False, with `error` empty, for a line with no fields: blank, or a comment.
bool ParseLine(const std::string& line, const RegionDefaults& defaults, PixelateJob& job, std::string& error) {
    std::vector<std::string> fields;
    if (!SplitFields(line, fields, error) || fields.empty()) return false;
    // The system would take a name only up to its NUL, and so write or read another file.
    for (const std::string& field : fields) {
        if (field.find('\0') != std::string::npos) {
            error = "a NUL byte, which no file name or option can hold";
            return false;
        }
    }
    if (!HasLineShape(fields)) {
        error = ShapeProblem(fields);
        return false;
    }
    if (fields[0].empty() || fields[1].empty()) {
        error = "INPUT and OUTPUT must be file names, not empty";
        return false;
    }
    RegionParser regions;
    const bool bare = fields.size() > 2 && !IsOption(fields[2]);
    if (bare) {
        Rectangle corners{};
        error = ParseCorners(fields, corners);
        if (!error.empty()) return false;
        regions.Add(Shape::Rectangle, corners);
    }
    for (size_t i = bare ? 6 : 2; i < fields.size(); ++i) {
        if (TakeJobOption(fields[i], job)) continue;
        bool known = false;
        error = regions.Take(fields, i, known);
        if (!known) error = "unknown option " + Quoted(fields[i]) + " (a line takes " + LineOptions + ")";
        if (!error.empty()) return false;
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
                  BadLines& bad) {
    std::string line;
    for (size_t number = 1; std::getline(text, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        PixelateJob job;
        std::string problem;
        if (ParseLine(line, defaults, job, problem)) {
            jobs.push_back(std::move(job));
        } else if (!problem.empty() && bad.told.size() < MaxToldBadLines) {
            bad.told.push_back("line " + std::to_string(number) + ": " + problem);
        } else if (!problem.empty()) {
            ++bad.untold;
        }
    }
    return bad.told.empty();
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
