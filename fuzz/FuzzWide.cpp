// Loads arbitrary bytes through the tool's wider reader. A file LoadFile accepts and reads by its
// true layout must load exactly as LoadFile loads it; any other accepted file must have the size
// its headers give and survive a save that LoadFile reads back at the same size and depth; a
// refused one must leave the defined fallback state; the same bytes loaded from memory must give
// the same. Built with libFuzzer this is a fuzz target; without it, a program that replays the
// files and folders named on its command line.

#include <cstdint>
#include <cstring>
#include <string>

#include "bmpfile/BmpLayout.h"
#include "fuzz/FuzzFiles.h"
#include "image/ImageInternals.h"
#include "ops/PictureFiles.h"
#include <rastero/BmpImage.h>
#include <rastero/Loading.h>

namespace {

using rastero::BmpImage;
using rastero::BmpPixel;
using rastero::BmpVariant;
using rastero::ImageInternals;
using rastero::LoadRefusal;
using rastero::fuzz::Files;
using rastero::fuzz::Require;

bool SameImage(const BmpImage& a, const BmpImage& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetDepth() != b.GetDepth()) return false;
    if (a.GetXPixelsPerMeter() != b.GetXPixelsPerMeter() || a.GetYPixelsPerMeter() != b.GetYPixelsPerMeter()) {
        return false;
    }
    if (a.HasPalette() != b.HasPalette()) return false;
    if (a.HasPalette() && std::memcmp(a.PaletteEntries(), b.PaletteEntries(),
                                      sizeof(BmpPixel) * static_cast<size_t>(a.PaletteSize())) != 0) {
        return false;
    }
    const auto bytes = sizeof(BmpPixel) * static_cast<size_t>(a.GetHeight());
    for (int32_t x = 0; x < a.GetWidth(); ++x) {
        if (std::memcmp(ImageInternals::Column(a, x), ImageInternals::Column(b, x), bytes) != 0) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BmpVariant variant;
    if (rastero::ToolRefusalOf(data, size, variant) == LoadRefusal::None &&
        int64_t{variant.width} * variant.height > rastero::fuzz::FuzzMaxPixels) {
        return 0;
    }
    if (rastero::fuzz::AsksForManyPixels(data, size)) return 0;
    rastero::fuzz::WriteScratch(Files().input, data, size);

    BmpImage image;
    image.Resize(3, 2);
    const rastero::LoadOutcome loaded = rastero::LoadBmpFile(image, Files().input.c_str());
    const LoadRefusal refusal = loaded.refusal;
    variant = loaded.variant;
    // The same bytes from memory: a stream read through blocks and memory read in place must agree.
    BmpImage fromBytes;
    fromBytes.Resize(3, 2);
    Require(rastero::LoadBmpBytes(fromBytes, data, size).refusal == refusal, "the same refusal from memory");
    Require(SameImage(fromBytes, image), "the same image from memory");
    if (refusal != LoadRefusal::None) {
        if (refusal == LoadRefusal::NotBitmap) {
            Require(image.GetWidth() == 3 && image.GetHeight() == 2, "untouched image");
        } else {
            Require(image.GetWidth() == 1 && image.GetHeight() == 1 && image.GetDepth() == 1, "fallback state");
        }
        return 0;
    }
    Require(image.GetWidth() == variant.width && image.GetHeight() == variant.height, "size of the headers");

    BmpImage module;
    const bool readAsModule = &rastero::ToolAcceptanceFor(data, size) == &rastero::ModuleAcceptance;
    if (module.LoadFile(Files().input.c_str()) && readAsModule) {
        Require(SameImage(image, module), "the image LoadFile gives");
    }

    Require(image.SaveFile(Files().output.c_str()), "save");
    BmpImage back;
    Require(back.LoadFile(Files().output.c_str()), "reload");
    Require(back.GetWidth() == image.GetWidth() && back.GetHeight() == image.GetHeight() &&
                back.GetDepth() == image.GetDepth(),
            "reloaded size and depth");
    return 0;
}

#ifndef RASTERO_LIBFUZZER
#include "fuzz/ReplayMain.h"
#endif
