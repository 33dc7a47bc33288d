/*
 * Maps between the values a BMP stores and the colours they read as, for one layout. The
 * constructor makes the decoder a format needs through nothrow allocation, and Ready reports
 * whether it was had. Colour runs that decoder over the value laid out as a single-pixel row, and
 * Nearest hands the reverse to NearestStoredValue with the file's alpha kept.
 */
#include "bmpfile/StoredColours.h"

#include <new>

#include "bmpfile/RowDecoders.h"
#include "bmpfile/StoredValues.h"

namespace rastero {

StoredColours::StoredColours(const BmpLayout& layout, const BmpImage& palette) : layout(layout), palette(palette) {
    const BmpVariant& v = layout.variant;
    switch (layout.format) {
        // Every indexed value is one index, read as the 8-bit decoder reads a byte.
        case RowFormat::Indexed1:
        case RowFormat::Indexed2:
        case RowFormat::Indexed4:
        case RowFormat::Indexed8:
        case RowFormat::RunLength8:
        case RowFormat::RunLength4:
            // Sub-byte and run-length indexes all go through the 8-bit decoder, since Colour lays
            // the index out as a whole byte.
            indexed.reset(new (std::nothrow) DecodeIndexed<8>(palette));
            ready = indexed != nullptr;
            return;
        // Only the low 16 bits of a mask are read at 16 bits.
        case RowFormat::Words16:
            words.reset(new (std::nothrow) Decode16(static_cast<uint16_t>(v.redMask), static_cast<uint16_t>(v.greenMask),
                                                    static_cast<uint16_t>(v.blueMask)));
            ready = words != nullptr;
            return;
        case RowFormat::Masks32:
            masks.reset(new (std::nothrow) DecodeMasks32(v.redMask, v.greenMask, v.blueMask, v.alphaMask));
            ready = masks != nullptr;
            return;
        case RowFormat::Linear64:
            linear.reset(new (std::nothrow) DecodeLinear64());
            ready = linear != nullptr;
            return;
        case RowFormat::Bytes24:
        case RowFormat::RunLength24:
        // These decoders are made on the spot in Colour, so nothing is allocated and the object is
        // ready at once.
        case RowFormat::Bytes32: ready = true; return;
    }
}

StoredColours::~StoredColours() = default;

BmpPixel StoredColours::Colour(uint64_t value) const {
    // The value as the one pixel of a stored row of 8 bits or more, little-endian.
    uint8_t row[8];
    // Little-endian: value 0x0102 gives row[0] 0x02 and row[1] 0x01, and every other byte 0.
    for (int32_t i = 0; i < 8; ++i) row[i] = static_cast<uint8_t>(value >> 8 * i);
    BmpPixel pixel{};
    switch (layout.format) {
        case RowFormat::Indexed1:
        case RowFormat::Indexed2:
        case RowFormat::Indexed4:
        case RowFormat::Indexed8:
        case RowFormat::RunLength8:
        // Dereferences the decoder the constructor made, so Ready must be true before Colour is
        // called.
        case RowFormat::RunLength4: (*indexed)(row, 0, 1, &pixel); break;
        case RowFormat::Words16: (*words)(row, 0, 1, &pixel); break;
        case RowFormat::Bytes24:
        case RowFormat::RunLength24: Decode24{1}(row, 0, 1, &pixel); break;
        case RowFormat::Bytes32: Decode32{}(row, 0, 1, &pixel); break;
        case RowFormat::Masks32: (*masks)(row, 0, 1, &pixel); break;
        case RowFormat::Linear64: (*linear)(row, 0, 1, &pixel); break;
    }
    return pixel;
}

uint64_t StoredColours::Nearest(const BmpPixel& colour) const {
    BmpPixel held{};
    // Only the stored value is returned; the held colour NearestStoredValue reports is dropped.
    return NearestStoredValue(layout, palette, colour, held, StoredAlpha::Kept);
}

}  // namespace rastero
