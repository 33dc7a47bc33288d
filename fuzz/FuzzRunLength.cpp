// Rewrites arbitrary bytes that read as an RLE8 or RLE4 file. Painting nothing must give the
// pixel data back byte for byte; painting a box (chosen by the last four bytes) must give a file
// the tool reads as the input with the box set to one index, whose sizes follow the new data.
// The same bytes rewritten from a stream must give the same. Built with libFuzzer this is a fuzz
// target; without it, a program that replays the files and folders named on its command line.

#include <cstdint>
#include <cstdio>
#include <deque>
#include <utility>
#include <vector>

#include "bmpfile/BmpDecoder.h"
#include "bmpfile/LittleEndian.h"
#include "bmpfile/RunLengthRewrite.h"
#include "fuzz/FuzzFiles.h"

namespace {

using rastero::BmpImage;
using rastero::BmpLayout;
using rastero::BmpPixel;
using rastero::ByteSource;
using rastero::RowBand;
using rastero::fuzz::Files;
using rastero::fuzz::Require;

// Collects the rewritten data in memory for Rewritten; Write appends and always reports success,
// so a failure from a memory rewrite comes from the rewriter, never from this sink.
struct Output {
    std::vector<uint8_t> bytes;
    bool Write(const uint8_t* data, size_t count) {
        bytes.insert(bytes.end(), data, data + count);
        return true;
    }
};

// Sets columns [left, right) of the band's rows to `value`, handing rows back `delay` rows late.
struct BoxPainter {
    // Columns [left, right) take `value`; `delay` is how many finished rows wait in `held` before
    // being handed on; reaching row `top` empties the queue whatever the delay.
    int32_t width, left, right;
    uint8_t value;
    size_t delay;
    int32_t top;
    std::vector<uint8_t> slot;
    std::deque<std::pair<int32_t, std::vector<uint8_t>>> held;

    // Each call refills the one slot with 0xEE and hands it out to be decoded into, so Done must
    // copy the row out (emplace_back does) before the next call overwrites it.
    uint8_t* Row(int32_t) {
        slot.assign(static_cast<size_t>(width), 0xEE);
        return slot.data();
    }

    template <typename Give>
    bool Done(int32_t y, Give& give) {
        // With left equal to right, as in the unpainted painter below, the row passes through
        // unchanged.
        for (int32_t x = left; x < right; ++x) slot[static_cast<size_t>(x)] = value;
        held.emplace_back(y, slot);
        // With delay 1, the first row waits; the second makes two held, so the first is given.
        // Delay 0 gives each row at once. A refused give stops the rewrite with false.
        while (!held.empty() && (held.size() > delay || y == top)) {
            const auto row = std::move(held.front());
            held.pop_front();
            if (!give(row.first, row.second.data())) return false;
        }
        return true;
    }
};

// The painter is taken by value, so each rewrite starts with an empty slot and queue; growth
// receives the change in the data's byte count.
template <typename Painter>
std::vector<uint8_t> Rewritten(ByteSource& source, const BmpLayout& layout, RowBand band, Painter painter,
                               int64_t& growth) {
    Output output;
    const rastero::RunLengthRewrite result = rastero::RewriteRunLength(source, layout, band, painter, output);
    Require(result.failure == rastero::RewriteFailure::None, "a small file rewrites");
    growth = result.growth;
    return output.bytes;
}

// Compares colour channels only, alpha ignored; band rows are inclusive at both ends, box columns
// exclude right, and a painted pixel must show the palette colour of box.value.
bool SamePixels(const BmpImage& before, const BmpImage& after, RowBand band, const BoxPainter& box) {
    if (after.GetWidth() != before.GetWidth() || after.GetHeight() != before.GetHeight()) return false;
    for (int32_t y = 0; y < before.GetHeight(); ++y) {
        for (int32_t x = 0; x < before.GetWidth(); ++x) {
            const bool painted = y >= band.top && y <= band.bottom && x >= box.left && x < box.right;
            const BmpPixel want = painted ? before.PaletteColor(box.value) : before.PixelAt(x, y);
            const BmpPixel have = after.PixelAt(x, y);
            if (want.red != have.red || want.green != have.green || want.blue != have.blue) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The last four bytes choose the band and the box, so fewer cannot hold a choice.
    if (size < 4 || rastero::fuzz::AsksForManyPixels(data, size)) return 0;
    BmpImage before;
    ByteSource whole(data, size);
    const rastero::LoadReport loaded = rastero::LoadBmpForTool(before, whole);
    const BmpLayout& layout = loaded.layout;
    const rastero::BmpVariant& v = layout.variant;
    const bool codes = layout.format == rastero::RowFormat::RunLength8 || layout.format == rastero::RowFormat::RunLength4;
    // Only bottom-up run-length files that loaded, whose pixel data starts within the bytes and
    // whose pixel count is small, go on.
    if (loaded.outcome.refusal != rastero::LoadRefusal::None || !codes || v.topDown || layout.dataAt > static_cast<int64_t>(size) ||
        int64_t{v.width} * v.height > rastero::fuzz::FuzzMaxPixels) {
        return 0;
    }
    const uint8_t* choice = data + size - 4;
    // Height 10, width 8, choice 23, 9, 13, 39: top 3, bottom 3 + 9 % 7 = 5; left 5, right 5 + 1 +
    // 39 % 3 = 6; value 39 >> 4 = 2; delay 13 % 4 = 1. Both ranges stay inside the picture.
    const auto top = static_cast<int32_t>(choice[0] % v.height);
    const RowBand band{top, static_cast<int32_t>(top + choice[1] % (v.height - top))};
    const auto left = static_cast<int32_t>(choice[2] % v.width);
    const BoxPainter box{v.width, left, left + 1 + static_cast<int32_t>(choice[3] % (v.width - left)),
                         static_cast<uint8_t>(choice[3] >> 4), static_cast<size_t>(choice[2] % 4), top, {}, {}};
    const auto dataAt = static_cast<size_t>(layout.dataAt);

    int64_t growth = 0;
    ByteSource unpaintedSource(data + dataAt, size - dataAt);
    // Painting columns [0, 0) with a delay of 2 must give back the stored data byte for byte and
    // no growth.
    const std::vector<uint8_t> unpainted = Rewritten(unpaintedSource, layout, band, BoxPainter{v.width, 0, 0, 0, 2, top, {}, {}}, growth);
    Require(growth == 0 && unpainted == std::vector<uint8_t>(data + dataAt, data + size), "nothing painted, nothing changed");

    ByteSource paintedSource(data + dataAt, size - dataAt);
    // The header is copied and its size fields moved by the growth; when ShiftDataSizes refuses,
    // the input is skipped.
    std::vector<uint8_t> file(data, data + dataAt);
    const std::vector<uint8_t> painted = Rewritten(paintedSource, layout, band, box, growth);
    if (!rastero::ShiftDataSizes(file.data(), file.size(), growth)) return 0;
    file.insert(file.end(), painted.begin(), painted.end());
    BmpImage after;
    ByteSource afterSource(file.data(), file.size());
    Require(rastero::LoadBmpForTool(after, afterSource).outcome.refusal == rastero::LoadRefusal::None, "the output reads");
    Require(SamePixels(before, after, band, box), "only the box changed");
    // A zero bfSize is left unchecked; any other must grow by exactly the data's growth.
    const uint32_t size0 = rastero::Little32(data + 2);
    Require(size0 == 0 || rastero::Little32(file.data() + 2) == size0 + growth, "bfSize follows the data");

    // The same rewrite from a file stream positioned at the pixel data, written through a stream,
    // must match the memory bytes; the copied painter starts from box's untouched state.
    rastero::fuzz::WriteScratch(Files().input, data, size);
    std::FILE* stream = std::fopen(Files().input.c_str(), "rb");
    Require(stream && std::fseek(stream, static_cast<long>(dataAt), SEEK_SET) == 0, "the scratch file opens");
    std::FILE* written = std::fopen(Files().output.c_str(), "wb");
    Require(written != nullptr, "the scratch output opens");
    ByteSource streamSource(stream);
    rastero::StreamOutput output{written};
    BoxPainter streamBox = box;
    Require(rastero::RewriteRunLength(streamSource, layout, band, streamBox, output).failure == rastero::RewriteFailure::None,
            "a stream rewrites");
    std::fclose(stream);
    Require(std::fclose(written) == 0, "the scratch output closes");
    std::vector<uint8_t> fromStream;
    rastero::fuzz::ReadWhole(Files().output, fromStream);
    Require(fromStream == painted, "a stream rewrites as memory does");
    return 0;
}

#ifndef RASTERO_LIBFUZZER
#include "fuzz/ReplayMain.h"
#endif
