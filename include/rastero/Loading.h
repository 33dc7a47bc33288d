#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <rastero/BmpImage.h>
#include <rastero/HeaderReaders.h>

// Loading a BMP file the way the rastero tool reads it, with everything the load found: why it
// refused the file, which variant the headers describe, which rows the data did not reach and
// which masks were read other than they mean. LoadFile stays the module's narrower, boolean load.

namespace rastero {

// How the info header is laid out, told by its size.
enum class BmpHeaderKind {
    Os2Version1,  // 12 bytes: 16-bit width and height, 3-byte palette entries
    Os2Version2,  // 16 to 64 bytes other than 40, 52 and 56: OS/2's own compression codes
    Info,         // 40 bytes (BITMAPINFOHEADER)
    InfoV2,       // 52 bytes: the red, green and blue masks in the header
    InfoV3,       // 56 bytes: the alpha mask too
    InfoV4,       // 108 bytes
    InfoV5,       // 124 bytes
    InfoLarger,   // any other size above 40 that is not OS/2's: read as a V5 header
};

// How the pixel data is stored.
enum class BmpStorage {
    Plain,           // uncompressed rows (BI_RGB)
    Bitfields,       // uncompressed rows split by red, green and blue masks (BI_BITFIELDS)
    AlphaBitfields,  // the same with an alpha mask (BI_ALPHABITFIELDS)
    Rle8,            // run-length encoded 8-bit indexes
    Rle4,            // run-length encoded 4-bit indexes
    Rle24,           // OS/2's run-length encoded 24-bit pixels
    Os2Huffman,      // OS/2's Huffman 1D coding of 1-bit pixels: refused
    Jpeg,            // a whole JPEG picture in place of rows: refused
    Png,             // a whole PNG picture in place of rows: refused
    Unknown,         // any other compression value: refused
};

// What the headers of a file say about its variant.
struct BmpVariant {
    BmpHeaderKind kind = BmpHeaderKind::Info;
    uint32_t headerSize = 0;   // biSize as stored
    uint32_t compression = 0;  // biCompression as stored (0 in a 12-byte header)
    BmpStorage storage = BmpStorage::Plain;
    int32_t width = 0;
    int32_t height = 0;  // the number of rows, positive also for a top-down file
    int32_t bitCount = 0;
    bool topDown = false;
    // The channel masks the pixels are read with at 16 and 32 bits (the implied ones for plain
    // rows at 16 bits; all 0 where the pixels are not split by masks).
    uint32_t redMask = 0, greenMask = 0, blueMask = 0, alphaMask = 0;
};

// Why a load refuses a file: the one list of reasons, for LoadFile's narrower reading and the
// tool's wider one. Some reasons belong to one of them only.
enum class LoadRefusal {
    None,
    CannotOpen,             // the file cannot be opened
    NotBitmap,              // it does not start with "BM"
    Truncated,              // it ends inside its headers
    UnknownHeader,          // an info header size below 12 or between 12 and 16 (the wider reading)
    RunLength,              // RLE8, RLE4 or RLE24 rows (LoadFile)
    MasksOutside16Bits,     // BI_BITFIELDS at a depth other than 16 (LoadFile)
    EmbeddedJpeg,           // an embedded JPEG picture
    EmbeddedPng,            // an embedded PNG picture
    Os2Huffman,             // OS/2 Huffman 1D compression
    OtherCompression,       // a compression value the reading does not know
    MismatchedCompression,  // a known compression at a bit depth it does not apply to
    UnsupportedDepth,       // a bit count the reading does not take
    TopDown,                // a negative height (LoadFile)
    NotAPicture,            // a width below 1 or a height of 0
    TooLarge,               // beyond MaxPixelCount pixels or rows of 2^31 bits
    OldInfoHeader,          // any of the field reasons, with an info header below 40 bytes (LoadFile)
    OutOfMemory,            // the picture's storage cannot be had
};

// A sentence that names the reason, e.g. "it holds an embedded JPEG picture, which is not read".
const char* LoadRefusalText(LoadRefusal refusal);
// Short names, as the tool's `info` shows them: "OS/2 1.x", "RLE8", ...
const char* HeaderKindName(BmpHeaderKind kind);
const char* StorageName(BmpStorage storage);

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
    // None when the picture was loaded; LoadRefusalText names any other reason.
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

// Read a BMP file into `image` as the tool reads it: every variant common programs write, each by
// its true layout. Every file LoadFile accepts and reads by its true layout (an info header of 40
// bytes or more, not OS/2's) loads exactly as LoadFile loads it; a 16-byte OS/2 2.x header, which
// LoadFile takes for a 40-byte one, is read as the 16 bytes it is. Besides those it reads: top-down
// rows; RLE8 and RLE4 (a picture that ends early or a delta past the edge ends decoding there, and
// pixels never written take palette entry 0); OS/2 1.x and 2.x headers; 2-bit palettes; 32-bit
// BI_BITFIELDS and BI_ALPHABITFIELDS with any masks; 16-bit masks in larger headers; 64-bit pixels;
// OS/2 RLE24 (pixels never written are black). The image gets the depth the writer stores without
// loss of what it can keep: RLE8 8, RLE4 and 2-bit palettes 4 (the palette kept), 32-bit masks 32
// with the alpha mask's value as the fourth byte (0 without an alpha mask), 64 bits 32 (the linear
// values turned to sRGB), RLE24 24, any other file its own depth. A mask channel of n bits is
// scaled to 0..255 as v x 255 / (2^n - 1), rounded down, up to 8 bits, and keeps its top 8 bits
// beyond. Rows that end early leave the rows not reached as `missing` tells. On a refusal the
// image is 1 x 1 at depth 1, as LoadFile leaves it, except after CannotOpen and NotBitmap, which
// leave it as it was. Hostile files meet LoadFile's limits; the work is bounded by the picture's
// size. Nothing is printed.

// From the file at `path`, opened once and read forward; CannotOpen when it cannot be opened.
LoadOutcome LoadBmpFile(BmpImage& image, const char* path);
// From an open stream (a file, a pipe, standard input), from where it stands, read forward only.
// The stream stays the caller's and open; it is read in blocks, so it may stand past the
// picture's end afterwards. CannotOpen for a null stream.
LoadOutcome LoadBmpStream(BmpImage& image, std::FILE* stream);
// From `length` bytes in memory, which are only read.
LoadOutcome LoadBmpBytes(BmpImage& image, const uint8_t* bytes, size_t length);

}  // namespace rastero
