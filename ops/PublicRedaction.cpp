/*
 * Maps the public redaction call onto the pipeline's own RedactFile. It turns each public region
 * into a pipeline Region and the options into an ExistingOutput and PictureOptions. It then runs
 * the job with a judge that lets every job be written and no job record, and copies the outcome's
 * fields into a RedactionResult. The two public entries differ only in the OutputForm they pass.
 */
#include <rastero/Redaction.h>

#include <cerrno>

#include "ops/Redaction.h"
#include "ops/RegionModel.h"

// The public entry is a thin mapping onto the pipeline's own RedactFile: its regions, its choice
// for an existing output and its ends in the public types.

namespace rastero {

namespace {

// Only the Box form takes width and height; every other form is read as a rectangle by its right
// and bottom edges. For example, a box at 10,20 of width 30 and height 40 becomes Shape::Box with
// Rectangle{10,20,30,40}. Both forms go into the same Rectangle fields, so the shape is what tells
// the pipeline how to read them.
Region PipelineRegion(const RedactionRegion& given) {
    Region region;
    if (given.form == RegionForm::Box) {
        region.shape = Shape::Box;
        region.rectangle = Rectangle{given.left, given.top, given.width, given.height};
    } else {
        region.shape = Shape::Rectangle;
        region.rectangle = Rectangle{given.left, given.top, given.right, given.bottom};
    }
    region.cell = given.cell;
    region.fill = given.fill;
    region.color = given.color;
    return region;
}

// Written, CannotLoad and InputFailed map one to one. The other ends all fall through to the errno
// check after the switch.
RedactionStatus StatusOf(const RedactionOutcome& outcome, ExistingFile existing) {
    switch (outcome.end) {
    case RedactionEnd::Written: return RedactionStatus::Written;
    case RedactionEnd::CannotLoad: return RedactionStatus::CannotLoad;
    case RedactionEnd::InputFailed: return RedactionStatus::InputFailed;
    // Nothing here holds a job back; a held job could only be one whose output was not written.
    case RedactionEnd::Held:
    case RedactionEnd::ScratchFailed:
    case RedactionEnd::OutputFailed: break;
    }
    // With Keep, an output that failed with EEXIST means a file already at the output's name was
    // left alone. With Replace, that same errno stays a plain OutputFailed.
    const bool kept = existing == ExistingFile::Keep && outcome.systemError == EEXIST;
    return kept ? RedactionStatus::OutputKept : RedactionStatus::OutputFailed;
}

// Ignores both the outcome and the context, so the null context passed with it is never read.
bool AlwaysWrite(const RedactionOutcome&, void*) { return true; }

}  // namespace

RedactionRegion MosaicRectangle(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t cell) {
    RedactionRegion region;
    region.form = RegionForm::Rectangle;
    region.left = left;
    region.top = top;
    region.right = right;
    region.bottom = bottom;
    region.cell = cell;
    return region;
}

// Unlike MosaicRectangle, this leaves `form` at the type's own default, which is what makes
// PipelineRegion read the edges as width and height.
RedactionRegion MosaicBox(int32_t left, int32_t top, int32_t width, int32_t height, int32_t cell) {
    RedactionRegion region;
    region.left = left;
    region.top = top;
    region.width = width;
    region.height = height;
    region.cell = cell;
    return region;
}

// The cell is left to MosaicBox's default argument; the fill then paints the region in `color`.
RedactionRegion FilledBox(int32_t left, int32_t top, int32_t width, int32_t height, const BmpPixel& color) {
    RedactionRegion region = MosaicBox(left, top, width, height);
    region.fill = true;
    region.color = color;
    return region;
}

const char* RedactionStatusText(RedactionStatus status) {
    switch (status) {
    case RedactionStatus::Written: return "the output was written";
    case RedactionStatus::CannotLoad: return "the input could not be loaded";
    case RedactionStatus::InputFailed: return "the input changed while it was read, or memory could not be had";
    case RedactionStatus::OutputFailed: return "the output could not be written";
    case RedactionStatus::OutputKept: return "a file was at the output's name and was kept";
    }
    // Reached only for a value outside the named statuses, such as one cast from an integer.
    return "the redaction ended for an unknown reason";
}

namespace {

RedactionResult Redact(const char* inputPath, const char* outputPath, const std::vector<RedactionRegion>& regions,
                       const RedactionOptions& options, OutputForm form) {
    std::vector<Region> pipelineRegions;
    pipelineRegions.reserve(regions.size());
    for (const RedactionRegion& given : regions) pipelineRegions.push_back(PipelineRegion(given));
    // Any value of `existing` other than Keep replaces the output.
    const ExistingOutput existing =
        options.existing == ExistingFile::Keep ? ExistingOutput::Keep : ExistingOutput::Replace;
    PictureOptions picture;
    picture.keepMetadata = options.keepMetadata;
    picture.displayed = options.displayedOrientation;
    const RedactionOutcome outcome = RedactFile(inputPath, outputPath, pipelineRegions, existing,
                                                RedactionJudge{AlwaysWrite, nullptr}, nullptr, form, picture);
    RedactionResult result;
    // The status needs the caller's own choice for an existing output, since the outcome alone
    // cannot tell a kept file from a failed write.
    result.status = StatusOf(outcome, options.existing);
    result.load = outcome.Found();
    result.width = outcome.width;
    result.height = outcome.height;
    result.painted = outcome.painted;
    result.systemError = outcome.systemError;
    result.format = outcome.format;
    result.reason = outcome.reason;
    result.notes = outcome.notes;
    result.warnings = outcome.warnings;
    return result;
}

}  // namespace

RedactionResult RedactBmpFile(const char* inputPath, const char* outputPath,
                              const std::vector<RedactionRegion>& regions, const RedactionOptions& options) {
    // The public entry keeps its promise of the picture written as SaveFile writes it, and of BMP
    // files alone: another format is refused as not BMP.
    return Redact(inputPath, outputPath, regions, options, OutputForm::Decoded);
}

// Passes OutputForm::InputKept where the BMP entry passes Decoded.
RedactionResult RedactPictureFile(const char* inputPath, const char* outputPath,
                                  const std::vector<RedactionRegion>& regions, const RedactionOptions& options) {
    return Redact(inputPath, outputPath, regions, options, OutputForm::InputKept);
}

}  // namespace rastero
