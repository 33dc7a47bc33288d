// A small program on the C++ API: reads a BMP file, prints what its headers say, pixelates the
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
    const rastero::BmpInfoHeader info = rastero::ReadInfoHeaderOf(argv[1]);
    std::printf("%s: %d x %d at %d bits\n", argv[1], static_cast<int>(info.biWidth),
                static_cast<int>(info.biHeight), static_cast<int>(info.biBitCount));

    rastero::BmpImage image;
    if (!image.LoadFile(argv[1])) {
        std::fprintf(stderr, "thumbnail: cannot load %s\n", argv[1]);
        return 1;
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
