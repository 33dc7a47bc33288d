#pragma once

// Palette indexes encoded as RLE8 or RLE4 codes, a row at a time, in the forms every common
// decoder reads alike.

#include <cstddef>
#include <cstdint>

namespace rastero {

struct RunLengthStyle {
    // RLE4 (two indexes a byte) rather than RLE8.
    bool fourBits = false;
    // Absolute runs are allowed. Decoders disagree on where an absolute run's padding byte goes
    // when the codes start at an odd file offset (some count from the codes' start, some from the
    // file's), so there the rows take encoded runs only.
    bool absoluteRuns = true;
};

// The style for codes that start `dataAt` bytes into the file.
inline RunLengthStyle StyleFor(bool fourBits, int64_t dataAt) { return RunLengthStyle{fourBits, dataAt % 2 == 0}; }

// The most bytes one row of `width` pixels takes, its end-of-line included.
inline int64_t MaxRowCodeBytes(int32_t width) { return 2 * int64_t{width} + 2; }

// Encodes `width` indexes (one a byte; RLE4 takes their low four bits) into `out`, which has room
// for MaxRowCodeBytes(width), and ends them with an end-of-line; returns the bytes written. Runs
// of equal pixels (in RLE4 also of two alternating ones) become encoded runs: of three pixels or
// more, or, inside what would otherwise be one absolute run, of as many as make the codes shorter.
// Absolute runs hold a whole number of 16-bit words of data (RLE4: a multiple of four pixels), so
// they never need a padding byte, and a decoder that reads an odd RLE4 run one pixel short never
// meets one. An empty row never occurs (a decoder may take an end-of-line right after a full row
// as that row's end).
size_t EncodeRunLengthRow(const uint8_t* indexes, int32_t width, const RunLengthStyle& style, uint8_t* out);

// The end-of-bitmap code.
constexpr uint8_t EndOfBitmapCode[2] = {0, 1};

// In a copy of a file's first `length` bytes, shifts bfSize, and biSizeImage when it is not 0
// and the info header holds it, by `growth` bytes, the change in the pixel data's length. A
// bfSize of 0 stays 0. False, leaving the bytes as they were, when a field is not all there or
// would leave its 32-bit range.
bool ShiftDataSizes(uint8_t* head, size_t length, int64_t growth);

}  // namespace rastero
