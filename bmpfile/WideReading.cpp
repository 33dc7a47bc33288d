/*
 * Turns BMP refusal reasons, header kinds and storage methods into readable text, and finds a
 * BMP's variant either from bytes in memory or from the head of a file. The file overload reads at
 * most LayoutHeadBytes into a zeroed buffer and passes that prefix to the byte overload, so both
 * give the same answer for the same leading bytes. LoadWideFile instead loads the whole picture
 * and reports the variant from that load. Every function hands back a WideRefusal, and
 * WideRefusalText gives None the empty string.
 */
#include <rastero/WideReading.h>

#include <cstdio>

#include "bmpfile/BmpDecoder.h"
#include "bmpfile/BmpHeaders.h"
#include <rastero/Loading.h>

namespace rastero {

// Each text is a lowercase clause with no final stop. None gives the empty string.
const char* WideRefusalText(WideRefusal refusal) {
    switch (refusal) {
        case WideRefusal::None: return "";
        case WideRefusal::CannotOpen: return "the file cannot be opened";
        case WideRefusal::NotBitmap: return "it is not a BMP file (it does not start with \"BM\")";
        case WideRefusal::Truncated: return "the file ends inside its headers";
        case WideRefusal::UnknownHeader: return "its info header has a size no BMP variant uses";
        case WideRefusal::RunLength: return "it is a compressed (run-length encoded) bitmap";
        case WideRefusal::MasksOutside16Bits: return "it uses colour masks at a depth other than 16 bits";
        case WideRefusal::TopDown: return "it is a top-down bitmap (negative height)";
        case WideRefusal::OldInfoHeader: return "its info header is shorter than 40 bytes";
        case WideRefusal::EmbeddedJpeg: return "it holds an embedded JPEG picture, which is not read";
        case WideRefusal::EmbeddedPng: return "it holds an embedded PNG picture, which is not read";
        case WideRefusal::Os2Huffman: return "it is compressed with OS/2 Huffman 1D coding, which is not read";
        case WideRefusal::OtherCompression: return "its compression method is unknown";
        case WideRefusal::MismatchedCompression: return "its compression method does not apply to its bit depth";
        case WideRefusal::UnsupportedDepth:
            return "its bit depth is not supported (1, 2, 4, 8, 16, 24, 32 and 64 are)";
        case WideRefusal::NotAPicture: return "its width or height is 0, or its width is negative";
        case WideRefusal::TooLarge: return "its dimensions are too large";
        case WideRefusal::OutOfMemory: return "there is not enough memory for the picture";
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer.
    // It also gives the empty string.
    return "";
}

// Like the refusal texts, a value outside the listed kinds gives the empty string.
const char* HeaderKindName(BmpHeaderKind kind) {
    switch (kind) {
        case BmpHeaderKind::Os2Version1: return "OS/2 1.x";
        case BmpHeaderKind::Os2Version2: return "OS/2 2.x";
        case BmpHeaderKind::Info: return "BITMAPINFOHEADER";
        case BmpHeaderKind::InfoV2: return "BITMAPV2INFOHEADER";
        case BmpHeaderKind::InfoV3: return "BITMAPV3INFOHEADER";
        case BmpHeaderKind::InfoV4: return "BITMAPV4HEADER";
        case BmpHeaderKind::InfoV5: return "BITMAPV5HEADER";
        case BmpHeaderKind::InfoLarger: return "larger info header";
    }
    return "";
}

// Plain storage reads as "none" and Unknown as "unknown". Any unlisted value falls through to the
// empty string.
const char* StorageName(BmpStorage storage) {
    switch (storage) {
        case BmpStorage::Plain: return "none";
        case BmpStorage::Bitfields: return "BI_BITFIELDS";
        case BmpStorage::AlphaBitfields: return "BI_ALPHABITFIELDS";
        case BmpStorage::Rle8: return "RLE8";
        case BmpStorage::Rle4: return "RLE4";
        case BmpStorage::Rle24: return "RLE24";
        case BmpStorage::Os2Huffman: return "Huffman 1D";
        case BmpStorage::Jpeg: return "JPEG";
        case BmpStorage::Png: return "PNG";
        case BmpStorage::Unknown: return "unknown";
    }
    return "";
}

// The variant is copied out whether or not ParseLayout refused, so a caller gets whatever the
// layout holds even with a refusal. The acceptance passed in is derived from the same bytes.
WideRefusal InspectBmpVariant(const uint8_t* bytes, size_t length, BmpVariant& variant) {
    BmpLayout layout;
    const WideRefusal refusal = ParseLayout(bytes, length, ToolAcceptanceFor(bytes, length), layout);
    variant = layout.variant;
    return refusal;
}

// The length passed on is the count ReadBlock gives for the bytes read, so for a short file the
// zeroed rest of the buffer is not parsed as file data. A file that cannot be opened leaves
// variant as it was.
WideRefusal InspectBmpVariant(const char* path, BmpVariant& variant) {
    const StreamGuard guard(std::fopen(path, "rb"));
    if (!guard.Get()) return WideRefusal::CannotOpen;
    uint8_t head[LayoutHeadBytes] = {};
    return InspectBmpVariant(head, ReadBlock(head, sizeof head, guard.Get()), variant);
}

// Unlike the inspection overloads, this loads the whole picture into image. The variant is written
// only when the pointer is non-null.
WideRefusal LoadWideFile(BmpImage& image, const char* path, BmpVariant* variant) {
    const LoadOutcome outcome = LoadBmpFile(image, path);
    if (variant) *variant = outcome.variant;
    return outcome.refusal;
}

}  // namespace rastero
