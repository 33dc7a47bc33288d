/*
 * Finds from parsed headers the reason a load refuses a file. RefusalOf checks the signature, then
 * whether all the header bytes arrived, then FieldRefusal's rules in order. Any field refusal
 * becomes OldInfoHeader when biSize is below 40.
 */
#include "bmpfile/HeaderRefusal.h"

#include <rastero/BmpImage.h>

namespace rastero {

namespace {

// biCompression values that name a whole compressed picture in place of rows.
constexpr uint32_t CompressionJpeg = 4;
constexpr uint32_t CompressionPng = 5;

HeaderRefusal CompressionRefusal(const BmpInfoHeader& info) {
    // Accepted compressions return first, so a BI_BITFIELDS that reaches the switch always has a
    // depth other than 16.
    if (IsAcceptedCompression(info)) return HeaderRefusal::None;
    switch (info.biCompression) {
        case BI_RLE8:
        case BI_RLE4: return HeaderRefusal::RunLength;
        case BI_BITFIELDS: return HeaderRefusal::MasksOutside16Bits;
        case CompressionJpeg: return HeaderRefusal::EmbeddedJpeg;
        case CompressionPng: return HeaderRefusal::EmbeddedPng;
        default: return HeaderRefusal::OtherCompression;
    }
}

HeaderRefusal FieldRefusal(const BmpInfoHeader& info) {
    const HeaderRefusal compression = CompressionRefusal(info);
    // Order decides the reason: a 24-bit BI_BITFIELDS header gives MasksOutside16Bits before its
    // depth is looked at, and a 16-bit BI_BITFIELDS header with a biHeight of −5 gives TopDown.
    if (compression != HeaderRefusal::None) return compression;
    if (!IsSupportedDepth(info.biBitCount)) return HeaderRefusal::UnsupportedDepth;
    if (info.biHeight < 0) return HeaderRefusal::TopDown;
    if (info.biWidth <= 0 || info.biHeight == 0) return HeaderRefusal::NotAPicture;
    if (!IsWithinLoadLimits(info)) return HeaderRefusal::TooLarge;
    return HeaderRefusal::None;
}

}  // namespace

bool IsAcceptedCompression(const BmpInfoHeader& info) {
    if (info.biCompression == BI_BITFIELDS) return info.biBitCount == 16;
    return info.biCompression == BI_RGB;
}

HeaderRefusal RefusalOf(const BmpFileHeader& fileHeader, const BmpInfoHeader& info, bool complete) {
    // bfType is judged before completeness, so a truncated file that is not a bitmap is named
    // NotBitmap.
    if (fileHeader.bfType != BmpSignature) return HeaderRefusal::NotBitmap;
    if (!complete) return HeaderRefusal::Truncated;
    const HeaderRefusal refusal = FieldRefusal(info);
    // A refusal is needed first: a 12-byte header whose fields happen to pass is still accepted.
    // The cast keeps the comparison unsigned.
    if (refusal != HeaderRefusal::None && info.biSize < static_cast<uint32_t>(BmpInfoHeaderSize)) {
        return HeaderRefusal::OldInfoHeader;
    }
    return refusal;
}

}  // namespace rastero
