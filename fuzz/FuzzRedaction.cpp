// The tool's redaction in one pass against loading the whole picture as the tool reads it,
// painting the regions and saving: for any bytes and any regions, both must accept the same files
// and write the same bytes. The whole input is the file; its last 16 bytes also choose up to three
// regions (rectangles or boxes, in blocks or filled, each with its cell), so a BMP file is a seed
// as it stands. The replay program also runs every file with region sets of its own.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bmpfile/BmpDecoder.h"
#include "bmpfile/BmpWriting.h"
#include "bmpfile/ByteSource.h"
#include "fuzz/FuzzFiles.h"
#include "ops/Redaction.h"

namespace {

using rastero::Region;
using rastero::fuzz::Require;

struct Scratch {
    rastero::fuzz::ScratchFolder folder;
    std::string input = folder.File("input.bmp");
    std::string whole = folder.File("whole.bmp");
    std::string streamed = folder.File("streamed.bmp");
    std::vector<uint8_t> wholeBytes;
    std::vector<uint8_t> streamedBytes;
};

Scratch& Files() {
    static Scratch scratch;
    return scratch;
}

// The reference: the picture loaded whole as the tool reads it, painted, saved. False when the
// reading refuses the file.
bool PaintWhole(const std::string& input, const std::string& output, const std::vector<Region>& regions) {
    std::FILE* file = std::fopen(input.c_str(), "rb");
    Require(file != nullptr, "input opens");
    rastero::BmpImage image;
    rastero::LoadReport report;
    {
        rastero::ByteSource source(file);
        report = rastero::LoadBmpForTool(image, source);
    }
    std::fclose(file);
    if (report.refusal != rastero::LoadRefusal::None) return false;
    rastero::PaintRegions(image, regions);
    Require(rastero::SaveBmpFile(image, output.c_str(), rastero::ExistingOutput::Replace), "whole save");
    return true;
}

void CheckRedaction(const uint8_t* data, size_t size, const std::vector<Region>& regions) {
    Scratch& files = Files();
    rastero::fuzz::WriteScratch(files.input, data, size);
    // Any earlier output must not pass for this one's.
    std::remove(files.whole.c_str());
    std::remove(files.streamed.c_str());
    const bool loaded = PaintWhole(files.input, files.whole, regions);
    const rastero::RedactionJudge always{[](const rastero::RedactionOutcome&, void*) { return true; },
                                         nullptr};
    const rastero::RedactionOutcome outcome = rastero::RedactFile(
        files.input.c_str(), files.streamed.c_str(), regions, rastero::ExistingOutput::Replace, always);
    Require((outcome.end != rastero::RedactionEnd::CannotLoad) == loaded, "same files accepted");
    if (!loaded) return;
    Require(outcome.end == rastero::RedactionEnd::Written, "streamed write");
    rastero::fuzz::ReadWhole(files.whole, files.wholeBytes);
    rastero::fuzz::ReadWhole(files.streamed, files.streamedBytes);
    Require(files.wholeBytes == files.streamedBytes, "same bytes");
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
    int32_t width = 0, height = 0;
    if (size >= 26) {
        std::memcpy(&width, data + 18, 4);
        std::memcpy(&height, data + 22, 4);
    }
    height = height < 0 ? -height : height;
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
