#pragma once

// Stored rows to pixel values and back: a pixel's value is what the file stores for it (a palette
// index, a 16-bit word, the 24 bits of three bytes, a 32-bit word with its alpha, a 64-bit value),
// taken as it stands, so that painting values copies pixels without decoding them. One tight loop
// per depth; the depth is picked once per row.

#include <cstdint>
#include <type_traits>

#include "bmpfile/BmpLayout.h"
#include "bmpfile/LittleEndian.h"
#include <rastero/BmpImage.h>

namespace rastero {

// The depths whose rows hold values: 1, 2, 4, 8, 16, 24, 32 and 64 bits.
inline bool HoldsStoredValues(int32_t bits) {
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32 || bits == 64;
}

namespace stored_values {

// Below 8 bits, pixel x lies in byte x / (8 / Bits), the leftmost pixel in the high bits.
template <int32_t Bits>
constexpr int32_t ShiftOfPixel(int32_t x) {
    return 8 - Bits * (x % (8 / Bits) + 1);
}

template <int32_t Bits>
constexpr uint32_t LowBits = (1u << Bits) - 1;

// Whole bytes a byte at a time (a fixed count of pixels each, so the inner loop unrolls and no
// byte is read back), then the pixels of a last byte they only partly fill.
template <int32_t Bits, typename Value>
int32_t UnpackWholeBytes(const uint8_t* row, int32_t width, Value* values) {
    constexpr int32_t PerByte = 8 / Bits;
    const int32_t bytes = width / PerByte;
    for (int32_t i = 0; i < bytes; ++i) {
        const uint32_t byte = row[i];
        Value* out = values + static_cast<size_t>(i) * PerByte;
        for (int32_t k = 0; k < PerByte; ++k) out[k] = static_cast<Value>((byte >> ShiftOfPixel<Bits>(k)) & LowBits<Bits>);
    }
    return bytes * PerByte;
}

template <int32_t Bits, typename Value>
int32_t PackWholeBytes(const Value* values, int32_t width, uint8_t* row) {
    constexpr int32_t PerByte = 8 / Bits;
    const int32_t bytes = width / PerByte;
    for (int32_t i = 0; i < bytes; ++i) {
        const Value* in = values + static_cast<size_t>(i) * PerByte;
        uint32_t byte = 0;
        for (int32_t k = 0; k < PerByte; ++k) byte |= (static_cast<uint32_t>(in[k]) & LowBits<Bits>) << ShiftOfPixel<Bits>(k);
        row[i] = static_cast<uint8_t>(byte);
    }
    return bytes * PerByte;
}

template <int32_t Bits, typename Value>
void Unpack(const uint8_t* row, int32_t width, Value* values) {
    if constexpr (Bits < 8) {
        for (int32_t x = UnpackWholeBytes<Bits>(row, width, values); x < width; ++x) {
            values[x] = static_cast<Value>((row[x / (8 / Bits)] >> ShiftOfPixel<Bits>(x)) & LowBits<Bits>);
        }
    } else if constexpr (Bits == 8) {
        for (int32_t x = 0; x < width; ++x) values[x] = row[x];
    } else if constexpr (Bits == 16) {
        for (int32_t x = 0; x < width; ++x) values[x] = Little16(row + 2 * static_cast<size_t>(x));
    } else if constexpr (Bits == 24) {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = row + 3 * static_cast<size_t>(x);
            values[x] = static_cast<Value>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16);
        }
    } else if constexpr (Bits == 32) {
        for (int32_t x = 0; x < width; ++x) values[x] = Little32(row + 4 * static_cast<size_t>(x));
    } else {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = row + 8 * static_cast<size_t>(x);
            values[x] = static_cast<Value>(uint64_t{Little32(p)} | uint64_t{Little32(p + 4)} << 32);
        }
    }
}

// Only the bits of the pixels are written; the unused bits of a last byte and the row's fill keep
// what the row held.
template <int32_t Bits, typename Value>
void Pack(const Value* values, int32_t width, uint8_t* row) {
    if constexpr (Bits < 8) {
        for (int32_t x = PackWholeBytes<Bits>(values, width, row); x < width; ++x) {
            const int32_t shift = ShiftOfPixel<Bits>(x);
            uint8_t& byte = row[x / (8 / Bits)];
            const uint32_t value = static_cast<uint32_t>(values[x]) & LowBits<Bits>;
            byte = static_cast<uint8_t>((byte & ~(LowBits<Bits> << shift)) | value << shift);
        }
    } else if constexpr (Bits == 8) {
        for (int32_t x = 0; x < width; ++x) row[x] = static_cast<uint8_t>(values[x]);
    } else if constexpr (Bits == 16) {
        for (int32_t x = 0; x < width; ++x) StoreLittle16(row + 2 * static_cast<size_t>(x), static_cast<uint16_t>(values[x]));
    } else if constexpr (Bits == 24) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = row + 3 * static_cast<size_t>(x);
            const auto value = static_cast<uint32_t>(values[x]);
            p[0] = static_cast<uint8_t>(value);
            p[1] = static_cast<uint8_t>(value >> 8);
            p[2] = static_cast<uint8_t>(value >> 16);
        }
    } else if constexpr (Bits == 32) {
        for (int32_t x = 0; x < width; ++x) StoreLittle32(row + 4 * static_cast<size_t>(x), static_cast<uint32_t>(values[x]));
    } else {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = row + 8 * static_cast<size_t>(x);
            const auto value = static_cast<uint64_t>(values[x]);
            StoreLittle32(p, static_cast<uint32_t>(value));
            StoreLittle32(p + 4, static_cast<uint32_t>(value >> 32));
        }
    }
}

// Calls `visit` with the depth as a template argument; 64 bits only for a Value that holds them.
template <typename Value, typename Visit>
void WithBits(int32_t bits, Visit&& visit) {
    switch (bits) {
        case 1: visit(std::integral_constant<int32_t, 1>{}); break;
        case 2: visit(std::integral_constant<int32_t, 2>{}); break;
        case 4: visit(std::integral_constant<int32_t, 4>{}); break;
        case 8: visit(std::integral_constant<int32_t, 8>{}); break;
        case 16: visit(std::integral_constant<int32_t, 16>{}); break;
        case 24: visit(std::integral_constant<int32_t, 24>{}); break;
        case 32: visit(std::integral_constant<int32_t, 32>{}); break;
        case 64:
            if constexpr (sizeof(Value) >= 8) visit(std::integral_constant<int32_t, 64>{});
            break;
        default: break;
    }
}

}  // namespace stored_values

// The `width` values of a stored row of `bits` a pixel (HoldsStoredValues).
template <typename Value>
void UnpackStoredRow(const uint8_t* row, int32_t width, int32_t bits, Value* values) {
    stored_values::WithBits<Value>(bits, [&](auto depth) { stored_values::Unpack<decltype(depth)::value>(row, width, values); });
}

// Puts `width` values back into a stored row, leaving every bit that is no pixel's as it was.
template <typename Value>
void PackStoredRow(const Value* values, int32_t width, int32_t bits, uint8_t* row) {
    stored_values::WithBits<Value>(bits, [&](auto depth) { stored_values::Pack<decltype(depth)::value>(values, width, row); });
}

// The value a file of `layout` (rows that are not run-length; `palette` holding its palette at
// the indexed depths) stores for the nearest colour to `colour` it can hold: the nearest palette
// entry among those its indexes reach; through its masks, each channel scaled to its bits; alpha
// as `alpha` says where the file has an alpha mask or (64 bits) channel. `held` gets the colour the
// value means, which is `colour` exactly when the format can hold it.
enum class StoredAlpha {
    // A fill paints opaque pixels.
    Opaque,
    // A colour made of the file's own pixels (a mean) keeps their alpha.
    Kept,
};
uint64_t NearestStoredValue(const BmpLayout& layout, const BmpImage& palette, const BmpPixel& colour, BmpPixel& held,
                            StoredAlpha alpha = StoredAlpha::Opaque);

}  // namespace rastero
