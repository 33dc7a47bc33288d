#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "cli/Arguments.h"
#include "cli/ExitStatus.h"
#include "ops/Regions.h"
#include "platform/FileReplace.h"

namespace rastero::cli {

// How a batch's job ended, as its report line says it.
enum class JobStatus {
    Written,
    // A line with no region: the input was written unchanged.
    Copied,
    // --skip-existing found its output up to date.
    Skipped,
    // --no-clobber found its output and left it alone.
    Kept,
    Failed,
    // Failed because no region painted a pixel: nothing was written.
    Unpainted,
};

struct JobRecord {
    // The job's position in the whole batch, from 1, whatever shard ran it.
    size_t position;
    const PixelateJob* job;
    JobStatus status;
    ExitStatus exitStatus;
    size_t warnings;
    // What the job told on standard error, whole lines.
    std::string messages;
    // What each region painted, when the job wrote its output; else empty.
    std::vector<PaintedArea> painted;
    double milliseconds;
    // Each region as painted (ops/RegionModel.h Resolved), beside `painted`.
    std::vector<Region> resolved = {};
    // The input's format and the output's notes (JobAccount's), once written.
    std::string format = {};
    std::vector<std::string> notes = {};
};

// The record as one line of JSON: {"job", "input", "output", "status" ("written", "copied",
// "skipped", "kept", "failed" or "unpainted"), "exitCode", "warnings" (how many), "messages" (the lines told, without
// their ends), "painted" ([{"region", "cell", "left", "top", "width", "height"}] per region: the
// region as given, the cell it was painted with, the area painted, width and height 0 for one
// that painted nothing), "format" ("BMP", "JPEG", "PNG"; "" when not written) and "notes" (what
// the output does not keep of the job as asked: a JPEG's snapping, a PNG's interlacing dropped),
// "milliseconds"}. Names keep bytes that are not UTF-8 as
// StrayBytes::Escaped.
std::string ReportLine(const JobRecord& record);

// Where the lines go: a file emptied or made anew, or standard output. The caller keeps writes
// apart. The file is found and refused as outputs are, but written in place, not replaced at the
// end: it is read while the batch runs (tail -f) and keeps its lines should the batch be killed.
class ReportFile {
public:
    // "-" writes to `standardOutput`. False with the reason in `error` when the file cannot be
    // written (a FIFO no process reads included).
    bool Open(const std::string& fileName, std::ostream& standardOutput, std::string& error);
    bool IsOpen() const { return stream != nullptr || file.Stream() != nullptr; }
    // As given to Open: "-" for standard output.
    const std::string& Name() const { return name; }
    // Writes the line and flushes it, so that a reader sees each job as it ends. False when this
    // or an earlier write failed; nothing more is written then.
    bool Write(const std::string& line);

private:
    std::string name;
    OutputFile file;
    std::ostream* stream = nullptr;
    bool failed = false;
};

}  // namespace rastero::cli
