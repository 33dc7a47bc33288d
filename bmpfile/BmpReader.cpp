/*
 * Decodes one stored row at 1, 4, 8, 24 or 32 bits into a chosen image row, and loads a whole file
 * through LoadBmp under ModuleAcceptance. Each single-row method first checks that the caller's
 * `length` covers `width` pixels at its depth. The indexed and 32-bit methods then decode through
 * a one-tile store with DecodeRows. The 24-bit method writes the columns directly.
 */
#include <memory>

#include "bmpfile/BmpDecoder.h"
#include "bmpfile/BmpHeaders.h"
#include "bmpfile/RowSources.h"
#include <rastero/BmpImage.h>

namespace rastero {

namespace {

// One row, the image row `y`, decoded through a fresh tile store; the length check comes before
// the allocation, so a short buffer costs nothing.
template <typename Decode>
bool DecodeOneRow(BmpImage& image, const uint8_t* bytes, int32_t length, int32_t y, bool fits,
                  const Decode& decode) {
    if (!fits) return false;
    const std::unique_ptr<BmpPixel[]> tile = NewTileStore();
    if (!tile) return false;
    DecodeRows(image, tile.get(), bytes, length, 1, y, -1, decode);
    return true;
}

// The decoder is built from the image with default StoredRows, so a row decoded here takes no
// masks or size from any file.
template <int32_t Bits>
bool DecodeIndexedRow(BmpImage& image, const uint8_t* bytes, int32_t length, int32_t y, bool fits) {
    if (!fits) return false;
    const auto decoder = RowCodecs<Bits>::NewDecoder(image, StoredRows{});
    return decoder.Ready() && DecodeOneRow(image, bytes, length, y, true, decoder.Get());
}

}  // namespace

bool BmpImage::DecodeRow1(const uint8_t* bytes, int32_t length, int32_t y) {
    // The product is taken in 64 bits so a huge `length` cannot overflow; for example, a width of
    // 10 at 1 bit needs a length of at least 2 (8 × 2 = 16 ≥ 10).
    return DecodeIndexedRow<1>(*this, bytes, length, y, width <= 8 * int64_t{length});
}

bool BmpImage::DecodeRow4(const uint8_t* bytes, int32_t length, int32_t y) {
    return DecodeIndexedRow<4>(*this, bytes, length, y, width <= 2 * int64_t{length});
}

bool BmpImage::DecodeRow8(const uint8_t* bytes, int32_t length, int32_t y) {
    return DecodeIndexedRow<8>(*this, bytes, length, y, width <= length);
}

// Unlike the loader's rows, a row decoded on its own keeps each pixel's alpha.
bool BmpImage::DecodeRow24(const uint8_t* bytes, int32_t length, int32_t y) {
    // Checked in 64 bits, like the others: a width of 5 needs 15 bytes.
    if (3 * int64_t{width} > length) return false;
    for (int32_t x = 0; x < width; ++x) {
        const uint8_t* source = bytes + 3 * static_cast<size_t>(x);
        BmpPixel& pixel = columns[x][y];
        pixel = BmpPixel{source[0], source[1], source[2], pixel.alpha};
    }
    return true;
}

bool BmpImage::DecodeRow32(const uint8_t* bytes, int32_t length, int32_t y) {
    return DecodeOneRow(*this, bytes, length, y, 4 * int64_t{width} <= length, Decode32{});
}

bool BmpImage::LoadFile(const char* path) {
    if (!CheckTypeSizes()) return false;
    std::FILE* file = std::fopen(path, "rb");
    // A file that cannot be opened leaves a 1×1 image at depth 1 and reports failure.
    if (!file) {
        SetDepth(1);
        Resize(1, 1);
        return false;
    }
    const StreamGuard guard(file);
    // The source reads in blocks of its own; a stream buffer would only add a copy.
    std::setvbuf(file, nullptr, _IONBF, 0);
    ByteSource source(file);
    return LoadBmp(*this, source, ModuleAcceptance).outcome.Loaded();
}

}  // namespace rastero
