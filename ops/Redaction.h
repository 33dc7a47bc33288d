#pragma once

#include <cstdint>
#include <vector>

#include "bmpfile/BmpDecoder.h"
#include "ops/RegionModel.h"
#include "platform/FileReplace.h"

namespace rastero {

// How a redaction ended.
enum class RedactionEnd {
    Written,
    CannotLoad,    // the input could not be opened or its reading refuses it (see the report)
    InputFailed,   // the input changed while it was read, or memory could not be had
    OutputFailed,  // the output could not be made (errno in systemError; EEXIST for a file kept)
    Held,          // the judge held the output back: nothing was written
};

struct RedactionOutcome {
    RedactionEnd end = RedactionEnd::CannotLoad;
    // What the reading of the input found, the rows missing included once they were read.
    LoadReport report;
    int32_t width = 0;
    int32_t height = 0;
    // Whether any region paints a pixel of the picture; known, with the size, before the judge is
    // asked, so that a job that would hide nothing need not be written.
    bool painted = false;
    int systemError = 0;
};

// Asked once per job whether its output may be made, when the report is complete (for a streamed
// picture, once every row has been written to the output's temporary file, which is then dropped
// if not), and also when the output could not be opened; its answer then changes nothing. The
// outcome holds the report, the picture's size and whether anything is painted.
struct RedactionJudge {
    bool (*mayWrite)(const RedactionOutcome& outcome, void* context);
    void* context;
};

// Reads the input once, as the tool reads it (LoadFile's reading wherever LoadFile reads the file by
// its true layout, the wide one otherwise), paints the regions in order and writes the output at
// the input's depth as SaveFile writes it. A single rectangle of blocks over a complete file that
// LoadFile reads goes through the streamed mosaic (exactly the module's bytes, rows no block
// touches passing undecoded); every other job runs in one pass through the regions' stages, rows
// going out bottom row first as they come in (files, FIFOs, run-length codes, rows that end early;
// the rows of a top-down file are read backwards), holding a few blocks' rows per region. Only an
// output that is the input, and top-down rows that cannot be read backwards (a FIFO), are held
// whole. The pixels are PaintRegions' in every case.
// A `jobRecord` (null for none) is recorded with the output (OutputFile::RecordJob).
RedactionOutcome RedactFile(const char* inputPath, const char* outputPath, const std::vector<Region>& regions,
                            ExistingOutput existing, const RedactionJudge& judge, const char* jobRecord = nullptr);

}  // namespace rastero
