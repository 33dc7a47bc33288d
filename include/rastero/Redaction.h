#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <rastero/BmpPixel.h>
#include <rastero/Loading.h>
#include <rastero/Pixelate.h>

// Hiding regions of a BMP file: the rastero tool's `pixelate` job as one call, from an input file
// to an output file, in one forward pass that holds a few rows of blocks, never the picture; and
// the same for a BMP, JPEG or PNG file, written in its own format as the tool writes it.

namespace rastero {

// How a region's four numbers are read.
enum class RegionForm {
    // The module's rectangle (RasteroPixelate, PixelateBlocks): blocks start at (left, top), one
    // every `cell` pixels while their corner lies left of `right` and above `bottom`, each
    // cell + 1 pixels square, so they reach up to cell pixels past right and bottom.
    Rectangle,
    // Exactly the `width` x `height` pixels whose top-left pixel is (left, top), as a face or text
    // detector gives them; blocks are cut at the box's edges.
    Box,
};

// One region to hide: a mosaic of one-colour blocks (each in the colour of the pixel one step
// inside its corner, as earlier regions left it) or, with `fill`, one solid colour (at 1, 4 and 8
// bits the palette entry nearest to it). Parts outside the picture are dropped.
struct RedactionRegion {
    RegionForm form = RegionForm::Box;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;   // a rectangle's
    int32_t bottom = 0;  // a rectangle's
    int32_t width = 0;   // a box's
    int32_t height = 0;  // a box's
    // The distance between blocks; a filled region covers what its blocks would cover.
    int32_t cell = DefaultBlockStride;
    bool fill = false;
    BmpPixel color{0, 0, 0, 0};
};

// A mosaic over the module's rectangle, and one over an exact box, with the given cell.
RedactionRegion MosaicRectangle(int32_t left, int32_t top, int32_t right, int32_t bottom,
                                int32_t cell = DefaultBlockStride);
RedactionRegion MosaicBox(int32_t left, int32_t top, int32_t width, int32_t height,
                          int32_t cell = DefaultBlockStride);
// An exact box in one colour: the safe choice for text, which a mosaic may not hide.
RedactionRegion FilledBox(int32_t left, int32_t top, int32_t width, int32_t height, const BmpPixel& color);

// What becomes of a file already at the output's name.
enum class ExistingFile {
    Replace,  // replaced whole once the new file is complete
    Keep,     // left as it is: nothing is written (RedactionStatus::OutputKept)
};

struct RedactionOptions {
    ExistingFile existing = ExistingFile::Replace;
    // RedactPictureFile: keep a JPEG's or PNG's metadata that holds no thumbnail (comments, XMP,
    // EXIF but its thumbnail, PNG texts), not only its colour profile and orientation.
    bool keepMetadata = false;
    // RedactPictureFile: a JPEG's regions are in the picture as displayed after its EXIF
    // orientation, not in its stored pixels.
    bool displayedOrientation = false;
};

// What a picture file is, told by its first bytes.
enum class PictureFormat { Bmp, Jpeg, Png };

// How a redaction ended.
enum class RedactionStatus {
    Written,       // the output holds the input with the regions painted
    CannotLoad,    // the input could not be opened or its reading refuses it: `load` says why
    InputFailed,   // the input changed while it was read, or memory could not be had
    OutputFailed,  // the output could not be written: `systemError` holds errno's reason
    OutputKept,    // a file was at the output's name and ExistingFile::Keep kept it
};

struct RedactionResult {
    RedactionStatus status = RedactionStatus::CannotLoad;
    // What the reading of the input found: its refusal (LoadRefusalText), variant, rows its data
    // did not reach and masks read other than they mean, as LoadBmpFile tells them.
    LoadOutcome load;
    // The picture's size, once its headers were read.
    int32_t width = 0;
    int32_t height = 0;
    // Whether any region paints a pixel of the picture. A program that hides things should treat
    // a written output that paints nothing as a failure: the rastero tool refuses to write one.
    bool painted = false;
    int systemError = 0;
    // RedactPictureFile: the input's format; why a JPEG or PNG was not read, in words; what the
    // output does not keep of the job as asked without hiding less (a JPEG's regions grown to its
    // block grid, a PNG's interlacing dropped); and what its reading found wrong (damaged data).
    PictureFormat format = PictureFormat::Bmp;
    std::string reason;
    std::vector<std::string> notes;
    std::vector<std::string> warnings;

    bool Written() const { return status == RedactionStatus::Written; }
};

// A sentence that names how a redaction ended, e.g. "the output could not be written".
const char* RedactionStatusText(RedactionStatus status);

// Reads the BMP file at `inputPath` once, as LoadBmpFile reads it (every variant it takes), paints
// the regions in order, later over earlier, and writes the result to `outputPath` at the depth,
// palette and resolution LoadBmpFile gives the picture: a regular file appears whole or not at
// all, and a failed write leaves an earlier file as it was. One mosaic rectangle at the default
// cell over a file LoadFile reads gives exactly the bytes RasteroPixelate gives. Nothing is
// printed and nothing throws; the pixels are the tool's for the same regions. The memory held is a
// few rows of blocks per region, not the picture, except for an output that is the input, which
// is held whole until it is replaced.
RedactionResult RedactBmpFile(const char* inputPath, const char* outputPath,
                              const std::vector<RedactionRegion>& regions,
                              const RedactionOptions& options = RedactionOptions{});

// Hides regions of a BMP, JPEG or PNG file, told by its first bytes, and writes OUTPUT in the
// input's format as the rastero tool does: a BMP file keeps every byte but its painted pixels' (see
// docs/tool.md); a JPEG keeps every DCT coefficient outside the painted blocks, its tables,
// sampling and mode, the regions grown outward to its MCU grid; a PNG keeps its colour type, bit
// depth, palette and every other pixel. A JPEG's EXIF (with its thumbnail and GPS position), XMP
// and comments, a PNG's texts, tIME and eXIf, are dropped unless options.keepMetadata (a
// thumbnail or eXIf never stays); the colour profile and the orientation stay. A file in none of
// the formats is refused as RedactBmpFile refuses what is not BMP.
RedactionResult RedactPictureFile(const char* inputPath, const char* outputPath,
                                  const std::vector<RedactionRegion>& regions,
                                  const RedactionOptions& options = RedactionOptions{});

}  // namespace rastero
