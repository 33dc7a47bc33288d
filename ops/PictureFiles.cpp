/*
 * Thin entries through which the tool judges, loads and saves BMP files without including the
 * decoder or writer itself. ModuleRefusalOf and ToolRefusalOf run the same ParseLayout and differ
 * only in the acceptance they give it; CountMissingRows reads the headers, then seeks to the
 * stream's end, so it leaves the stream there.
 */
#include "ops/PictureFiles.h"

#include <algorithm>

#include "bmpfile/BmpDecoder.h"
#include "bmpfile/BmpLayout.h"
#include "bmpfile/BmpWriting.h"
#include "bmpfile/ByteSource.h"

namespace rastero {

// The judgements hand over MaxHeadBytes of a file's start; if the parse looked further, a refusal
// could rest on bytes it was never given.
static_assert(MaxHeadBytes == LayoutHeadBytes, "the tool's judgements see all the parse looks at");

LoadRefusal ModuleRefusalOf(const uint8_t* head, size_t length) {
    if (length < 2) return LoadRefusal::NotBitmap;
    BmpLayout layout;
    return ParseLayout(head, length, ModuleAcceptance, layout);
}

LoadRefusal ToolRefusalOf(const uint8_t* head, size_t length, BmpVariant& variant) {
    BmpLayout layout;
    const LoadRefusal refusal = ParseLayout(head, length, ToolAcceptanceFor(head, length), layout);
    variant = layout.variant;
    return refusal;
}

bool CountMissingRows(std::FILE* file, MissingRows& missing) {
    missing = MissingRows{};
    BmpImage headers;
    ByteSource source(file);
    LoadReport report;
    if (ReadUpToRows(headers, source, ModuleAcceptance, report) != LoadRefusal::None) return false;
    if (std::fseek(file, 0, SEEK_END) != 0) return false;
    const long end = std::ftell(file);
    if (end < 0) return false;
    // A skip past the end leaves the position there; such a file holds no row at all.
    const int64_t stored = std::max<int64_t>(0, int64_t{end} - source.Position());
    const BmpLayout& layout = report.layout;
    const bool repeats = layout.format == RowFormat::Words16;
    // Only whole strides count as rows: 1000 stored bytes at a stride of 300 reach 3 rows. A
    // 16-bit file's missing rows repeat its last colour, and every other format's are white.
    missing = RowsNotReached(layout.variant, stored / layout.stride, repeats ? MissingFill::LastColour : MissingFill::White);
    return true;
}

LoadOutcome LoadAsModule(BmpImage& image, std::FILE* stream) {
    ByteSource source(stream);
    return LoadBmp(image, source, ModuleAcceptance).outcome;
}

bool SavePicture(BmpImage& image, const char* path, ExistingOutput existing, const char* jobRecord) {
    return SaveBmpFile(image, path, existing, jobRecord);
}

bool WritePicture(BmpImage& image, std::FILE* stream) { return WriteBmpStream(image, stream); }

}  // namespace rastero
