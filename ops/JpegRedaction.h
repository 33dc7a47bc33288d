#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ops/RegionModel.h"
#include "ops/Regions.h"
#include "platform/FileReplace.h"

// Redacting a JPEG file without decoding and encoding it again: the painted blocks are made flat
// in the DCT coefficients (no AC, one DC level a cell) and every other coefficient is written back
// as it was read, with the input's quantisation tables, sampling and mode. Regions and cells snap
// outward to the grid of the picture's MCUs, the only grid on which blocks can be replaced whole.

namespace rastero {

// The signature every JPEG file starts with: SOI, then the next marker's FF.
inline bool LooksLikeJpeg(const uint8_t* bytes, size_t count) {
    return count >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

// False when this build has no JPEG support (its library was not found when it was configured).
bool JpegSupported();

struct JpegRedactionOutcome;

struct JpegRedactionOptions {
    ExistingOutput existing = ExistingOutput::Replace;
    // Keep comments, XMP and the other segments that hold no thumbnail (see MetadataPolicy::Keep);
    // by default only the ICC profile and the orientation leave with the picture.
    bool keepMetadata = false;
    // The regions are in the picture as displayed after its EXIF orientation, as a decoder that
    // applies it (OpenCV's imread) hands it to a detector.
    bool displayedOrientation = false;
    // Every mosaic cell takes the mean of its blocks instead of the sample one step inside its
    // corner (as a region's own `mean` makes its cells do).
    bool meanColour = false;
    // Bytes of the signature (FF D8 FF) already read from the input by a caller that sniffed it.
    size_t signatureBytesRead = 0;
    // Asked, when set, once the picture is read and its regions planned and before a byte is
    // written: false holds the output back (JpegRedactionEnd::Held).
    bool (*mayWrite)(const JpegRedactionOutcome& outcome, void* context) = nullptr;
    void* judgeContext = nullptr;
};

enum class JpegRedactionEnd {
    Written,
    CannotLoad,    // libjpeg refuses the input, or a limit: `reason` says why
    CannotPaint,   // a fill colour in a colour space it cannot be turned into (CMYK, YCCK)
    InputFailed,   // memory could not be had
    OutputFailed,  // the output could not be made (errno in systemError; EEXIST for a file kept)
    Held,          // options.mayWrite held the output back: nothing was written
};

struct JpegRedactionOutcome {
    JpegRedactionEnd end = JpegRedactionEnd::CannotLoad;
    std::string reason;
    int32_t width = 0;
    int32_t height = 0;
    int32_t mcuWidth = 0;
    int32_t mcuHeight = 0;
    // The stored pixels each region painted, snapped to the MCU grid and cut to the picture (empty
    // for a region outside it), in the order of the regions.
    std::vector<PaintedArea> painted;
    // A region or a cell grew to meet the MCU grid.
    bool snapped = false;
    // libjpeg's warnings on the input (damaged data), the first one's text, and whether its data
    // ended early (the rest reads as flat grey).
    int warnings = 0;
    std::string firstWarning;
    bool dataEndedEarly = false;
    int systemError = 0;

    bool Written() const { return end == JpegRedactionEnd::Written; }
};

// The snapping in words, for the tool's message: empty when every region and cell already lay
// on the MCU grid.
inline std::string SnappingText(const JpegRedactionOutcome& outcome) {
    if (!outcome.snapped) return std::string();
    return "regions and cells grew to the picture's " + std::to_string(outcome.mcuWidth) + " x " +
           std::to_string(outcome.mcuHeight) + " pixel blocks (MCUs), the only ones a JPEG file can replace whole";
}

// Reads the JPEG file at the stream's position, flattens the regions' blocks in order (a later
// mosaic samples what earlier regions left) and writes the result to `outputPath` through the one
// safe writer. Metadata that may leak (EXIF with its thumbnail and GPS position, XMP, comments,
// Photoshop resources) is dropped unless `keepMetadata` says otherwise; the ICC profile and the
// orientation stay. Nothing is printed and nothing throws.
JpegRedactionOutcome RedactJpegFile(std::FILE* input, const char* outputPath, const std::vector<Region>& regions,
                                    const JpegRedactionOptions& options = JpegRedactionOptions{});

// The same into `output`, a stream written from its position (a file the caller commits, or
// standard output).
JpegRedactionOutcome RedactJpegStream(std::FILE* input, std::FILE* output, const std::vector<Region>& regions,
                                      const JpegRedactionOptions& options = JpegRedactionOptions{});

// What `info` shows of a JPEG file.
struct JpegFileInfo {
    bool read = false;
    std::string reason;  // why it could not be read
    int32_t width = 0;
    int32_t height = 0;
    int components = 0;
    // "4:2:0", "4:2:2", "4:4:4", "grey", or the factors ("2x2,1x1,1x1") when none of those.
    std::string sampling;
    const char* colourSpace = "";  // "grey", "YCbCr", "RGB", "CMYK", "YCCK", "unknown"
    bool progressive = false;
    bool arithmetic = false;
    int orientation = 0;  // 1..8; 0 when the file has none
    bool exif = false, exifThumbnail = false, gps = false, xmp = false, icc = false, comment = false,
         photoshop = false, jfxx = false, otherSegments = false;
};

// Reads the headers and metadata of the JPEG file at the stream's position (not its scans).
// `signatureBytesRead` as in JpegRedactionOptions.
JpegFileInfo InspectJpegFile(std::FILE* input, size_t signatureBytesRead = 0);

}  // namespace rastero
