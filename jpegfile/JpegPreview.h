#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// A JPEG decoded small for a look at it: libjpeg's DCT scaling (n/8) does most of the shrinking
// while it decodes, so a large photograph costs a few MiB and a fraction of a full decode. The rows
// are handed on one at a time, as red, green and blue bytes.

namespace rastero {

struct JpegPreviewSink {
    void* context;
    // The picture's stored size and the size it decodes to; false refuses the decode.
    bool (*start)(void* context, int32_t width, int32_t height, int32_t decodedWidth, int32_t decodedHeight);
    // Row `y` of the decoded picture, decodedWidth x 3 bytes.
    void (*row)(void* context, const uint8_t* rgb, int32_t y);
};

// The numerator over 8 of libjpeg's smallest scale that keeps the longer side at `side` at least
// (8 when the picture is no larger).
int JpegPreviewScale(int32_t width, int32_t height, int32_t side);

// Decodes the JPEG read from `input`'s position (`signatureRead` bytes of its signature already
// taken) at JpegPreviewScale, as it is stored (no EXIF orientation), into `sink`. False, with the
// reason in words, when libjpeg refuses the file, a limit is passed or the sink refuses; data
// that ends early decodes as libjpeg decodes it (the rest grey).
bool DecodeJpegPreview(std::FILE* input, size_t signatureRead, int32_t side, const JpegPreviewSink& sink,
                       std::string& reason);

}  // namespace rastero
