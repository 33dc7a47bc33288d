#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <rastero/BmpImage.h>
#include <rastero/HeaderReaders.h>
#include <rastero/WideReading.h>

// Loading a BMP file the way the rastero tool reads it, with everything the load found: why it
// refused the file, which variant the headers describe, which rows the data did not reach and
// which masks were read other than they mean. LoadFile stays the module's narrower, boolean load.

namespace rastero {

// What the rows that a file's data does not reach take.
enum class MissingFill {
    White,       // rows of plain pixels
    LastColour,  // 16-bit rows read LoadFile's way: the last word read, repeated
    FirstEntry,  // run-length indexes: palette entry 0
    Black,       // run-length 24-bit pixels
};

// The rows a file's data does not reach, because its rows or its codes end early.
struct MissingRows {
    int32_t count = 0;     // a row reached in part counts as missing
    int32_t firstRow = 0;  // the first of them as an image row (0 = top); they run on downwards
    int32_t height = 0;    // the picture's height
    MissingFill fill = MissingFill::White;
};

// How a 16-bit file's colour masks are read other than they mean.
enum class MaskMisreading {
    None,
    HighBits,  // the mask has bits above the low 16, which are not read
    TopFive,   // the channel is read as its top five bits, and it has fewer or gaps among them
};

// What a load found. The variant is filled also for a refused file, as far as its headers were
// read; the findings about rows and masks concern a loaded picture.
struct LoadOutcome {
    // None when the picture was loaded; WideRefusalText names any other reason.
    LoadRefusal refusal = LoadRefusal::None;
    BmpVariant variant;
    MissingRows missing;
    // The first channel (0 red, 1 green, 2 blue) whose mask is misread, and that mask as stored.
    MaskMisreading masks = MaskMisreading::None;
    int32_t maskChannel = 0;
    uint32_t mask = 0;
    // The file's first bytes as the load read them (fewer only when the file ends sooner; none when
    // it could not be opened), so that a refusal can be told in the file's own numbers (its size,
    // depth or compression, through BmpFileHeader::Load and BmpInfoHeader::Load) or another
    // format recognised by its signature, without reading the file again.
    uint8_t head[BmpHeadersSize] = {};
    size_t headLength = 0;

    bool Loaded() const { return refusal == LoadRefusal::None; }
};

// Read a BMP file into `image` as the tool reads it: by LoadFile's reading wherever LoadFile
// accepts the file and reads its headers where they are, by LoadWideFile's otherwise, so every
// variant LoadWideFile takes loads, and to the same picture. On a refusal the image is 1 x 1 at
// depth 1, except after CannotOpen and NotBitmap, which leave it as it was. Nothing is printed.

// From the file at `path`, opened once and read forward; CannotOpen when it cannot be opened.
LoadOutcome LoadBmpFile(BmpImage& image, const char* path);
// From an open stream (a file, a pipe, standard input), from where it stands, read forward only.
// The stream stays the caller's and open; it is read in blocks, so it may stand past the
// picture's end afterwards. CannotOpen for a null stream.
LoadOutcome LoadBmpStream(BmpImage& image, std::FILE* stream);
// From `length` bytes in memory, which are only read.
LoadOutcome LoadBmpBytes(BmpImage& image, const uint8_t* bytes, size_t length);

}  // namespace rastero
