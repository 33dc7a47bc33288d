#include "ops/FileMosaic.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "bmpfile/BmpHeaders.h"
#include "bmpfile/BmpWriting.h"
#include "bmpfile/RowCodecs.h"
#include "platform/FileReplace.h"
#include "ops/BlockGrid.h"
#include <rastero/Pixelate.h>

namespace rastero {

namespace {

// The runs of pixels one row of blocks paints: run i is what block columns.lowest + i owns.
struct OwnedRuns {
    const BlockAxis& columns;
    int64_t Count() const { return columns.Count(); }
    int64_t First(int64_t i) const { return columns.FirstOwned(columns.lowest + i); }
    int64_t Last(int64_t i) const { return columns.LastOwned(columns.lowest + i); }
};

// Where the stored rows are and what the output looks like.
struct StreamSource {
    std::FILE* input;
    int64_t firstRowOffset;
    int32_t width;
    int32_t height;
    int64_t rowStride;
};

// The rectangle of a mosaic and the spacing of its blocks.
struct BlockPlan {
    int32_t left, top, right, bottom, stride;
};

// Reads the input a block of rows at a time in file order (bottom row first), writes each block
// of output rows as soon as it is made, and takes block colours from the sample rows, read on
// their own as each row of blocks is first met. Samples are taken as painting block by block
// takes them: from the unpainted picture unless an earlier block covers the sample (see
// LatestEarlierCover), so a row of blocks may need the colours of the one above it; the colours
// and paint values of the last two rows of blocks are kept.
template <typename Codec>
class MosaicStream {
public:
    using PaintValue = typename Codec::PaintValue;

    MosaicStream(const StreamSource& source, const BmpImage& image, Codec& codec, const BlockPlan& plan)
        : source(source), image(image), codec(codec),
          // A stride below 1 paints nothing; the axes then only need a valid one.
          columns(plan.left, plan.right, std::max(1, plan.stride), source.width),
          blockRows(plan.top, plan.bottom, std::max(1, plan.stride), source.height),
          painting(plan.stride >= 1 && !columns.Empty() && !blockRows.Empty()) {}

    // Set when Run failed on the input's side: it changed under the stream, or the stream's
    // buffers could not be had.
    bool InputFailed() const { return inputFailed; }

    bool Run(std::FILE* output) {
        uint8_t headers[BmpHeadersSize];
        StoreHeaders(image, source.width, source.height, headers);
        if (std::fwrite(headers, 1, sizeof headers, output) != sizeof headers || !WriteColorTable(image, output)) {
            return false;
        }
        if (!Allocate()) return FailOnInput();
        bool written = true;
        ForEachBandBottomUp(source.height, rowsPerBlock, [&](int32_t y, int32_t rows) {
            const auto bytes = static_cast<size_t>(rows * source.rowStride);
            if (!ReadAt(OffsetOf(y), in.get(), bytes)) return FailOnInput();
            for (int32_t i = 0; i < rows; ++i) {
                if (!MakeRow(y - i, in.get() + i * source.rowStride, out.get() + i * source.rowStride)) {
                    return FailOnInput();
                }
            }
            written = std::fwrite(out.get(), 1, bytes, output) == bytes;
            return written;
        });
        return written && !inputFailed;
    }

private:
    bool FailOnInput() {
        inputFailed = true;
        return false;
    }

    bool Allocate() {
        rowsPerBlock = RowsPerBlock(source.rowStride, source.height, StreamBlockBytes);
        const auto blockBytes = static_cast<size_t>(rowsPerBlock * source.rowStride);
        in.reset(new (std::nothrow) uint8_t[blockBytes]);
        out.reset(new (std::nothrow) uint8_t[blockBytes]());
        if (!in || !out) return false;
        if (!painting) return true;
        const auto perRow = static_cast<size_t>(columns.Count());
        sampleRow.reset(new (std::nothrow) uint8_t[static_cast<size_t>(source.rowStride)]);
        colours.reset(new (std::nothrow) BmpPixel[2 * perRow]);
        values.reset(new (std::nothrow) PaintValue[2 * perRow]);
        return sampleRow && colours && values;
    }

    bool MakeRow(int64_t y, const uint8_t* in, uint8_t* out) {
        if (!painting || !blockRows.IsPainted(y)) {
            codec.Copy(in, out);
            return true;
        }
        const PaintValue* rowValues = ValuesOf(blockRows.Owner(y));
        if (!rowValues) return false;
        codec.Paint(in, out, OwnedRuns{columns}, rowValues);
        return true;
    }

    int64_t OffsetOf(int64_t y) const {
        return source.firstRowOffset + StoredRowOffset(source.height, source.rowStride, y);
    }

    // Offsets were checked against the file's size, which the stream could report, when it was opened.
    bool ReadAt(int64_t offset, uint8_t* destination, size_t bytes) {
        if (offset != position && std::fseek(source.input, static_cast<long>(offset), SEEK_SET) != 0) return false;
        const size_t got = std::fread(destination, 1, bytes, source.input);
        position = offset + static_cast<int64_t>(got);
        return got == bytes;
    }

    size_t Slot(int64_t row) const { return static_cast<size_t>(row & 1); }
    BmpPixel* ColoursIn(int64_t row) { return colours.get() + Slot(row) * static_cast<size_t>(columns.Count()); }

    // The paint values of one row of blocks; null when the input could not be read.
    const PaintValue* ValuesOf(int64_t row) {
        PaintValue* rowValues = values.get() + Slot(row) * static_cast<size_t>(columns.Count());
        if (slotRow[Slot(row)] == row) return rowValues;
        // A row of blocks this one takes colours from is made first, in the other slot; it is the
        // row above, whose samples never clamp into earlier blocks, so this recurses once at most.
        BlockIndex cover{};
        for (int64_t c = columns.lowest; c <= columns.highest; ++c) {
            if (LatestEarlierCover(blockRows, columns, BlockIndex{row, c}, blockRows.lowest, cover) &&
                cover.row != row && !ValuesOf(cover.row)) {
                return nullptr;
            }
        }
        if (!ReadAt(OffsetOf(blockRows.SampleOf(row)), sampleRow.get(), static_cast<size_t>(source.rowStride))) {
            return nullptr;
        }
        BmpPixel* rowColours = ColoursIn(row);
        for (int64_t c = columns.lowest; c <= columns.highest; ++c) {
            if (LatestEarlierCover(blockRows, columns, BlockIndex{row, c}, blockRows.lowest, cover)) {
                rowColours[c - columns.lowest] = ColoursIn(cover.row)[cover.column - columns.lowest];
            } else {
                rowColours[c - columns.lowest] = codec.PixelAt(sampleRow.get(), columns.SampleOf(c));
            }
        }
        codec.ToPaintValues(rowColours, columns.Count(), rowValues);
        slotRow[Slot(row)] = row;
        return rowValues;
    }

    const StreamSource& source;
    const BmpImage& image;
    Codec& codec;
    BlockAxis columns;
    BlockAxis blockRows;
    bool painting;
    bool inputFailed = false;
    int32_t rowsPerBlock = 1;
    int64_t position = -1;
    std::unique_ptr<uint8_t[]> in;
    std::unique_ptr<uint8_t[]> out;
    std::unique_ptr<uint8_t[]> sampleRow;
    std::unique_ptr<BmpPixel[]> colours;
    std::unique_ptr<PaintValue[]> values;
    int64_t slotRow[2] = {INT64_MIN, INT64_MIN};
};

// What a write came to.
enum class Outcome { Written, InputFailed, OutputFailed };

template <typename Codec>
Outcome StreamWith(Codec& codec, const StreamSource& source, const BmpImage& image, const BlockPlan& plan,
                   const char* outputPath) {
    MosaicStream<Codec> stream(source, image, codec, plan);
    const auto body = [](std::FILE* output, void* context) { return static_cast<MosaicStream<Codec>*>(context)->Run(output); };
    if (WriteBmpFile(outputPath, body, &stream)) return Outcome::Written;
    return stream.InputFailed() ? Outcome::InputFailed : Outcome::OutputFailed;
}

Outcome StreamByDepth(const StreamSource& source, const BmpImage& image, const StoredRows& rows, const BlockPlan& plan,
                      const char* outputPath) {
    return VisitDepth(image.GetDepth(), [&](auto depth) {
        const auto codec = RowCodecs<decltype(depth)::value>::NewTranscoder(image, rows);
        if (!codec || !codec->Ready()) return Outcome::InputFailed;
        return StreamWith(*codec, source, image, plan, outputPath);
    });
}

}  // namespace

FileMosaic::~FileMosaic() {
    if (input) std::fclose(input);
}

bool FileMosaic::Open(const char* inputPath) {
    if (inputPath == nullptr || !CheckTypeSizes()) return false;
    // A device or a FIFO cannot be read twice, so it never starts a stream.
    if (IsExistingNonRegularFile(inputPath)) return image.LoadFile(inputPath);
    input = std::fopen(inputPath, "rb");
    if (!input) return false;
    // The rows are read in blocks and sample rows straight into their buffers; a stream buffer
    // would add a copy and split each sample row into several reads. Only the few header fields
    // and palette entries pay a read each.
    std::setvbuf(input, nullptr, _IONBF, 0);
    if (ReadUpToRows(image, input, rows) != HeaderVerdict::Accepted) {
        std::fclose(input);
        input = nullptr;
        return false;
    }
    if (!LocateCompleteRows()) return LoadWhole(inputPath);
    const size_t length = std::strlen(inputPath) + 1;
    inputName.reset(new (std::nothrow) char[length]);
    if (!inputName) {
        std::fclose(input);
        input = nullptr;
        return false;
    }
    std::memcpy(inputName.get(), inputPath, length);
    return true;
}

bool FileMosaic::LoadWhole(const char* inputPath) {
    std::fclose(input);
    input = nullptr;
    return image.LoadFile(inputPath);
}

// Notes where the rows start and tells whether every row is there in full: the reader's rules for
// data that ends early are the image's. The offsets of all rows then lie within a size the stream
// itself reported, so they fit its seek.
bool FileMosaic::LocateCompleteRows() {
    const long position = std::ftell(input);
    if (position < 0 || std::fseek(input, 0, SEEK_END) != 0) return false;
    const long size = std::ftell(input);
    if (size < position) return false;
    firstRowOffset = position;
    return RowStride(rows.width, image.GetDepth()) * rows.height <= int64_t{size} - position;
}

bool FileMosaic::Write(const char* outputPath, int32_t left, int32_t top, int32_t right, int32_t bottom,
                       int32_t stride) {
    inputFailed = false;
    // Windows does not let a file that is open be replaced, so a mosaic over its own input is
    // made in memory everywhere.
    if (Streamed() && IsSameFile(inputName.get(), outputPath) && !LoadWhole(inputName.get())) {
        inputFailed = true;
        return false;
    }
    if (!Streamed()) {
        PixelateBlocksWithStride(image, left, top, right, bottom, stride);
        return image.SaveFile(outputPath);
    }
    const StreamSource source{input, firstRowOffset, rows.width, rows.height, RowStride(rows.width, image.GetDepth())};
    const Outcome outcome = StreamByDepth(source, image, rows, BlockPlan{left, top, right, bottom, stride}, outputPath);
    inputFailed = outcome == Outcome::InputFailed;
    return outcome == Outcome::Written;
}

}  // namespace rastero
