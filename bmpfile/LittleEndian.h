#pragma once

#include <cstdint>

// The file format's byte order, read and written the same way everywhere, whatever the host's.

namespace rastero {

inline uint16_t Little16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

inline uint32_t Little32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

inline void StoreLittle16(uint8_t* bytes, uint16_t value) {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

inline void StoreLittle32(uint8_t* bytes, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) *bytes++ = static_cast<uint8_t>(value >> shift);
}

}  // namespace rastero
