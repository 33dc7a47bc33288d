#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/FileReplace.h"
#include <rastero/BmpImage.h>
#include <rastero/Loading.h>

// What the tool asks of picture files beyond the public loads: how the module's narrower reading
// judges a file, and saving with the tool's choices. The tool reaches the decoder and the writer
// only through here, the redaction (ops/Redaction.h) and the public headers.

namespace rastero {

// The most bytes of a file's start that its headers take: all that the judgements below look at.
constexpr size_t MaxHeadBytes = 14 + 124 + 16;

// The variant the tool's reading finds in a file that starts with these `length` bytes, and why it
// refuses the file by its headers: None when it would read on.
LoadRefusal ToolRefusalOf(const uint8_t* head, size_t length, BmpVariant& variant);

// Why LoadFile's reading refuses a file that starts with these `length` bytes (all of the file, or
// at least the most its headers take), None when it reads on. A file too short to hold "BM" is
// NotBitmap.
LoadRefusal ModuleRefusalOf(const uint8_t* head, size_t length);

// The rows of an open file, read from its start, that its data does not reach as LoadFile reads
// it, counted by the file's size without reading the rows. False when LoadFile refuses the file or
// its size cannot be had.
bool CountMissingRows(std::FILE* file, MissingRows& missing);

// Loads a picture from an open stream, from where it stands, as LoadFile reads it: refused where
// the module refuses it, the module's picture otherwise. The stream stays open.
LoadOutcome LoadAsModule(BmpImage& image, std::FILE* stream);

// SaveFile, with the choice of what becomes of a file already at `path` and the record of the job
// that wrote it (OutputFile::RecordJob). When a system call failed, errno afterwards holds its
// reason (EEXIST for a file kept).
bool SavePicture(BmpImage& image, const char* path, ExistingOutput existing, const char* jobRecord = nullptr);

// The bytes SaveFile would write, to a stream already open (standard output), flushed and left
// open. False when a write failed, errno then holding the system's reason.
bool WritePicture(BmpImage& image, std::FILE* stream);

}  // namespace rastero
