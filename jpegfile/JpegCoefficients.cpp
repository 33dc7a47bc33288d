#include "jpegfile/JpegCoefficients.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include "jpegfile/JpegTrap.h"

// libjpeg reports a fatal error by calling error_exit, which must not return. It longjmps back
// (jpegfile/JpegTrap.h) to the one setjmp of the C-style function that made the failing call
// sequence (the functions named ...Trapped below). A longjmp skips destructors, so these functions
// and the callbacks libjpeg calls hold no C++ object with a destructor: only the plain structs of
// JpegSession, raw pointers and integers, and everything they allocate comes from libjpeg's own
// pools, which jpeg_destroy frees. Each one returns right after setjmp returns nonzero, reading no
// local that changed after the setjmp. The C++ objects (vectors, the session's owner) live in
// callers, whose frames the longjmp never crosses.

namespace rastero {

namespace {

int64_t CoefficientBytes(const jpeg_decompress_struct& in) {
    int64_t bytes = 0;
    for (int c = 0; c < in.num_components; ++c) {
        const jpeg_component_info& component = in.comp_info[c];
        const int64_t columns = (int64_t{component.width_in_blocks} + component.h_samp_factor - 1);
        const int64_t rows = (int64_t{component.height_in_blocks} + component.v_samp_factor - 1);
        bytes += columns * rows * int64_t{sizeof(JBLOCK)};
    }
    return bytes;
}

}  // namespace

struct JpegSession {
    jpeg_decompress_struct in;
    Trap inTrap;
    Source source;
    jpeg_progress_mgr progress;
    jvirt_barray_ptr* arrays;
    bool inCreated;
    jpeg_compress_struct out;
    Trap outTrap;
    bool outCreated;
    const Trap* failed;  // the trap of the last failure

    ~JpegSession() {
        if (outCreated) jpeg_destroy_compress(&out);
        if (inCreated) jpeg_destroy_decompress(&in);
    }
};

namespace {

bool ReadTrapped(JpegSession* s, std::FILE* input, bool coefficients, size_t signatureRead) {
    InitTrap(s->inTrap);
    s->in.err = &s->inTrap.manager;
    if (setjmp(s->inTrap.jump)) return false;
    jpeg_create_decompress(&s->in);
    s->inCreated = true;
    s->in.mem->max_memory_to_use = MemoryLimit();
    AttachSource(&s->in, s->source, input, signatureRead);
    jpeg_save_markers(&s->in, JPEG_COM, 0xFFFF);
    for (int m = 0; m < 16; ++m) jpeg_save_markers(&s->in, JPEG_APP0 + m, 0xFFFF);
    jpeg_read_header(&s->in, TRUE);
    // Segments after the first scan are skipped, not kept: the header budget no longer bounds them.
    jpeg_save_markers(&s->in, JPEG_COM, 0);
    for (int m = 0; m < 16; ++m) jpeg_save_markers(&s->in, JPEG_APP0 + m, 0);
    s->source.budget = INT64_MAX;
    const j_common_ptr common = reinterpret_cast<j_common_ptr>(&s->in);
    if (int64_t{s->in.image_width} * s->in.image_height > JpegLimits::MaxPixels ||
        CoefficientBytes(s->in) > JpegLimits::MaxCoefficientBytes) {
        Refuse(common, "its size is beyond the limit");
    }
    if (!coefficients) return true;
    s->progress.progress_monitor = MonitorScans;
    s->in.progress = &s->progress;
    s->arrays = jpeg_read_coefficients(&s->in);
    return s->arrays != nullptr;
}

// Whether every coefficient of a row of blocks is within +-1023, the row taken as one run of
// numbers, which the compiler checks many at a time.
bool RowWithinAc(const JCOEF* coefficients, size_t count) {
    JCOEF low = 0, high = 0;
    for (size_t i = 0; i < count; ++i) {
        low = std::min(low, coefficients[i]);
        high = std::max(high, coefficients[i]);
    }
    return low >= -1023 && high <= 1023;
}

// Whether every coefficient of a row of blocks is one a file can hold, block by block.
bool RowFits(JBLOCKROW blocks, JDIMENSION width) {
    int outside = 0;
    for (JDIMENSION column = 0; column < width; ++column) {
        const JCOEF* block = blocks[column];
        outside |= block[0] < -1024 || block[0] > 1023;
        for (int k = 1; k < DCTSIZE2; ++k) outside |= block[k] < -1023 || block[k] > 1023;
    }
    return outside == 0;
}

// Whether every coefficient of the picture's blocks is one a file of 8-bit samples can hold: AC
// values of at most 10 bits and DC values whose differences fit in 11. Damaged data decodes to any
// 16-bit value, which the encoder would write as a code that derails every block after it. A row
// is checked whole first (libjpeg lays a row's blocks side by side); only the rare row with a
// value past +-1023, which may be a DC of -1024, is checked block by block.
bool CoefficientsFit(JpegSession* s) {
    for (int c = 0; c < s->in.num_components; ++c) {
        const jpeg_component_info& component = s->in.comp_info[c];
        for (JDIMENSION row = 0; row < component.height_in_blocks; ++row) {
            JBLOCKROW blocks = (*s->in.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&s->in), s->arrays[c], row, 1, FALSE)[0];
            const size_t count = size_t{component.width_in_blocks} * DCTSIZE2;
            if (!RowWithinAc(blocks[0], count) && !RowFits(blocks, component.width_in_blocks)) return false;
        }
    }
    return true;
}

bool CheckTrapped(JpegSession* s, bool* fit) {
    if (setjmp(s->inTrap.jump)) return false;
    *fit = CoefficientsFit(s);
    return true;
}

// The block at (row, column) of a component, through libjpeg's virtual array.
JCOEF* BlockAt(JpegSession* s, int component, int32_t row, int32_t column) {
    JBLOCKARRAY rows = (*s->in.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&s->in), s->arrays[component],
                                                         static_cast<JDIMENSION>(row), 1, TRUE);
    return rows[0][column];
}

struct BlockSpan {
    int32_t top, bottom, left, right;  // exclusive right and bottom
};

// The component's blocks in MCUs [left, right) x [top, bottom), cut to its blocks.
BlockSpan SpanOf(const jpeg_component_info& component, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const int32_t h = component.h_samp_factor, v = component.v_samp_factor;
    const int32_t width = static_cast<int32_t>(component.width_in_blocks);
    const int32_t height = static_cast<int32_t>(component.height_in_blocks);
    return {std::min(top * v, height), std::min(bottom * v, height), std::min(left * h, width), std::min(right * h, width)};
}

JCOEF LevelOf(JpegSession* s, int c, const BlockSpan& span, const FlatCells& cells) {
    if (cells.level == FlatCells::Level::Given) return cells.given[c];
    if (cells.level == FlatCells::Level::Sample) return BlockAt(s, c, span.top, span.left)[0];
    int64_t sum = 0;
    for (int32_t row = span.top; row < span.bottom; ++row) {
        for (int32_t column = span.left; column < span.right; ++column) sum += BlockAt(s, c, row, column)[0];
    }
    const int64_t count = int64_t{span.bottom - span.top} * (span.right - span.left);
    // Rounded half away from zero, as the levels are signed.
    return static_cast<JCOEF>(sum >= 0 ? (2 * sum + count) / (2 * count) : -((-2 * sum + count) / (2 * count)));
}

void FlattenCell(JpegSession* s, const FlatCells& cells, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    for (int c = 0; c < s->in.num_components; ++c) {
        const BlockSpan span = SpanOf(s->in.comp_info[c], left, top, right, bottom);
        if (span.top >= span.bottom || span.left >= span.right) continue;
        const JCOEF level = LevelOf(s, c, span, cells);
        for (int32_t row = span.top; row < span.bottom; ++row) {
            for (int32_t column = span.left; column < span.right; ++column) {
                JCOEF* block = BlockAt(s, c, row, column);
                std::memset(block, 0, sizeof(JBLOCK));
                block[0] = level;
            }
        }
    }
}

void FlattenRegions(JpegSession* s, const FlatCells* regions, size_t count) {
    for (size_t r = 0; r < count; ++r) {
        const FlatCells& cells = regions[r];
        for (int32_t top = cells.top; top < cells.bottom; top += cells.cellHeight) {
            for (int32_t left = cells.left; left < cells.right; left += cells.cellWidth) {
                FlattenCell(s, cells, left, top, std::min(left + cells.cellWidth, cells.right),
                            std::min(top + cells.cellHeight, cells.bottom));
            }
        }
    }
}

bool FlattenTrapped(JpegSession* s, const FlatCells* regions, size_t count) {
    if (setjmp(s->inTrap.jump)) return false;
    FlattenRegions(s, regions, count);
    return true;
}

void CopyBlocks(JpegSession* s, int c, JCOEF* out) {
    const jpeg_component_info& component = s->in.comp_info[c];
    for (JDIMENSION row = 0; row < component.height_in_blocks; ++row) {
        JBLOCKROW blocks = (*s->in.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&s->in), s->arrays[c], row, 1, FALSE)[0];
        const size_t bytes = sizeof(JBLOCK) * component.width_in_blocks;
        std::memcpy(out, blocks, bytes);
        out += DCTSIZE2 * component.width_in_blocks;
    }
}

bool CopyTrapped(JpegSession* s, int c, JCOEF* out) {
    if (setjmp(s->inTrap.jump)) return false;
    CopyBlocks(s, c, out);
    return true;
}

struct MarkerOut {
    int code;
    const uint8_t* data;
    unsigned length;
};

bool WriteTrapped(JpegSession* s, std::FILE* output, const MarkerOut* markers, size_t count) {
    InitTrap(s->outTrap);
    s->out.err = &s->outTrap.manager;
    if (setjmp(s->outTrap.jump)) return false;
    jpeg_create_compress(&s->out);
    s->outCreated = true;
    jpeg_stdio_dest(&s->out, output);
    jpeg_copy_critical_parameters(&s->in, &s->out);
    if (s->in.progressive_mode) jpeg_simple_progression(&s->out);
    s->out.arith_code = s->in.arith_code;
    s->out.restart_interval = s->in.restart_interval;
    jpeg_write_coefficients(&s->out, s->arrays);
    for (size_t m = 0; m < count; ++m) jpeg_write_marker(&s->out, markers[m].code, markers[m].data, markers[m].length);
    jpeg_finish_compress(&s->out);
    return true;
}

JpegColourSpace ColourSpaceOf(J_COLOR_SPACE space) {
    switch (space) {
        case JCS_GRAYSCALE: return JpegColourSpace::Grey;
        case JCS_YCbCr: return JpegColourSpace::YCbCr;
        case JCS_RGB: return JpegColourSpace::Rgb;
        case JCS_CMYK: return JpegColourSpace::Cmyk;
        case JCS_YCCK: return JpegColourSpace::Ycck;
        default: return JpegColourSpace::Unknown;
    }
}

int DcQuantiser(const jpeg_decompress_struct& in, const jpeg_component_info& component) {
    const JQUANT_TBL* table = component.quant_table;
    if (table == nullptr && component.quant_tbl_no >= 0 && component.quant_tbl_no < NUM_QUANT_TBLS) {
        table = in.quant_tbl_ptrs[component.quant_tbl_no];
    }
    return table != nullptr && table->quantval[0] > 0 ? table->quantval[0] : 1;
}

}  // namespace

JpegCoefficients::JpegCoefficients() = default;
JpegCoefficients::~JpegCoefficients() = default;

bool JpegCoefficients::Read(std::FILE* input, bool coefficients, size_t signatureRead) {
    session.reset(new (std::nothrow) JpegSession{});
    if (!session) return false;
    session->failed = &session->inTrap;
    if (!ReadTrapped(session.get(), input, coefficients, signatureRead)) return false;
    if (coefficients) {
        bool fit = false;
        if (!CheckTrapped(session.get(), &fit)) return false;
        if (!fit) {
            session->inTrap.ownReason = "its data is damaged: it decodes to coefficients no JPEG file can hold";
            return false;
        }
    }
    return FillPicture();
}

bool JpegCoefficients::FillPicture() {
    const jpeg_decompress_struct& in = session->in;
    picture = JpegPicture{};
    picture.width = static_cast<int32_t>(in.image_width);
    picture.height = static_cast<int32_t>(in.image_height);
    picture.components = std::min(in.num_components, 4);
    for (int c = 0; c < picture.components; ++c) {
        const jpeg_component_info& from = in.comp_info[c];
        JpegComponent& to = picture.component[c];
        to.hSampling = from.h_samp_factor;
        to.vSampling = from.v_samp_factor;
        to.widthInBlocks = static_cast<int32_t>(from.width_in_blocks);
        to.heightInBlocks = static_cast<int32_t>(from.height_in_blocks);
        to.dcQuantiser = DcQuantiser(in, from);
    }
    picture.colourSpace = ColourSpaceOf(in.jpeg_color_space);
    picture.progressive = in.progressive_mode != 0;
    picture.arithmetic = in.arith_code != 0;
    picture.mcuWidth = in.max_h_samp_factor * DCTSIZE;
    picture.mcuHeight = in.max_v_samp_factor * DCTSIZE;
    for (jpeg_saved_marker_ptr m = in.marker_list; m != nullptr; m = m->next) {
        JpegMarker marker;
        marker.code = m->marker;
        marker.data.assign(m->data, m->data + m->data_length);
        picture.markers.push_back(std::move(marker));
    }
    return in.num_components <= 4;
}

bool JpegCoefficients::Flatten(const std::vector<FlatCells>& regions) {
    if (!session || session->arrays == nullptr) return false;
    session->failed = &session->inTrap;
    return FlattenTrapped(session.get(), regions.data(), regions.size());
}

bool JpegCoefficients::CopyComponent(int component, std::vector<int16_t>& coefficients) {
    if (!session || session->arrays == nullptr || component < 0 || component >= picture.components) return false;
    const JpegComponent& info = picture.component[component];
    coefficients.assign(size_t{DCTSIZE2} * static_cast<size_t>(info.widthInBlocks) * static_cast<size_t>(info.heightInBlocks), 0);
    session->failed = &session->inTrap;
    return CopyTrapped(session.get(), component, coefficients.data());
}

bool JpegCoefficients::Write(std::FILE* output, const std::vector<JpegMarker>& markers) {
    if (!session || session->arrays == nullptr) return false;
    std::vector<MarkerOut> plain;
    for (const JpegMarker& marker : markers) {
        if (marker.data.size() > 65533) continue;  // cannot come from a file
        plain.push_back({marker.code, marker.data.data(), static_cast<unsigned>(marker.data.size())});
    }
    session->failed = &session->outTrap;
    return WriteTrapped(session.get(), output, plain.data(), plain.size());
}

const char* JpegCoefficients::Reason() const {
    if (!session) return "memory could not be had";
    const Trap& trap = *session->failed;
    if (trap.ownReason != nullptr) return trap.ownReason;
    return trap.message[0] != '\0' ? trap.message : "libjpeg refused it";
}

int JpegCoefficients::SystemError() const { return session ? session->failed->systemError : 0; }
int JpegCoefficients::Warnings() const { return session ? session->inTrap.warnings : 0; }
const char* JpegCoefficients::FirstWarning() const { return session ? session->inTrap.firstWarning : ""; }
bool JpegCoefficients::DataEndedEarly() const { return session && session->inTrap.endedEarly; }

}  // namespace rastero
