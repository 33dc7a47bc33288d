#include "bmpfile/BmpLayout.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "bmpfile/BmpHeaders.h"
#include "bmpfile/LittleEndian.h"
#include "bmpfile/RowDecoders.h"

namespace rastero {

namespace {

constexpr uint32_t Os2Version1HeaderSize = 12;
constexpr uint32_t LargestReadHeader = 124;
// Where the masks of a masked file are, in the header of 52 bytes or more or after one of 40.
constexpr size_t MasksAt = BmpHeadersSize;

// The fields of an info header that reading needs.
struct InfoFields {
    int64_t width = 0;
    int64_t height = 0;
    int32_t bitCount = 0;
    uint32_t compression = BI_RGB;
    int32_t xPixelsPerMeter = 0;
    int32_t yPixelsPerMeter = 0;
    uint32_t colorsUsed = 0;
};

BmpHeaderKind KindOf(uint32_t size) {
    if (size == Os2Version1HeaderSize) return BmpHeaderKind::Os2Version1;
    if (size == 40) return BmpHeaderKind::Info;
    if (size == 52) return BmpHeaderKind::InfoV2;
    if (size == 56) return BmpHeaderKind::InfoV3;
    if (size >= 16 && size <= 64) return BmpHeaderKind::Os2Version2;
    if (size == 108) return BmpHeaderKind::InfoV4;
    if (size == 124) return BmpHeaderKind::InfoV5;
    return BmpHeaderKind::InfoLarger;
}

BmpStorage StorageOf(bool os2Codes, uint32_t compression) {
    switch (compression) {
        case BI_RGB: return BmpStorage::Plain;
        case BI_RLE8: return BmpStorage::Rle8;
        case BI_RLE4: return BmpStorage::Rle4;
        case BI_BITFIELDS: return os2Codes ? BmpStorage::Os2Huffman : BmpStorage::Bitfields;
        case BI_JPEG: return os2Codes ? BmpStorage::Rle24 : BmpStorage::Jpeg;
        case BI_PNG: return os2Codes ? BmpStorage::Unknown : BmpStorage::Png;
        case BI_ALPHABITFIELDS: return os2Codes ? BmpStorage::Unknown : BmpStorage::AlphaBitfields;
        default: return BmpStorage::Unknown;
    }
}

bool IsMasked(BmpStorage storage) { return storage == BmpStorage::Bitfields || storage == BmpStorage::AlphaBitfields; }

bool IsRunLengthStorage(BmpStorage storage) {
    return storage == BmpStorage::Rle8 || storage == BmpStorage::Rle4 || storage == BmpStorage::Rle24;
}

bool IsReadDepth(int32_t bits, const AcceptancePolicy& policy) {
    return IsSupportedDepth(bits) || (policy.widerVariants && (bits == 2 || bits == 64));
}

bool Fits(BmpStorage storage, int32_t bits) {
    switch (storage) {
        case BmpStorage::Plain: return true;
        case BmpStorage::Rle8: return bits == 8;
        case BmpStorage::Rle4: return bits == 4;
        case BmpStorage::Rle24: return bits == 24;
        default: return IsMasked(storage) && (bits == 16 || bits == 32);
    }
}

// The rules in the order they are tested; the first that fails is the reason.
LoadRefusal Judge(BmpStorage storage, const InfoFields& fields, const AcceptancePolicy& policy) {
    switch (storage) {
        case BmpStorage::Jpeg: return LoadRefusal::EmbeddedJpeg;
        case BmpStorage::Png: return LoadRefusal::EmbeddedPng;
        case BmpStorage::Os2Huffman: return LoadRefusal::Os2Huffman;
        case BmpStorage::Unknown: return LoadRefusal::OtherCompression;
        default: break;
    }
    if (!policy.widerVariants) {
        if (IsRunLengthStorage(storage)) return LoadRefusal::RunLength;
        if (storage == BmpStorage::AlphaBitfields) return LoadRefusal::OtherCompression;
        if (storage == BmpStorage::Bitfields && fields.bitCount != 16) return LoadRefusal::MasksOutside16Bits;
    }
    if (!IsReadDepth(fields.bitCount, policy)) return LoadRefusal::UnsupportedDepth;
    if (!Fits(storage, fields.bitCount)) return LoadRefusal::MismatchedCompression;
    if (fields.height < 0 && !policy.widerVariants) return LoadRefusal::TopDown;
    if (fields.width <= 0 || fields.height == 0) return LoadRefusal::NotAPicture;
    const int64_t rows = fields.height < 0 ? -fields.height : fields.height;
    if (fields.width * fields.bitCount > INT32_MAX || fields.width * rows > MaxPixelCount) return LoadRefusal::TooLarge;
    return LoadRefusal::None;
}

InfoFields FieldsOf(const BmpInfoHeader& info) {
    InfoFields fields;
    fields.width = info.biWidth;
    fields.height = info.biHeight;
    fields.bitCount = info.biBitCount;
    fields.compression = info.biCompression;
    fields.xPixelsPerMeter = info.biXPelsPerMeter;
    fields.yPixelsPerMeter = info.biYPelsPerMeter;
    fields.colorsUsed = info.biClrUsed;
    return fields;
}

// The fields of a header read by its size: an OS/2 1.x header keeps 16-bit sizes and nothing
// after the bit count; a header shorter than 40 bytes reads 0 in the fields it does not hold.
InfoFields FieldsBySize(const uint8_t* start, uint32_t size) {
    if (size == Os2Version1HeaderSize) {
        InfoFields fields;
        fields.width = Little16(start + 4);
        fields.height = Little16(start + 6);
        fields.bitCount = Little16(start + 10);
        return fields;
    }
    uint8_t bytes[BmpInfoHeaderSize] = {};
    std::memcpy(bytes, start, std::min<size_t>(size, sizeof bytes));
    BmpInfoHeader info;
    info.Load(bytes);
    return FieldsOf(info);
}

int32_t ImageDepthOf(int32_t bits) {
    switch (bits) {
        case 2: return 4;
        case 64: return 32;
        default: return bits;
    }
}

RowFormat FormatOf(BmpStorage storage, int32_t bits) {
    switch (storage) {
        case BmpStorage::Rle8: return RowFormat::RunLength8;
        case BmpStorage::Rle4: return RowFormat::RunLength4;
        case BmpStorage::Rle24: return RowFormat::RunLength24;
        default: break;
    }
    switch (bits) {
        case 1: return RowFormat::Indexed1;
        case 2: return RowFormat::Indexed2;
        case 4: return RowFormat::Indexed4;
        case 8: return RowFormat::Indexed8;
        case 16: return RowFormat::Words16;
        case 24: return RowFormat::Bytes24;
        case 32: return storage == BmpStorage::Plain ? RowFormat::Bytes32 : RowFormat::Masks32;
        default: return RowFormat::Linear64;
    }
}

// The palette length from the room up to bfOffBits, counted in whole entries and at most a full
// palette; the rows follow the entries read, or bfOffBits when it lies beyond a full palette.
void PaletteFromOffset(uint32_t offBits, uint32_t infoSize, BmpLayout& layout) {
    const BmpVariant& v = layout.variant;
    // A larger info header (108 or 124 bytes from current editors) pushes the palette back by its
    // extra bytes; without reading past them every entry would be shifted.
    const int64_t afterFileHeader = AsSigned32(offBits - static_cast<uint32_t>(BmpFileHeaderSize));
    const int64_t size = AsSigned32(infoSize);
    const bool indexed = IsIndexedDepth(v.bitCount);
    layout.paletteAt = indexed && size > BmpInfoHeaderSize && size <= afterFileHeader ? BmpFileHeaderSize + size
                                                                                      : BmpHeadersSize;
    const int64_t room = AsSigned32(offBits - static_cast<uint32_t>(layout.paletteAt));
    int64_t table = 0;
    if (indexed) {
        const int64_t full = int64_t{1} << v.bitCount;
        layout.paletteCount = std::min<int64_t>(room / BmpPaletteEntrySize, full);
        table = BmpPaletteEntrySize * full;
    } else if (v.storage == BmpStorage::Bitfields) {
        table = BmpMaskBlockSize;
    }
    const int64_t entries = BmpPaletteEntrySize * std::max<int64_t>(0, layout.paletteCount);
    layout.dataAt = layout.paletteAt + (indexed ? entries : table) + std::max<int64_t>(0, room - table);
}

// The palette length from biClrUsed, cut where the entries would run into bfOffBits; the rows
// start at bfOffBits, or right after the palette when bfOffBits points back into it.
void PaletteFromHeader(uint32_t offBits, const InfoFields& fields, BmpLayout& layout) {
    const BmpVariant& v = layout.variant;
    const int64_t headerEnd = BmpFileHeaderSize + int64_t{v.headerSize};
    const bool masksAfter = v.headerSize == BmpInfoHeaderSize && IsMasked(v.storage);
    layout.paletteAt = headerEnd + (masksAfter ? (v.storage == BmpStorage::AlphaBitfields ? 16 : 12) : 0);
    layout.paletteEntrySize = v.kind == BmpHeaderKind::Os2Version1 ? 3 : BmpPaletteEntrySize;
    if (v.bitCount <= 8) {
        const int64_t full = int64_t{1} << v.bitCount;
        layout.paletteCount = fields.colorsUsed > 0 && fields.colorsUsed < full ? fields.colorsUsed : full;
        // Entries that would run into the pixel data are not the file's palette.
        const int64_t room = int64_t{offBits} - headerEnd;
        if (room >= 0) layout.paletteCount = std::min(layout.paletteCount, room / layout.paletteEntrySize);
    }
    layout.dataAt = std::max<int64_t>(offBits, layout.paletteAt + layout.paletteCount * layout.paletteEntrySize);
}

void ReadMasks(const uint8_t* bytes, uint32_t infoSize, BmpVariant& v) {
    if (IsMasked(v.storage)) {
        v.redMask = Little32(bytes + MasksAt);
        v.greenMask = Little32(bytes + MasksAt + 4);
        v.blueMask = Little32(bytes + MasksAt + 8);
        if (v.storage == BmpStorage::AlphaBitfields || infoSize >= 56) v.alphaMask = Little32(bytes + MasksAt + 12);
    } else if (v.bitCount == 16) {
        v.redMask = DefaultRedMask16;
        v.greenMask = DefaultGreenMask16;
        v.blueMask = DefaultBlueMask16;
    }
}

// The bytes of a file's start, with the records' construction values and the default 16-bit
// masks in the bytes that did not arrive: a read that stops at the end of the file leaves them so.
void HeadWithDefaults(const uint8_t* head, size_t length, uint8_t* bytes) {
    std::memset(bytes, 0, LayoutHeadBytes);
    BmpFileHeader{}.Store(bytes);
    BmpInfoHeader{}.Store(bytes + BmpFileHeaderSize);
    StoreLittle16(bytes + MasksAt, DefaultRedMask16);
    StoreLittle16(bytes + MasksAt + 4, DefaultGreenMask16);
    StoreLittle16(bytes + MasksAt + 8, DefaultBlueMask16);
    std::memcpy(bytes, head, std::min(length, LayoutHeadBytes));
}

// The size checks of a header read by its size: the reason, or None once its bytes are there.
LoadRefusal SizeRefusal(size_t length, uint32_t size) {
    if (length < BmpFileHeaderSize + 4) return LoadRefusal::Truncated;
    if (size < Os2Version1HeaderSize || (size > Os2Version1HeaderSize && size < 16)) return LoadRefusal::UnknownHeader;
    if (length < BmpFileHeaderSize + std::min(size, LargestReadHeader)) return LoadRefusal::Truncated;
    return LoadRefusal::None;
}

// The fields of the info header as the policy reads them; the reason when they are not all there.
LoadRefusal ReadFields(const uint8_t* bytes, size_t length, const BmpInfoHeader& info, const AcceptancePolicy& policy,
                       InfoFields& fields) {
    if (!policy.infoHeaderBySize) {
        fields = FieldsOf(info);
        return length < static_cast<size_t>(BmpHeadersSize) ? LoadRefusal::Truncated : LoadRefusal::None;
    }
    const LoadRefusal size = SizeRefusal(length, info.biSize);
    if (size == LoadRefusal::None) fields = FieldsBySize(bytes + BmpFileHeaderSize, info.biSize);
    return size;
}

// The rows' shape and where the palette and the rows are, once the headers are accepted.
void Place(const uint8_t* bytes, const BmpFileHeader& fileHeader, const BmpInfoHeader& info, const InfoFields& fields,
           const AcceptancePolicy& policy, BmpLayout& layout) {
    BmpVariant& v = layout.variant;
    v.topDown = fields.height < 0;
    v.width = static_cast<int32_t>(fields.width);
    v.height = static_cast<int32_t>(v.topDown ? -fields.height : fields.height);
    ReadMasks(bytes, policy.widerVariants ? info.biSize : 0, v);
    layout.imageDepth = ImageDepthOf(v.bitCount);
    layout.format = FormatOf(v.storage, v.bitCount);
    layout.stride = RowStride(v.width, v.bitCount);
    if (policy.paletteFromOffset) {
        PaletteFromOffset(fileHeader.bfOffBits, info.biSize, layout);
    } else {
        PaletteFromHeader(fileHeader.bfOffBits, fields, layout);
    }
}

}  // namespace

bool IsRunLength(RowFormat format) {
    return format == RowFormat::RunLength8 || format == RowFormat::RunLength4 || format == RowFormat::RunLength24;
}

LoadRefusal ParseLayout(const uint8_t* head, size_t length, const AcceptancePolicy& policy, BmpLayout& layout) {
    layout = BmpLayout{};
    uint8_t bytes[LayoutHeadBytes];
    HeadWithDefaults(head, length, bytes);
    BmpFileHeader fileHeader;
    fileHeader.Load(bytes);
    BmpInfoHeader info;
    info.Load(bytes + BmpFileHeaderSize);
    if (fileHeader.bfType != BmpSignature) return LoadRefusal::NotBitmap;

    BmpVariant& v = layout.variant;
    v.headerSize = info.biSize;
    v.kind = KindOf(info.biSize);
    InfoFields fields;
    const LoadRefusal cut = ReadFields(bytes, length, info, policy, fields);
    if (cut != LoadRefusal::None) return cut;
    v.compression = fields.compression;
    v.bitCount = fields.bitCount;
    v.storage = StorageOf(policy.infoHeaderBySize && v.kind == BmpHeaderKind::Os2Version2, fields.compression);
    layout.xPixelsPerMeter = fields.xPixelsPerMeter;
    layout.yPixelsPerMeter = fields.yPixelsPerMeter;

    const LoadRefusal refusal = Judge(v.storage, fields, policy);
    if (refusal != LoadRefusal::None) {
        const bool misread = policy.namesOldHeaders && info.biSize < static_cast<uint32_t>(BmpInfoHeaderSize);
        return misread ? LoadRefusal::OldInfoHeader : refusal;
    }
    // Masks after a 40-byte header are part of the headers the tool's reading needs whole.
    const bool masksAfter = policy.infoHeaderBySize && v.headerSize == BmpInfoHeaderSize && IsMasked(v.storage);
    if (masksAfter && length < MasksAt + (v.storage == BmpStorage::AlphaBitfields ? 16 : 12)) {
        return LoadRefusal::Truncated;
    }
    Place(bytes, fileHeader, info, fields, policy, layout);
    return LoadRefusal::None;
}

const AcceptancePolicy& ToolAcceptanceFor(const uint8_t* head, size_t length) {
    BmpLayout layout;
    if (ParseLayout(head, length, ModuleAcceptance, layout) != LoadRefusal::None) return WideAcceptance;
    const BmpHeaderKind kind = layout.variant.kind;
    const bool trueHeader = layout.variant.headerSize >= static_cast<uint32_t>(BmpInfoHeaderSize) &&
                            kind != BmpHeaderKind::Os2Version2;
    return trueHeader ? ModuleAcceptance : WideAcceptance;
}

MaskMisreading MisreadMask(const BmpLayout& layout, int32_t& channel) {
    const BmpVariant& v = layout.variant;
    if (v.bitCount != 16 || v.storage != BmpStorage::Bitfields) return MaskMisreading::None;
    const uint32_t masks[3] = {v.redMask, v.greenMask, v.blueMask};
    for (channel = 0; channel < 3; ++channel) {
        const uint32_t mask = masks[channel];
        if (mask > 0xFFFF) return MaskMisreading::HighBits;
        const auto low = static_cast<uint16_t>(mask);
        // A run of 1 to 4 bits is scaled to the full range, as meant.
        if (low != 0 && NarrowRunOf(low) == 0 && (low >> ShiftOf(low)) != 31) return MaskMisreading::TopFive;
    }
    return MaskMisreading::None;
}

}  // namespace rastero
