#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pngfile/PngFormat.h"

namespace rastero {

constexpr size_t PngSignatureSize = 8;

// Whether `head` (the first `size` bytes of a file) starts with the PNG signature; false for
// fewer than its eight bytes.
bool HasPngSignature(const uint8_t* head, size_t size);

// The kinds of chunk an inspection names at most: a file of thousands of small chunks of made-up
// kinds still costs a walk of its chunks and a short list.
constexpr size_t MaxNamedPngChunkKinds = 32;

// What `rastero info` shows of a PNG: IHDR's fields and the chunks the file carries, in the order
// they first appear, each named once, without decoding the picture or checking the CRCs.
struct PngInspection {
    bool valid = false;
    // Why not, when not.
    const char* reason = "";
    PngFormat format;
    // The first MaxNamedPngChunkKinds kinds met, each four ASCII letters (a file with another type
    // is refused).
    std::vector<std::string> chunks;
    // The chunks of further kinds, not named.
    uint64_t unnamedChunks = 0;
    // The file ended before IEND.
    bool truncated = false;
};

// Walks the chunks of `input` from its current position (the signature's first byte, or past the
// `signatureBytesRead` bytes of it already read). Reads only the chunks' headers and IHDR, PLTE and
// tRNS; skips the rest.
PngInspection InspectPng(std::FILE* input, size_t signatureBytesRead = 0);

}  // namespace rastero
