// The tool's redaction in one pass against loading the whole picture as the tool reads it,
// painting the regions and saving: for any bytes and any regions, both must accept the same files
// and write the same bytes. The output that keeps its input must be the input but in the rows the
// regions paint. The whole input is the file; its last 16 bytes also choose up to three
// regions (rectangles or boxes, in blocks or filled, each with its cell), so a BMP file is a seed
// as it stands. The replay program also runs every file with region sets of its own.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzFiles.h"
#include "ops/Redaction.h"
#include <rastero/Loading.h>

namespace {

using rastero::Region;
using rastero::fuzz::Require;

// The reference: the picture loaded whole as the tool reads it, painted, saved. False when the
// reading refuses the file.
bool PaintWhole(const std::string& input, const std::string& output, const std::vector<Region>& regions) {
    rastero::BmpImage image;
    if (!rastero::LoadBmpFile(image, input.c_str()).Loaded()) return false;
    rastero::PaintRegions(image, regions);
    Require(image.SaveFile(output.c_str()), "whole save");
    return true;
}

// The output that keeps its input differs from it only in the stored rows the regions paint.
void CheckKept(rastero::fuzz::TwoWayFiles& files, const uint8_t* data, size_t size,
               const std::vector<Region>& regions, const rastero::RedactionJudge& always) {
    std::remove(files.tested.c_str());
    const rastero::RedactionOutcome outcome = rastero::RedactFile(files.input.c_str(), files.tested.c_str(), regions,
                                                                  rastero::ExistingOutput::Replace, always);
    Require(outcome.end == rastero::RedactionEnd::Written, "kept write");
    if (outcome.startingCopy <= rastero::StartingCopy::None) return;
    rastero::fuzz::ReadWhole(files.tested, files.testedBytes);
    Require(files.testedBytes.size() == size, "kept size");
    const rastero::BmpLayout& layout = outcome.report.layout;
    const rastero::Band band = rastero::PaintedRows(regions, outcome.width, outcome.height);
    for (size_t at = 0; at < size; ++at) {
        if (files.testedBytes[at] == data[at]) continue;
        const int64_t row = (static_cast<int64_t>(at) - layout.dataAt) / layout.stride;
        const int64_t y = layout.variant.topDown ? row : outcome.height - 1 - row;
        Require(static_cast<int64_t>(at) >= layout.dataAt && y >= band.first && y <= band.last, "kept outside");
    }
}

void CheckRedaction(const uint8_t* data, size_t size, const std::vector<Region>& regions) {
    rastero::fuzz::TwoWayFiles& files = rastero::fuzz::TwoWays();
    files.Start(data, size);
    const bool loaded = PaintWhole(files.input, files.reference, regions);
    const rastero::RedactionJudge always{[](const rastero::RedactionOutcome&, void*) { return true; },
                                         nullptr};
    const rastero::RedactionOutcome outcome =
        rastero::RedactFile(files.input.c_str(), files.tested.c_str(), regions, rastero::ExistingOutput::Replace,
                            always, nullptr, rastero::OutputForm::Decoded);
    Require((outcome.end != rastero::RedactionEnd::CannotLoad) == loaded, "same files accepted");
    if (!loaded) return;
    Require(outcome.end == rastero::RedactionEnd::Written, "streamed write");
    files.RequireSameOutputs();
    CheckKept(files, data, size, regions, always);
}

// Five bytes a region: its kind and cell, then four signed values scaled to land in, across and
// beyond small pictures.
Region RegionOf(const uint8_t* bytes) {
    Region region;
    region.shape = (bytes[0] & 1) != 0 ? rastero::Shape::Box : rastero::Shape::Rectangle;
    region.fill = (bytes[0] & 2) != 0;
    region.cell = 1 + (bytes[0] >> 2) % 24;
    region.color = rastero::BmpPixel{bytes[1], bytes[2], bytes[3], 0};
    const auto value = [&](int i) { return static_cast<int32_t>(static_cast<int8_t>(bytes[1 + i])) * 2; };
    region.rectangle = rastero::Rectangle{value(0), value(1), value(2), value(3)};
    if (region.shape == rastero::Shape::Box) {
        // A box's width and height are from 1 up.
        region.rectangle.right = 1 + (bytes[3] % 128);
        region.rectangle.bottom = 1 + (bytes[4] % 128);
    }
    return region;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t ChoiceBytes = 16;
    if (size < ChoiceBytes || rastero::fuzz::AsksForManyPixels(data, size)) return 0;
    const uint8_t* choice = data + size - ChoiceBytes;
    std::vector<Region> regions;
    for (int i = 0; i < choice[0] % 4; ++i) regions.push_back(RegionOf(choice + 1 + 5 * i));
    CheckRedaction(data, size, regions);
    return 0;
}

#ifndef RASTERO_LIBFUZZER

namespace {

Region Made(rastero::Shape shape, int32_t a, int32_t b, int32_t c, int32_t d, int32_t cell, bool fill) {
    return Region{shape, rastero::Rectangle{a, b, c, d}, cell, fill, rastero::BmpPixel{30, 60, 90, 0}};
}

Region Followed(Region region, int32_t grow, bool percent, int32_t cellPercent, bool mean) {
    region.grow = rastero::Growth{grow, percent};
    region.cellPercent = cellPercent;
    region.mean = mean;
    return region;
}

// Each kind alone, blocks on the last column and row, three regions over one another, and
// regions grown past the edges with cells of their size and mean colours.
int ReplayWithRegions(const uint8_t* data, size_t size) {
    LLVMFuzzerTestOneInput(data, size);
    if (rastero::fuzz::AsksForManyPixels(data, size)) return 0;
    const int32_t width = rastero::fuzz::StoredSizeOf(data, size).width;
    // A negative height stores the rows top-down.
    const int32_t stored = rastero::fuzz::StoredSizeOf(data, size).height;
    const int32_t height = stored < 0 ? -stored : stored;
    using rastero::Shape;
    const std::vector<std::vector<Region>> sets = {
        {Made(Shape::Box, width / 4, height / 4, width / 2 + 1, height / 2 + 1, 3, false)},
        {Made(Shape::Rectangle, width - 4, height - 4, width + 9, height + 9, 3, false)},
        {Made(Shape::Box, 1, 1, width + 5, height + 5, 20, true)},
        {Made(Shape::Rectangle, 0, 0, width, height, 5, false), Made(Shape::Box, width / 3, 0, width / 2 + 1, height + 1, 2, false),
         Made(Shape::Rectangle, -7, height / 2, width / 2, height + 3, 4, true)},
        {Followed(Made(Shape::Box, width - 3, -2, 6, height / 2 + 1, 3, false), 4, false, 0, true),
         Followed(Made(Shape::Rectangle, width / 2, height / 2, width / 2 + 3, height / 2 + 2, 20, false), 40, true, 30,
                  false),
         Followed(Made(Shape::Rectangle, 0, 0, width, height, 20, false), 0, false, 1, true)},
    };
    for (const std::vector<Region>& regions : sets) CheckRedaction(data, size, regions);
    return 0;
}

}  // namespace

#define RASTERO_REPLAY_ONE ReplayWithRegions
#include "fuzz/ReplayMain.h"
#endif
