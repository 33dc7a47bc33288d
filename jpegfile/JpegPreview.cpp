/*
 * Decodes a JPEG at a reduced DCT scale and streams its RGB rows to a caller's sink.
 * DecodeJpegPreview puts a PreviewSession on the heap and runs DecodeTrapped. A libjpeg error
 * comes back to DecodeTrapped's setjmp, which then returns false; the reason is then taken from
 * the trap. The session's destructor destroys the decompressor only if it was created. Inside
 * DecodeTrapped, the header is read and the pixel limit and scale are set. Each scanline is then
 * decoded, converted from CMYK when needed, and handed to sink->row.
 */
#include "jpegfile/JpegPreview.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "jpegfile/JpegCoefficients.h"
#include "jpegfile/JpegTrap.h"

// DecodeTrapped holds no C++ object with a destructor: libjpeg's errors longjmp to its setjmp
// (jpegfile/JpegTrap.h). The sink's C++ state lives in the caller's frame, which no longjmp crosses.

namespace rastero {

namespace {

struct PreviewSession {
    jpeg_decompress_struct in;
    Trap trap;
    Source source;
    jpeg_progress_mgr progress;
    // PreviewSession{} value-initialises this to false, so a failure before jpeg_create_decompress
    // skips the destroy.
    bool created;

    ~PreviewSession() {
        if (created) jpeg_destroy_decompress(&in);
    }
};

bool IsFourComponent(J_COLOR_SPACE space) { return space == JCS_CMYK || space == JCS_YCCK; }

// libjpeg gives CMYK as Adobe writes it, inverted: 255 is no ink.
void CmykToRgb(JSAMPLE* row, JDIMENSION width) {
    for (JDIMENSION x = 0; x < width; ++x) {
        const unsigned k = row[4 * x + 3];
        // Works in place: pixel x's RGB goes to bytes 3x..3x+2, never past its own CMYK at 4x, so
        // no unread byte is overwritten. The inverted values multiply: C=255 with K=255 gives 255,
        // white, and K=0 gives 0.
        for (int c = 0; c < 3; ++c) row[3 * x + c] = static_cast<JSAMPLE>(row[4 * x + c] * k / 255);
    }
}

bool DecodeTrapped(PreviewSession* s, std::FILE* input, size_t signatureRead, int32_t side,
                   const JpegPreviewSink* sink) {
    InitTrap(s->trap);
    s->in.err = &s->trap.manager;
    // Returns zero on the first pass; it is nonzero when an error jumps back, and the function
    // then returns false.
    if (setjmp(s->trap.jump)) return false;
    jpeg_create_decompress(&s->in);
    s->created = true;
    s->in.mem->max_memory_to_use = MemoryLimit();
    AttachSource(&s->in, s->source, input, signatureRead);
    jpeg_read_header(&s->in, TRUE);
    // Once the header is read, the source's budget is raised to INT64_MAX, so the scan data is not
    // held to it.
    s->source.budget = INT64_MAX;
    const j_common_ptr common = reinterpret_cast<j_common_ptr>(&s->in);
    const int32_t width = static_cast<int32_t>(s->in.image_width), height = static_cast<int32_t>(s->in.image_height);
    // The product is taken in 64 bits because 70000 × 70000 overflows 32 bits.
    if (int64_t{width} * height > JpegLimits::MaxPixels) Refuse(common, "its size is beyond the limit");
    s->progress.progress_monitor = MonitorScans;
    s->in.progress = &s->progress;
    // The output size is then ceil(width×n/8). For example, 4000×3000 with side 256 gives n=1 and
    // an output of 500×375.
    s->in.scale_num = static_cast<unsigned>(JpegPreviewScale(width, height, side));
    s->in.scale_denom = 8;
    const bool fourComponent = IsFourComponent(s->in.jpeg_color_space);
    s->in.out_color_space = fourComponent ? JCS_CMYK : JCS_RGB;
    s->in.dct_method = JDCT_IFAST;
    jpeg_start_decompress(&s->in);
    if (!sink->start(sink->context, width, height, static_cast<int32_t>(s->in.output_width),
                     static_cast<int32_t>(s->in.output_height))) {
        Refuse(common, "memory for its thumbnail could not be had");
    }
    // The buffer is sized for output_components, 4 for CMYK, though the sink reads only 3 bytes a
    // pixel. JPOOL_IMAGE memory is freed with the decompressor, so no C++ owner sits in this
    // frame.
    JSAMPARRAY row = (*s->in.mem->alloc_sarray)(common, JPOOL_IMAGE,
                                                s->in.output_width * static_cast<JDIMENSION>(s->in.output_components), 1);
    while (s->in.output_scanline < s->in.output_height) {
        const int32_t y = static_cast<int32_t>(s->in.output_scanline);
        // Any result but exactly one row ends the decode.
        if (jpeg_read_scanlines(&s->in, row, 1) != 1) Refuse(common, "its data could not be decoded");
        if (fourComponent) CmykToRgb(row[0], s->in.output_width);
        sink->row(sink->context, row[0], y);
    }
    return true;
}

}  // namespace

int JpegPreviewScale(int32_t width, int32_t height, int32_t side) {
    const int64_t longer = std::max(width, height);
    for (int n = 1; n < 8; ++n) {
        // Takes the ceiling of longer×n/8, matching libjpeg's rounded-up output size. For a longer
        // side of 1000 and side 256, n=1 gives 125, n=2 gives 250 and n=3 gives 375, so the result
        // is 3.
        if ((longer * n + 7) / 8 >= side) return n;
    }
    return 8;
}

bool DecodeJpegPreview(std::FILE* input, size_t signatureRead, int32_t side, const JpegPreviewSink& sink,
                       std::string& reason) {
    // With nothrow, a failed allocation is reported as a reason rather than thrown.
    std::unique_ptr<PreviewSession> session(new (std::nothrow) PreviewSession{});
    if (!session) {
        reason = "memory could not be had";
        return false;
    }
    if (DecodeTrapped(session.get(), input, signatureRead, side, &sink)) return true;
    const Trap& trap = session->trap;
    // The trap's own reason comes first, then libjpeg's message, then a fixed text when both are
    // empty.
    reason = trap.ownReason != nullptr ? trap.ownReason : trap.message[0] != '\0' ? trap.message : "libjpeg refused it";
    return false;
}

}  // namespace rastero
