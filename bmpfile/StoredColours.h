#pragma once

#include <cstdint>
#include <memory>

#include "bmpfile/BmpLayout.h"
#include <rastero/BmpImage.h>

namespace rastero {

template <int32_t Bits>
struct DecodeIndexed;
struct Decode16;
struct DecodeMasks32;
struct DecodeLinear64;

// The colours a file's stored values mean, each read by the same decoder the tool's reading takes
// for the file's rows, and back: the value the file stores for the nearest colour it holds.
// Averaging colours this way keeps a file's values its own (a palette index, a word through the
// file's masks) where the decoded picture would be written in the writer's format.
class StoredColours {
public:
    // `palette` holds the file's palette at the indexed depths; it must outlive this.
    StoredColours(const BmpLayout& layout, const BmpImage& palette);
    ~StoredColours();

    // False when the decoder's tables cannot be had.
    bool Ready() const { return ready; }

    // The colour the tool reads for a pixel that stores `value` (a run-length pixel's index).
    BmpPixel Colour(uint64_t value) const;
    // The value the file stores for the nearest colour to `colour` it holds, alpha kept where the
    // file holds alpha.
    uint64_t Nearest(const BmpPixel& colour) const;

private:
    BmpLayout layout;
    const BmpImage& palette;
    std::unique_ptr<DecodeIndexed<8>> indexed;
    std::unique_ptr<Decode16> words;
    std::unique_ptr<DecodeMasks32> masks;
    std::unique_ptr<DecodeLinear64> linear;
    bool ready = false;
};

}  // namespace rastero
