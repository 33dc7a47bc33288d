/*
 * Loads a BMP picture into a BmpImage from a path, an open stdio stream or a byte buffer. The path
 * opens a stream, each stream or buffer becomes a ByteSource, and LoadFrom hands that source to
 * LoadBmpForTool, whose outcome is returned as it stands. Before any byte is read, CheckTypeSizes
 * must pass. The rest of the file turns refusals, header kinds and storage methods into readable
 * text.
 */
#include <rastero/Loading.h>

#include <cstdio>

#include "bmpfile/BmpDecoder.h"
#include "bmpfile/BmpHeaders.h"
#include "platform/Streams.h"

namespace rastero {

namespace {

// An outcome that carries only the refusal; every other field keeps LoadOutcome's defaults.
LoadOutcome Refused(LoadRefusal refusal) {
    LoadOutcome outcome;
    outcome.refusal = refusal;
    return outcome;
}

// A failed CheckTypeSizes is reported as CannotOpen, before the source is read at all.
LoadOutcome LoadFrom(BmpImage& image, ByteSource& source) {
    if (!CheckTypeSizes()) return Refused(LoadRefusal::CannotOpen);
    return LoadBmpForTool(image, source).outcome;
}

}  // namespace

// Each refusal's text completes a sentence about the file. None has no text.
const char* LoadRefusalText(LoadRefusal refusal) {
    switch (refusal) {
        case LoadRefusal::None: return "";
        case LoadRefusal::CannotOpen: return "the file cannot be opened";
        case LoadRefusal::NotBitmap: return "it is not a BMP file (it does not start with \"BM\")";
        case LoadRefusal::Truncated: return "the file ends inside its headers";
        case LoadRefusal::UnknownHeader: return "its info header has a size no BMP variant uses";
        case LoadRefusal::RunLength: return "it is a compressed (run-length encoded) bitmap";
        case LoadRefusal::MasksOutside16Bits: return "it uses colour masks at a depth other than 16 bits";
        case LoadRefusal::TopDown: return "it is a top-down bitmap (negative height)";
        case LoadRefusal::OldInfoHeader: return "its info header is shorter than 40 bytes";
        case LoadRefusal::EmbeddedJpeg: return "it holds an embedded JPEG picture, which is not read";
        case LoadRefusal::EmbeddedPng: return "it holds an embedded PNG picture, which is not read";
        case LoadRefusal::Os2Huffman: return "it is compressed with OS/2 Huffman 1D coding, which is not read";
        case LoadRefusal::OtherCompression: return "its compression method is unknown";
        case LoadRefusal::MismatchedCompression: return "its compression method does not apply to its bit depth";
        case LoadRefusal::UnsupportedDepth:
            return "its bit depth is not supported (1, 2, 4, 8, 16, 24, 32 and 64 are)";
        case LoadRefusal::NotAPicture: return "its width or height is 0, or its width is negative";
        case LoadRefusal::TooLarge: return "its dimensions are too large";
        case LoadRefusal::OutOfMemory: return "there is not enough memory for the picture";
    }
    // Reached only for a value that no case names, which gets the same empty text as None.
    return "";
}

// The header kind's name, as used in reports; the last return covers values outside the
// enumerators.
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

// Plain storage reads as "none", and only an unnamed value gets the empty string.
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

LoadOutcome LoadBmpFile(BmpImage& image, const char* path) {
    // A null path refuses just as a failed fopen does, so callers see a single CannotOpen.
    const StreamGuard guard(path ? std::fopen(path, "rb") : nullptr);
    if (!guard.Get()) return Refused(LoadRefusal::CannotOpen);
    // The source reads in blocks of its own; a stream buffer would only add a copy.
    std::setvbuf(guard.Get(), nullptr, _IONBF, 0);
    // setvbuf must come before the stream's first read, so it sits between opening and loading.
    return LoadBmpStream(image, guard.Get());
}

LoadOutcome LoadBmpStream(BmpImage& image, std::FILE* stream) {
    // A null stream gets the same refusal as a path that cannot be opened.
    if (!stream) return Refused(LoadRefusal::CannotOpen);
    ByteSource source(stream);
    return LoadFrom(image, source);
}

LoadOutcome LoadBmpBytes(BmpImage& image, const uint8_t* bytes, size_t length) {
    // A null buffer is read as empty, whatever `length` says, so the source never reads through
    // it.
    ByteSource source(bytes, bytes ? length : 0);
    return LoadFrom(image, source);
}

}  // namespace rastero
