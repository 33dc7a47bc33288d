/*
 * Connects libjpeg sessions to a shared error trap and a file source. Fatal errors record errno,
 * format libjpeg's message unless Refuse set a reason of ours, and longjmp to the trap's jump
 * buffer. Warnings are counted, the first is kept, and an early end of data is flagged. The source
 * gives back the signature bytes the caller consumed, then reads the file a buffer at a time
 * against a byte budget. AttachSource needs an existing session, since its buffer comes from that
 * session's permanent pool.
 */
#include "jpegfile/JpegTrap.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include <jerror.h>

#include "jpegfile/JpegCoefficients.h"

namespace rastero {

// The cast holds because manager is Trap's first member.
Trap* TrapOf(j_common_ptr info) { return reinterpret_cast<Trap*>(info->err); }

[[noreturn]] void ErrorExit(j_common_ptr info) {
    Trap* trap = TrapOf(info);
    trap->systemError = errno;
    // A refusal keeps its own reason, so message stays as InitTrap left it.
    if (trap->ownReason == nullptr) (*info->err->format_message)(info, trap->message);
    std::longjmp(trap->jump, 1);
}

[[noreturn]] void Refuse(j_common_ptr info, const char* reason) {
    TrapOf(info)->ownReason = reason;
    errno = 0;
    ErrorExit(info);
}

namespace {

// Silent: warnings are counted and the first kept for the outcome; trace messages are dropped.
void EmitMessage(j_common_ptr info, int level) {
    // libjpeg passes -1 for warnings and 0 or more for trace messages.
    if (level >= 0) return;
    Trap* trap = TrapOf(info);
    // Post-increment: only the warning met at count 0 is formatted.
    if (trap->warnings++ == 0) (*info->err->format_message)(info, trap->firstWarning);
    if (info->err->msg_code == JWRN_JPEG_EOF) trap->endedEarly = true;
}

void OutputMessage(j_common_ptr) {}

}  // namespace

void InitTrap(Trap& trap) {
    jpeg_std_error(&trap.manager);
    trap.manager.error_exit = ErrorExit;
    trap.manager.emit_message = EmitMessage;
    trap.manager.output_message = OutputMessage;
    trap.ownReason = nullptr;
    trap.systemError = 0;
    trap.warnings = 0;
    trap.endedEarly = false;
    trap.message[0] = '\0';
    trap.firstWarning[0] = '\0';
}

namespace {

void InitSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr info) {
    Source* source = reinterpret_cast<Source*>(info->src);
    // The check comes before the refill, so up to one buffer past the budget may be read.
    if (source->bytesRead > source->budget) Refuse(reinterpret_cast<j_common_ptr>(info), "its headers and metadata are too large");
    // The signature bytes the caller took are given back first: they can only be FF D8 FF.
    static const JOCTET signature[] = {0xFF, 0xD8, 0xFF};
    // Only the first fill gives them back, at most three: with signatureRead 3 the buffer holds FF
    // D8 FF and then up to 65533 file bytes.
    const size_t given = source->bytesRead == 0 ? std::min(source->signatureRead, sizeof signature) : 0;
    std::copy(signature, signature + given, source->buffer);
    size_t got = given + std::fread(source->buffer + given, 1, SourceBufferBytes - given, source->file);
    if (got == 0) {
        // Nothing at all on the first fill is fatal, not a truncated image.
        if (source->bytesRead == 0) ERREXIT(info, JERR_INPUT_EMPTY);
        // As libjpeg's own file source does: an end of image in place of the missing data.
        WARNMS(info, JWRN_JPEG_EOF);
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        got = 2;
    }
    source->bytesRead += static_cast<int64_t>(got);
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = got;
    return TRUE;
}

void SkipInput(j_decompress_ptr info, long count) {
    Source* source = reinterpret_cast<Source*>(info->src);
    // Each FillInput supplies at least two bytes, so the loop advances; a count of zero or less
    // skips nothing.
    while (count > static_cast<long>(source->manager.bytes_in_buffer)) {
        count -= static_cast<long>(source->manager.bytes_in_buffer);
        FillInput(info);
    }
    if (count > 0) {
        source->manager.next_input_byte += count;
        source->manager.bytes_in_buffer -= static_cast<size_t>(count);
    }
}

void TermSource(j_decompress_ptr) {}

}  // namespace

void MonitorScans(j_common_ptr info) {
    if (!info->is_decompressor) return;
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > JpegLimits::MaxScans) {
        Refuse(info, "it has more scans than the limit");
    }
}

void AttachSource(j_decompress_ptr info, Source& source, std::FILE* file, size_t signatureRead) {
    source.manager.init_source = InitSource;
    source.manager.fill_input_buffer = FillInput;
    source.manager.skip_input_data = SkipInput;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = TermSource;
    source.manager.next_input_byte = nullptr;
    source.manager.bytes_in_buffer = 0;
    source.file = file;
    source.bytesRead = 0;
    source.signatureRead = signatureRead;
    source.budget = JpegLimits::MaxHeaderBytes;
    // The pool owns the buffer, so the caller never frees it.
    source.buffer = static_cast<JOCTET*>(
        (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, SourceBufferBytes));
    info->src = &source.manager;
}

long MemoryLimit() {
    // Adds 64 MiB to the coefficient limit, then caps the sum at LONG_MAX for platforms where long
    // is 32-bit.
    constexpr int64_t limit = JpegLimits::MaxCoefficientBytes + (int64_t{64} << 20);
    return static_cast<long>(std::min<int64_t>(limit, LONG_MAX));
}

}  // namespace rastero
