// A small program on the C++ API: reads a BMP file, says what the load found, pixelates the
// top-left quarter, shrinks the result to a width and writes it at 24 bits.
// Usage: thumbnail INPUT OUTPUT WIDTH. Exits 0 on success, 1 when a file step fails.
#include <cstdio>
#include <cstdlib>

#include <rastero/rastero.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: thumbnail INPUT OUTPUT WIDTH\n");
        return 2;
    }
    // Read as the rastero tool reads it: every variant it takes, and the reason when it refuses.
    rastero::BmpImage image;
    const rastero::LoadOutcome loaded = rastero::LoadBmpFile(image, argv[1]);
    if (!loaded.Loaded()) {
        std::fprintf(stderr, "thumbnail: cannot load %s: %s\n", argv[1], rastero::LoadRefusalText(loaded.refusal));
        return 1;
    }
    const rastero::BmpVariant& variant = loaded.variant;
    std::printf("%s: %d x %d at %d bits, compression: %s\n", argv[1], static_cast<int>(variant.width),
                static_cast<int>(variant.height), static_cast<int>(variant.bitCount),
                rastero::StorageName(variant.storage));
    if (loaded.missing.count > 0) {
        std::fprintf(stderr, "thumbnail: %s ends early: %d of its %d rows are missing\n", argv[1],
                     static_cast<int>(loaded.missing.count), static_cast<int>(loaded.missing.height));
    }
    rastero::PixelateBlocks(image, 0, 0, image.GetWidth() / 2, image.GetHeight() / 2);
    if (!rastero::RescaleImage(image, 'W', std::atoi(argv[3]))) {
        std::fprintf(stderr, "thumbnail: cannot rescale to width %s\n", argv[3]);
        return 1;
    }
    if (!image.SaveFile(argv[2])) {
        std::fprintf(stderr, "thumbnail: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%s: %d x %d\n", argv[2], static_cast<int>(image.GetWidth()), static_cast<int>(image.GetHeight()));
    return 0;
}
