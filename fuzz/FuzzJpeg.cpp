// Redacts arbitrary bytes as a JPEG file: a box chosen by the last bytes, as a mosaic or a fill,
// with or without the metadata. Whatever the bytes, the redaction must end cleanly; when it writes,
// the output must read back with every coefficient outside the painted MCUs equal to the input's
// and every painted block flat. Built with libFuzzer this is a fuzz target; without it, a program
// that replays the files and folders named on its command line.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fuzz/FuzzFiles.h"
#include "jpegfile/JpegCoefficients.h"
#include "ops/JpegRedaction.h"

namespace {

using rastero::JpegCoefficients;
using rastero::JpegPicture;
using rastero::PaintedArea;
using rastero::fuzz::Files;
using rastero::fuzz::Require;

struct Read {
    JpegPicture picture;
    std::vector<std::vector<int16_t>> components;
};

bool ReadBack(const std::string& path, Read& read) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    Require(file != nullptr, "open a file");
    JpegCoefficients jpeg;
    const bool ok = jpeg.Read(file, true);
    std::fclose(file);
    if (!ok) return false;
    read.picture = jpeg.Picture();
    read.components.resize(static_cast<size_t>(read.picture.components));
    for (int c = 0; c < read.picture.components; ++c) {
        Require(jpeg.CopyComponent(c, read.components[static_cast<size_t>(c)]), "copy coefficients");
    }
    return true;
}

// A picture of more pixels is valid but slow to fuzz (every block read, written and read again).
bool SmallEnough(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    Require(file != nullptr, "open the input");
    const rastero::JpegFileInfo info = rastero::InspectJpegFile(file);
    std::fclose(file);
    return !info.read || int64_t{info.width} * info.height <= rastero::fuzz::FuzzMaxPixels * 16;
}

rastero::Region RegionFrom(const uint8_t* tail) {
    rastero::Region region;
    region.shape = rastero::Shape::Box;
    region.rectangle = {tail[0] % 64, tail[1] % 64, 1 + tail[2] % 64, 1 + tail[3] % 64};
    region.cell = 1 + tail[0] % 24;
    region.fill = (tail[1] & 0x80) != 0;
    region.color = {tail[2], tail[3], tail[0], 0};
    return region;
}

void CheckOutside(const Read& input, const Read& output, const PaintedArea& painted) {
    const JpegPicture& p = input.picture;
    Require(output.picture.components == p.components && output.picture.width == p.width &&
                output.picture.height == p.height && output.picture.progressive == p.progressive,
            "the output keeps the picture's form");
    for (int c = 0; c < p.components; ++c) {
        const auto& before = input.components[static_cast<size_t>(c)];
        const auto& after = output.components[static_cast<size_t>(c)];
        Require(before.size() == after.size(), "same blocks");
        const auto columns = static_cast<size_t>(p.component[c].widthInBlocks);
        for (size_t block = 0; block < before.size() / 64; ++block) {
            const int64_t x = static_cast<int64_t>(block % columns) / p.component[c].hSampling * p.mcuWidth;
            const int64_t y = static_cast<int64_t>(block / columns) / p.component[c].vSampling * p.mcuHeight;
            const bool inside = x >= painted.left && x <= painted.right && y >= painted.top && y <= painted.bottom;
            const int16_t* is = &after[block * 64];
            if (inside) {
                Require(std::all_of(is + 1, is + 64, [](int16_t v) { return v == 0; }), "painted blocks flat");
            } else {
                Require(std::equal(is, is + 64, &before[block * 64]), "blocks outside unchanged");
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    auto& files = Files();
    rastero::fuzz::WriteScratch(files.input, data, size);
    if (!SmallEnough(files.input)) return 0;
    std::remove(files.output.c_str());
    rastero::JpegRedactionOptions options;
    options.keepMetadata = (data[size - 1] & 1) != 0;
    options.displayedOrientation = (data[size - 1] & 2) != 0;
    options.meanColour = (data[size - 1] & 4) != 0;
    std::FILE* input = std::fopen(files.input.c_str(), "rb");
    Require(input != nullptr, "open the input");
    const rastero::JpegRedactionOutcome outcome =
        rastero::RedactJpegFile(input, files.output.c_str(), {RegionFrom(data + size - 4)}, options);
    std::fclose(input);
    Require(outcome.Written() || !outcome.reason.empty(), "a refusal says why");
    if (!outcome.Written()) return 0;
    Read before, after;
    // The input read once already; reading it again must give the same.
    Require(ReadBack(files.input, before), "the input reads again");
    Require(ReadBack(files.output, after), "the output reads back");
    CheckOutside(before, after, outcome.painted[0]);
    return 0;
}

#ifndef RASTERO_LIBFUZZER
#include "fuzz/ReplayMain.h"
#endif
