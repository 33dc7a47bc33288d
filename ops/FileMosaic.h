#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "bmpfile/BmpDecoder.h"
#include "bmpfile/BmpReading.h"
#include "platform/FileReplace.h"
#include <rastero/BmpImage.h>

namespace rastero {

// Pixelates a BMP file into another, writing exactly the bytes that LoadFile,
// PixelateBlocksWithStride and SaveFile one after another would write. A complete file on disk
// is streamed a band of rows at a time instead: the picture is never held whole, rows that no
// block touches pass from one file to the other through their codecs alone, block colours are
// read from the few rows that hold the samples, and rows the blocks cover from edge to edge are
// not read at all. The stream seeks, where the reader only reads forward, so it is kept to
// regular files whose every row is there. Everything else goes through an image in memory: pixel
// data that ends early (the reader's rules for it live there), a device or a FIFO, a file whose
// size the stream cannot report (beyond 2 GiB where `long` is 32 bits), and an output that is the
// input.
class FileMosaic {
public:
    FileMosaic() = default;
    ~FileMosaic();
    FileMosaic(const FileMosaic&) = delete;
    FileMosaic& operator=(const FileMosaic&) = delete;

    // Reads the input's headers and palette the way LoadFile reads them (or, for the inputs that
    // are not streamed, the whole picture). False when LoadFile refuses the file, or when the memory
    // it needs cannot be had (a streamed picture needs no storage of its size, only a copy of the
    // input's name).
    bool Open(const char* inputPath);
    // The same for the input `inputPath` names, already open at its first byte and unbuffered: the
    // mosaic owns it from now on (null: the input could not be opened).
    bool OpenFrom(std::FILE* opened, const char* inputPath);

    // Covers the rectangle with blocks `stride` apart, as PixelateBlocksWithStride does, and
    // writes the result the way SaveFile does. Call after a successful Open. False when nothing
    // was written; InputFailed then tells whether the input was to blame, and errno, as after
    // SaveFile, the system's reason when a system call failed. `existing` says what becomes of a
    // file already at the output's name (errno EEXIST when one is kept); a `jobRecord` is recorded
    // with the output (OutputFile::RecordJob).
    bool Write(const char* outputPath, int32_t left, int32_t top, int32_t right, int32_t bottom,
               int32_t stride, ExistingOutput existing = ExistingOutput::Replace, const char* jobRecord = nullptr);

    // The last Write failed on the input's side: the file changed under the stream, or the
    // memory to read it could not be had.
    bool InputFailed() const { return inputFailed; }

    // The picture's size, after a successful Open.
    int32_t Width() const { return Streamed() ? rows.width : image.GetWidth(); }
    int32_t Height() const { return Streamed() ? rows.height : image.GetHeight(); }

    // Whether the picture is streamed rather than held in memory.
    bool Streamed() const { return input != nullptr; }

    // What the reading of the input found, after Open, also when it failed (CannotOpen when the
    // input could not be opened): a streamed file has every row.
    const LoadReport& Report() const { return report; }

private:
    // Reads the whole picture from `source`, the open input's, and closes the input.
    bool LoadWhole(ByteSource& source);
    bool Reload();
    bool LocateCompleteRows(int64_t position);

    // The whole picture in memory, or, when streamed, only the file's depth, palette and
    // resolution.
    BmpImage image;
    std::FILE* input = nullptr;
    // Kept while streamed, to reload the input should the output turn out to be the input. Taken
    // with the nothrow allocation, so that no exception can reach an exported C function.
    std::unique_ptr<char[]> inputName;
    StoredRows rows;
    LoadReport report;
    int64_t firstRowOffset = 0;
    bool inputFailed = false;
};

}  // namespace rastero
