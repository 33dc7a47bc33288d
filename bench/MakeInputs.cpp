// Writes the benchmark pictures: smooth gradients plus noise, deterministic, through the library's
// own writer so every depth is the format the tool reads back; the variants only the wider reader
// takes (run-length, top-down, odd masks, OS/2) are written byte by byte here. With --many it
// writes COUNT copies of one 1920 x 1080 24-bit picture instead, each a distinct file.
//
//   rastero_make_inputs FOLDER
//   rastero_make_inputs --many FOLDER COUNT
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <rastero/BmpImage.h>
#include "image/ImageInternals.h"

namespace {

using rastero::BmpImage;
using rastero::BmpPixel;
using rastero::ImageInternals;

struct Noise {
    uint32_t state = 0x9E3779B9u;
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

uint8_t Channel(int64_t ramp, uint32_t noise) {
    const int64_t value = ramp + static_cast<int64_t>(noise % 33) - 16;
    return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// A photo-like colour: three crossing gradients with a little grain.
BmpPixel PhotoColor(int32_t x, int32_t y, int32_t width, int32_t height, Noise& noise) {
    const uint32_t n = noise.Next();
    return BmpPixel{Channel(int64_t{255} * x / width, n), Channel(int64_t{255} * y / height, n >> 8),
                    Channel(int64_t{255} * (x + y) / (width + height), n >> 16), static_cast<uint8_t>(n >> 24)};
}

// At the indexed depths every pixel holds one of the palette's colours, picked along the same
// gradients so that all entries are in use.
BmpPixel IndexedColor(const BmpImage& image, int32_t x, int32_t y, Noise& noise) {
    const int32_t entries = image.PaletteSize();
    const int64_t ramp = (int64_t{x} * 7 + int64_t{y} * 3) * entries / (int64_t{image.GetWidth()} * 7 + int64_t{image.GetHeight()} * 3);
    const int32_t jitter = static_cast<int32_t>(noise.Next() % 5) - 2;
    int64_t index = ramp + jitter;
    if (index < 0) index = 0;
    if (index >= entries) index = entries - 1;
    return image.PaletteColor(static_cast<int32_t>(index));
}

bool Make(const std::string& folder, const char* name, int32_t width, int32_t height, int32_t depth) {
    BmpImage image;
    if (!image.SetDepth(depth) || !image.Resize(width, height)) return false;
    image.SetPixelsPerMeter(3780, 3780);
    Noise noise;
    const bool indexed = image.HasPalette();
    for (int32_t x = 0; x < width; ++x) {
        BmpPixel* column = ImageInternals::Column(image, x);
        for (int32_t y = 0; y < height; ++y)
            column[y] = indexed ? IndexedColor(image, x, y, noise) : PhotoColor(x, y, width, height, noise);
    }
    const std::string path = folder + "/" + name;
    if (!image.SaveFile(path.c_str())) {
        std::fprintf(stderr, "rastero_make_inputs: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

void Put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

struct Variant {
    uint32_t headerSize;  // 40, or 12 for OS/2 1.x
    int32_t width, height;  // a negative height stores the rows top-down
    uint16_t depth;
    uint32_t compression;
    std::vector<uint32_t> masks;  // after a 40-byte header when compression is BI_BITFIELDS
    std::vector<BmpPixel> palette;
};

// The file and info headers, masks and palette, then `pixels`; the offsets and sizes are filled in.
bool WriteVariant(const std::string& path, const Variant& v, const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> out;
    const bool os2 = v.headerSize == 12;
    const uint32_t paletteBytes = static_cast<uint32_t>(v.palette.size() * (os2 ? 3 : 4));
    const uint32_t offset = 14 + v.headerSize + static_cast<uint32_t>(v.masks.size() * 4) + paletteBytes;
    out.push_back('B');
    out.push_back('M');
    Put32(out, offset + static_cast<uint32_t>(pixels.size()));
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, v.headerSize);
    if (os2) {
        Put16(out, static_cast<uint32_t>(v.width));
        Put16(out, static_cast<uint32_t>(v.height));
        Put16(out, 1);
        Put16(out, v.depth);
    } else {
        Put32(out, static_cast<uint32_t>(v.width));
        Put32(out, static_cast<uint32_t>(v.height));
        Put16(out, 1);
        Put16(out, v.depth);
        Put32(out, v.compression);
        Put32(out, static_cast<uint32_t>(pixels.size()));
        Put32(out, 3780);
        Put32(out, 3780);
        Put32(out, static_cast<uint32_t>(v.palette.size()));
        Put32(out, 0);
        for (const uint32_t mask : v.masks) Put32(out, mask);
    }
    for (const BmpPixel& c : v.palette) {
        out.push_back(c.blue);
        out.push_back(c.green);
        out.push_back(c.red);
        if (!os2) out.push_back(0);
    }
    out.insert(out.end(), pixels.begin(), pixels.end());
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!file.flush()) {
        std::fprintf(stderr, "rastero_make_inputs: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

std::vector<BmpPixel> GreyRamp(int32_t entries) {
    std::vector<BmpPixel> palette;
    for (int32_t i = 0; i < entries; ++i) {
        const auto level = static_cast<uint8_t>(i * 255 / (entries - 1));
        palette.push_back(BmpPixel{level, static_cast<uint8_t>(255 - level), static_cast<uint8_t>(i * 37), 0});
    }
    return palette;
}

// One row of palette indexes as a drawing or a flat-shaded scan has them: flat stretches of one
// colour (most of the row, runs of a few to a hundred pixels) between short noisy stretches.
std::vector<uint8_t> RunRow(int32_t width, int32_t y, int32_t entries, Noise& noise) {
    std::vector<uint8_t> row;
    row.reserve(static_cast<size_t>(width));
    while (static_cast<int32_t>(row.size()) < width) {
        const uint32_t n = noise.Next();
        const int32_t base = static_cast<int32_t>((row.size() * 3 + static_cast<size_t>(y)) * entries / (width * 3 + 6000));
        if (n % 10 < 7) {
            const uint32_t length = 3 + (n >> 8) % 100;
            const auto index = static_cast<uint8_t>((base + static_cast<int32_t>((n >> 16) % 3)) % entries);
            row.insert(row.end(), length, index);
        } else {
            const uint32_t length = 2 + (n >> 8) % 20;
            for (uint32_t i = 0; i < length; ++i)
                row.push_back(static_cast<uint8_t>((base + static_cast<int32_t>(noise.Next() % 5)) % entries));
        }
    }
    row.resize(static_cast<size_t>(width));
    return row;
}

// Run-length codes of one row at 8 or 4 bits: runs of three pixels or more as encoded runs, the
// stretches between them in absolute mode (or as runs of one or two when that is all there is).
void EncodeRow(const std::vector<uint8_t>& row, int32_t depth, std::vector<uint8_t>& out) {
    const size_t width = row.size();
    auto emitLiteral = [&](size_t from, size_t to) {
        while (from < to) {
            size_t n = std::min<size_t>(to - from, 255);
            // Readers disagree on how an absolute run of 4-bit pixels with an odd byte count is
            // padded, so these runs keep to whole pairs of bytes.
            if (depth == 4) n = n < 4 ? std::min<size_t>(n, 2) : n - n % 4;
            if (n < 3) {
                for (size_t i = 0; i < n; ++i) {
                    out.push_back(1);
                    out.push_back(static_cast<uint8_t>(depth == 8 ? row[from + i] : row[from + i] * 17));
                }
            } else {
                out.push_back(0);
                out.push_back(static_cast<uint8_t>(n));
                const size_t start = out.size();
                if (depth == 8) {
                    out.insert(out.end(), row.begin() + static_cast<std::ptrdiff_t>(from),
                               row.begin() + static_cast<std::ptrdiff_t>(from + n));
                } else {
                    for (size_t i = 0; i < n; i += 2)
                        out.push_back(static_cast<uint8_t>(row[from + i] << 4 | (i + 1 < n ? row[from + i + 1] : 0)));
                }
                if ((out.size() - start) % 2 != 0) out.push_back(0);
            }
            from += n;
        }
    };
    size_t literal = 0;
    size_t x = 0;
    while (x < width) {
        size_t end = x + 1;
        while (end < width && row[end] == row[x]) ++end;
        if (end - x >= 3) {
            emitLiteral(literal, x);
            for (size_t left = end - x; left > 0;) {
                const size_t n = std::min<size_t>(left, 255);
                out.push_back(static_cast<uint8_t>(n));
                out.push_back(static_cast<uint8_t>(depth == 8 ? row[x] : row[x] * 17));
                left -= n;
            }
            literal = end;
        }
        x = end;
    }
    emitLiteral(literal, width);
    out.push_back(0);
    out.push_back(0);
}

bool MakeRunLength(const std::string& folder, const char* name, int32_t width, int32_t height, int32_t depth) {
    Noise noise;
    const int32_t entries = 1 << depth;
    std::vector<uint8_t> pixels;
    for (int32_t y = 0; y < height; ++y) EncodeRow(RunRow(width, y, entries, noise), depth, pixels);
    pixels.push_back(0);
    pixels.push_back(1);
    Variant v{40, width, height, static_cast<uint16_t>(depth), depth == 8 ? 1u : 2u, {}, GreyRamp(entries)};
    return WriteVariant(folder + "/" + name, v, pixels);
}

// Rows of 3 or 4 bytes a pixel with the photo's colours, each channel at the place `shifts` says.
bool MakeDirect(const std::string& folder, const char* name, const Variant& v, const int (&shifts)[3]) {
    const int32_t height = v.height < 0 ? -v.height : v.height;
    const int32_t bytes = v.depth / 8;
    const size_t stride = (static_cast<size_t>(v.width) * static_cast<size_t>(bytes) + 3) / 4 * 4;
    std::vector<uint8_t> pixels(stride * static_cast<size_t>(height));
    Noise noise;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = pixels.data() + stride * static_cast<size_t>(y);
        for (int32_t x = 0; x < v.width; ++x) {
            const BmpPixel c = PhotoColor(x, y, v.width, height, noise);
            uint32_t word = uint32_t{c.red} << shifts[0] | uint32_t{c.green} << shifts[1] | uint32_t{c.blue} << shifts[2];
            for (int32_t i = 0; i < bytes; ++i, word >>= 8) row[x * bytes + i] = static_cast<uint8_t>(word);
        }
    }
    return WriteVariant(folder + "/" + name, v, pixels);
}

// Plain rows of 2-bit indexes, each pixel drawn from the noise.
bool MakeTwoBits(const std::string& folder, const char* name, int32_t width, int32_t height) {
    const size_t stride = (static_cast<size_t>(width) * 2 + 31) / 32 * 4;
    std::vector<uint8_t> pixels(stride * static_cast<size_t>(height));
    Noise noise;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = pixels.data() + stride * static_cast<size_t>(y);
        for (int32_t x = 0; x < width; ++x) row[x / 4] |= static_cast<uint8_t>((noise.Next() & 3) << (6 - 2 * (x % 4)));
    }
    return WriteVariant(folder + "/" + name, Variant{40, width, height, 2, 0, {}, GreyRamp(4)}, pixels);
}

// Rows of 64-bit pixels, four little-endian 16-bit channels (blue, green, red, alpha) in linear light.
bool MakeSixtyFour(const std::string& folder, const char* name, int32_t width, int32_t height) {
    const size_t stride = static_cast<size_t>(width) * 8;
    std::vector<uint8_t> pixels(stride * static_cast<size_t>(height));
    Noise noise;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = pixels.data() + stride * static_cast<size_t>(y);
        for (int32_t x = 0; x < width; ++x) {
            const BmpPixel c = PhotoColor(x, y, width, height, noise);
            const uint16_t channels[4] = {static_cast<uint16_t>(c.blue * 32), static_cast<uint16_t>(c.green * 32),
                                          static_cast<uint16_t>(c.red * 32), 8192};
            for (int32_t i = 0; i < 4; ++i) {
                row[8 * x + 2 * i] = static_cast<uint8_t>(channels[i]);
                row[8 * x + 2 * i + 1] = static_cast<uint8_t>(channels[i] >> 8);
            }
        }
    }
    return WriteVariant(folder + "/" + name, Variant{40, width, height, 64, 0, {}, {}}, pixels);
}

// Every variant only the tool reads, at the size of the largest pictures.
bool MakeWideInputs(const std::string& folder) {
    constexpr int32_t W = 8000, H = 6000;
    const int bgr[3] = {16, 8, 0};
    const int high[3] = {24, 16, 8};
    return MakeRunLength(folder, "rle8.bmp", W, H, 8) && MakeRunLength(folder, "rle4.bmp", W, H, 4) &&
           MakeDirect(folder, "topdown24.bmp", Variant{40, W, -H, 24, 0, {}, {}}, bgr) &&
           MakeDirect(folder, "masks32.bmp", Variant{40, W, H, 32, 3, {0xFF000000u, 0xFF0000u, 0xFF00u}, {}}, high) &&
           MakeDirect(folder, "os2rgb24.bmp", Variant{12, W, H, 24, 0, {}, {}}, bgr) &&
           MakeTwoBits(folder, "pal2.bmp", W, H) && MakeSixtyFour(folder, "rgba64.bmp", W, H);
}

// One picture, then copies with the file's number in the first pixel's bytes: distinct files
// without the cost of making each.
bool MakeMany(const std::string& folder, int32_t count) {
    if (!Make(folder, "0000.bmp", 1920, 1080, 24)) return false;
    std::ifstream in(folder + "/0000.bmp", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 60) return false;
    for (int32_t i = 1; i < count; ++i) {
        bytes[54] = static_cast<char>(i);
        bytes[55] = static_cast<char>(i >> 8);
        char name[32];
        std::snprintf(name, sizeof name, "/%04d.bmp", static_cast<int>(i));
        std::ofstream out(folder + name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            std::fprintf(stderr, "rastero_make_inputs: cannot write %s%s\n", folder.c_str(), name);
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--many") {
        const int count = std::atoi(argv[3]);
        return count > 0 && count <= 10000 && MakeMany(argv[2], count) ? 0 : 1;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: rastero_make_inputs FOLDER\n       rastero_make_inputs --many FOLDER COUNT\n");
        return 2;
    }
    const std::string folder = argv[1];
    struct Input { const char* name; int32_t width, height, depth; };
    const Input inputs[] = {
        {"rgb24.bmp", 8000, 6000, 24}, {"rgb32.bmp", 8000, 6000, 32}, {"rgb16.bmp", 8000, 6000, 16},
        {"pal8.bmp", 8000, 6000, 8},   {"pal4.bmp", 8000, 6000, 4},   {"pal1.bmp", 8000, 6000, 1},
        {"photo24.bmp", 4000, 3000, 24}, {"small24.bmp", 2000, 1500, 24},
    };
    for (const Input& input : inputs)
        if (!Make(folder, input.name, input.width, input.height, input.depth)) return 1;
    return MakeWideInputs(folder) ? 0 : 1;
}
