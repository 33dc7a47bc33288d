#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/FileReplace.h"
#include <rastero/BmpImage.h>

namespace rastero {

// The 54 header bytes SaveFile writes for a picture of width x height pixels at the image's depth
// and resolution; the image's own size is not looked at.
void StoreHeaders(const BmpImage& image, int32_t width, int32_t height, uint8_t* bytes);

// The palette at 1, 4 and 8 bits, entries in memory order with their alpha byte; the 5-6-5 mask
// block at 16 bits, each mask in the low half of its 32-bit slot; nothing at 24 and 32 bits.
bool WriteColorTable(const BmpImage& image, std::FILE* file);

// Writes the bytes of a file to an open stream; false when a write failed.
using BodyWriter = bool (*)(std::FILE* file, void* context);

// Makes the file at `path` the way SaveFile does, through OutputFile (platform/FileReplace.h): a
// regular file is written beside the target and takes its place only once complete, so a failed
// write leaves the earlier file as it was; a device or a FIFO is written in place; an empty name,
// a write-protected file and a protected link are refused; an existing file is left alone when
// `existing` says to keep it. When a system call failed, errno afterwards holds its reason
// (EEXIST for a file kept). A `jobRecord` is recorded with the new file (OutputFile::RecordJob).
bool WriteBmpFile(const char* path, BodyWriter body, void* context,
                  ExistingOutput existing = ExistingOutput::Replace, const char* jobRecord = nullptr);

// SaveFile, with the choice of what becomes of a file already at `path`, and the record of the job
// that wrote it.
bool SaveBmpFile(BmpImage& image, const char* path, ExistingOutput existing, const char* jobRecord = nullptr);

// Writes the bytes SaveFile would write for `image` to a stream that is already open (standard
// output, opened in binary mode where the platform knows text mode), then flushes it and leaves it
// open. Nothing is made or replaced on disk, so a failed write may leave part of the picture in
// the stream. False when a write failed, errno then holding the system's reason.
bool WriteBmpStream(BmpImage& image, std::FILE* stream);

}  // namespace rastero
