#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "ops/Redaction.h"

// The JPEG and PNG side of the tool's redaction: which format an input is, by its first bytes, and
// its job run through that format's own redaction into the one outcome a BMP job gives.

namespace rastero {

// The format the first bytes of a file name, BMP for anything but a JPEG's or a PNG's signature.
PictureFormat FormatOf(const uint8_t* head, size_t length);

// What the first bytes of a stream that cannot go back say it is.
struct SniffedStream {
    PictureFormat format = PictureFormat::Bmp;
    // The signature bytes read and not given back: a JPEG's or a PNG's, to be handed on.
    size_t signatureRead = 0;
    // It began as a JPEG or a PNG signature does and then left it: a file of none of the formats,
    // of which bytes were read that cannot be given back.
    bool none = false;
    // The bytes read, for telling what the file is when it is none.
    uint8_t bytes[8] = {};
};

// Reads the least that tells the formats apart: one byte, given back (ungetc) unless it starts a
// JPEG or PNG signature, then that signature's bytes.
SniffedStream SniffStream(std::FILE* input);

// Copies what was written to `scratch`, from its start, to `to` and flushes it: the output of a
// job that had to be judged before a byte went to a stream that cannot take anything back.
bool CopyScratchOut(std::FILE* scratch, std::FILE* to);

// Where a JPEG or PNG job's output goes.
struct PictureTarget {
    const char* path;  // through the safe writer, unless `stream` is set
    ExistingOutput existing;
    const char* jobRecord;
    std::FILE* stream;  // written straight to
    OutputForm form;
};

// Runs a JPEG or PNG job on `input`, which stands `signatureRead` bytes into the file; closes it
// when `ownsInput`. The judge is asked as for a BMP: before writing where the whole picture is
// known first (a JPEG), else once the output is written and before it takes its name.
RedactionOutcome RedactPicture(std::FILE* input, bool ownsInput, PictureFormat format, size_t signatureRead,
                               const std::vector<Region>& regions, const PictureTarget& output,
                               const RedactionJudge& judge, const PictureOptions& options);

}  // namespace rastero
