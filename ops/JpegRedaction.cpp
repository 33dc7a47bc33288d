/*
 * Redacts a JPEG by changing its coefficients rather than its pixels. Each region becomes a
 * rectangle of whole MCU cells whose blocks are flattened to one DC level: a sampled level, a mean
 * level, or a given fill colour. RedactJpegStream reads the picture, plans the cells, flattens
 * them, lets an optional judge hold the result, then writes it with metadata kept or stripped.
 * RedactJpegFile opens the output before reading and commits it only after a Written outcome.
 * InspectJpegFile reads a picture only to report its size, sampling, colour space and metadata.
 */
#include "ops/JpegRedaction.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string>

#include "jpegfile/JpegCoefficients.h"
#include "jpegfile/JpegMetadata.h"
#include "jpegfile/Orientation.h"

namespace rastero {

namespace {

// Rounds up for positive values; for example 17 and 8 give (17+7)/8 = 3.
constexpr int32_t CeilDiv(int64_t value, int64_t step) { return static_cast<int32_t>((value + step - 1) / step); }

// The stored pixels a region covers, read in the displayed picture when asked.
PaintedArea StoredArea(const Region& region, const JpegPicture& picture, int orientation, bool displayed) {
    // With the displayed orientation and axes that swap, the region is cut against the turned
    // size, and StoredBox then maps the box back to stored pixels.
    const bool turned = displayed && SwapsAxes(orientation);
    const int32_t width = turned ? picture.height : picture.width;
    const int32_t height = turned ? picture.width : picture.height;
    const PaintedArea area = AreaOf(region, width, height);
    if (!displayed || area.Empty()) return area;
    const PixelBox stored = StoredBox({area.left, area.top, area.right, area.bottom}, picture.width, picture.height, orientation);
    return {stored.left, stored.top, stored.right, stored.bottom};
}

// The quantised DC that makes a block's samples average `sample` (0..255): the DCT's DC is eight
// times the mean of the samples less 128.
int16_t DcLevel(double sample, int quantiser) {
    // For example, sample 255 with quantiser 16 gives 8·127/16 = 63.5, which lround makes 64; the
    // clamp keeps the level within -1024..1023.
    const double level = std::lround(8.0 * (sample - 128.0) / quantiser);
    return static_cast<int16_t>(std::clamp(level, -1024.0, 1023.0));
}

// The fill colour as each component's DC level; false for colour spaces a colour cannot be turned
// into without the picture's own conversion (CMYK, YCCK).
bool FillLevels(const BmpPixel& colour, const JpegPicture& picture, int16_t levels[4]) {
    // The YCbCr case uses the JFIF conversion; Rgb keeps the colour as it is.
    const double r = colour.red, g = colour.green, b = colour.blue;
    double samples[3] = {r, g, b};
    int count = 3;
    switch (picture.colourSpace) {
        case JpegColourSpace::Grey:
            samples[0] = 0.299 * r + 0.587 * g + 0.114 * b;
            count = 1;
            break;
        case JpegColourSpace::YCbCr:
            samples[0] = 0.299 * r + 0.587 * g + 0.114 * b;
            samples[1] = 128.0 - 0.168735892 * r - 0.331264108 * g + 0.5 * b;
            samples[2] = 128.0 + 0.5 * r - 0.418687589 * g - 0.081312411 * b;
            break;
        case JpegColourSpace::Rgb: break;
        default: return false;
    }
    // A component count other than the colour space's is refused, so levels[] is written only for
    // components the picture has.
    if (picture.components != count) return false;
    for (int c = 0; c < count; ++c) levels[c] = DcLevel(samples[c], picture.component[c].dcQuantiser);
    return true;
}

// painted gets one entry per region, including empty ones, while cells gets entries only for
// regions that flatten something, so their indices need not line up.
struct Plan {
    std::vector<FlatCells> cells;
    std::vector<PaintedArea> painted;
    bool snapped = false;
    bool fillRefused = false;
};

void PlanRegion(const Region& region, const PaintedArea& area, const JpegPicture& picture, bool mean, Plan& plan) {
    mean |= region.mean;
    const int32_t mcuW = picture.mcuWidth, mcuH = picture.mcuHeight;
    // An empty area, or a non-fill region with no cell size, records an empty box ({0,0,-1,-1})
    // and no cells.
    if (area.Empty() || (!region.fill && region.cell < 1)) {
        plan.painted.push_back(PaintedArea{0, 0, -1, -1});
        return;
    }
    FlatCells cells;
    // Cell bounds are in MCUs, with right and bottom exclusive; for example pixels 10..25 with
    // 16-pixel MCUs give cells 0..2, covering pixels 0..31.
    cells.left = static_cast<int32_t>(area.left / mcuW);
    cells.top = static_cast<int32_t>(area.top / mcuH);
    cells.right = static_cast<int32_t>(area.right / mcuW) + 1;
    cells.bottom = static_cast<int32_t>(area.bottom / mcuH) + 1;
    if (region.fill) {
        // A fill is one cell spanning the whole rectangle, so every block in it gets the given
        // levels.
        cells.cellWidth = cells.right - cells.left;
        cells.cellHeight = cells.bottom - cells.top;
        cells.level = FlatCells::Level::Given;
        plan.fillRefused |= !FillLevels(region.color, picture, cells.given);
    } else {
        // The cell size is rounded up to whole MCUs; for example a cell of 10 with 16-pixel MCUs
        // becomes 1 MCU, and snapped is set because 10 is not a multiple of 16.
        cells.cellWidth = CeilDiv(region.cell, mcuW);
        cells.cellHeight = CeilDiv(region.cell, mcuH);
        cells.level = mean ? FlatCells::Level::Mean : FlatCells::Level::Sample;
        plan.snapped |= region.cell % mcuW != 0 || region.cell % mcuH != 0;
    }
    // The box is clipped to the picture; for example width 30 with cells.right 2 and 16-pixel MCUs
    // gives right = min(32, 30) - 1 = 29.
    const PaintedArea painted{int64_t{cells.left} * mcuW, int64_t{cells.top} * mcuH,
                              std::min<int64_t>(int64_t{cells.right} * mcuW, picture.width) - 1,
                              std::min<int64_t>(int64_t{cells.bottom} * mcuH, picture.height) - 1};
    // snapped reports that the painted box differs from the area that was asked for.
    plan.snapped |= !(painted.left == area.left && painted.top == area.top && painted.right == area.right &&
                      painted.bottom == area.bottom);
    plan.painted.push_back(painted);
    plan.cells.push_back(cells);
}

Plan PlanRegions(const std::vector<Region>& regions, const JpegPicture& picture, const JpegRedactionOptions& options) {
    Plan plan;
    // The orientation comes from the markers but only counts when displayedOrientation is set.
    const int orientation = SurveyMetadata(picture.markers).orientation;
    const bool turned = options.displayedOrientation && SwapsAxes(orientation);
    for (const Region& given : regions) {
        // Grown and its cell worked out in the picture the regions are given in.
        const Region region = Resolved(given, turned ? picture.height : picture.width,
                                       turned ? picture.width : picture.height);
        const PaintedArea area = StoredArea(region, picture, orientation, options.displayedOrientation);
        PlanRegion(region, area, picture, options.meanColour, plan);
    }
    return plan;
}

void Fail(JpegRedactionOutcome& outcome, JpegRedactionEnd end, const char* reason, int systemError = 0) {
    outcome.end = end;
    outcome.reason = reason;
    outcome.systemError = systemError;
}

// Called before the read result is checked, so warnings and an early end of data are reported even
// when reading fails.
void NoteReading(const JpegCoefficients& jpeg, JpegRedactionOutcome& outcome) {
    outcome.warnings = jpeg.Warnings();
    outcome.firstWarning = jpeg.FirstWarning();
    outcome.dataEndedEarly = jpeg.DataEndedEarly();
}

const char* ColourSpaceName(JpegColourSpace space) {
    switch (space) {
        case JpegColourSpace::Grey: return "grey";
        case JpegColourSpace::YCbCr: return "YCbCr";
        case JpegColourSpace::Rgb: return "RGB";
        case JpegColourSpace::Cmyk: return "CMYK";
        case JpegColourSpace::Ycck: return "YCCK";
        default: return "unknown";
    }
}

std::string SamplingName(const JpegPicture& picture) {
    if (picture.components == 1) return "grey";
    const JpegComponent* c = picture.component;
    bool chromaSame = true;
    // chromaSame holds when every component after the first is sampled 1x1; for example luma 2x2
    // with 1x1 chroma gives "4:2:0".
    for (int i = 1; i < picture.components; ++i) chromaSame &= c[i].hSampling == 1 && c[i].vSampling == 1;
    if (picture.components == 3 && chromaSame) {
        if (c[0].hSampling == 1 && c[0].vSampling == 1) return "4:4:4";
        if (c[0].hSampling == 2 && c[0].vSampling == 1) return "4:2:2";
        if (c[0].hSampling == 2 && c[0].vSampling == 2) return "4:2:0";
    }
    // Any other layout is listed per component, for example "1x1,1x1,1x1,1x1" for four components.
    std::string factors;
    for (int i = 0; i < picture.components; ++i) {
        if (i > 0) factors += ",";
        factors += std::to_string(c[i].hSampling) + "x" + std::to_string(c[i].vSampling);
    }
    return factors;
}

}  // namespace

bool JpegSupported() { return true; }

JpegRedactionOutcome RedactJpegStream(std::FILE* input, std::FILE* output, const std::vector<Region>& regions,
                                      const JpegRedactionOptions& options) {
    JpegRedactionOutcome outcome;
    JpegCoefficients jpeg;
    const bool read = jpeg.Read(input, true, options.signatureBytesRead);
    NoteReading(jpeg, outcome);
    if (!read) {
        Fail(outcome, JpegRedactionEnd::CannotLoad, jpeg.Reason());
        return outcome;
    }
    const JpegPicture& picture = jpeg.Picture();
    outcome.width = picture.width;
    // The size and MCU size are filled in before planning, so later failure outcomes still carry
    // them.
    outcome.height = picture.height;
    outcome.mcuWidth = picture.mcuWidth;
    outcome.mcuHeight = picture.mcuHeight;
    Plan plan = PlanRegions(regions, picture, options);
    outcome.painted = std::move(plan.painted);
    outcome.snapped = plan.snapped;
    // Checked before Flatten, so a refused fill leaves the coefficients unchanged and nothing is
    // written.
    if (plan.fillRefused) {
        Fail(outcome, JpegRedactionEnd::CannotPaint, "a fill colour cannot be given in the picture's colour space");
        return outcome;
    }
    if (!jpeg.Flatten(plan.cells)) {
        Fail(outcome, JpegRedactionEnd::InputFailed, jpeg.Reason());
        return outcome;
    }
    // The optional judge sees the painted boxes and snapped flag before anything is written;
    // refusing ends the run as Held.
    if (options.mayWrite && !options.mayWrite(outcome, options.judgeContext)) {
        outcome.end = JpegRedactionEnd::Held;
        return outcome;
    }
    const MetadataPolicy policy = options.keepMetadata ? MetadataPolicy::Keep : MetadataPolicy::Strip;
    // The metadata policy decides which of the picture's markers MarkersToWrite passes on to the
    // output.
    if (!jpeg.Write(output, MarkersToWrite(picture.markers, policy))) {
        Fail(outcome, JpegRedactionEnd::OutputFailed, jpeg.Reason(), jpeg.SystemError());
        return outcome;
    }
    outcome.end = JpegRedactionEnd::Written;
    return outcome;
}

JpegRedactionOutcome RedactJpegFile(std::FILE* input, const char* outputPath, const std::vector<Region>& regions,
                                    const JpegRedactionOptions& options) {
    OutputFile output;
    // The output is opened before the input is read, so an unopenable output fails with errno
    // before any decoding.
    if (!output.Open(outputPath, options.existing)) {
        JpegRedactionOutcome outcome;
        Fail(outcome, JpegRedactionEnd::OutputFailed, "the output could not be opened", errno);
        return outcome;
    }
    JpegRedactionOutcome outcome = RedactJpegStream(input, output.Stream(), regions, options);
    // Only a Written outcome is committed; every other outcome returns without calling Commit.
    if (outcome.end != JpegRedactionEnd::Written) return outcome;
    if (!output.Commit()) Fail(outcome, JpegRedactionEnd::OutputFailed, "the output could not be written", errno);
    return outcome;
}

JpegFileInfo InspectJpegFile(std::FILE* input, size_t signatureBytesRead) {
    JpegFileInfo info;
    JpegCoefficients jpeg;
    // On failure only the reason is filled in; read is set true only after a successful read.
    if (!jpeg.Read(input, false, signatureBytesRead)) {
        info.reason = jpeg.Reason();
        return info;
    }
    const JpegPicture& picture = jpeg.Picture();
    const MetadataSurvey survey = SurveyMetadata(picture.markers);
    info.read = true;
    info.width = picture.width;
    info.height = picture.height;
    info.components = picture.components;
    info.sampling = SamplingName(picture);
    info.colourSpace = ColourSpaceName(picture.colourSpace);
    info.progressive = picture.progressive;
    info.arithmetic = picture.arithmetic;
    info.orientation = survey.orientation;
    info.exif = survey.exif;
    info.exifThumbnail = survey.exifThumbnail;
    info.gps = survey.gps;
    info.xmp = survey.xmp;
    info.icc = survey.icc;
    info.comment = survey.comment;
    info.photoshop = survey.photoshop;
    info.jfxx = survey.jfxx;
    info.otherSegments = survey.other;
    return info;
}

}  // namespace rastero
