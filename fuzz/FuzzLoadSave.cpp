// Loads arbitrary bytes as a BMP file, saves what loaded and loads that again. A refused file must
// leave its defined fallback state, an accepted one must come back with the colours the writer
// keeps. Built with libFuzzer this is a fuzz target; without it, a program that replays the files
// and folders named on its command line.

#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/FuzzFiles.h"
#include "image/ImageInternals.h"
#include <rastero/BmpImage.h>

namespace {

using rastero::BmpImage;
using rastero::BmpPixel;
using rastero::ImageInternals;
using rastero::fuzz::Files;
using rastero::fuzz::Require;

uint32_t Word(const BmpPixel& pixel) {
    uint32_t word;
    std::memcpy(&word, &pixel, sizeof word);
    return word;
}

bool Same(const BmpPixel& a, const BmpPixel& b) { return Word(a) == Word(b); }

void CheckRefused(const BmpImage& image, const uint8_t* data, size_t size) {
    // Bytes that do not arrive keep the expected signature's value.
    const bool signature = size == 0 || (data[0] == 'B' && (size == 1 || data[1] == 'M'));
    if (!signature) {
        Require(image.GetWidth() == 3 && image.GetHeight() == 2 && image.GetDepth() == 24, "untouched image");
        return;
    }
    Require(image.GetWidth() == 1 && image.GetHeight() == 1 && image.GetDepth() == 1, "fallback size and depth");
    Require(Same(image.PixelAt(0, 0), rastero::WhitePixel), "fallback pixel");
    Require(Same(image.PaletteColor(0), BmpPixel{0, 0, 0, 0}) && Same(image.PaletteColor(1), rastero::WhitePixel),
            "fallback palette");
}

// The colour a pixel reads back as after the writer stored it at the image's depth, for the
// palette depths: the nearest entry whole. A loaded picture holds its palette's colours and white,
// so a small table of the colours met so far saves nearly every search.
class PaletteReload {
public:
    explicit PaletteReload(const BmpImage& image) : image(image) {}

    uint32_t Of(uint32_t colour) {
        Slot& slot = slots[(colour * 0x9E3779B1u) >> (32 - SlotBits)];
        if (!slot.used || slot.colour != colour) {
            BmpPixel pixel;
            std::memcpy(&pixel, &colour, sizeof pixel);
            slot = Slot{colour, Word(image.PaletteColor(image.NearestPaletteIndex(pixel))), true};
        }
        return slot.reloaded;
    }

private:
    static constexpr int SlotBits = 9;
    struct Slot {
        uint32_t colour = 0;
        uint32_t reloaded = 0;
        bool used = false;
    };
    const BmpImage& image;
    Slot slots[1 << SlotBits];
};

// What the depth keeps of a colour at 16, 24 and 32 bits: the top five bits of each channel, the
// channels without alpha, or everything.
uint32_t KeptBits(int32_t depth) {
    BmpPixel mask{0xFF, 0xFF, 0xFF, 0xFF};
    if (depth == 16) mask = BmpPixel{0xF8, 0xF8, 0xF8, 0};
    if (depth == 24) mask.alpha = 0;
    return Word(mask);
}

void CheckPixels(const BmpImage& image, const BmpImage& back) {
    const int32_t height = image.GetHeight();
    const auto bytes = static_cast<size_t>(height) * sizeof(BmpPixel);
    if (image.HasPalette()) {
        PaletteReload reload(image);
        for (int32_t x = 0; x < image.GetWidth(); ++x) {
            const BmpPixel* column = ImageInternals::Column(image, x);
            const BmpPixel* got = ImageInternals::Column(back, x);
            uint32_t last = Word(column[0]) + 1;
            uint32_t want = 0;
            for (int32_t y = 0; y < height; ++y) {
                const uint32_t colour = Word(column[y]);
                if (colour != last) {
                    want = reload.Of(colour);
                    last = colour;
                }
                Require(Word(got[y]) == want, "reloaded palette pixel");
            }
        }
        return;
    }
    const uint32_t kept = KeptBits(image.GetDepth());
    for (int32_t x = 0; x < image.GetWidth(); ++x) {
        const BmpPixel* column = ImageInternals::Column(image, x);
        const BmpPixel* got = ImageInternals::Column(back, x);
        if (kept == 0xFFFFFFFFu) {
            Require(std::memcmp(column, got, bytes) == 0, "reloaded pixels");
            continue;
        }
        for (int32_t y = 0; y < height; ++y) Require((Word(column[y]) & kept) == Word(got[y]), "reloaded pixel");
    }
}

void CheckRoundTrip(BmpImage& image) {
    Require(image.SaveFile(Files().output.c_str()), "save");
    BmpImage back;
    Require(back.LoadFile(Files().output.c_str()), "reload");
    Require(back.GetWidth() == image.GetWidth() && back.GetHeight() == image.GetHeight() &&
                back.GetDepth() == image.GetDepth(),
            "reloaded size and depth");
    const int32_t x = image.GetXPixelsPerMeter();
    const int32_t y = image.GetYPixelsPerMeter();
    Require(back.GetXPixelsPerMeter() == (x == 0 ? rastero::DefaultPixelsPerMeter : x) &&
                back.GetYPixelsPerMeter() == (y == 0 ? rastero::DefaultPixelsPerMeter : y),
            "reloaded resolution");
    CheckPixels(image, back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (rastero::fuzz::AsksForManyPixels(data, size)) return 0;
    rastero::fuzz::WriteScratch(Files().input, data, size);
    BmpImage image;
    image.Resize(3, 2);
    if (image.LoadFile(Files().input.c_str())) {
        CheckRoundTrip(image);
    } else {
        CheckRefused(image, data, size);
    }
    return 0;
}

#ifndef RASTERO_LIBFUZZER
#include "fuzz/ReplayMain.h"
#endif
