#include "pngfile/PngCodec.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "pngfile/PngChunks.h"

// libpng reports a failure by calling an error handler that must not return: it longjmps back to
// the setjmp of the call that ran into it. A longjmp skips the destructors of every frame it
// leaves, so each call into libpng that may fail sits in a small C-style function below (the
// Call* ones) that sets the jump point and holds no object with a destructor, and the handlers
// copy their messages into fixed buffers of the state, never into a string. The C++ members only
// gather those buffers once the call has returned.

namespace rastero {

namespace {

constexpr int MaxWarnings = 8;
constexpr size_t MessageBytes = 160;

// The libpng handle's side of a read or a write: plain C data only.
struct Report {
    char error[MessageBytes];
    char warnings[MaxWarnings][MessageBytes];
    int warningCount;
};

void Copy(char* target, const char* message) {
    std::strncpy(target, message ? message : "", MessageBytes - 1);
    target[MessageBytes - 1] = '\0';
}

void OnError(png_structp png, png_const_charp message) {
    Report* report = static_cast<Report*>(png_get_error_ptr(png));
    Copy(report->error, message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp png, png_const_charp message) {
    Report* report = static_cast<Report*>(png_get_error_ptr(png));
    if (report->warningCount < MaxWarnings) Copy(report->warnings[report->warningCount++], message);
}

void Gather(const Report& report, PngMessages& messages) {
    if (report.error[0] != '\0') messages.error = report.error;
    for (size_t i = messages.warnings.size(); i < static_cast<size_t>(report.warningCount); ++i)
        messages.warnings.emplace_back(report.warnings[i]);
}

}  // namespace

struct PngReader::State {
    Report report{};
    // The largest block libpng may take at once: a chunk's data until the rows' size is known, then
    // that or a row (libpng's own checks of a chunk's length only warn when it is exceeded).
    png_alloc_size_t allocationCap = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop end = nullptr;
    std::FILE* input;
    size_t signatureBytesRead;
    bool keepMetadata;
    PngLimits limits;
    // The format as the head gave it.
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_color palette[256];
    int paletteSize = 0;
    png_byte alpha[256];
    int alphaSize = 0;
    // A grey or RGB picture's transparent colour.
    bool keyed = false;
    png_color_16 key{};
    // A refusal of ours worded with the numbers, handed to png_error.
    char refusal[MessageBytes];
};

struct PngWriter::State {
    Report report{};
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop end = nullptr;
    std::FILE* output;
};

namespace {

using ReadState = PngReader::State;
using WriteState = PngWriter::State;

png_voidp AllocateCapped(png_structp png, png_alloc_size_t size) {
    const auto* state = static_cast<const ReadState*>(png_get_mem_ptr(png));
    return size > state->allocationCap ? nullptr : std::malloc(size);
}

void Release(png_structp, png_voidp block) { std::free(block); }

// Room beyond a chunk's or a row's bytes for libpng's own structures and padding.
constexpr png_alloc_size_t AllocationSlack = 64 << 10;

// The chunks whose words or time could tell more than the picture: dropped unless asked for. eXIf
// is always dropped: it may hold a thumbnail of the unredacted picture.
const png_byte MetadataChunks[] = "tEXt\0zTXt\0iTXt\0tIME\0eXIf";
const png_byte ExifChunk[] = "eXIf";

bool CallSetUp(ReadState* s) {
    if (setjmp(png_jmpbuf(s->png))) return false;
    png_set_user_limits(s->png, s->limits.maxSide, s->limits.maxSide);
    png_set_chunk_cache_max(s->png, s->limits.maxCachedChunks);
    png_set_chunk_malloc_max(s->png, s->limits.maxChunkBytes);
    if (s->keepMetadata) {
        png_set_keep_unknown_chunks(s->png, PNG_HANDLE_CHUNK_ALWAYS, nullptr, 0);
        png_set_keep_unknown_chunks(s->png, PNG_HANDLE_CHUNK_NEVER, ExifChunk, 1);
    } else {
        png_set_keep_unknown_chunks(s->png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
        png_set_keep_unknown_chunks(s->png, PNG_HANDLE_CHUNK_NEVER, MetadataChunks, 5);
    }
    png_init_io(s->png, s->input);
    png_set_sig_bytes(s->png, static_cast<int>(s->signatureBytesRead));
    return true;
}

bool CallReadHead(ReadState* s) {
    if (setjmp(png_jmpbuf(s->png))) return false;
    png_read_info(s->png, s->info);
    png_get_IHDR(s->png, s->info, &s->width, &s->height, &s->bitDepth, &s->colorType, &s->interlace, nullptr,
                 nullptr);
    if (uint64_t{s->width} * s->height > static_cast<uint64_t>(s->limits.maxPixels))
        png_error(s->png, "Image too large to process");
    if (s->width > s->limits.maxWidth) {
        std::snprintf(s->refusal, sizeof s->refusal, "a picture %lu pixels wide, wider than the %lu a PNG job reads",
                      static_cast<unsigned long>(s->width), static_cast<unsigned long>(s->limits.maxWidth));
        png_error(s->png, s->refusal);
    }
    png_colorp palette = nullptr;
    if (png_get_PLTE(s->png, s->info, &palette, &s->paletteSize) != 0 && s->paletteSize <= 256)
        std::memcpy(s->palette, palette, sizeof(png_color) * static_cast<size_t>(s->paletteSize));
    png_bytep alpha = nullptr;
    png_color_16p key = nullptr;
    if (png_get_tRNS(s->png, s->info, &alpha, &s->alphaSize, &key) != 0 && alpha && s->alphaSize <= 256)
        std::memcpy(s->alpha, alpha, static_cast<size_t>(s->alphaSize));
    else
        s->alphaSize = 0;
    if (key && png_get_valid(s->png, s->info, PNG_INFO_tRNS) != 0 && s->colorType != PNG_COLOR_TYPE_PALETTE) {
        s->keyed = true;
        s->key = *key;
    }
    const png_alloc_size_t rowBytes = png_get_rowbytes(s->png, s->info);
    if (rowBytes + AllocationSlack > s->allocationCap) s->allocationCap = rowBytes + AllocationSlack;
    png_set_interlace_handling(s->png);
    png_read_update_info(s->png, s->info);
    return true;
}

bool CallReadRow(ReadState* s, png_bytep row) {
    if (setjmp(png_jmpbuf(s->png))) return false;
    png_read_row(s->png, row, nullptr);
    return true;
}

bool CallReadTail(ReadState* s) {
    if (setjmp(png_jmpbuf(s->png))) return false;
    png_read_end(s->png, s->end);
    return true;
}

// The chunks that tell how the colours display, and those of the format.
void CopyFormatChunks(png_structp from, png_infop source, png_structp to, png_infop target) {
    png_colorp palette;
    int entries;
    if (png_get_PLTE(from, source, &palette, &entries) != 0) png_set_PLTE(to, target, palette, entries);
    png_bytep alpha;
    png_color_16p colour;
    if (png_get_tRNS(from, source, &alpha, &entries, &colour) != 0) png_set_tRNS(to, target, alpha, entries, colour);
    // libpng derives gAMA and cHRM from sRGB as it reads, so they cannot be told from chunks of the
    // file; a decoder that knows sRGB ignores them beside it. Beside sRGB they are left out.
    int intent;
    if (png_get_sRGB(from, source, &intent) != 0) {
        png_set_sRGB(to, target, intent);
    } else {
        png_fixed_point gamma;
        if (png_get_valid(from, source, PNG_INFO_gAMA) != 0 && png_get_gAMA_fixed(from, source, &gamma) != 0)
            png_set_gAMA_fixed(to, target, gamma);
        png_fixed_point white[2], red[2], green[2], blue[2];
        if (png_get_valid(from, source, PNG_INFO_cHRM) != 0 &&
            png_get_cHRM_fixed(from, source, &white[0], &white[1], &red[0], &red[1], &green[0], &green[1], &blue[0],
                               &blue[1]) != 0)
            png_set_cHRM_fixed(to, target, white[0], white[1], red[0], red[1], green[0], green[1], blue[0], blue[1]);
    }
    png_charp name;
    int compression;
    png_bytep profile;
    png_uint_32 length;
    if (png_get_iCCP(from, source, &name, &compression, &profile, &length) != 0)
        png_set_iCCP(to, target, name, compression, profile, length);
    png_color_8p significant;
    if (png_get_sBIT(from, source, &significant) != 0) png_set_sBIT(to, target, significant);
    png_uint_32 resolution[2];
    int unit;
    if (png_get_pHYs(from, source, &resolution[0], &resolution[1], &unit) != 0)
        png_set_pHYs(to, target, resolution[0], resolution[1], unit);
    png_color_16p background;
    if (png_get_bKGD(from, source, &background) != 0) png_set_bKGD(to, target, background);
}

// The texts, the time and the unknown ancillary chunks the reader kept (only when asked to). Of
// the unknown ones the writer writes only those safe to copy into a picture whose pixels changed.
void CopyMetadataChunks(png_structp from, png_infop source, png_structp to, png_infop target) {
    png_textp texts;
    int count;
    if (png_get_text(from, source, &texts, &count) > 0) png_set_text(to, target, texts, count);
    png_timep time;
    if (png_get_tIME(from, source, &time) != 0) png_set_tIME(to, target, time);
    png_unknown_chunkp unknown;
    const int unknownCount = png_get_unknown_chunks(from, source, &unknown);
    if (unknownCount > 0) png_set_unknown_chunks(to, target, unknown, unknownCount);
}

bool CallWriteHead(WriteState* w, ReadState* r) {
    if (setjmp(png_jmpbuf(w->png))) return false;
    png_init_io(w->png, w->output);
    png_set_IHDR(w->png, w->info, r->width, r->height, r->bitDepth, r->colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    CopyFormatChunks(r->png, r->info, w->png, w->info);
    if (r->keepMetadata) CopyMetadataChunks(r->png, r->info, w->png, w->info);
    png_write_info(w->png, w->info);
    return true;
}

bool CallWriteRow(WriteState* w, png_const_bytep row) {
    if (setjmp(png_jmpbuf(w->png))) return false;
    png_write_row(w->png, row);
    return true;
}

bool CallWriteTail(WriteState* w, ReadState* r) {
    if (setjmp(png_jmpbuf(w->png))) return false;
    if (r->keepMetadata) CopyMetadataChunks(r->png, r->end, w->png, w->end);
    png_write_end(w->png, w->end);
    return true;
}

}  // namespace

PngReader::PngReader(std::FILE* input, size_t signatureBytesRead, bool keepMetadata, const PngLimits& limits)
    : state(new (std::nothrow) State) {
    if (!state) return;
    state->input = input;
    state->signatureBytesRead = signatureBytesRead;
    state->keepMetadata = keepMetadata;
    state->limits = limits;
    state->allocationCap = limits.maxChunkBytes + AllocationSlack;
    state->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &state->report, OnError, OnWarning, state.get(),
                                          AllocateCapped, Release);
    if (state->png) {
        state->info = png_create_info_struct(state->png);
        state->end = png_create_info_struct(state->png);
    }
}

PngReader::~PngReader() {
    if (state && state->png) png_destroy_read_struct(&state->png, &state->info, &state->end);
}

bool PngReader::Usable() const { return state && state->info && state->end; }

bool PngReader::ReadHead() {
    if (!Usable()) {
        messages.error = "Out of memory";
        return false;
    }
    const bool read = state->signatureBytesRead <= PngSignatureSize && CallSetUp(state.get()) &&
                      CallReadHead(state.get());
    Gather(state->report, messages);
    if (!read) return false;
    format.width = state->width;
    format.height = state->height;
    format.bitDepth = state->bitDepth;
    format.colorType = state->colorType;
    format.interlaced = state->interlace != PNG_INTERLACE_NONE;
    format.colourKeyed = state->keyed;
    const int depth = state->bitDepth;
    const png_color_16& key = state->key;
    format.colourKey = state->colorType == PNG_COLOR_TYPE_GRAY
                           ? key.gray
                           : (uint64_t{key.red} << depth | key.green) << depth | key.blue;
    format.palette.clear();
    for (int i = 0; i < state->paletteSize; ++i) {
        const png_color& entry = state->palette[i];
        const uint8_t alpha = i < state->alphaSize ? state->alpha[i] : 255;
        format.palette.push_back(BmpPixel{entry.blue, entry.green, entry.red, alpha});
    }
    return true;
}

bool PngReader::ReadRow(uint8_t* row) {
    if (!Usable()) return false;
    const bool read = CallReadRow(state.get(), row);
    Gather(state->report, messages);
    return read;
}

bool PngReader::ReadTail() {
    if (!Usable()) return false;
    const bool read = CallReadTail(state.get());
    Gather(state->report, messages);
    return read;
}

PngWriter::PngWriter(std::FILE* output) : state(new (std::nothrow) State) {
    if (!state) return;
    state->output = output;
    state->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state->report, OnError, OnWarning);
    if (state->png) {
        state->info = png_create_info_struct(state->png);
        state->end = png_create_info_struct(state->png);
    }
}

PngWriter::~PngWriter() {
    if (!state || !state->png) return;
    png_destroy_info_struct(state->png, &state->end);
    png_destroy_write_struct(&state->png, &state->info);
}

bool PngWriter::WriteHead(const PngReader& source) {
    if (!state || !state->info || !state->end || !source.state) {
        messages.error = "Out of memory";
        return false;
    }
    const bool written = CallWriteHead(state.get(), source.state.get());
    Gather(state->report, messages);
    return written;
}

bool PngWriter::WriteRow(const uint8_t* row) {
    if (!state || !state->info || !state->end) return false;
    const bool written = CallWriteRow(state.get(), row);
    Gather(state->report, messages);
    return written;
}

bool PngWriter::WriteTail(const PngReader& source) {
    if (!state || !state->info || !state->end) return false;
    const bool written = CallWriteTail(state.get(), source.state.get());
    Gather(state->report, messages);
    return written;
}

}  // namespace rastero
