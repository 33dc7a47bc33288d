#include "ops/KeptRunLength.h"

#include <algorithm>
#include <memory>
#include <new>

#include "bmpfile/BmpDecoder.h"
#include "bmpfile/RunLengthEncoder.h"
#include "bmpfile/RunLengthRewrite.h"
#include "bmpfile/StoredColours.h"
#include "ops/RegionRows.h"

namespace rastero {

namespace {

// The file's bytes before its codes, copied to `output` through `input`'s descriptor position,
// which is left where the source reading it expects it; `head` keeps the first of them.
bool CopyHead(std::FILE* input, int64_t dataAt, std::FILE* output, uint8_t* head, size_t headLength) {
    const long resume = std::ftell(input);
    if (resume < 0 || std::fseek(input, 0, SEEK_SET) != 0) return false;
    constexpr size_t Block = size_t{64} << 10;
    const std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[Block]);
    bool copied = block != nullptr;
    for (int64_t done = 0; copied && done < dataAt;) {
        const auto count = static_cast<size_t>(std::min<int64_t>(Block, dataAt - done));
        copied = std::fread(block.get(), 1, count, input) == count && std::fwrite(block.get(), 1, count, output) == count;
        if (copied && done < static_cast<int64_t>(headLength)) {
            std::copy_n(block.get(), std::min(count, headLength - static_cast<size_t>(done)), head + done);
        }
        done += static_cast<int64_t>(count);
    }
    return std::fseek(input, resume, SEEK_SET) == 0 && copied;
}

// The headers' sizes moved by the change in the codes' length, written over the output's start.
bool PatchSizes(std::FILE* output, uint8_t* head, size_t headLength, int64_t growth) {
    if (growth == 0) return true;
    if (!ShiftDataSizes(head, headLength, growth)) return false;
    return std::fflush(output) == 0 && std::fseek(output, 0, SEEK_SET) == 0 &&
           std::fwrite(head, 1, headLength, output) == headLength && std::fseek(output, 0, SEEK_END) == 0;
}

// The columns the regions paint or sample, and the regions as they are in them: only that part of
// each row in the band is painted, so a face in a wide picture costs its own width a row.
ColumnSpan PaintedPart(const std::vector<Region>& given, const BmpVariant& v, std::vector<Region>& painted) {
    // Grown and cut against the whole picture, before any part of its rows is taken.
    std::vector<Region> regions;
    for (const Region& region : given) regions.push_back(Resolved(region, v.width, v.height));
    const Band columns = PaintedColumns(regions, v.width, v.height);
    if (!columns.Empty() && ShiftedLeft(regions, columns.first, painted)) {
        return ColumnSpan{columns.first, columns.last - columns.first + 1};
    }
    painted = regions;
    return ColumnSpan{0, v.width};
}

// The rewritten codes gathered into large writes: a row's codes are a few hundred bytes, and the
// output stream's own buffer is a page.
class BlockOutput {
public:
    explicit BlockOutput(std::FILE* file) : file(file), block(new (std::nothrow) uint8_t[Capacity]) {}

    bool Ready() const { return block != nullptr; }

    bool Write(const uint8_t* bytes, size_t count) {
        if (used + count > Capacity && !Flush()) return false;
        if (count >= Capacity) return std::fwrite(bytes, 1, count, file) == count;
        std::copy_n(bytes, count, block.get() + used);
        used += count;
        return true;
    }

    bool Flush() {
        const size_t count = used;
        used = 0;
        return std::fwrite(block.get(), 1, count, file) == count;
    }

private:
    static constexpr size_t Capacity = size_t{256} << 10;
    std::FILE* file;
    std::unique_ptr<uint8_t[]> block;
    size_t used = 0;
};

}  // namespace

bool KeepsRunLength(const BmpLayout& layout, int64_t size) {
    const bool codes = layout.format == RowFormat::RunLength8 || layout.format == RowFormat::RunLength4;
    return codes && !layout.variant.topDown && size >= layout.dataAt;
}

KeptEnd WriteKeptRunLength(std::FILE* input, ByteSource& source, const BmpLayout& layout, const BmpImage& palette,
                           const std::vector<Region>& regions, const std::vector<uint64_t>& fills, std::FILE* output,
                           MissingRows& missing) {
    const BmpVariant& v = layout.variant;
    if (source.Position() != layout.dataAt) return KeptEnd::NotKept;
    uint8_t head[LayoutHeadBytes];
    const size_t headLength = static_cast<size_t>(std::min<int64_t>(layout.dataAt, sizeof head));
    if (!CopyHead(input, layout.dataAt, output, head, headLength)) return KeptEnd::InputFailed;
    const Band band = PaintedRows(regions, v.width, v.height);
    std::vector<Region> painted;
    const ColumnSpan columns = PaintedPart(regions, v, painted);
    const std::vector<uint32_t> values(fills.begin(), fills.end());
    const StoredColours colours(layout, palette);
    RegionRows<uint32_t> painter(painted, columns.count, v.height, values, band, &colours);
    BlockOutput stream(output);
    if (!colours.Ready() || !painter.Ready() || !stream.Ready()) return KeptEnd::NotKept;
    const RunLengthRewrite rewrite =
        RewriteRunLength(source, layout, RowBand{band.first, band.last}, columns, painter, stream);
    if (rewrite.failure == RewriteFailure::WriteFailed || !stream.Flush()) return KeptEnd::OutputFailed;
    if (rewrite.failure != RewriteFailure::None) return KeptEnd::NotKept;
    if (!PatchSizes(output, head, headLength, rewrite.growth)) return KeptEnd::NotKept;
    missing = RowsNotReached(v, rewrite.dataEnded ? rewrite.stopRow : v.height, MissingFill::FirstEntry);
    return KeptEnd::Written;
}

}  // namespace rastero
