/*
 * Builds small previews of JPEG and PNG pictures by pushing each decoded row of red, green and
 * blue bytes into a RowShrinker, which sums it into cells of a whole factor and writes their means
 * into the 24-bit image. A JPEG goes through DecodeJpegPreview, which calls StartJpeg once with
 * its sizes and then JpegRow for each row. A PNG is read a row at a time by PngReader, and
 * PngColours turns each row's stored values into colours. Start must come before any Add, and
 * Flush must follow the last Add, or the last cell row is never written. A build without a
 * format's library refuses that format with a reason.
 */
#include "ops/PicturePreview.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#ifdef RASTERO_HAVE_JPEG
#include "jpegfile/JpegPreview.h"
#endif
#ifdef RASTERO_HAVE_PNG
#include "ops/PngRedaction.h"
#include "pngfile/PngCodec.h"
#endif

namespace rastero {

namespace {

// Rows of red, green and blue bytes shrunk by a whole factor as they come: each pixel of the image
// is the mean of a cell of factor x factor pixels (fewer at the right and bottom edges).
class RowShrinker {
public:
    // The image is held by reference and filled only through Start and Flush, so it must outlive
    // the shrinker.
    explicit RowShrinker(BmpImage& image) : image(image) {}

    // Prepares for rows `width` wide of a picture `height` high, shrunk until its longer side is
    // under twice `side`.
    bool Start(int32_t width, int32_t height, int32_t side) {
        sourceWidth = width;
        // The factor is the longer side over `side`, rounded down and at least 1. For example, a
        // 4000 x 3000 picture at side 512 gets factor 7 and a 572 x 429 image, whose longer side
        // lies between side and twice side.
        factor = std::max<int32_t>(1, std::max(width, height) / std::max<int32_t>(side, 1));
        // Rounding up keeps the partial cells at the right and bottom edges.
        const int32_t shrunkWidth = (width + factor - 1) / factor, shrunkHeight = (height + factor - 1) / factor;
        // Three sums a shrunk column, holding only the cell row being gathered.
        sums.reset(new (std::nothrow) uint64_t[size_t{3} * static_cast<size_t>(shrunkWidth)]);
        return sums && image.SetDepth(24) && image.Resize(shrunkWidth, shrunkHeight);
    }

    void Add(const uint8_t* rgb, int32_t y) {
        // Rows must come in increasing y: the first row of a new cell row flushes the one before
        // it, and the sums are cleared when a cell row starts.
        const int32_t cellRow = y / factor;
        if (cellRow != currentRow) Flush();
        if (rowsInCell == 0) std::fill_n(sums.get(), size_t{3} * static_cast<size_t>(image.GetWidth()), uint64_t{0});
        currentRow = cellRow;
        ++rowsInCell;
        for (int32_t x = 0; x < sourceWidth; ++x) {
            // `x / factor` picks the cell, and its three sums are red, green and blue in the order
            // the row holds them.
            uint64_t* cell = sums.get() + 3 * (x / factor);
            for (int c = 0; c < 3; ++c) cell[c] += rgb[3 * x + c];
        }
    }

    // Writes the cell row the last rows fell in; called once more after the last row.
    void Flush() {
        if (rowsInCell == 0) return;
        for (int32_t x = 0; x < image.GetWidth(); ++x) {
            // The last cell of a row may be narrower: width 10 at factor 4 gives cells of 4, 4 and
            // 2 columns. Each mean divides by its own count, and rowsInCell is likewise smaller
            // for a short bottom cell row.
            const uint64_t columns = static_cast<uint64_t>(std::min(factor, sourceWidth - x * factor));
            const uint64_t count = columns * static_cast<uint64_t>(rowsInCell);
            const uint64_t* cell = sums.get() + 3 * x;
            // The sums are passed blue first, the reverse of the order in which they were
            // gathered.
            image.PutPixel(x, currentRow, BmpPixel{Mean(cell[2], count), Mean(cell[1], count), Mean(cell[0], count), 0});
        }
        rowsInCell = 0;
    }

private:
    // Rounds to nearest: a sum of 7 over 2 gives (7 + 1) / 2 = 4. The count is never zero, since
    // every cell holds at least one column and one row.
    static uint8_t Mean(uint64_t sum, uint64_t count) { return static_cast<uint8_t>((sum + count / 2) / count); }

    BmpImage& image;
    std::unique_ptr<uint64_t[]> sums;
    int32_t sourceWidth = 0;
    int32_t factor = 1;
    // -1 until the first Add, so the first row never flushes.
    int32_t currentRow = -1;
    // Zero when no rows are waiting for Flush.
    int32_t rowsInCell = 0;
};

// A preview left unmade, with only its reason set.
PicturePreview Refused(std::string reason) {
    PicturePreview preview;
    preview.reason = std::move(reason);
    return preview;
}

#ifdef RASTERO_HAVE_JPEG

// The context that DecodeJpegPreview's callbacks share: the stored size for the preview, and the
// shrinker for the decoded rows.
struct JpegShrink {
    RowShrinker shrinker;
    int32_t side;
    int32_t width = 0;
    int32_t height = 0;
};

// The stored size is what the preview reports, while the shrinker is set up for the decoded size,
// so it only finishes whatever reduction the decoding already made.
bool StartJpeg(void* context, int32_t width, int32_t height, int32_t decodedWidth, int32_t decodedHeight) {
    auto* shrink = static_cast<JpegShrink*>(context);
    shrink->width = width;
    shrink->height = height;
    return shrink->shrinker.Start(decodedWidth, decodedHeight, shrink->side);
}

void JpegRow(void* context, const uint8_t* rgb, int32_t y) { static_cast<JpegShrink*>(context)->shrinker.Add(rgb, y); }

PicturePreview PreviewJpeg(std::FILE* input, int32_t side, BmpImage& image) {
    JpegShrink shrink{RowShrinker(image), side};
    const JpegPreviewSink sink{&shrink, StartJpeg, JpegRow};
    std::string reason;
    // On a refusal only the reason leaves, whatever the image already holds.
    if (!DecodeJpegPreview(input, 0, side, sink, reason)) return Refused(reason);
    // Writes the last cell row, which no later Add will flush.
    shrink.shrinker.Flush();
    PicturePreview preview;
    preview.made = true;
    preview.width = shrink.width;
    preview.height = shrink.height;
    return preview;
}

#else

PicturePreview PreviewJpeg(std::FILE*, int32_t, BmpImage&) {
    return Refused("this build of rastero has no JPEG support (libjpeg was not found when it was built)");
}

#endif

#ifdef RASTERO_HAVE_PNG

// A stored sample of `depth` bits as an 8-bit one.
unsigned Sample8(uint64_t sample, int depth) {
    // Sixteen bits keep their high byte. Depths under 8 stretch to the full range: a 2-bit 3 gives
    // 3 * 255 / 3 = 255, and a 2-bit 1 gives 85.
    if (depth == 16) return static_cast<unsigned>(sample >> 8);
    if (depth == 8) return static_cast<unsigned>(sample);
    return static_cast<unsigned>(sample * 255 / ((uint64_t{1} << depth) - 1));
}

// The colour a stored value shows, laid over white where the format has transparency.
void ColourOf(const PngFormat& format, uint64_t value, uint8_t* rgb) {
    // A value packs its channels `d` bits each, with the first channel in the highest bits.
    const int d = format.bitDepth;
    const uint64_t mask = (uint64_t{1} << d) - 1;
    unsigned r = 255, g = 255, b = 255, alpha = 255;
    switch (format.colorType) {
        case PngPalette: {
            // An index past the palette shows as opaque black.
            const BmpPixel entry = value < format.palette.size() ? format.palette[value] : BmpPixel{0, 0, 0, 255};
            r = entry.red, g = entry.green, b = entry.blue, alpha = entry.alpha;
            break;
        }
        case PngGrey: r = g = b = Sample8(value, d); break;
        case PngGreyAlpha: r = g = b = Sample8(value >> d, d), alpha = Sample8(value & mask, d); break;
        case PngRgb: r = Sample8(value >> (2 * d), d), g = Sample8((value >> d) & mask, d), b = Sample8(value & mask, d); break;
        // Any other colour type is taken as red, green, blue and alpha, in that order from the
        // highest bits.
        default:
            r = Sample8(value >> (3 * d), d), g = Sample8((value >> (2 * d)) & mask, d);
            b = Sample8((value >> d) & mask, d), alpha = Sample8(value & mask, d);
    }
    // A value equal to the colour key becomes fully transparent, whatever its channels say.
    if (format.colourKeyed && value == format.colourKey) alpha = 0;
    const unsigned channel[3] = {r, g, b};
    // Laid over white with rounding: red 0 at alpha 128 gives (0 + 255 * 127 + 127) / 255 = 127.
    for (int c = 0; c < 3; ++c) rgb[c] = static_cast<uint8_t>((channel[c] * alpha + 255 * (255 - alpha) + 127) / 255);
}

// A row of stored values turned to colours a piece at a time, so a wide row needs no wide buffer of values.
class PngColours {
public:
    bool Start(uint32_t width) {
        rgb.reset(new (std::nothrow) uint8_t[size_t{3} * width]);
        return rgb != nullptr;
    }
    const uint8_t* Convert(const PngFormat& format, const uint8_t* row) {
        // At 1, 2 or 4 bits, 1024 pixels fill whole bytes, so every piece starts on a byte of the
        // row, and the values stay at 8 KiB on the stack.
        constexpr uint32_t Piece = 1024;  // a whole number of bytes at every depth
        uint64_t values[Piece];
        const int bits = format.BitsPerPixel();
        for (uint32_t first = 0; first < format.width; first += Piece) {
            const uint32_t count = std::min(Piece, format.width - first);
            UnpackPngRow(row + uint64_t{first} * static_cast<uint64_t>(bits) / 8, count, bits, values);
            for (uint32_t i = 0; i < count; ++i) ColourOf(format, values[i], rgb.get() + 3 * size_t{first + i});
        }
        // The same buffer serves every call, so the caller must use one row's colours before
        // converting the next.
        return rgb.get();
    }

private:
    std::unique_ptr<uint8_t[]> rgb;
};

// Returns false so callers can return it directly, carrying libpng's own message when it gave one.
bool PngRefused(const PngReader& reader, PicturePreview& preview) {
    preview.reason = reader.Messages().error.empty() ? "libpng refused it" : reader.Messages().error;
    return false;
}

// An interlaced picture: whole when it is small, else the rows of the last pass alone, which holds
// every pixel of the odd rows; each stands in for the even row above it too.
bool ShrinkInterlaced(PngReader& reader, uint8_t* row, PngColours& colours, RowShrinker& shrinker,
                      PicturePreview& preview) {
    const PngFormat& format = reader.Format();
    const uint64_t rowBytes = format.RowBytes();
    // Small enough to hold whole: each pass is read over all rows into one buffer, which holds the
    // full picture once the last pass is in, and its rows are then shrunk like a plain picture's.
    if (uint64_t{format.height} * rowBytes <= MaxHeldPngBytes) {
        std::unique_ptr<uint8_t[]> rows(new (std::nothrow) uint8_t[static_cast<size_t>(format.height * rowBytes)]());
        if (!rows) {
            preview.reason = "memory could not be had";
            return false;
        }
        for (int pass = 0; pass < InterlacePasses; ++pass) {
            for (uint32_t y = 0; y < format.height; ++y) {
                if (!reader.ReadRow(rows.get() + uint64_t{y} * rowBytes)) return PngRefused(reader, preview);
            }
        }
        for (uint32_t y = 0; y < format.height; ++y) {
            shrinker.Add(colours.Convert(format, rows.get() + uint64_t{y} * rowBytes), static_cast<int32_t>(y));
        }
        return true;
    }
    // The last pass holds only odd rows, so a single row would leave nothing to show.
    if (format.height < 2) {
        preview.reason = "an interlaced picture of one row this wide is not shown";
        return false;
    }
    // Every pass must still be read through, row by row over the whole height, to reach the last.
    // Only rows in the last pass, the odd ones, are kept.
    for (int pass = 0; pass < InterlacePasses; ++pass) {
        for (uint32_t y = 0; y < format.height; ++y) {
            if (!reader.ReadRow(row)) return PngRefused(reader, preview);
            if (pass != InterlacePasses - 1 || !RowInPass(pass, y)) continue;
            const uint8_t* rgb = colours.Convert(format, row);
            // Adding the even row above first keeps y increasing, as the shrinker requires.
            shrinker.Add(rgb, static_cast<int32_t>(y - 1));
            shrinker.Add(rgb, static_cast<int32_t>(y));
            // With an odd height the bottom row is even and has no odd row below it: height 5
            // takes row 1 for rows 0 and 1, and row 3 for rows 2, 3 and 4.
            if (y + 2 == format.height) shrinker.Add(rgb, static_cast<int32_t>(y + 1));
        }
    }
    return true;
}

bool ShrinkPng(PngReader& reader, int32_t side, RowShrinker& shrinker, PicturePreview& preview) {
    if (!reader.ReadHead()) return PngRefused(reader, preview);
    const PngFormat& format = reader.Format();
    // The preview's size is the stored size, set before any row is read.
    preview.width = static_cast<int32_t>(format.width);
    preview.height = static_cast<int32_t>(format.height);
    std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[format.RowBytes()]());
    PngColours colours;
    if (!row || !colours.Start(format.width) || !shrinker.Start(preview.width, preview.height, side)) {
        preview.reason = "memory for its thumbnail could not be had";
        return false;
    }
    if (format.interlaced) return ShrinkInterlaced(reader, row.get(), colours, shrinker, preview);
    for (uint32_t y = 0; y < format.height; ++y) {
        if (!reader.ReadRow(row.get())) return PngRefused(reader, preview);
        shrinker.Add(colours.Convert(format, row.get()), static_cast<int32_t>(y));
    }
    return true;
}

PicturePreview PreviewPng(std::FILE* input, int32_t side, BmpImage& image) {
    PngReader reader(input, 0, false);
    RowShrinker shrinker(image);
    PicturePreview preview;
    if (!ShrinkPng(reader, side, shrinker, preview)) return Refused(preview.reason);
    shrinker.Flush();
    preview.made = true;
    return preview;
}

#else

PicturePreview PreviewPng(std::FILE*, int32_t, BmpImage&) {
    return Refused("this build reads no PNG files (it was built without libpng)");
}

#endif

}  // namespace

// Anything but JPEG or PNG, BMP included, is refused here.
PicturePreview PreviewPicture(std::FILE* input, PictureFormat format, int32_t side, BmpImage& image) {
    if (format == PictureFormat::Jpeg) return PreviewJpeg(input, side, image);
    if (format == PictureFormat::Png) return PreviewPng(input, side, image);
    return Refused("it is neither a JPEG nor a PNG file");
}

}  // namespace rastero
