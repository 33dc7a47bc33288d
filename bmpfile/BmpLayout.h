#pragma once

#include <cstddef>
#include <cstdint>

#include "bmpfile/BmpFormat.h"
#include <rastero/Loading.h>

namespace rastero {

// What a reading accepts and how it reads what it accepts. LoadFile's reading is the narrow one,
// with the habits files written for it rely on; the tool's is the wide one. Both are settings of
// the one parse and the one set of row sources.
struct AcceptancePolicy {
    // The info header is read by its own size (12-byte OS/2 1.x fields, a 16-byte OS/2 2.x header
    // as 16 bytes), rather than always as the 40 bytes of BITMAPINFOHEADER.
    bool infoHeaderBySize;
    // Run-length rows, top-down rows, 2 and 64 bits, masks at 32 bits, BI_ALPHABITFIELDS.
    bool widerVariants;
    // The palette's length is the room up to bfOffBits (at most a full palette), and the rows
    // follow the whole entries read when bfOffBits points inside the palette; else biClrUsed gives
    // the length and the rows start at bfOffBits.
    bool paletteFromOffset;
    // 16-bit rows that end early repeat the last word read (the word buffer keeps it), rather
    // than leave the rows not reached white.
    bool repeatLastWord;
    // A refused header below 40 bytes is refused for its size (OldInfoHeader), since its fields
    // were read from where they are not.
    bool namesOldHeaders;
    // A header refused by its fields still leaves its resolution in the image.
    bool keepsRefusedResolution;
};

inline constexpr AcceptancePolicy ModuleAcceptance{false, false, true, true, true, true};
inline constexpr AcceptancePolicy WideAcceptance{true, true, false, false, false, false};

// How stored rows are laid out: the row decoder each takes.
enum class RowFormat {
    Indexed1,
    Indexed2,
    Indexed4,
    Indexed8,
    Words16,
    Bytes24,
    Bytes32,
    Masks32,
    Linear64,
    RunLength8,
    RunLength4,
    RunLength24,
};

bool IsRunLength(RowFormat format);

// Everything the headers say that reading the file needs.
struct BmpLayout {
    BmpVariant variant;
    RowFormat format = RowFormat::Bytes24;
    // The depth the image takes: the file's, or the nearest the writer stores without loss.
    int32_t imageDepth = 24;
    int32_t xPixelsPerMeter = 0;
    int32_t yPixelsPerMeter = 0;
    // Bytes of one palette entry (3 in an OS/2 1.x file) and the entries the file gives (none
    // when 0 or below).
    int32_t paletteEntrySize = BmpPaletteEntrySize;
    int64_t paletteCount = 0;
    // Where the palette starts and where the rows start, counted from the file's first byte.
    int64_t paletteAt = BmpHeadersSize;
    int64_t dataAt = BmpHeadersSize;
    // Bytes of one stored row, for the formats that are not run-length.
    int64_t stride = 0;
};

// The most bytes of a file's start that the parse looks at: the file header, the largest info
// header read and 16 bytes of masks after a 40-byte one.
constexpr size_t LayoutHeadBytes = BmpFileHeaderSize + 124 + 16;

// Parses the first `length` bytes of a file (all of them, or at least LayoutHeadBytes) under
// `policy`: None and the layout when the rows can be read, else the reason. A refused layout still
// holds what was read before the reason was found (the variant, the resolution).
LoadRefusal ParseLayout(const uint8_t* head, size_t length, const AcceptancePolicy& policy, BmpLayout& layout);

// The policy the tool reads a file with: LoadFile's wherever LoadFile accepts the file and reads
// its headers where they are (an info header of 40 bytes or more, not OS/2's), so that the tool
// gives LoadFile's picture of every such file; the wide one otherwise.
const AcceptancePolicy& ToolAcceptanceFor(const uint8_t* head, size_t length);

// The first channel of a 16-bit layout (red, green, blue) whose mask is read other than it means,
// None when all are read as meant or the layout has no masks; `channel` gets its index.
MaskMisreading MisreadMask(const BmpLayout& layout, int32_t& channel);

}  // namespace rastero
