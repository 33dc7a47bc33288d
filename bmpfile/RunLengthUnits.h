#pragma once

// Stored run-length codes (RLE8, RLE4) split into units: the groups of rows whose codes can be
// kept, or encoded again, as a whole without changing how the rest of the codes decode.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "bmpfile/BmpLayout.h"
#include "bmpfile/ByteSource.h"

namespace rastero {

// A growing byte buffer that refuses to grow past its limit rather than throw.
class CodeBytes {
public:
    explicit CodeBytes(size_t limit) : limit(limit) {}

    const uint8_t* Data() const { return bytes.get(); }
    size_t Size() const { return size; }
    void Clear() { size = 0; }
    // False, keeping what it holds, when the bytes would pass the limit or memory cannot be had.
    bool Append(const uint8_t* data, size_t count);
    bool Append(uint8_t byte) {
        if (size < capacity) {
            bytes[size++] = byte;
            return true;
        }
        return Append(&byte, 1);
    }
    // Room for `count` more bytes behind the ones held, to be filled and then kept with Keep; null
    // when they would pass the limit or memory cannot be had.
    uint8_t* Room(size_t count);
    void Keep(size_t count) { size += count; }

private:
    size_t limit;
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    size_t capacity = 0;
};

// One unit: the stored rows from `firstRow` (file rows, the first stored row 0) that its codes
// cover. A unit starts at the left edge of a row and ends with an end-of-line. A delta that moves
// down ties the rows it passes into the unit of the row it starts in. When the codes stop in a
// unit (an end-of-bitmap, a delta past the right edge or the last row, the data running out or
// the most bytes a picture's codes may take), the unit runs to the picture's last row and every
// pixel the codes did not reach reads index 0.
struct CodeUnit {
    int64_t firstRow = 0;
    int64_t rows = 0;
    // The codes stop in it, in file row `lastCodeRow` (at most the picture's last row).
    bool codesStop = false;
    int64_t lastCodeRow = 0;
    // Bytes of codes from the start of the pixel data to the unit's first byte, and the unit's.
    int64_t codesAt = 0;
    int64_t codesLength = 0;
};

// Reads RLE8 or RLE4 codes forward from where the pixel data starts, a unit at a time, exactly as
// the decoder (ReadCodes) reads them: the same codes, the same end, the same byte budget. Holds
// nothing of the picture but the current unit's codes.
class CodeSplitter {
public:
    // `source` stands at the first byte of the codes; `layout` is of an RLE8 or RLE4 file.
    CodeSplitter(ByteSource& source, const BmpLayout& layout);

    // The next unit into `unit`, its code bytes into `codes` (cleared first; every byte the unit
    // took from the source, so that copying them gives the unit back). False once no rows are
    // left or when the codes did not fit `codes` (Overflowed() tells that).
    bool Next(CodeUnit& unit, CodeBytes& codes);
    bool Overflowed() const { return overflowed; }

    // Bytes taken from the source so far.
    int64_t Consumed() const { return source.Position() - start; }
    // Once Next has returned false: the file row the codes stopped in, and whether they stopped
    // because the data ran out before an end-of-picture code, as the decoder tells it.
    int64_t StopRow() const { return fileRow; }
    bool DataEnded() const { return source.Ended() && fileRow < height; }

private:
    enum class Step { Continue, EndOfLine, Stop };
    struct FromSource;
    // One code, its bytes handed out by `bytes` (Take one, Pass several, Ended), as the decoder
    // reads it.
    template <typename Bytes>
    Step Interpret(Bytes& bytes);
    // One code taken from the source a byte at a time.
    Step ReadCode(CodeBytes& codes);
    // The codes that lie whole in the source's block, read there in place up to the end of a
    // unit; Continue when the block ran short of a whole code first.
    Step ScanWindow(CodeBytes& codes);
    uint8_t Take(CodeBytes& codes) {
        const uint8_t byte = source.Next();
        if (!source.Ended() && !codes.Append(byte)) overflowed = true;
        return byte;
    }
    // `count` bytes as Take would take them one by one.
    void TakeMany(CodeBytes& codes, size_t count);

    ByteSource& source;
    const int64_t width;
    const int64_t height;
    const bool fourBits;
    const int64_t start;
    const int64_t budget;
    int64_t fileRow = 0;
    int64_t x = 0;
    bool stopped = false;
    bool overflowed = false;
};

}  // namespace rastero
