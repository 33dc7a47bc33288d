#include "cli/Thumbnail.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <system_error>
#include <vector>

#include "cli/Diagnosis.h"
#include "cli/PngPicture.h"
#include "ops/PictureFiles.h"
#include "ops/PictureRedaction.h"
#include "ops/PicturePreview.h"
#include "platform/Streams.h"
#include <rastero/BmpImage.h>
#include <rastero/Rescale.h>

namespace rastero::cli {

namespace {

Thumbnail NotShown(std::string reason) {
    Thumbnail thumbnail;
    thumbnail.reason = std::move(reason);
    return thumbnail;
}

// Only an existing file that is not regular is refused here; a missing one is told by the load.
bool IsSomethingElseThanAFile(const std::string& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    return std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
}

// The load's own message, without the tool's prefix and the line end.
std::string LoadFailure(const std::string& told) {
    static const std::string prefix = "rastero: ";
    std::string reason = told.compare(0, prefix.size(), prefix) == 0 ? told.substr(prefix.size()) : told;
    while (!reason.empty() && reason.back() == '\n') reason.pop_back();
    return reason;
}


// The format the file's first bytes name, as a job would take it; BMP when they cannot be read.
PictureFormat FormatOfFile(const std::string& path) {
    const StreamGuard file(std::fopen(path.c_str(), "rb"));
    uint8_t head[8] = {};
    const size_t length = file.Get() == nullptr ? 0 : std::fread(head, 1, sizeof head, file.Get());
    return FormatOf(head, length);
}

// A JPEG's or PNG's picture, decoded already shrunk.
bool LoadPreview(const std::string& path, PictureFormat format, BmpImage& image, Thumbnail& thumbnail,
                 std::string& reason) {
    const StreamGuard file(std::fopen(path.c_str(), "rb"));
    if (file.Get() == nullptr) {
        reason = "cannot show " + Quoted(path) + ": it could not be opened";
        return false;
    }
    const PicturePreview preview = PreviewPicture(file.Get(), format, ThumbnailSide, image);
    if (!preview.made) {
        reason = "cannot show " + Quoted(path) + ": " + preview.reason;
        return false;
    }
    thumbnail.sourceWidth = preview.width;
    thumbnail.sourceHeight = preview.height;
    return true;
}

// The picture at `path` into `image`, whole for a BMP, already shrunk for a JPEG or PNG; its size
// in the thumbnail.
bool LoadPicture(const std::string& path, BmpImage& image, Thumbnail& thumbnail, std::string& reason) {
    const PictureFormat format = FormatOfFile(path);
    if (format != PictureFormat::Bmp) return LoadPreview(path, format, image, thumbnail, reason);
    std::ostringstream told;
    LoadOutcome found;
    if (!LoadOrTell(image, path, told, found)) {
        reason = LoadFailure(told.str());
        return false;
    }
    thumbnail.sourceWidth = image.GetWidth();
    thumbnail.sourceHeight = image.GetHeight();
    return true;
}

}  // namespace

Thumbnail MakeThumbnail(const std::string& path) {
    // A batch takes "-" as a file name; when no such file is here, it was standard input.
    std::error_code error;
    if (path == "-" && !std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
        return NotShown("\"-\" is standard input, which is not kept, or a file that is gone");
    }
    if (IsSomethingElseThanAFile(path)) {
        return NotShown("cannot show " + Quoted(path) + ": it is not a regular file (a folder, a FIFO or a device)");
    }
    BmpImage image;
    Thumbnail thumbnail;
    std::string reason;
    if (!LoadPicture(path, image, thumbnail, reason)) return NotShown(reason);
    if (std::max(image.GetWidth(), image.GetHeight()) > ThumbnailSide && !RescaleImage(image, 'F', ThumbnailSide)) {
        return NotShown("cannot show " + Quoted(path) + ": not enough memory to scale it down");
    }
    std::vector<uint8_t> png;
    if (!EncodePng(image, png)) return NotShown("cannot show " + Quoted(path) + ": the thumbnail is too large");
    thumbnail.shown = true;
    thumbnail.pngBase64 = Base64(png);
    thumbnail.width = image.GetWidth();
    thumbnail.height = image.GetHeight();
    return thumbnail;
}

}  // namespace rastero::cli
