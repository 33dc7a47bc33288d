#pragma once

#include <cstdint>
#include <memory>

#include <rastero/BmpPixel.h>

namespace rastero {

// The resolution that stands in for an unset one (0) wherever a resolution is read or written.
constexpr int32_t DefaultPixelsPerMeter = 3780;

// The largest image the library will hold: 2^28 pixels, 1 GiB of pixel storage. Every size that
// comes from a file or a caller is checked against it before anything is allocated.
constexpr int64_t MaxPixelCount = int64_t{1} << 28;

// The depths an image and a file may have.
inline bool IsSupportedDepth(int32_t depth) {
    return depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

// The depths that carry a palette and store palette indexes in files.
inline bool IsIndexedDepth(int32_t depth) { return depth == 1 || depth == 4 || depth == 8; }

// Integer power by repeated multiplication; 1 for any exponent <= 0.
int32_t IntPower(int32_t base, int32_t exponent);

// An in-memory picture: width x height colours, a bit depth (1, 4, 8, 16, 24 or 32) that says how
// it is stored in a file, a palette at the indexed depths, and a resolution in pixels per metre.
// Pixels hold colours at every depth; the depth governs only the palette and the file form.
//
// Storage is by column: pixel (x, y) is element y of column x, y = 0 being the top row. The
// columns point into one contiguous block, so a column is a plain array of `height` pixels.
class BmpImage {
public:
    // A 1 x 1 white image at depth 24; needs no storage, so it cannot fail.
    BmpImage();
    // Releases the pixels, the palette and the extra blocks.
    ~BmpImage();

    // A deep copy whose resolution passes through whole dots per inch. Reading the source's
    // resolution may store the default in it, so the source is not const. Storage that cannot be
    // obtained leaves the copy a valid image, but 1 x 1 white or at depth 24: callers that
    // must know compare the sizes.
    BmpImage(BmpImage& source);
    BmpImage(const BmpImage&) = delete;
    BmpImage& operator=(const BmpImage&) = delete;

    // Size in pixels (each at least 1) and bit depth (1, 4, 8, 16, 24 or 32).
    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    int32_t GetDepth() const { return depth; }

    // The colour at column x, row y (0 = top). Reads outside the image are clamped to the nearest
    // edge pixel, so these never fail.
    BmpPixel PixelAt(int32_t x, int32_t y) const;
    // The pixel itself, for writing in place; the position is clamped like PixelAt's.
    BmpPixel& PixelRef(int32_t x, int32_t y);
    // Stores all four bytes; a position outside the image stores nothing and returns false.
    bool PutPixel(int32_t x, int32_t y, const BmpPixel& color);

    // Palette entry `index`; white when the image has no palette or the index is outside it.
    BmpPixel PaletteColor(int32_t index) const;
    // Sets palette entry `index`; false, changing nothing, without a palette or outside it.
    bool SetPaletteColor(int32_t index, const BmpPixel& color);
    // 2^depth, except 2^24 at depth 32.
    int32_t PaletteSize() const;
    // True at the indexed depths (1, 4, 8), whose images always carry a palette.
    bool HasPalette() const { return palette != nullptr; }

    // Changes the depth and installs the standard palette at 1, 4 and 8 bits (also when the depth
    // does not change); the pixels are not touched. False, changing nothing, for an unsupported
    // depth or a palette whose storage cannot be obtained.
    bool SetDepth(int32_t newDepth);
    // Replaces the pixels with white ones. Refuses, changing nothing, a side below 1, more than
    // MaxPixelCount pixels, or storage that cannot be obtained.
    bool Resize(int32_t newWidth, int32_t newHeight);
    // Refills the palette with the standard one of the depth; false when there is no palette.
    bool BuildStandardPalette();

    // Index of the palette entry nearest in red, green and blue; the lowest index wins a tie.
    uint8_t NearestPaletteIndex(const BmpPixel& color) const;

    // Resolution in pixels per metre as stored, 0 meaning unset.
    int32_t GetXPixelsPerMeter() const { return xPixelsPerMeter; }
    int32_t GetYPixelsPerMeter() const { return yPixelsPerMeter; }
    // Stores the resolution in pixels per metre as given, 0 meaning unset.
    void SetPixelsPerMeter(int32_t x, int32_t y) {
        xPixelsPerMeter = x;
        yPixelsPerMeter = y;
    }
    // Sets the resolution from dots per inch, converted to pixels per metre and truncated.
    void SetResolutionDpi(int32_t horizontal, int32_t vertical);
    // The resolution in whole dots per inch. An unset (0) resolution is first replaced by
    // DefaultPixelsPerMeter, which is why these are not const.
    int32_t HorizontalDpi();
    int32_t VerticalDpi();

    // Reads the BMP file at `path` (uncompressed, or bit fields at 16 bits) into this image, its
    // depth, palette and resolution included. False when the file cannot be opened or is refused
    // (not a bitmap, an unsupported or damaged header, more than MaxPixelCount pixels, storage
    // that cannot be had). The image is then 1 x 1 at depth 1, except after a file without the
    // "BM" signature, which leaves it as it was.
    bool LoadFile(const char* path);
    // Writes the image as a BMP file at its own depth. A regular file appears whole or not at all:
    // the bytes go to a temporary file that then replaces `path` (a device or FIFO is written in
    // place). False when the file could not be written (an empty path, a folder that refuses, a
    // full disk); an earlier file at `path` is then kept.
    bool SaveFile(const char* path);

    // The palette entries, PaletteSize() of them, or null when there is no palette.
    BmpPixel* PaletteEntries() { return palette.get(); }
    const BmpPixel* PaletteEntries() const { return palette.get(); }

private:
    // The library's own codecs and loops reach what follows through this one accessor, which the
    // installed headers do not define (image/ImageInternals.h).
    friend struct ImageInternals;

    // One stored row of `length` bytes to or from image row y (0 .. height - 1, not tested).
    // False, changing nothing, when the row does not fit `length` or the scratch memory of the
    // conversion cannot be had.
    bool DecodeRow1(const uint8_t* bytes, int32_t length, int32_t y);
    bool DecodeRow4(const uint8_t* bytes, int32_t length, int32_t y);
    bool DecodeRow8(const uint8_t* bytes, int32_t length, int32_t y);
    bool DecodeRow24(const uint8_t* bytes, int32_t length, int32_t y);
    bool DecodeRow32(const uint8_t* bytes, int32_t length, int32_t y);

    bool EncodeRow1(uint8_t* buffer, int32_t length, int32_t y) const;
    bool EncodeRow4(uint8_t* buffer, int32_t length, int32_t y) const;
    bool EncodeRow8(uint8_t* buffer, int32_t length, int32_t y) const;
    bool EncodeRow24(uint8_t* buffer, int32_t length, int32_t y) const;
    bool EncodeRow32(uint8_t* buffer, int32_t length, int32_t y) const;

    // Column x (0 .. width - 1, not tested): `height` pixels, top row first.
    BmpPixel* Column(int32_t x) { return columns[x]; }
    const BmpPixel* Column(int32_t x) const { return columns[x]; }

    // Resize without the white fill, for the loaders: they write every pixel the file reaches and
    // fill only the rows the data did not reach, so fresh storage is touched once, not twice.
    bool ResizeUnfilled(int32_t newWidth, int32_t newHeight);
    // Fills rows top .. top + rows - 1 of every column with white.
    void FillRowsWhite(int32_t top, int32_t rows);

    int32_t depth;
    int32_t width;
    int32_t height;
    // `columns` points at `columnStore` once the image has been resized; a default image keeps its
    // one pixel inline, so construction needs no storage and cannot fail.
    BmpPixel** columns;
    std::unique_ptr<BmpPixel*[]> columnStore;
    std::unique_ptr<BmpPixel[]> pixelStore;
    BmpPixel inlinePixel;
    BmpPixel* inlineColumn;
    std::unique_ptr<BmpPixel[]> palette;
    int32_t xPixelsPerMeter;
    int32_t yPixelsPerMeter;
    // Never filled by anything this library makes; kept so the record stays whole.
    std::unique_ptr<uint8_t[]> extraBlock1;
    int32_t extraBlock1Size;
    std::unique_ptr<uint8_t[]> extraBlock2;
    int32_t extraBlock2Size;
};

}  // namespace rastero
