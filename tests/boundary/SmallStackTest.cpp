// The library on the small thread stacks of embedded hosts: 64 KiB, the default of the module's
// original platform and common in host applications. Every row of the table runs once on such a
// thread and once on this one; both must succeed and write the same bytes, and the small thread
// must have touched no more of its stack than the budget.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <rastero/HeaderReaders.h>
#include <rastero/BmpImage.h>
#include "image/ImageInternals.h"
#include "ops/FileMosaic.h"
#include "ops/JpegRedaction.h"
#include "ops/PicturePreview.h"
#include "ops/PictureFiles.h"
#include "ops/Redaction.h"
#include "ops/Regions.h"
#include "platform/FileReplace.h"
#include <rastero/Pixelate.h>
#include <rastero/Rescale.h>
#include <rastero/Loading.h>
#include <rastero/RasteroPixelate.h>
#include "tests/bmpfile/BmpFixture.h"
#include "tests/support/TempFolder.h"
#ifdef RASTERO_TEST_PNG
#include "ops/PngRedaction.h"
#include "tests/pngfile/PngFixture.h"
#endif

#if defined(__SANITIZE_ADDRESS__)
#define RASTERO_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RASTERO_TEST_ASAN 1
#endif
#endif

#if defined(RASTERO_TEST_ASAN)
#define RASTERO_TEST_UNINSTRUMENTED __attribute__((no_sanitize("address")))
#else
#define RASTERO_TEST_UNINSTRUMENTED
#endif

namespace rastero {
namespace {

constexpr size_t StackBytes = 64 * 1024;

// What a job may take of the stack, the thread's own start and data included. A host calls the
// export from frames of its own, so the library must leave it most of the 64 KiB. AddressSanitizer
// puts a red zone around every array of a frame and runs its checks on the same stack, which about
// doubles the frames here; its build is given twice the budget.
#if defined(RASTERO_TEST_ASAN)
constexpr size_t StackBudget = 32 * 1024;
#else
constexpr size_t StackBudget = 16 * 1024;
#endif

std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

constexpr uint8_t Untouched = 0xA5;

// Reads and writes of the stack area from outside the thread: under AddressSanitizer the area
// keeps the marks of the frames that lived there, which are no fault of these plain accesses.
RASTERO_TEST_UNINSTRUMENTED void Fill(volatile uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) bytes[i] = Untouched;
}

RASTERO_TEST_UNINSTRUMENTED size_t UntouchedBelow(const volatile uint8_t* bytes, size_t count) {
    size_t i = 0;
    while (i < count && bytes[i] == Untouched) ++i;
    return i;
}

// Runs `work` on a new thread whose whole stack, its start and thread data included, is the
// `bytes` given here, with a page below that nothing may touch. Returns how many bytes of the
// stack the thread touched, or 0 when no such thread could be made.
size_t RunOnStackOf(size_t bytes, const std::function<void()>& work) {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* area = mmap(nullptr, page + bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) return 0;
    auto* stack = static_cast<uint8_t*>(area) + page;
    size_t used = 0;
    pthread_attr_t attributes;
    if (mprotect(area, page, PROT_NONE) == 0 && pthread_attr_init(&attributes) == 0) {
        Fill(stack, bytes);
        const auto start = [](void* context) -> void* {
            (*static_cast<const std::function<void()>*>(context))();
            return nullptr;
        };
        pthread_t thread;
        if (pthread_attr_setstack(&attributes, stack, bytes) == 0 &&
            pthread_create(&thread, &attributes, start, const_cast<std::function<void()>*>(&work)) == 0 &&
            pthread_join(thread, nullptr) == 0) {
            used = bytes - UntouchedBelow(stack, bytes);
        }
        pthread_attr_destroy(&attributes);
    }
    munmap(area, page + bytes);
    return used;
}

// A row's job reads `input` and writes `output`, and is true when it did all it should.
struct Row {
    std::string name;
    std::string input;
    std::function<bool(const std::string& input, const std::string& output)> job;
    // The job reads `output` and writes over it; each run's `output` starts as a copy of `input`.
    bool overInput;
};

int32_t Export(const std::string& input, const std::string& output) {
    return RasteroPixelate(Wide(input).c_str(), Wide(output).c_str(), 3, 2, 60, 40);
}

#if defined(RASTERO_JPEG_SEEDS) || defined(RASTERO_TEST_PNG)
// A JPEG's or PNG's picture decoded small for a thumbnail, saved as a BMP file to compare.
bool SavePreview(const std::string& in, const std::string& out, PictureFormat format) {
    std::FILE* file = std::fopen(in.c_str(), "rb");
    if (file == nullptr) return false;
    BmpImage image;
    const bool made = PreviewPicture(file, format, 20, image).made;
    std::fclose(file);
    return made && image.SaveFile(out.c_str());
}
#endif

TEST(SmallStackTest, EveryPathRunsOnASmallThreadStack) {
    TempFolder folder;
    std::vector<Row> rows;
    for (const int32_t depth : {1, 4, 8, 16, 24, 32}) {
        const std::string name = std::to_string(depth) + " bits";
        // Wide enough for several tiles and rows of blocks, with bytes between the colour table
        // and the rows for the reader to skip.
        BmpFixture fixture = MakeFixture(75, 47, depth, depth == 16);
        fixture.table.insert(fixture.table.end(), 700, 0x5A);
        fixture.Settle();
        const std::string whole = folder.File("whole" + std::to_string(depth) + ".bmp");
        WriteFileBytes(whole, fixture.FileBytes());
        BmpFixture cut = fixture;
        cut.rows.resize(cut.rows.size() / 2 + 3);
        const std::string shortRows = folder.File("short" + std::to_string(depth) + ".bmp");
        WriteFileBytes(shortRows, cut.FileBytes());

        const auto exportJob = [](const std::string& in, const std::string& out) { return Export(in, out) == 999; };
        rows.push_back({"export, streamed, " + name, whole, exportJob, false});
        rows.push_back({"export over its input, " + name, whole,
                        [](const std::string&, const std::string& out) { return Export(out, out) == 999; }, true});
        rows.push_back({"export of rows that end early, " + name, shortRows, exportJob, false});
        for (const std::string& input : {whole, shortRows}) {
            const bool early = input == shortRows;
            rows.push_back({std::string("LoadFile and SaveFile") + (early ? " of rows that end early, " : ", ") + name,
                            input, [](const std::string& in, const std::string& out) {
                                BmpImage image;
                                return image.LoadFile(in.c_str()) && image.SaveFile(out.c_str());
                            }, false});
        }
        rows.push_back({"RescaleImage, " + name, whole, [](const std::string& in, const std::string& out) {
                            BmpImage image;
                            return image.LoadFile(in.c_str()) && RescaleImage(image, 'P', 130) &&
                                   image.SaveFile(out.c_str());
                        }, false});
        rows.push_back({"pixelation in memory, two rectangles, " + name, whole,
                        [](const std::string& in, const std::string& out) {
                            BmpImage image;
                            if (!image.LoadFile(in.c_str())) return false;
                            PixelateBlocksWithStride(image, 0, 0, 75, 47, 1);
                            PixelateBlocksWithStride(image, -3, 5, 70, 30, 7);
                            return image.SaveFile(out.c_str());
                        }, false});
    }
    rows.push_back({"boxes, fills and the count of missing rows", folder.File("short8.bmp"),
                    [](const std::string& in, const std::string& out) {
                        MissingRows missing;
                        BmpImage image;
                        std::FILE* file = std::fopen(in.c_str(), "rb");
                        const bool counted = file && CountMissingRows(file, missing);
                        if (file) std::fclose(file);
                        if (!counted || !image.LoadFile(in.c_str())) return false;
                        const bool painted = PixelateBox(image, -3, 2, 60, 40, 1) &&
                                             FillArea(image, BoxArea(75, 47, 40, 20, 50, 50), BmpPixel{1, 2, 3, 0});
                        return painted && missing.count > 0 && image.SaveFile(out.c_str());
                    }, false});
    rows.push_back({"file mosaic at stride 2", folder.File("whole4.bmp"),
                    [](const std::string& in, const std::string& out) {
                        FileMosaic mosaic;
                        return mosaic.Open(in.c_str()) && mosaic.Write(out.c_str(), 1, 1, 70, 40, 2);
                    }, false});
    rows.push_back({"row codecs and header inspection", folder.File("whole1.bmp"),
                    [](const std::string& in, const std::string& out) {
                        BmpImage image;
                        if (!image.LoadFile(in.c_str())) return false;
                        std::vector<uint8_t> row(128);
                        using Codecs = ImageInternals;
                        bool ok = Codecs::EncodeRow1(image, row.data(), 128, 3) &&
                                  Codecs::DecodeRow1(image, row.data(), 128, 40);
                        ok &= image.SetDepth(4) && Codecs::EncodeRow4(image, row.data(), 128, 5) &&
                              Codecs::DecodeRow4(image, row.data(), 128, 41);
                        ok &= image.SetDepth(8) && Codecs::EncodeRow8(image, row.data(), 128, 7) &&
                              Codecs::DecodeRow8(image, row.data(), 128, 42);
                        ShowBitmapInfo(in.c_str());
                        return ok && ReadInfoHeaderOf(in.c_str()).biBitCount == 1 && image.SaveFile(out.c_str());
                    }, false});

    // The safe writer's copy of an input, for each way of copying, rewritten over that input.
    for (StartingCopy best : {StartingCopy::SharedExtents, StartingCopy::KernelCopy, StartingCopy::BlockCopy}) {
        rows.push_back({std::string("an output started as a copy, at most ") + StartingCopyName(best),
                        folder.File("whole24.bmp"), [best](const std::string&, const std::string& out) {
                            LimitStartingCopy(best);
                            std::FILE* in = std::fopen(out.c_str(), "rb");
                            OutputFile file;
                            const bool done = in && file.OpenCopy(out.c_str(), in) > StartingCopy::None &&
                                              file.WriteAt(60, "painted", 7) && file.Resize(5000) && file.Commit();
                            if (in) std::fclose(in);
                            LimitStartingCopy(StartingCopy::SharedExtents);
                            return done;
                        }, true});
    }

    // The wider reader on each of its variants.
    for (const char* variant : {"g/pal8rle.bmp", "g/pal4rle.bmp", "g/pal8os2.bmp", "g/pal8topdown.bmp",
                                "q/pal2.bmp", "q/rgba32-1.bmp", "q/rgb24rle24.bmp", "q/rgba64.bmp", "g/pal8.bmp"}) {
        rows.push_back({std::string("LoadBmpFile and SaveFile, ") + variant,
                        std::string(RASTERO_BMPSUITE_DIR) + "/" + variant,
                        [](const std::string& in, const std::string& out) {
                            BmpImage image;
                            return LoadBmpFile(image, in.c_str()).Loaded() && image.SaveFile(out.c_str());
                        }, false});
    }

    // The tool's redaction through every kind of region, keeping the input (copied, or its codes
    // kept) and decoded, streaming every variant.
    for (const char* variant : {"g/pal8rle.bmp", "g/pal4rle.bmp", "g/pal8topdown.bmp", "q/rgba64.bmp", "g/rgb16.bmp",
                                "g/pal1.bmp"}) {
        for (const bool decoded : {false, true}) {
            rows.push_back({std::string(decoded ? "decoded " : "kept ") + "redaction, three regions, " + variant,
                            std::string(RASTERO_BMPSUITE_DIR) + "/" + variant,
                            [decoded](const std::string& in, const std::string& out) {
                                const std::vector<Region> regions = {
                                    Region{Shape::Rectangle, Rectangle{-2, 3, 60, 70}, 1, false, BmpPixel{}},
                                    Region{Shape::Box, Rectangle{10, 10, 200, 30}, 6, false, BmpPixel{}},
                                    Region{Shape::Box, Rectangle{5, 5, 9, 9}, 20, true, BmpPixel{1, 2, 3, 0}}};
                                const RedactionJudge judge{[](const RedactionOutcome&, void*) { return true; },
                                                           nullptr};
                                const OutputForm form = decoded ? OutputForm::Decoded : OutputForm::InputKept;
                                return RedactFile(in.c_str(), out.c_str(), regions, ExistingOutput::Replace, judge,
                                                  nullptr, form).end == RedactionEnd::Written;
                            }, false});
        }
        rows.push_back({std::string("redaction, a grown region in mean colours, ") + variant,
                        std::string(RASTERO_BMPSUITE_DIR) + "/" + variant,
                        [](const std::string& in, const std::string& out) {
                            Region averaged{Shape::Box, Rectangle{3, 3, 40, 40}, 4, false, BmpPixel{}};
                            averaged.mean = true;
                            averaged.grow = Growth{5, true};
                            averaged.cellPercent = 20;
                            const std::vector<Region> regions = {
                                Region{Shape::Box, Rectangle{10, 10, 200, 30}, 6, false, BmpPixel{}}, averaged};
                            const RedactionJudge judge{[](const RedactionOutcome&, void*) { return true; },
                                                       nullptr};
                            return RedactFile(in.c_str(), out.c_str(), regions, ExistingOutput::Replace, judge).end ==
                                   RedactionEnd::Written;
                        }, false});
    }

#ifdef RASTERO_JPEG_SEEDS
    // JPEG files redacted in their coefficients (libjpeg's decoder and encoder included).
    for (const char* seed : {"rgb420-baseline.jpg", "rgb444-progressive.jpg", "grey-progressive.jpg"}) {
        rows.push_back({std::string("JPEG redaction, ") + seed, std::string(RASTERO_JPEG_SEEDS) + "/" + seed,
                        [](const std::string& in, const std::string& out) {
                            std::FILE* file = std::fopen(in.c_str(), "rb");
                            if (file == nullptr) return false;
                            const std::vector<Region> regions = {
                                Region{Shape::Box, Rectangle{3, 5, 30, 20}, 9, false, BmpPixel{}},
                                Region{Shape::Box, Rectangle{40, 2, 9, 9}, 20, true, BmpPixel{1, 2, 3, 0}}};
                            const bool written = RedactJpegFile(file, out.c_str(), regions).Written();
                            std::fclose(file);
                            return written;
                        }, false});
        rows.push_back({std::string("JPEG thumbnail, ") + seed, std::string(RASTERO_JPEG_SEEDS) + "/" + seed,
                        [](const std::string& in, const std::string& out) {
                            return SavePreview(in, out, PictureFormat::Jpeg);
                        }, false});
    }
#endif

#ifdef RASTERO_TEST_PNG
    // A PNG redacted through libpng: interlaced and not, below and above 8 bits a pixel.
    for (const auto& [type, depth, interlaced] : {std::tuple{PngPalette, 4, false}, std::tuple{PngRgba, 16, true}}) {
        PngPicture picture;
        picture.format = PngFormat{75, 47, depth, type, interlaced, {}};
        for (int i = 0; i < 16; ++i) picture.format.palette.push_back(BmpPixel{uint8_t(i * 9), uint8_t(i), 7, 255});
        if (type != PngPalette) picture.format.palette.clear();
        for (uint32_t i = 0; i < 75 * 47; ++i) picture.values.push_back((i / 5) % 13 * 0x0123456789ull);
        const std::string input = folder.File("picture" + std::to_string(depth) + ".png");
        ASSERT_TRUE(WritePng(input, picture));
        rows.push_back({"PNG redaction, three regions, " + std::to_string(depth) + " bits", input,
                        [](const std::string& in, const std::string& out) {
                            const std::vector<Region> regions = {
                                Region{Shape::Rectangle, Rectangle{-2, 3, 60, 70}, 1, false, BmpPixel{}},
                                Region{Shape::Box, Rectangle{10, 10, 200, 30}, 6, false, BmpPixel{}},
                                Region{Shape::Box, Rectangle{5, 5, 9, 9}, 20, true, BmpPixel{1, 2, 3, 0}}};
                            std::FILE* file = std::fopen(in.c_str(), "rb");
                            const bool written = file && RedactPngFile(file, out.c_str(), regions, {}).end ==
                                                             PngRedactionEnd::Written;
                            if (file) std::fclose(file);
                            return written;
                        }, false});
        rows.push_back({"PNG thumbnail, " + std::to_string(depth) + " bits", input,
                        [](const std::string& in, const std::string& out) {
                            return SavePreview(in, out, PictureFormat::Png);
                        }, false});
    }
#endif

    for (const Row& row : rows) {
        const std::string wanted = folder.File("want.bmp");
        const std::string small = folder.File("small.bmp");
        const auto prepare = [&row](const std::string& output) {
            if (row.overInput) WriteFileBytes(output, ReadFileBytes(row.input));
        };
        prepare(wanted);
        ASSERT_TRUE(row.job(row.input, wanted)) << row.name << ": fails on the test's own stack";
        prepare(small);
        bool done = false;
        const size_t used = RunOnStackOf(StackBytes, [&] { done = row.job(row.input, small); });
        ASSERT_GT(used, 0u) << "no thread with a stack of " << StackBytes << " bytes";
        EXPECT_TRUE(done) << row.name;
        EXPECT_LE(used, StackBudget) << row.name << ": have " << used << " bytes of stack, want at most " << StackBudget;
        EXPECT_EQ(ReadFileBytes(small), ReadFileBytes(wanted)) << row.name;
    }
}

}  // namespace
}  // namespace rastero
