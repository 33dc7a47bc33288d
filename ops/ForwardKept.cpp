#include "ops/ForwardKept.h"

#include <algorithm>
#include <memory>
#include <new>

#include "bmpfile/BmpDecoder.h"
#include "bmpfile/LittleEndian.h"
#include "bmpfile/StoredColours.h"
#include "bmpfile/StoredValues.h"
#include "ops/StoredBand.h"

namespace rastero {

namespace {

bool Put(std::FILE* output, const uint8_t* bytes, size_t count) {
    return count == 0 || std::fwrite(bytes, 1, count, output) == count;
}

// Stored rows in file order, bottom row first: those that arrive, then, once the source has
// ended, the rows the decoded reading gives in their place: white, or, under a policy that
// repeats the last 16-bit word, that word from where the data ended.
class ForwardRows {
public:
    ForwardRows(ByteSource& source, const BmpLayout& layout, const BmpImage& palette, bool repeatsWord)
        : source(source), layout(layout), palette(palette), repeatsWord(repeatsWord && layout.variant.bitCount == 16) {}

    // The next row into `row` (a stride long); false when memory for the missing rows could not be had.
    bool Next(uint8_t* row) {
        const auto stride = static_cast<size_t>(layout.stride);
        if (!missing) {
            const size_t got = source.Ended() ? 0 : source.Read(row, stride);
            if (got == stride) {
                ++whole;
                if (repeatsWord) lastWord = WordAt(row, layout.variant.width - 1);
                return true;
            }
            return MakeMissing(row, got);
        }
        std::copy_n(missing.get(), stride, row);
        return true;
    }

    int32_t Whole() const { return whole; }
    MissingFill Fill() const { return repeatsWord ? MissingFill::LastColour : MissingFill::White; }

private:
    static uint16_t WordAt(const uint8_t* row, int64_t x) {
        return static_cast<uint16_t>(row[2 * x] | row[2 * x + 1] << 8);
    }

    // The short row, `got` bytes of it in `row`, completed, and `missing` made, the rows after it.
    bool MakeMissing(uint8_t* row, size_t got) {
        const BmpVariant& v = layout.variant;
        missing.reset(new (std::nothrow) uint8_t[static_cast<size_t>(layout.stride)]());
        if (!missing) return false;
        if (!repeatsWord) {
            BmpPixel held = WhitePixel;
            const uint64_t value = NearestStoredValue(layout, palette, WhitePixel, held);
            const std::vector<uint64_t> values(static_cast<size_t>(v.width), value);
            PackStoredRow(values.data(), v.width, v.bitCount, missing.get());
            std::copy_n(missing.get(), static_cast<size_t>(layout.stride), row);
            return true;
        }
        // The word buffer as the data left it: the last whole word, its low byte replaced by an odd
        // byte that arrived after it.
        const auto offset = static_cast<int64_t>(got);
        const int64_t words = std::min<int64_t>(offset / 2, v.width);
        uint16_t word = words > 0 ? WordAt(row, words - 1) : lastWord;
        if (offset < 2 * int64_t{v.width} && offset % 2 == 1) {
            word = static_cast<uint16_t>((word & 0xFF00) | row[offset - 1]);
        }
        std::fill(row + std::min<int64_t>(offset, 2 * int64_t{v.width}), row + layout.stride, uint8_t{0});
        for (int64_t x = offset / 2; x < v.width; ++x) StoreLittle16(row + 2 * x, word);
        for (int64_t x = 0; x < v.width; ++x) StoreLittle16(missing.get() + 2 * x, word);
        return true;
    }

    ByteSource& source;
    const BmpLayout& layout;
    const BmpImage& palette;
    const bool repeatsWord;
    std::unique_ptr<uint8_t[]> missing;
    uint16_t lastWord = 0;
    int32_t whole = 0;
};

template <typename Value>
ForwardEnd WriteRows(ForwardRows& rows, const BmpLayout& layout, const StoredColours& colours,
                     const std::vector<Region>& regions, const std::vector<uint64_t>& fills, std::FILE* output) {
    const BmpVariant& v = layout.variant;
    const auto stride = static_cast<size_t>(layout.stride);
    const Band band = PaintedRows(regions, v.width, v.height);
    const std::vector<Value> values(fills.begin(), fills.end());
    // An empty band holds no row.
    const Band held = band.Empty() ? Band{0, 0} : band;
    StoredBand<Value> painter(regions, values, v.width, v.height, v.bitCount, layout.stride, held, &colours);
    std::unique_ptr<uint8_t[]> plain(new (std::nothrow) uint8_t[stride]);
    if (!painter.Ready() || !plain) return ForwardEnd::InputFailed;
    bool written = true;
    const auto give = [&](int32_t, const uint8_t* row, int64_t, int64_t) { return written = Put(output, row, stride); };
    for (int32_t y = v.height - 1; y >= 0; --y) {
        const bool painted = !band.Empty() && y >= band.first && y <= band.last;
        uint8_t* row = painted ? painter.Slot(y) : plain.get();
        if (!rows.Next(row)) return ForwardEnd::InputFailed;
        if (painted ? !painter.Take(y, give) : !Put(output, row, stride)) return ForwardEnd::OutputFailed;
    }
    return written ? ForwardEnd::Written : ForwardEnd::OutputFailed;
}

// What follows the rows, passed on as it comes.
bool CopyRest(ByteSource& source, std::FILE* output) {
    uint8_t block[4096];
    for (size_t got; (got = source.Read(block, sizeof block)) > 0;) {
        if (!Put(output, block, got)) return false;
    }
    return true;
}

}  // namespace

bool KeepsForward(const BmpLayout& layout) {
    const BmpVariant& v = layout.variant;
    if (IsRunLength(layout.format) || !HoldsStoredValues(v.bitCount) || v.topDown || layout.stride <= 0) {
        return false;
    }
    return layout.paletteAt + layout.paletteEntrySize * layout.paletteCount <= layout.dataAt &&
           layout.dataAt <= ForwardPrefixLimit;
}

ForwardEnd WriteKeptForward(const uint8_t* prefix, size_t prefixLength, ByteSource& source, const BmpLayout& layout,
                            const BmpImage& palette, bool repeatsLastWord, const std::vector<Region>& given,
                            const std::vector<uint64_t>& fills, std::FILE* output, MissingRows& missing) {
    if (!Put(output, prefix, prefixLength)) return ForwardEnd::OutputFailed;
    // Grown and cut against the whole picture, as a copied output's are.
    std::vector<Region> regions;
    for (const Region& region : given) regions.push_back(Resolved(region, layout.variant.width, layout.variant.height));
    // A prefix that came up short leaves the source ended: every row is missing.
    ForwardRows rows(source, layout, palette, repeatsLastWord);
    // What a block of mean colours reads its pixels as.
    const StoredColours colours(layout, palette);
    if (!colours.Ready()) return ForwardEnd::InputFailed;
    const ForwardEnd end = layout.variant.bitCount == 64
                               ? WriteRows<uint64_t>(rows, layout, colours, regions, fills, output)
                               : WriteRows<uint32_t>(rows, layout, colours, regions, fills, output);
    missing = RowsNotReached(layout.variant, rows.Whole(), rows.Fill());
    if (end != ForwardEnd::Written) return end;
    return CopyRest(source, output) ? ForwardEnd::Written : ForwardEnd::OutputFailed;
}

}  // namespace rastero
