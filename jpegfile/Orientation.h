#pragma once

#include <cstdint>

namespace rastero {

// A box of pixels, corners included.
struct PixelBox {
    int64_t left;
    int64_t top;
    int64_t right;
    int64_t bottom;
};

inline bool operator==(const PixelBox& a, const PixelBox& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// True for the eight EXIF orientations, 1 (stored as displayed) to 8.
inline bool IsExifOrientation(int orientation) { return orientation >= 1 && orientation <= 8; }

// Orientations 5 to 8 turn the picture a quarter: its displayed width is its stored height.
inline bool SwapsAxes(int orientation) { return orientation >= 5 && orientation <= 8; }

// The stored pixels under a box given in the displayed picture of a picture stored `width` x
// `height` with the EXIF `orientation` (any value outside 1..8 counts as 1). The box must lie
// inside the displayed picture.
PixelBox StoredBox(const PixelBox& displayed, int32_t width, int32_t height, int orientation);

}  // namespace rastero
