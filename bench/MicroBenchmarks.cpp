// Micro-benchmarks for the hot paths of the main job, so that a regression shows where it is:
// the row decoders and encoders per depth, the pixelation and the colour matching.
#include <benchmark/benchmark.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include <rastero/BmpImage.h>
#include "bmpfile/PixelTiles.h"
#include "image/ImageInternals.h"
#include "ops/FileMosaic.h"
#include <rastero/Pixelate.h>

namespace {

using rastero::BmpImage;
using rastero::FileMosaic;
using rastero::BmpPixel;
using rastero::ImageInternals;

// Every row benchmark works on rows this many pixels wide and reports its items as pixels, so
// rates at different depths compare per pixel.
constexpr int32_t RowWidth = 8000;

// Bytes in one stored row, padded up to whole 32-bit words, with the 64-bit product keeping width
// times depth from overflowing; for example, 8000 pixels at depth 24 give (192000 + 31) / 32 =
// 6000 words, or 24000 bytes, and at depth 1 they give 250 words, or 1000 bytes.
int32_t RowStride(int32_t width, int32_t depth) {
    return static_cast<int32_t>(((int64_t{width} * depth + 31) / 32) * 4);
}

// One cached image per depth, indexed directly by depth up to 32, so it is set up on the first
// call and its setup stays out of the timed loops.
BmpImage& RowImage(int32_t depth) {
    static BmpImage images[33];
    BmpImage& image = images[depth];
    if (image.GetWidth() != RowWidth) {
        image.SetDepth(depth);
        image.Resize(RowWidth, 16);
        // Indexed depths cycle through the palette by (x * 7 + y) and direct depths get a pattern
        // built from x and y, so each row holds mixed values rather than a single one.
        for (int32_t x = 0; x < RowWidth; ++x)
            for (int32_t y = 0; y < 16; ++y)
                image.PutPixel(x, y, image.HasPalette() ? image.PaletteColor((x * 7 + y) % image.PaletteSize())
                                                        : BmpPixel{uint8_t(x), uint8_t(y * 9), uint8_t(x ^ y), 0});
    }
    return image;
}

using Decoder = ImageInternals::RowDecoder;
using Encoder = ImageInternals::RowEncoder;

// Decodes the same prepared bytes into row y of the cached image on every iteration, timing only
// the decoder.
void DecodeRow(benchmark::State& state, int32_t depth, Decoder decode) {
    BmpImage& image = RowImage(depth);
    const int32_t stride = RowStride(RowWidth, depth);
    std::vector<uint8_t> row(static_cast<size_t>(stride));
    // Truncating i * 37 to a byte spreads varied values across the row, so the decoder sees mixed
    // indexes and channels.
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 37);
    int32_t y = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(decode(image, row.data(), stride, y));
        // Wraps from 15 back to 0, keeping y inside the 16 rows that RowImage resized the image
        // to.
        y = (y + 1) & 15;
    }
    state.SetItemsProcessed(state.iterations() * RowWidth);
}

// Encodes row y of the cached image into a reused buffer, so the loop times the encoder without
// any allocation.
void EncodeRow(benchmark::State& state, int32_t depth, Encoder encode) {
    BmpImage& image = RowImage(depth);
    const int32_t stride = RowStride(RowWidth, depth);
    std::vector<uint8_t> row(static_cast<size_t>(stride));
    int32_t y = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(encode(image, row.data(), stride, y));
        y = (y + 1) & 15;
    }
    state.SetItemsProcessed(state.iterations() * RowWidth);
}

// Each capture passes a depth together with the routine for that depth, and the depth also chooses
// the stride and the cached image, so the two must agree.
BENCHMARK_CAPTURE(DecodeRow, 1, 1, &ImageInternals::DecodeRow1);
BENCHMARK_CAPTURE(DecodeRow, 4, 4, &ImageInternals::DecodeRow4);
BENCHMARK_CAPTURE(DecodeRow, 8, 8, &ImageInternals::DecodeRow8);
BENCHMARK_CAPTURE(DecodeRow, 24, 24, &ImageInternals::DecodeRow24);
BENCHMARK_CAPTURE(DecodeRow, 32, 32, &ImageInternals::DecodeRow32);
BENCHMARK_CAPTURE(EncodeRow, 1, 1, &ImageInternals::EncodeRow1);
BENCHMARK_CAPTURE(EncodeRow, 4, 4, &ImageInternals::EncodeRow4);
BENCHMARK_CAPTURE(EncodeRow, 8, 8, &ImageInternals::EncodeRow8);
BENCHMARK_CAPTURE(EncodeRow, 24, 24, &ImageInternals::EncodeRow24);
BENCHMARK_CAPTURE(EncodeRow, 32, 32, &ImageInternals::EncodeRow32);

// Whole files, so the 16-bit path (which has no row routine of its own), the block reads and
// writes and the first touch of fresh storage show too. 2000 x 1500, in the system's temporary
// folder.
std::string BenchFile(int32_t depth) {
    // One fixed name per depth, so the save, load and mosaic benchmarks at that depth all use the
    // same file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("rastero_bench_" + std::to_string(depth) + ".bmp");
    return path.string();
}

// Builds the 2000 x 1500 picture and writes it to disk once, so the loads and mosaics that call
// this find their input file before timing starts.
BmpImage& FileImage(int32_t depth) {
    static BmpImage images[33];
    BmpImage& image = images[depth];
    if (image.GetWidth() != 2000) {
        image.SetDepth(depth);
        image.Resize(2000, 1500);
        for (int32_t x = 0; x < 2000; ++x)
            for (int32_t y = 0; y < 1500; ++y)
                image.PutPixel(x, y, image.HasPalette() ? image.PaletteColor((x * 7 + y * 3) / 40 % image.PaletteSize())
                                                        : BmpPixel{uint8_t(x), uint8_t(y * 9), uint8_t(x ^ y), 0});
        image.SaveFile(BenchFile(depth).c_str());
    }
    return image;
}

void SaveFile(benchmark::State& state) {
    const auto depth = static_cast<int32_t>(state.range(0));
    BmpImage& image = FileImage(depth);
    const std::string path = BenchFile(depth);
    // Overwrites the same file on each iteration.
    for (auto _ : state) benchmark::DoNotOptimize(image.SaveFile(path.c_str()));
    state.SetItemsProcessed(state.iterations() * 2000 * 1500);
}

void LoadFile(benchmark::State& state) {
    const auto depth = static_cast<int32_t>(state.range(0));
    FileImage(depth);
    const std::string path = BenchFile(depth);
    for (auto _ : state) {
        // A fresh image on each iteration, so every load pays for new storage.
        BmpImage image;
        benchmark::DoNotOptimize(image.LoadFile(path.c_str()));
    }
    state.SetItemsProcessed(state.iterations() * 2000 * 1500);
}
BENCHMARK(LoadFile)->Arg(1)->Arg(4)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveFile)->Arg(1)->Arg(4)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);

// The streamed mosaic file to file: a face-sized region (most rows only pass through their
// codecs) and the whole picture (every row painted), per depth.
void StreamMosaic(benchmark::State& state) {
    const auto depth = static_cast<int32_t>(state.range(0));
    const bool whole = state.range(1) != 0;
    FileImage(depth);
    const std::string input = BenchFile(depth);
    const std::string output = BenchFile(depth) + ".out";
    for (auto _ : state) {
        FileMosaic mosaic;
        // If Open fails, the && skips Write; the region 800..1200 x 550..950 is a 400 x 400 block
        // with cells of 20.
        benchmark::DoNotOptimize(mosaic.Open(input.c_str()) &&
                                 (whole ? mosaic.Write(output.c_str(), 0, 0, 2000, 1500, 20)
                                        : mosaic.Write(output.c_str(), 800, 550, 1200, 950, 20)));
    }
    // Both cases count the whole picture's pixels, so region and whole rates compare per file.
    state.SetItemsProcessed(state.iterations() * 2000 * 1500);
}
BENCHMARK(StreamMosaic)->ArgsProduct({{1, 4, 8, 16, 24, 32}, {0, 1}})->ArgNames({"depth", "whole"})
    ->Unit(benchmark::kMillisecond);

// The streamed mosaic's in-place passes of rows no block paints: 16-bit 5-5-5 words to 5-6-5
// (two masked shifts), and 8-bit indexes under the standard palette, six of which change.
void ShiftWordsRow(benchmark::State& state) {
    // Two bytes per pixel, matching the 16-bit words of the row.
    std::vector<uint8_t> row(2 * RowWidth);
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 37);
    const rastero::WordShift shifts[] = {{0x001F, 0, 0}, {0x7FE0, 1, 0}};
    for (auto _ : state) {
        rastero::ShiftWords(row.data(), RowWidth, shifts, 2);
        // Makes the in-place writes count as observed, so the pass is not optimised away; later
        // iterations work on already-changed data.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * RowWidth);
}
BENCHMARK(ShiftWordsRow);

void ReplaceBytesRow(benchmark::State& state) {
    std::vector<uint8_t> row(RowWidth);
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 37);
    const uint8_t from[] = {32, 36, 128, 132, 160, 248};
    const uint8_t to[] = {2, 3, 4, 5, 6, 164};
    for (auto _ : state) {
        // The count of 6 matches the length of both tables.
        rastero::ReplaceBytes(row.data(), RowWidth, from, to, 6);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * RowWidth);
}
BENCHMARK(ReplaceBytesRow);

BmpImage& PixelateImage() {
    static BmpImage image;
    // Resized only on the first call; every case paints the same 8000 x 6000 image.
    if (image.GetWidth() != 8000) image.Resize(8000, 6000);
    return image;
}

// The cost must follow the area painted inside the image, not the rectangle's size: the three
// clipped cases paint about the same area as "face".
void Pixelate(benchmark::State& state, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    BmpImage& image = PixelateImage();
    // No item count is reported: the time per call is what the cases compare.
    for (auto _ : state) rastero::PixelateBlocks(image, left, top, right, bottom);
}
BENCHMARK_CAPTURE(Pixelate, face, 3800, 2800, 4200, 3200);
// Clipping to the image leaves 0..400 on both axes, a 400 x 400 area like face (4200 - 3800 =
// 400); corner_of_huge clips likewise to 7600..8000 x 5600..6000.
BENCHMARK_CAPTURE(Pixelate, face_from_far_away, INT32_MIN, INT32_MIN, 400, 400);
BENCHMARK_CAPTURE(Pixelate, corner_of_huge, 7600, 5600, INT32_MAX, INT32_MAX);
BENCHMARK_CAPTURE(Pixelate, whole, 0, 0, 8000, 6000);

void NearestPaletteIndex(benchmark::State& state) {
    BmpImage image;
    image.SetDepth(static_cast<int32_t>(state.range(0)));
    uint32_t colour = 12345;
    // A linear congruential step gives a new colour on each iteration, taken from bits 8 to 31 of
    // the state.
    for (auto _ : state) {
        colour = colour * 1664525u + 1013904223u;
        const BmpPixel pixel{uint8_t(colour >> 8), uint8_t(colour >> 16), uint8_t(colour >> 24), 0};
        benchmark::DoNotOptimize(image.NearestPaletteIndex(pixel));
    }
}
// Depths 1, 4 and 8 show how the search cost grows with the palette's size.
BENCHMARK(NearestPaletteIndex)->Arg(1)->Arg(4)->Arg(8);

}  // namespace

BENCHMARK_MAIN();
