#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ops/RegionModel.h"
#include "platform/FileReplace.h"
#include "pngfile/PngChunks.h"
#include "pngfile/PngFormat.h"

namespace rastero {

// A PNG redacted as its rows pass: rows are decoded as the values they store; every row from the
// highest the regions paint or sample to the lowest is put aside as it comes (top row first) and,
// once the lowest is in, fed to the regions' stages bottom row first, painted (a block takes its
// sample pixel's stored value, a fill the nearest value the picture can store) and written; every
// other row goes out as it came in. Rows put aside stay in memory up to MaxHeldPngBytes and go to
// a scratch file beyond, up to MaxPutAsidePngBytes. So a job's memory is a few rows of at most
// 2 MiB each (PngLimits::maxWidth) and each region's rows of about a block, whatever the picture's
// height. The output keeps the colour type, bit depth, palette and transparency, and the chunks
// that tell how its colours display (gAMA, cHRM, sRGB, iCCP, sBIT, pHYs, bKGD); texts, tIME and
// unknown chunks only when asked; eXIf never, as it may hold a thumbnail of the unredacted
// picture. An interlaced input is decoded pass by pass into the same store, whole, and written
// without interlacing.

// Whether the first `size` bytes of a file are a PNG's.
inline bool IsPngFile(const uint8_t* head, size_t size) { return HasPngSignature(head, size); }

// Whether this build reads and writes PNG files (it was built with libpng).
bool PngSupported();

// The most bytes of decoded rows a redaction holds in memory: the rows the regions paint or sample,
// or a whole interlaced picture. More go to a scratch file.
constexpr uint64_t MaxHeldPngBytes = uint64_t{4} << 20;

// The most bytes of rows a redaction puts aside at all. A small file can claim a big picture (rows
// of zeros deflate about a thousandfold), and the rows put aside cost their full size on disk, so
// a job whose rows to put aside would take more is refused before it reads a row. 1 GiB keeps
// every picture of up to 2^27 pixels whatever its depth (8 bytes a pixel at 16-bit RGBA), and
// any picture to 2^28 pixels at up to 4 bytes a pixel.
constexpr uint64_t MaxPutAsidePngBytes = uint64_t{1} << 30;

struct PngRedactionOptions {
    // Keep the texts, tIME and unknown ancillary chunks safe to copy (never eXIf).
    bool keepMetadata = false;
    // Bytes of the signature already read from the input (by a caller that sniffed it).
    size_t signatureBytesRead = 0;
    ExistingOutput existing = ExistingOutput::Replace;
    // Bytes of rows held in memory at most; lowered only to try the scratch file on small pictures.
    uint64_t heldBytes = MaxHeldPngBytes;
};

enum class PngRedactionEnd {
    Written,
    // This build has no PNG support.
    Unsupported,
    // The input is not a PNG the redaction reads: broken, truncated, beyond the limits.
    Refused,
    // Memory could not be had.
    NoMemory,
    // The scratch file of the rows put aside could not be made, written or read back (errno in
    // systemError): the system's fault, such as a full disk, not the input's.
    ScratchFailed,
    // The output could not be written (errno in systemError).
    OutputFailed,
};

struct PngRedactionOutcome {
    PngRedactionEnd end = PngRedactionEnd::Refused;
    // Why it was not written, in words.
    std::string reason;
    // What the output does not keep of the input or of the job, in words: the interlacing
    // dropped, a fill painted in the nearest colour the picture holds.
    std::vector<std::string> notes;
    // The PNG library's warnings of the input and the output.
    std::vector<std::string> warnings;
    // The regions (by position) whose fill the picture could not store exactly.
    std::vector<size_t> inexactFills;
    PngFormat format;
    int systemError = 0;
};

// Redacts the PNG read from `input`'s position into `output`, a stream written from its position.
PngRedactionOutcome RedactPngStream(std::FILE* input, std::FILE* output, const std::vector<Region>& regions,
                                    const PngRedactionOptions& options);

// Redacts the PNG read from `input` into the file `outputPath`, through the safe writer: nothing
// takes the output's name unless the whole output was written.
PngRedactionOutcome RedactPngFile(std::FILE* input, const char* outputPath, const std::vector<Region>& regions,
                                  const PngRedactionOptions& options);

}  // namespace rastero
