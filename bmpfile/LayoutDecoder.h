#pragma once

// The row decoder each layout's rows go through, picked once per file: the loader and the streamed
// redaction read a file through the same one.

#include <memory>
#include <new>

#include "bmpfile/BmpLayout.h"
#include "bmpfile/RowDecoders.h"
#include <rastero/BmpImage.h>

namespace rastero {

// Calls `visit` with the decoder of the layout's rows; a decoder with large tables lives on the
// heap. False when its memory cannot be had, else what `visit` returns.
template <typename Decoder, typename Visit, typename... Arguments>
bool WithHeapDecoder(Visit& visit, const Arguments&... arguments) {
    const std::unique_ptr<Decoder> decoder(new (std::nothrow) Decoder(arguments...));
    return decoder && visit(*decoder);
}

// `image` holds the file's palette, which the indexed decoders take their colours from.
template <typename Visit>
bool WithDecoder(const BmpImage& image, const BmpLayout& layout, Visit&& visit) {
    const BmpVariant& v = layout.variant;
    switch (layout.format) {
        case RowFormat::Indexed1: return WithHeapDecoder<DecodeIndexed<1>>(visit, image);
        case RowFormat::Indexed2: return WithHeapDecoder<DecodeIndexed<2>>(visit, image);
        case RowFormat::Indexed4: return WithHeapDecoder<DecodeIndexed<4>>(visit, image);
        // Run-length indexes are made into bytes, one a pixel.
        case RowFormat::Indexed8:
        case RowFormat::RunLength8:
        case RowFormat::RunLength4: return WithHeapDecoder<DecodeIndexed<8>>(visit, image);
        // Only the low 16 bits of a mask are read at 16 bits.
        case RowFormat::Words16:
            return visit(Decode16(static_cast<uint16_t>(v.redMask), static_cast<uint16_t>(v.greenMask),
                                  static_cast<uint16_t>(v.blueMask)));
        case RowFormat::Bytes24:
        case RowFormat::RunLength24: return visit(Decode24{v.width});
        case RowFormat::Bytes32: return visit(Decode32{});
        case RowFormat::Masks32:
            return WithHeapDecoder<DecodeMasks32>(visit, v.redMask, v.greenMask, v.blueMask, v.alphaMask);
        case RowFormat::Linear64: return WithHeapDecoder<DecodeLinear64>(visit);
    }
    return false;
}

}  // namespace rastero
