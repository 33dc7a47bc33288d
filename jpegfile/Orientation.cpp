#include "jpegfile/Orientation.h"

#include <algorithm>

namespace rastero {

namespace {

struct Point {
    int64_t x;
    int64_t y;
};

// Where the displayed pixel (x, y) is stored: each orientation names which stored edge the
// displayed top row and left column come from.
Point StoredPoint(Point shown, int64_t width, int64_t height, int orientation) {
    switch (orientation) {
        case 2: return {width - 1 - shown.x, shown.y};
        case 3: return {width - 1 - shown.x, height - 1 - shown.y};
        case 4: return {shown.x, height - 1 - shown.y};
        case 5: return {shown.y, shown.x};
        case 6: return {shown.y, height - 1 - shown.x};
        case 7: return {width - 1 - shown.y, height - 1 - shown.x};
        case 8: return {width - 1 - shown.y, shown.x};
        default: return shown;
    }
}

}  // namespace

PixelBox StoredBox(const PixelBox& displayed, int32_t width, int32_t height, int orientation) {
    const Point a = StoredPoint({displayed.left, displayed.top}, width, height, orientation);
    const Point b = StoredPoint({displayed.right, displayed.bottom}, width, height, orientation);
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

}  // namespace rastero
