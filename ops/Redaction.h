#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bmpfile/BmpDecoder.h"
#include <rastero/Redaction.h>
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
    ScratchFailed,  // a scratch file the job needed could not be made, written or read (errno in systemError)
};

// The name the tool gives the format: "BMP", "JPEG", "PNG".
const char* FormatName(PictureFormat format);

// A fill painted in another colour than the one asked for, the nearest the file can hold.
struct NearestFill {
    size_t region;
    BmpPixel held;
};

struct RedactionOutcome {
    RedactionEnd end = RedactionEnd::CannotLoad;
    // What the reading of the input found, the rows missing included once they were read, and
    // the layout it read by.
    LoadReport report;
    int32_t width = 0;
    int32_t height = 0;
    // Whether any region paints a pixel of the picture; known, with the size, before the judge is
    // asked, so that a job that would hide nothing need not be written.
    bool painted = false;
    int systemError = 0;
    // How the output started: a copy of the input (reflink, kernel or block copy) whose painted
    // rows were then rewritten, or None when it was written whole.
    StartingCopy startingCopy = StartingCopy::None;
    // The fills whose colour the file could not hold exactly.
    std::vector<NearestFill> nearestFills;

    // What the input is. A JPEG or PNG input is redacted by its own format's redaction
    // (ops/JpegRedaction.h, ops/PngRedaction.h); `report` then holds no findings but a refusal of
    // NotBitmap where the form asked reads BMP files alone.
    PictureFormat format = PictureFormat::Bmp;
    // Why a JPEG or PNG input was not written, in words, when it was not (CannotLoad, InputFailed).
    std::string reason;
    // What the output does not keep of the job as asked, without hiding less: a JPEG's regions
    // grown to its block grid, a PNG's interlacing dropped, a fill in the nearest colour a PNG
    // holds. Said; never a failure.
    std::vector<std::string> notes;
    // What the reading found wrong with a JPEG or PNG input (damaged data, a library's warnings):
    // a warning, which --strict makes a failure.
    std::vector<std::string> warnings;
    // For a JPEG or PNG input, the stored pixels each region paints, in the order of the regions
    // (empty for one that paints nothing): a JPEG's grown to its block grid. Empty for a BMP,
    // whose areas are the regions' own (AreaOf).
    std::vector<PaintedArea> areas;

    // The findings alone, as the public loads give them.
    const LoadOutcome& Found() const { return report.outcome; }
};

// What a job's output is.
enum class OutputForm {
    // The input, but the painted pixels: every other byte stays the input's. The input is read by
    // the tool's wide reading.
    InputKept,
    // The picture as the tool reads it, painted and written as SaveFile writes it: the form of the
    // files whose stored pixels cannot be kept as they are.
    Decoded,
    // What the module's export writes for the job: read as LoadFile reads (refusing what it
    // refuses), written as SaveFile writes.
    ModuleExport,
};

// What a JPEG or PNG job keeps and how it reads its regions; nothing to a BMP.
struct PictureOptions {
    // Keep the metadata that holds no thumbnail (comments, XMP, EXIF but its thumbnail, PNG texts)
    // instead of only the colour profile and the orientation.
    bool keepMetadata = false;
    // The regions are in the picture as displayed after its EXIF orientation (a JPEG's; a PNG has
    // none, and is said to have none).
    bool displayed = false;
    // RedactInto: the judge is asked before a byte is written, the output streamed into an unnamed
    // scratch file for it and copied out once allowed. (A job that paints nothing, a JPEG and a
    // PNG are judged before a byte goes out anyway.)
    bool judgeFirst = false;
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
// its true layout, the wide one otherwise; LoadFile's alone for ModuleExport) and paints the
// regions in order.
// InputKept, for a regular file of plain rows that holds all of them: the output starts as a copy
// of the input and only the rows the regions paint are read and rewritten, as the values the file
// stores (a block takes the stored value of its sample; a fill the nearest value the file holds to
// its colour). Where the input is read once (a FIFO) or the output written once (a FIFO, a
// device), plain bottom-up rows are kept the same way in one forward pass (ForwardKept.h).
// Every other job, and the other forms, write the output at the input's depth as
// SaveFile writes it: A single rectangle of blocks over a complete file that
// LoadFile reads goes through the streamed mosaic (exactly the module's bytes, rows no block
// touches passing undecoded); every other job runs in one pass through the regions' stages, rows
// going out bottom row first as they come in (files, FIFOs, run-length codes, rows that end early;
// the rows of a top-down file are read backwards), holding a few blocks' rows per region. Only an
// output that is the input, and top-down rows that cannot be read backwards (a FIFO), are held
// whole. The pixels are PaintRegions' in every case.
// A JPEG or PNG input, told by its first bytes, goes instead to its own format's redaction
// (ops/PictureRedaction.h) in the InputKept form, `picture` saying what it keeps; the other forms
// refuse it as not BMP.
// A `jobRecord` (null for none) is recorded with the output (OutputFile::RecordJob).
RedactionOutcome RedactFile(const char* inputPath, const char* outputPath, const std::vector<Region>& regions,
                            ExistingOutput existing, const RedactionJudge& judge, const char* jobRecord = nullptr,
                            OutputForm form = OutputForm::InputKept, const PictureOptions& picture = PictureOptions{});

// The same for an input already open, such as standard input, read once from where it stands as
// a stream is (never copied: InputKept keeps plain bottom-up rows in one forward pass, and writes
// every other file whole as SaveFile writes it) and left open. InputKept reads it as the tool reads
// a file, ModuleExport as LoadFile does.
RedactionOutcome RedactStream(std::FILE* input, const char* outputPath, const std::vector<Region>& regions,
                              ExistingOutput existing, const RedactionJudge& judge, const char* jobRecord = nullptr,
                              OutputForm form = OutputForm::InputKept,
                              const PictureOptions& picture = PictureOptions{});

// The same into `output`, an open stream such as standard output, written straight to as the rows
// come (the picture is held only where the rows cannot come in the output's order) and flushed;
// the input is the file at `inputPath`, read as a stream is, or the open stream `input` (one of
// the two). The judge is asked once the picture is written, so a caller that may hold the output
// back must not stream it (or must ask for `picture.judgeFirst`); but a job that paints nothing is
// judged before a byte is written, a JPEG once it is read and planned, and a PNG is written to an
// unnamed scratch file and judged before it is copied to `output`. InputKept keeps plain bottom-up
// rows in one forward pass, as RedactStream does; every other output is written as SaveFile writes
// it, whatever the form's reading.
RedactionOutcome RedactInto(const char* inputPath, std::FILE* input, std::FILE* output,
                            const std::vector<Region>& regions, const RedactionJudge& judge,
                            OutputForm form = OutputForm::InputKept, const PictureOptions& picture = PictureOptions{});

}  // namespace rastero
