/*
 * Lets tests compare and print BmpPixel values, and fills images with a colour that depends on
 * position.
 */
#pragma once

#include <ostream>

#include <rastero/BmpImage.h>

namespace rastero {

// Equality goes through SamePixel, so assertions compare pixels by its rule.
inline bool operator==(const BmpPixel& a, const BmpPixel& b) { return SamePixel(a, b); }
inline bool operator!=(const BmpPixel& a, const BmpPixel& b) { return !SamePixel(a, b); }

inline std::ostream& operator<<(std::ostream& out, const BmpPixel& p) {
    // The casts make each component print as a number, not as a character.
    return out << "(b" << int(p.blue) << " g" << int(p.green) << " r" << int(p.red) << " a"
               << int(p.alpha) << ")";
}

// A colour that tells positions apart: every pixel of a test image gets its own.
inline BmpPixel PatternPixel(int32_t x, int32_t y) {
    // Each sum is cut to 8 bits; at (1, 2) the components are 9, 27, 14 and 48.
    return BmpPixel{static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(x + y * 13),
                    static_cast<uint8_t>(x * 3 + y * 5 + 1), static_cast<uint8_t>(x * 11 + y * 17 + 3)};
}

inline void FillPattern(BmpImage& image) {
    for (int32_t x = 0; x < image.GetWidth(); ++x)
        for (int32_t y = 0; y < image.GetHeight(); ++y) image.PutPixel(x, y, PatternPixel(x, y));
}

}  // namespace rastero
