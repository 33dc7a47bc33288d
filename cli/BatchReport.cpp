/*
 * Turns a finished job's JobRecord into one line of JSON and writes such lines to the batch
 * report. ReportLine builds the object field by field in a fixed order, with each helper supplying
 * one value and every text escaped by JsonString. Open must come before Write: it aims at standard
 * output for "-" or opens the file in place, and each Write flushes its line and keeps the first
 * failure.
 */
#include "cli/BatchReport.h"

#include <cerrno>
#include <cstdio>

#include "cli/Diagnosis.h"
#include "cli/InfoCommand.h"

namespace rastero::cli {

namespace {

const char* StatusName(JobStatus status) {
    switch (status) {
    case JobStatus::Written:
        return "written";
    case JobStatus::Copied:
        return "copied";
    case JobStatus::Skipped:
        return "skipped";
    case JobStatus::Kept:
        return "kept";
    case JobStatus::Failed:
        return "failed";
    case JobStatus::Unpainted:
        return "unpainted";
    }
    // A value outside the listed cases reads as failed.
    return "failed";
}

std::string Text(const std::string& text) { return JsonString(text, StrayBytes::Escaped); }

// Every message starts with "rastero: " and shows names without raw line breaks (Quoted), so a
// line that starts otherwise continues the message before it rather than forging one.
std::string MessagesJson(const std::string& messages) {
    static const std::string start = "\nrastero: ";
    std::string json = "[";
    size_t from = 0;
    while (from < messages.size()) {
        size_t end = messages.find(start, from);
        // No later message, so the last one runs to the end, less its final newline. For "rastero:
        // a\nrastero: b\n" (22 bytes) the first find gives 10, taking "rastero: a"; the next finds
        // none, end is 21, taking "rastero: b". The loop runs only on a non-empty string, so
        // back() has a character.
        if (end == std::string::npos) end = messages.back() == '\n' ? messages.size() - 1 : messages.size();
        json += (from == 0 ? "" : ", ") + Text(messages.substr(from, end - from));
        // Steps past the newline at `end`, so the next message begins with its "rastero: ".
        from = end + 1;
    }
    return json + "]";
}

std::string PaintedJson(const JobRecord& record) {
    const std::vector<PaintedArea>& painted = record.painted;
    const std::vector<Region>& regions = record.job->regions;
    std::string json = "[";
    // Painted areas and regions pair by index; entries past the shorter list are left out.
    for (size_t i = 0; i < painted.size() && i < regions.size(); ++i) {
        const PaintedArea& area = painted[i];
        const bool empty = area.Empty();
        // The resolved cell when there is one for this region, else the cell the region was given
        // with.
        const int32_t cell = i < record.resolved.size() ? record.resolved[i].cell : regions[i].cell;
        // An empty area reports left and top as 0, not its stored corner.
        json += (i == 0 ? "{\"region\": " : ", {\"region\": ") + Text(RegionText(regions[i])) +
                ", \"cell\": " + std::to_string(cell) +
                ", \"left\": " + std::to_string(empty ? 0 : area.left) +
                ", \"top\": " + std::to_string(empty ? 0 : area.top) +
                ", \"width\": " + std::to_string(area.Width()) + ", \"height\": " + std::to_string(area.Height()) + "}";
    }
    return json + "]";
}

std::string NotesJson(const std::vector<std::string>& notes) {
    std::string json = "[";
    for (size_t i = 0; i < notes.size(); ++i) json += (i == 0 ? "" : ", ") + Text(notes[i]);
    return json + "]";
}

}  // namespace

std::string ReportLine(const JobRecord& record) {
    char milliseconds[32];
    // Three decimals, unquoted as a JSON number: 12.3456 gives 12.346.
    std::snprintf(milliseconds, sizeof milliseconds, "%.3f", record.milliseconds);
    return "{\"job\": " + std::to_string(record.position) + ", \"input\": " + Text(record.job->input) +
           ", \"output\": " + Text(record.job->output) + ", \"status\": \"" + StatusName(record.status) +
           "\", \"exitCode\": " + std::to_string(static_cast<int>(record.exitStatus)) +
           ", \"warnings\": " + std::to_string(record.warnings) + ", \"messages\": " + MessagesJson(record.messages) +
           ", \"painted\": " + PaintedJson(record) + ", \"format\": " + Text(record.format) +
           ", \"notes\": " + NotesJson(record.notes) + ", \"milliseconds\": " + milliseconds + "}\n";
}

bool ReportFile::Open(const std::string& fileName, std::ostream& standardOutput, std::string& error) {
    name = fileName;
    if (fileName == "-") {
        stream = &standardOutput;
        return true;
    }
    // Cleared so that the errno read after a failed open is the open's own.
    errno = 0;
    if (!file.OpenInPlace(fileName.c_str())) {
        error = "cannot write the report " + Quoted(name) + ": " + WhyWriteFailed(name, errno);
        return false;
    }
    return true;
}

bool ReportFile::Write(const std::string& line) {
    // Once a write has failed, no later line is written.
    if (failed) return false;
    if (stream != nullptr) {
        stream->write(line.data(), static_cast<std::streamsize>(line.size()));
        stream->flush();
        failed = !*stream;
    } else if (std::FILE* out = file.Stream()) {
        // A short write or a failed flush both count as failure.
        failed = std::fwrite(line.data(), 1, line.size(), out) != line.size() || std::fflush(out) != 0;
    } else {
        // Neither standard output nor an open file: Open was not called or did not succeed.
        failed = true;
    }
    return !failed;
}

}  // namespace rastero::cli
