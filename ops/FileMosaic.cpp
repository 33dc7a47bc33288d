#include "ops/FileMosaic.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "bmpfile/BmpDecoder.h"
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

// Writes the output a block of rows at a time in file order (bottom row first), each block made
// in place over the input rows it needs, and takes block colours from the sample rows, read on
// their own as each row of blocks is first met. Samples are taken as painting block by block
// takes them: from the unpainted picture unless an earlier block covers the sample (see
// LatestEarlierCover), so a row of blocks may need the colours of the one above it; the colours
// and paint values of the last two rows of blocks are kept. All the rows one row of blocks owns
// are alike where the blocks cover them: that part is made once, as the row of blocks' painted
// row, and copied. A row the blocks cover from edge to edge is nothing but that copy, so its
// input is never read: a mosaic of the whole picture reads its sample rows and little else.
template <typename Codec>
class MosaicStream {
public:
    using PaintValue = typename Codec::PaintValue;
    static constexpr int32_t Bits = Codec::BitsPerPixel;

    MosaicStream(const StreamSource& source, const BmpImage& image, Codec& codec, const BlockPlan& plan)
        : source(source), image(image), codec(codec),
          // A stride below 1 paints nothing; the axes then only need a valid one.
          columns(plan.left, plan.right, std::max(1, plan.stride), source.width),
          blockRows(plan.top, plan.bottom, std::max(1, plan.stride), source.height),
          painting(plan.stride >= 1 && !columns.Empty() && !blockRows.Empty()),
          pixelBytes((int64_t{source.width} * Bits + 7) / 8),
          firstPainted(painting ? columns.FirstPainted() : 0),
          lastPainted(painting ? columns.LastPainted() : -1),
          coversWidth(painting && firstPainted == 0 && lastPainted == source.width - 1) {}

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
            uint8_t* band = rowBlock.get();
            if (!ReadNeededRows(y, rows, band)) return FailOnInput();
            for (int32_t i = 0; i < rows; ++i) {
                if (!MakeRow(y - i, band + i * source.rowStride)) return FailOnInput();
            }
            const auto bytes = static_cast<size_t>(rows * source.rowStride);
            written = std::fwrite(band, 1, bytes, output) == bytes;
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
        const auto stride = static_cast<size_t>(source.rowStride);
        rowBlock.reset(new (std::nothrow) uint8_t[static_cast<size_t>(rowsPerBlock) * stride]);
        if (!rowBlock) return false;
        if (!painting) return true;
        const auto perRow = static_cast<size_t>(columns.Count());
        sampleRow.reset(new (std::nothrow) uint8_t[stride]);
        // Starts at 0: the bits and bytes outside the painted pixels are the row's fill.
        paintedRow.reset(new (std::nothrow) uint8_t[stride]());
        colours.reset(new (std::nothrow) BmpPixel[2 * perRow]);
        values.reset(new (std::nothrow) PaintValue[2 * perRow]);
        return sampleRow && paintedRow && colours && values;
    }

    // Only rows the blocks leave partly or wholly uncovered are read.
    bool NeedsInput(int64_t y) const { return !painting || !coversWidth || !blockRows.IsPainted(y); }

    // The stored rows of image rows y, y - 1, ..., y - rows + 1 that the band needs, into their
    // places in it: one read for each run of them.
    bool ReadNeededRows(int32_t y, int32_t rows, uint8_t* band) {
        for (int32_t i = 0; i < rows;) {
            if (!NeedsInput(y - i)) {
                ++i;
                continue;
            }
            int32_t end = i + 1;
            while (end < rows && NeedsInput(y - end)) ++end;
            if (!ReadAt(OffsetOf(y - i), band + i * source.rowStride, static_cast<size_t>((end - i) * source.rowStride))) {
                return false;
            }
            i = end;
        }
        return true;
    }

    // Turns the stored input row of image row y, where NeedsInput, into its output row.
    bool MakeRow(int64_t y, uint8_t* row) {
        if (!painting || !blockRows.IsPainted(y)) {
            codec.Pass(row, 0, pixelBytes);
            ClearRowFill<Bits>(row, source.width, source.rowStride);
            return true;
        }
        const uint8_t* painted = PaintedRowOf(blockRows.Owner(y));
        if (!painted) return false;
        if (coversWidth) {
            std::memcpy(row, painted, static_cast<size_t>(source.rowStride));
            return true;
        }
        // The bytes that hold any pixel outside the blocks pass; those wholly inside are copied.
        const int64_t inside = FirstWholeByte<Bits>(firstPainted);
        const int64_t insideEnd = EndOfWholeBytes<Bits>(lastPainted);
        if (inside < insideEnd) {
            codec.Pass(row, 0, inside);
            codec.Pass(row, insideEnd, pixelBytes);
        } else {
            codec.Pass(row, 0, pixelBytes);
        }
        ClearRowFill<Bits>(row, source.width, source.rowStride);
        CopyPixelSpan<Bits>(row, painted, firstPainted, lastPainted);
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

    // The stored row of a row of blocks where its blocks paint; null when the input could not be read.
    const uint8_t* PaintedRowOf(int64_t row) {
        if (paintedRowOf == row) return paintedRow.get();
        const PaintValue* rowValues = ValuesOf(row);
        if (!rowValues) return nullptr;
        codec.Fill(paintedRow.get(), OwnedRuns{columns}, rowValues);
        paintedRowOf = row;
        return paintedRow.get();
    }

    size_t Slot(int64_t row) const { return static_cast<size_t>(row & 1); }
    BmpPixel* ColoursIn(int64_t row) { return colours.get() + Slot(row) * static_cast<size_t>(columns.Count()); }

    // The paint values of one row of blocks; null when the input could not be read.
    const PaintValue* ValuesOf(int64_t row) {
        PaintValue* rowValues = values.get() + Slot(row) * static_cast<size_t>(columns.Count());
        if (slotRow[Slot(row)] == row) return rowValues;
        // Only a block whose sample was clamped into the image can be covered: the first or the
        // last of a row, or any in a row whose sample row was clamped.
        const bool rowClamped = blockRows.SampleOf(row) != blockRows.Start(row) + 1;
        const auto mayBeCovered = [&](int64_t c) { return rowClamped || c == columns.lowest || c == columns.highest; };
        // A row of blocks this one takes colours from is made first, in the other slot; it is the
        // row above, whose samples never clamp into earlier blocks, so this recurses once at most.
        BlockIndex cover{};
        for (int64_t c = columns.lowest; c <= columns.highest; ++c) {
            if (mayBeCovered(c) && LatestEarlierCover(blockRows, columns, BlockIndex{row, c}, blockRows.lowest, cover) &&
                cover.row != row && !ValuesOf(cover.row)) {
                return nullptr;
            }
        }
        if (!ReadAt(OffsetOf(blockRows.SampleOf(row)), sampleRow.get(), static_cast<size_t>(source.rowStride))) {
            return nullptr;
        }
        BmpPixel* rowColours = ColoursIn(row);
        for (int64_t c = columns.lowest; c <= columns.highest; ++c) {
            if (mayBeCovered(c) && LatestEarlierCover(blockRows, columns, BlockIndex{row, c}, blockRows.lowest, cover)) {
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
    int64_t pixelBytes;
    // The columns the blocks paint, and whether that is every column.
    int64_t firstPainted;
    int64_t lastPainted;
    bool coversWidth;
    bool inputFailed = false;
    int32_t rowsPerBlock = 1;
    int64_t position = -1;
    std::unique_ptr<uint8_t[]> rowBlock;
    std::unique_ptr<uint8_t[]> sampleRow;
    std::unique_ptr<uint8_t[]> paintedRow;
    int64_t paintedRowOf = INT64_MIN;
    std::unique_ptr<BmpPixel[]> colours;
    std::unique_ptr<PaintValue[]> values;
    int64_t slotRow[2] = {INT64_MIN, INT64_MIN};
};

// What a write came to.
enum class Outcome { Written, InputFailed, OutputFailed };

template <typename Codec>
Outcome StreamWith(Codec& codec, const StreamSource& source, const BmpImage& image, const BlockPlan& plan,
                   const char* outputPath, ExistingOutput existing, const char* jobRecord) {
    MosaicStream<Codec> stream(source, image, codec, plan);
    const auto body = [](std::FILE* output, void* context) { return static_cast<MosaicStream<Codec>*>(context)->Run(output); };
    if (WriteBmpFile(outputPath, body, &stream, existing, jobRecord)) return Outcome::Written;
    return stream.InputFailed() ? Outcome::InputFailed : Outcome::OutputFailed;
}

Outcome StreamByDepth(const StreamSource& source, const BmpImage& image, const StoredRows& rows, const BlockPlan& plan,
                      const char* outputPath, ExistingOutput existing, const char* jobRecord) {
    return VisitDepth(image.GetDepth(), [&](auto depth) {
        const auto codec = RowCodecs<decltype(depth)::value>::NewTranscoder(image, rows);
        if (!codec || !codec->Ready()) return Outcome::InputFailed;
        return StreamWith(*codec, source, image, plan, outputPath, existing, jobRecord);
    });
}

}  // namespace

FileMosaic::~FileMosaic() {
    if (input) std::fclose(input);
}

bool FileMosaic::Open(const char* inputPath) {
    if (inputPath == nullptr || !CheckTypeSizes()) return false;
    std::FILE* opened = std::fopen(inputPath, "rb");
    // The rows are read in blocks and sample rows straight into their buffers; a stream buffer
    // would add a copy and split each sample row into several reads. The headers and the colour
    // table come through a block of their own.
    if (opened) std::setvbuf(opened, nullptr, _IONBF, 0);
    return OpenFrom(opened, inputPath);
}

bool FileMosaic::OpenFrom(std::FILE* opened, const char* inputPath) {
    // A device or a FIFO cannot be read twice, so it never starts a stream.
    const bool readOnce = IsExistingNonRegularFile(inputPath);
    input = opened;
    report = LoadReport{};
    if (!input) {
        report.outcome.refusal = LoadRefusal::CannotOpen;
        return false;
    }
    ByteSource head(input);
    if (readOnce) return LoadWhole(head);
    if (ReadUpToRows(image, head, ModuleAcceptance, report) != LoadRefusal::None) {
        std::fclose(input);
        input = nullptr;
        return false;
    }
    rows = StoredRowsOf(report.layout);
    if (!LocateCompleteRows(head.Position())) return Reload();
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

bool FileMosaic::LoadWhole(ByteSource& source) {
    const StreamGuard file(input);
    input = nullptr;
    report = LoadBmp(image, source, ModuleAcceptance);
    return report.outcome.Loaded();
}

// The input is read again from its start through the stream already open, never reopened by its
// name, which may by now name another file.
bool FileMosaic::Reload() {
    if (std::fseek(input, 0, SEEK_SET) != 0) {
        std::fclose(input);
        input = nullptr;
        return false;
    }
    ByteSource source(input);
    return LoadWhole(source);
}

// Notes that the rows start at `position` and tells whether every row is there in full: the
// reader's rules for data that ends early are the image's. The offsets of all rows then lie within
// a size the stream itself reported, so they fit its seek.
bool FileMosaic::LocateCompleteRows(int64_t position) {
    if (std::fseek(input, 0, SEEK_END) != 0) return false;
    const long size = std::ftell(input);
    if (size < position) return false;
    firstRowOffset = position;
    return RowStride(rows.width, image.GetDepth()) * rows.height <= int64_t{size} - position;
}

bool FileMosaic::Write(const char* outputPath, int32_t left, int32_t top, int32_t right, int32_t bottom,
                       int32_t stride, ExistingOutput existing, const char* jobRecord) {
    inputFailed = false;
    // Windows does not let a file that is open be replaced, so a mosaic over its own input is
    // made in memory everywhere.
    if (Streamed() && IsSameFile(inputName.get(), outputPath) && !Reload()) {
        inputFailed = true;
        return false;
    }
    if (!Streamed()) {
        PixelateBlocksWithStride(image, left, top, right, bottom, stride);
        return SaveBmpFile(image, outputPath, existing, jobRecord);
    }
    const StreamSource source{input, firstRowOffset, rows.width, rows.height, RowStride(rows.width, image.GetDepth())};
    const Outcome outcome =
        StreamByDepth(source, image, rows, BlockPlan{left, top, right, bottom, stride}, outputPath, existing, jobRecord);
    inputFailed = outcome == Outcome::InputFailed;
    return outcome == Outcome::Written;
}

}  // namespace rastero
