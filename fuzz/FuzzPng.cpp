// Walks arbitrary bytes as `info` does (a bounded list of chunk kinds, each four ASCII letters), then
// redacts them as a PNG twice: with no region and with up to two regions chosen by the
// last bytes (a box or a rectangle, in blocks or filled, metadata kept or not, the rows put aside
// in memory or in a scratch file). Both runs must
// give the same verdict; a written output must read back at the input's size, colour type, depth
// and palette, and the two outputs must hold the same pixels outside the painted areas. Built
// with libFuzzer this is a fuzz target; without it, a program that replays the files and folders
// named on its command line.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/FuzzFiles.h"
#include "ops/PngRedaction.h"
#include "pngfile/PngChunks.h"
#include "pngfile/PngCodec.h"

namespace {

using rastero::PngFormat;
using rastero::PngReader;
using rastero::PngRedactionEnd;
using rastero::PngRedactionOutcome;
using rastero::Region;
using rastero::fuzz::Require;

// The rows a PNG in memory holds, decoded as stored values; empty when it does not read.
struct Decoded {
    bool read = false;
    PngFormat format;
    std::vector<uint64_t> values;
};

// An output, which is never interlaced, read top row first.
Decoded Decode(std::vector<uint8_t>& bytes) {
    Decoded decoded;
    std::FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
    Require(file != nullptr, "an output opens in memory");
    PngReader reader(file, 0, false);
    if (reader.ReadHead()) {
        decoded.format = reader.Format();
        Require(!decoded.format.interlaced, "an output is not interlaced");
        const uint64_t rowBytes = decoded.format.RowBytes();
        std::vector<uint8_t> rows(rowBytes * decoded.format.height);
        bool read = true;
        for (uint32_t y = 0; read && y < decoded.format.height; ++y) read = reader.ReadRow(rows.data() + y * rowBytes);
        decoded.read = read && reader.ReadTail();
        decoded.values.resize(uint64_t{decoded.format.width} * decoded.format.height);
        for (uint32_t y = 0; decoded.read && y < decoded.format.height; ++y)
            rastero::UnpackPngRow(rows.data() + y * rowBytes, decoded.format.width, decoded.format.BitsPerPixel(),
                                  decoded.values.data() + uint64_t{y} * decoded.format.width);
    }
    std::fclose(file);
    return decoded;
}

PngRedactionOutcome Redact(const uint8_t* data, size_t size, const std::vector<Region>& regions, bool keep,
                           uint64_t heldBytes, std::vector<uint8_t>& output) {
    std::FILE* input = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    char* buffer = nullptr;
    size_t length = 0;
    std::FILE* written = open_memstream(&buffer, &length);
    Require(input && written, "the streams open");
    rastero::PngRedactionOptions options;
    options.keepMetadata = keep;
    options.heldBytes = heldBytes;
    const PngRedactionOutcome outcome = rastero::RedactPngStream(input, written, regions, options);
    std::fclose(input);
    std::fclose(written);
    output.assign(buffer, buffer + length);
    std::free(buffer);
    return outcome;
}

// The chunk walk of `info`: what it names is bounded and safe to print.
void Inspect(const uint8_t* data, size_t size) {
    std::FILE* input = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    Require(input != nullptr, "the input opens in memory");
    const rastero::PngInspection inspection = rastero::InspectPng(input);
    std::fclose(input);
    Require(inspection.chunks.size() <= rastero::MaxNamedPngChunkKinds, "the chunk kinds named are bounded");
    for (const std::string& chunk : inspection.chunks) {
        Require(chunk.size() == 4, "a chunk type has four bytes");
        for (const char c : chunk) Require((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'), "a chunk type is letters");
    }
    Require(!inspection.valid || inspection.chunks.front() == "IHDR", "a valid walk starts at IHDR");
}

uint32_t BigEndian(const uint8_t* bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

// Regions from the last 8 bytes: two of four bytes each (shape, fill, position, size, cell).
std::vector<Region> RegionsOf(const uint8_t* data, size_t size, int32_t width, int32_t height) {
    std::vector<Region> regions;
    for (size_t i = 0; i < 2 && size >= 8; ++i) {
        const uint8_t* b = data + size - 8 + 4 * i;
        Region region;
        region.shape = b[0] & 1 ? rastero::Shape::Box : rastero::Shape::Rectangle;
        region.fill = (b[0] & 2) != 0;
        region.color = rastero::BmpPixel{b[1], b[2], b[3], 255};
        region.cell = 1 + (b[0] >> 4);
        const int32_t x = b[1] % (width + 1), y = b[2] % (height + 1);
        region.rectangle = region.shape == rastero::Shape::Box
                               ? rastero::Rectangle{x, y, 1 + b[3] % 24, 1 + b[0] % 20}
                               : rastero::Rectangle{x, y, x + b[3] % 24, y + b[0] % 20};
        regions.push_back(region);
    }
    return regions;
}

bool Painted(const std::vector<Region>& regions, int32_t width, int32_t height, int64_t x, int64_t y) {
    for (const Region& region : regions) {
        const rastero::PaintedArea area = rastero::AreaOf(region, width, height);
        if (x >= area.left && x <= area.right && y >= area.top && y <= area.bottom) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Inspect(data, size);
    // A picture that claims many pixels costs its claim even when its data is short: skipped here.
    if (size >= 24 && uint64_t{BigEndian(data + 16)} * BigEndian(data + 20) > rastero::fuzz::FuzzMaxPixels) return 0;
    const int32_t width = size >= 24 ? static_cast<int32_t>(BigEndian(data + 16) & 0xffff) : 1;
    const int32_t height = size >= 24 ? static_cast<int32_t>(BigEndian(data + 20) & 0xffff) : 1;
    const std::vector<Region> regions = RegionsOf(data, size, width, height);
    const bool keep = size > 0 && (data[size - 1] & 1) != 0;
    const uint64_t heldBytes = size > 0 && (data[size - 1] & 2) != 0 ? 0 : rastero::MaxHeldPngBytes;
    std::vector<uint8_t> plain, painted;
    const PngRedactionOutcome copied = Redact(data, size, {}, keep, heldBytes, plain);
    const PngRedactionOutcome redacted = Redact(data, size, regions, keep, heldBytes, painted);
    Require((copied.end == PngRedactionEnd::Written) == (redacted.end == PngRedactionEnd::Written),
            "painting does not change the verdict");
    if (redacted.end != PngRedactionEnd::Written) return 0;
    const Decoded before = Decode(plain), after = Decode(painted);
    Require(before.read && after.read, "an output reads back");
    const PngFormat& format = redacted.format;
    Require(after.format.width == format.width && after.format.height == format.height &&
                after.format.colorType == format.colorType && after.format.bitDepth == format.bitDepth &&
                after.format.palette.size() == format.palette.size() && !after.format.interlaced,
            "the output keeps the format");
    const auto w = static_cast<int32_t>(format.width), h = static_cast<int32_t>(format.height);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            Require(Painted(regions, w, h, x, y) ||
                        before.values[static_cast<size_t>(y) * format.width + static_cast<size_t>(x)] ==
                            after.values[static_cast<size_t>(y) * format.width + static_cast<size_t>(x)],
                    "pixels outside the painted areas stay");
    return 0;
}

#ifndef RASTERO_LIBFUZZER
#include "fuzz/ReplayMain.h"
#endif
