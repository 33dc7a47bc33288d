#pragma once

#include <cstdint>
#include <string>

namespace rastero::cli {

// The longest side of a thumbnail, in pixels.
constexpr int32_t ThumbnailSide = 320;

// A picture scaled down to show on a page, or why it cannot be shown.
struct Thumbnail {
    bool shown = false;
    // The thumbnail as a PNG file in base64, and its size.
    std::string pngBase64;
    int32_t width = 0;
    int32_t height = 0;
    // The size of the picture itself, which painted areas are measured in.
    int32_t sourceWidth = 0;
    int32_t sourceHeight = 0;
    // When not shown: what went wrong, naming the file.
    std::string reason;
};

// Loads the picture at `path` as the tool loads an input and scales it down (never up) so that
// its longer side is at most ThumbnailSide. Only a regular file is opened: a FIFO or a device
// named in a report could block or be used up. "-" is a file of that name, as in a batch, or
// when there is none, standard input, which is gone. The picture is held only during the call.
Thumbnail MakeThumbnail(const std::string& path);

}  // namespace rastero::cli
