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

// A PNG redacted a band of rows at a time: rows are decoded as the values they store, those the
// regions paint or sample are held until the lowest of them is in, painted (a block takes its
// sample pixel's stored value, a fill the nearest value the picture can store) and written; every
// other row goes out as it came in. The output keeps the colour type, bit depth, palette and
// transparency, and the chunks that tell how its colours display (gAMA, cHRM, sRGB, iCCP, sBIT,
// pHYs, bKGD); texts, tIME and unknown chunks only when asked; eXIf never, as it may hold a
// thumbnail of the unredacted picture. An interlaced input is read whole and written without
// interlacing.

// Whether the first `size` bytes of a file are a PNG's.
inline bool IsPngFile(const uint8_t* head, size_t size) { return HasPngSignature(head, size); }

// Whether this build reads and writes PNG files (it was built with libpng).
bool PngSupported();

// The most bytes of decoded rows a redaction holds at once: the painted band, or a whole
// interlaced picture.
constexpr uint64_t MaxHeldPngBytes = uint64_t{256} << 20;

struct PngRedactionOptions {
    // Keep the texts, tIME and unknown ancillary chunks safe to copy (never eXIf).
    bool keepMetadata = false;
    // Bytes of the signature already read from the input (by a caller that sniffed it).
    size_t signatureBytesRead = 0;
    ExistingOutput existing = ExistingOutput::Replace;
};

enum class PngRedactionEnd {
    Written,
    // This build has no PNG support.
    Unsupported,
    // The input is not a PNG the redaction reads: broken, truncated, beyond the limits.
    Refused,
    // Memory for the held rows could not be had.
    NoMemory,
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
