/*
 * Tests run-length (RLE8 and RLE4) handling from four sides: how the code splitter groups codes
 * into units of rows, what the row encoder emits, how the rewriter repaints a band of rows, and
 * whether an outside decoder agrees. Each test builds a file with `RunLengthFile`, reads it back
 * into palette indexes with `DecodeIndexes`, and compares indexes before and after. `Rewrite`
 * follows a fixed order: it reads the headers, which leaves the source at the codes, then rewrites
 * the codes, then shifts the header sizes by the growth. `RectanglePainter` stands in for the
 * caller and hands rows back late, as a mosaic would.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "bmpfile/BmpDecoder.h"
#include "bmpfile/RunLengthEncoder.h"
#include "bmpfile/RunLengthRewrite.h"
#include "bmpfile/RunLengthUnits.h"
#include "tests/bmpfile/BmpFixture.h"
#include "tests/support/TempFolder.h"

namespace rastero {
namespace {

// An RLE8 or RLE4 file of the given codes, with the fixture palette (entry i has green 255 - i).
// `oddStart` puts one byte between the palette and the codes, so they start at an odd offset.
Bytes RunLengthFile(int32_t width, int32_t height, bool fourBits, const Bytes& codes, bool oddStart = false) {
    // The fixture is made one pixel in size and then given the real width, height and compression.
    // The codes become the rows, and biSizeImage is set to their length, so a stream that is cut
    // short still gets a size that matches its bytes. Settle is called only once the table and the
    // rows are final.
    BmpFixture fixture = MakeFixture(1, 1, fourBits ? 4 : 8);
    fixture.info.biWidth = width;
    fixture.info.biHeight = height;
    fixture.info.biCompression = fourBits ? BI_RLE4 : BI_RLE8;
    // The extra byte goes after the palette entries, which pushes the codes one byte further
    // along.
    if (oddStart) fixture.table.push_back(0xA5);
    fixture.rows = codes;
    fixture.info.biSizeImage = static_cast<uint32_t>(codes.size());
    fixture.Settle();
    return fixture.FileBytes();
}

struct Decoded {
    int32_t width = 0;
    int32_t height = 0;
    // Palette indexes, top row first.
    std::vector<uint8_t> indexes;
};

// The indexes the tool's reading of a file gives.
Decoded DecodeIndexes(const Bytes& file) {
    BmpImage image;
    ByteSource source(file.data(), file.size());
    const LoadReport report = LoadBmpForTool(image, source);
    EXPECT_EQ(report.outcome.refusal, LoadRefusal::None);
    Decoded decoded{image.GetWidth(), image.GetHeight(), {}};
    for (int32_t y = 0; y < decoded.height; ++y) {
        for (int32_t x = 0; x < decoded.width; ++x) {
            decoded.indexes.push_back(static_cast<uint8_t>(255 - image.PixelAt(x, y).green));
        }
    }
    return decoded;
}

// Write always returns true, so the rewriter never sees an output failure here; every call appends
// its bytes in order.
struct VectorOutput {
    Bytes bytes;
    bool Write(const uint8_t* data, size_t count) {
        bytes.insert(bytes.end(), data, data + count);
        return true;
    }
};

// Paints index `value` over columns [left, right) of image rows top .. bottom but the rows of
// `gap`, and hands rows back `delay` rows late (all of them once the band's top row or the row
// below the gap is in), as a mosaic holds them.
struct RectanglePainter {
    // `bandTop` is the row whose arrival releases every held row. `delay` is how many rows may be
    // held before the oldest one is handed back.
    int32_t width;
    int32_t left, right, top, bottom;
    uint8_t value;
    size_t delay;
    int32_t bandTop;
    std::vector<uint8_t> slot;
    std::deque<std::pair<int32_t, std::vector<uint8_t>>> held;
    // The default {0, -1} is an empty band, so `InGap` is false for every row unless a gap is
    // given.
    RowBand gap{0, -1};

    bool InGap(int32_t y) const { return y >= gap.top && y <= gap.bottom; }

    // Each call refills the slot with 0xEE, so a byte that nothing writes before Done reads back
    // as index 0xEE.
    uint8_t* Row(int32_t) {
        slot.assign(static_cast<size_t>(width), 0xEE);
        return slot.data();
    }

    template <typename Give>
    bool Done(int32_t y, Give& give) {
        // Only rows inside top..bottom and outside the gap get the rectangle; every other row goes
        // back as it came in.
        if (y >= top && y <= bottom && !InGap(y)) {
            for (int32_t x = left; x < right; ++x) slot[static_cast<size_t>(x)] = value;
        }
        // `slot` is an lvalue, so the held entry is a copy, and the next Row call cannot overwrite
        // a row still waiting to be handed back.
        held.emplace_back(y, slot);
        // Example with delay 2 and band top 20: after row 20 everything held is given back; after
        // rows 21 and 22 two rows are held; row 23 makes three, so row 21 is given back. A row
        // just below the gap also drains the queue.
        while (!held.empty() && (held.size() > delay || y == bandTop || InGap(y - 1))) {
            const auto row = std::move(held.front());
            held.pop_front();
            // When the callback refuses a row, Done returns false at once, and the rows still held
            // stay unsent.
            if (!give(row.first, row.second.data())) return false;
        }
        return true;
    }
};

// The same, telling the rewriter that it leaves the gap's rows as they are.
struct GappedPainter : RectanglePainter {
    // The rewriter is told that rows in the gap are not wanted.
    bool Wants(int32_t y) const { return !InGap(y); }
};

// Columns 0..0 and rows 0..-1 are both empty, so no pixel is changed; the delay of 2 still makes
// rows come back late.
RectanglePainter PaintNothing(int32_t width, RowBand band) { return {width, 0, 0, 0, -1, 0, 2, band.top, {}, {}}; }

struct Rewritten {
    RunLengthRewrite result;
    Bytes file;
    int64_t dataAt = 0;
};

// The whole output file: the input's headers with their sizes shifted, and the rewritten data.
template <typename Painter>
Rewritten Rewrite(const Bytes& input, RowBand band, Painter& painter) {
    // ReadUpToRows fills `report.layout` and moves the source to the codes, and RewriteRunLength
    // then reads from that same source.
    BmpImage header;
    ByteSource source(input.data(), input.size());
    LoadReport report;
    EXPECT_EQ(ReadUpToRows(header, source, WideAcceptance, report), LoadRefusal::None);
    VectorOutput output;
    Rewritten rewritten;
    rewritten.result = RewriteRunLength(source, report.layout, band, painter, output);
    rewritten.dataAt = report.layout.dataAt;
    // The output file is the input's bytes up to the codes, with their size fields shifted by the
    // growth, followed by the rewriter's output.
    rewritten.file.assign(input.begin(), input.begin() + rewritten.dataAt);
    EXPECT_TRUE(ShiftDataSizes(rewritten.file.data(), rewritten.file.size(), rewritten.result.growth));
    rewritten.file.insert(rewritten.file.end(), output.bytes.begin(), output.bytes.end());
    return rewritten;
}

struct CodesCase {
    const char* name;
    int32_t width;
    int32_t height;
    bool fourBits;
    Bytes codes;
};

// Small pictures of every kind of code: encoded runs, absolute runs of odd lengths, deltas within
// a row and across rows, an early end-of-bitmap, codes cut short, odd RLE4 widths, bytes after the
// end, the last row ended by end-of-bitmap, a delta past the right edge.
const std::vector<CodesCase>& CodesCases() {
    // A static local, so the table is built once and shared by every test that looks up a case by
    // name.
    static const std::vector<CodesCase> cases = {
        {"encoded runs", 6, 3, false, {3, 1, 3, 2, 0, 0, 6, 5, 0, 0, 2, 7, 4, 8, 0, 0, 0, 1}},
        {"odd absolute runs", 5, 2, false, {0, 5, 9, 8, 7, 6, 5, 0, 0, 0, 0, 3, 1, 2, 3, 0, 2, 9, 0, 0, 0, 1}},
        {"delta within a row", 8, 2, false, {2, 1, 0, 2, 3, 0, 2, 4, 0, 0, 8, 6, 0, 0, 0, 1}},
        {"delta across rows", 6, 5, false, {2, 1, 0, 2, 1, 2, 3, 5, 0, 0, 6, 2, 0, 0, 6, 3, 0, 0, 0, 1}},
        {"early end-of-bitmap", 4, 4, false, {4, 1, 0, 0, 2, 2, 0, 1}},
        {"codes cut short", 4, 3, false, {4, 1, 0, 0, 0, 4, 1, 2}},
        {"odd RLE4 width", 5, 3, true, {5, 0x12, 0, 0, 0, 3, 0xAB, 0xC0, 2, 0xDE, 0, 0, 3, 0x45, 2, 0x67, 0, 0, 0, 1}},
        {"RLE4 delta across rows", 7, 4, true, {3, 0x11, 0, 2, 2, 2, 2, 0x23, 0, 0, 7, 0x45, 0, 0, 0, 1}},
        {"bytes after the end", 3, 2, false, {3, 1, 0, 0, 3, 2, 0, 0, 0, 1, 0xDE, 0xAD, 0xBE}},
        {"last row ends the bitmap", 3, 2, false, {3, 1, 0, 0, 3, 2, 0, 1}},
        {"delta past the right edge", 4, 3, false, {4, 1, 0, 0, 0, 2, 9, 0, 4, 5, 0, 0}},
    };
    return cases;
}

// Trace for "delta across rows": the codes 2,1 and delta 0,2,1,2 move down two rows, then 3,5 and
// end-of-line follow. Rows 0 to 2 form one unit of 10 bytes starting at 0. Rows 3 and 4 each take
// 4 bytes, at 10 and at 14. The final end-of-bitmap belongs to no unit, because it comes after the
// last row.
TEST(RunLengthTest, SplitterTiesRowsThatDeltasAndEarlyEndsJoin) {
    struct Expected {
        const char* name;
        std::vector<CodeUnit> units;
    };
    // firstRow, rows, codesStop, lastCodeRow, codesAt, codesLength
    const std::vector<Expected> table = {
        {"delta across rows", {{0, 3, false, 0, 0, 10}, {3, 1, false, 0, 10, 4}, {4, 1, false, 0, 14, 4}}},
        {"early end-of-bitmap", {{0, 1, false, 0, 0, 4}, {1, 3, true, 1, 4, 4}}},
        {"codes cut short", {{0, 1, false, 0, 0, 4}, {1, 2, true, 1, 4, 4}}},
        {"RLE4 delta across rows", {{0, 3, false, 0, 0, 10}, {3, 1, false, 0, 10, 4}}},
        {"last row ends the bitmap", {{0, 1, false, 0, 0, 4}, {1, 1, true, 1, 4, 4}}},
        {"delta past the right edge", {{0, 1, false, 0, 0, 4}, {1, 2, true, 1, 4, 4}}},
        {"bytes after the end", {{0, 1, false, 0, 0, 4}, {1, 1, false, 0, 4, 4}}},
    };
    for (const Expected& expected : table) {
        SCOPED_TRACE(expected.name);
        const CodesCase* found = nullptr;
        for (const CodesCase& c : CodesCases()) {
            if (std::string(c.name) == expected.name) found = &c;
        }
        ASSERT_NE(found, nullptr);
        const Bytes file = RunLengthFile(found->width, found->height, found->fourBits, found->codes);
        BmpLayout layout;
        ASSERT_EQ(ParseLayout(file.data(), file.size(), WideAcceptance, layout), LoadRefusal::None);
        // The source starts at the codes, so unit offsets count from the first code byte, which is
        // also where the case's `codes` vector starts.
        ByteSource source(file.data() + layout.dataAt, file.size() - static_cast<size_t>(layout.dataAt));
        CodeSplitter splitter(source, layout);
        CodeBytes codes(1 << 20);
        CodeUnit unit;
        std::vector<CodeUnit> units;
        while (splitter.Next(unit, codes)) {
            // The bytes handed out for a unit must be exactly the input slice its offsets name.
            EXPECT_EQ(Bytes(codes.Data(), codes.Data() + codes.Size()),
                      Bytes(found->codes.begin() + unit.codesAt, found->codes.begin() + unit.codesAt + unit.codesLength));
            units.push_back(unit);
        }
        ASSERT_EQ(units.size(), expected.units.size());
        for (size_t i = 0; i < units.size(); ++i) {
            const CodeUnit& have = units[i];
            const CodeUnit& want = expected.units[i];
            EXPECT_EQ(have.firstRow, want.firstRow) << i;
            EXPECT_EQ(have.rows, want.rows) << i;
            EXPECT_EQ(have.codesStop, want.codesStop) << i;
            // lastCodeRow is compared only for units that the codes stop in.
            if (want.codesStop) {
                EXPECT_EQ(have.lastCodeRow, want.lastCodeRow) << i;
            }
            EXPECT_EQ(have.codesAt, want.codesAt) << i;
            EXPECT_EQ(have.codesLength, want.codesLength) << i;
        }
    }
}

// What a splitter makes of a source: every unit with its bytes, and where the codes stopped.
struct Split {
    std::vector<CodeUnit> units;
    std::vector<Bytes> codes;
    int64_t stopRow = 0;
    bool dataEnded = false;
};

// A buffer of 1 << 20 bytes holds every unit these tests make, so an overflow counts as a failure.
Split SplitAll(ByteSource& source, const BmpLayout& layout) {
    CodeSplitter splitter(source, layout);
    CodeBytes codes(1 << 20);
    CodeUnit unit;
    Split split;
    while (splitter.Next(unit, codes)) {
        split.units.push_back(unit);
        split.codes.emplace_back(codes.Data(), codes.Data() + codes.Size());
    }
    EXPECT_FALSE(splitter.Overflowed());
    split.stopRow = splitter.StopRow();
    split.dataEnded = splitter.DataEnded();
    return split;
}

// Long code streams, absolute runs of every length among them, read in place in the block where a
// code lies there whole and a byte at a time where it does not: an open file's blocks end at other
// codes than memory does, and each way must split the codes alike, into the bytes that were read,
// where the tool's reading splits them (which shows in the pixels of a band painted).
TEST(RunLengthTest, LongCodesSplitAlikeFromAFileAndFromMemory) {
    // The code stream is drawn from a fixed-seed LCG, so every run sees the same codes. By the
    // draws, about 20% are end-of-lines, 10% short deltas, 40% absolute runs and 30% encoded runs.
    uint32_t state = 11;
    const auto next = [&state](uint32_t bound) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % bound;
    };
    TempFolder folder;
    const int32_t width = 300;
    for (const bool fourBits : {false, true}) {
        for (const int32_t height : {3000, 60}) {
            Bytes codes;
            while (codes.size() < 120000) {
                const uint32_t kind = next(10);
                if (kind < 2) {
                    codes.insert(codes.end(), {0, 0});
                } else if (kind == 2) {
                    codes.insert(codes.end(), {0, 2, static_cast<uint8_t>(next(8)), static_cast<uint8_t>(next(2))});
                } else if (kind < 6) {
                    const auto count = static_cast<uint8_t>(3 + next(253));
                    codes.insert(codes.end(), {0, count});
                    // An RLE4 absolute run of `count` pixels takes (count + 1) / 2 bytes, and each
                    // run is padded to an even byte count. For example, count 5 takes 3 bytes plus
                    // 1 pad byte, and count 7 takes 4 bytes with no pad.
                    const uint32_t bytes = fourBits ? (count + 1u) / 2 : count;
                    for (uint32_t k = 0; k < bytes + bytes % 2; ++k) codes.push_back(static_cast<uint8_t>(next(256)));
                } else {
                    codes.insert(codes.end(), {static_cast<uint8_t>(1 + next(255)), static_cast<uint8_t>(next(256))});
                }
            }
            SCOPED_TRACE(std::string(fourBits ? "RLE4, " : "RLE8, ") + std::to_string(height) + " rows");
            const Bytes file = RunLengthFile(width, height, fourBits, codes);
            BmpLayout layout;
            ASSERT_EQ(ParseLayout(file.data(), file.size(), WideAcceptance, layout), LoadRefusal::None);
            ByteSource memory(file.data() + layout.dataAt, file.size() - static_cast<size_t>(layout.dataAt));
            const Split want = SplitAll(memory, layout);
            const std::string path = folder.File("codes.bin");
            // The file written holds only the codes, so its offsets line up with those of the
            // memory source, which starts at dataAt.
            WriteFileBytes(path, codes);
            std::FILE* stream = std::fopen(path.c_str(), "rb");
            ASSERT_NE(stream, nullptr);
            ByteSource fromFile(stream);
            const Split have = SplitAll(fromFile, layout);
            std::fclose(stream);
            ASSERT_EQ(have.units.size(), want.units.size());
            // The stop row and the end-of-data flag must match too, not just the units.
            EXPECT_EQ(have.stopRow, want.stopRow);
            EXPECT_EQ(have.dataEnded, want.dataEnded);
            for (size_t i = 0; i < want.units.size(); ++i) {
                const CodeUnit& unit = want.units[i];
                EXPECT_EQ(have.units[i].firstRow, unit.firstRow) << i;
                EXPECT_EQ(have.units[i].rows, unit.rows) << i;
                EXPECT_EQ(have.units[i].codesStop, unit.codesStop) << i;
                EXPECT_EQ(have.units[i].codesAt, unit.codesAt) << i;
                EXPECT_EQ(have.units[i].codesLength, unit.codesLength) << i;
                EXPECT_EQ(have.codes[i], want.codes[i]) << i;
                EXPECT_EQ(want.codes[i], Bytes(codes.begin() + unit.codesAt, codes.begin() + unit.codesAt + unit.codesLength))
                    << i;
            }
            // top is below height / 2 and the band spans height / 3 + 1 rows, so the band always
            // lies inside the picture.
            const auto top = static_cast<int32_t>(next(height / 2));
            const RowBand band{top, top + height / 3};
            const int32_t left = 40, right = 200;
            RectanglePainter painter{width, left, right, band.top, band.bottom, 5, 1, band.top, {}, {}};
            const Rewritten rewritten = Rewrite(file, band, painter);
            ASSERT_EQ(rewritten.result.failure, RewriteFailure::None);
            Decoded expected = DecodeIndexes(file);
            for (int32_t y = band.top; y <= band.bottom; ++y) {
                // The indexes are stored top row first, so row y of the box starts at y * width +
                // left.
                std::fill_n(expected.indexes.begin() + y * width + left, right - left, uint8_t{5});
            }
            EXPECT_EQ(DecodeIndexes(rewritten.file).indexes, expected.indexes);
            // Units of the gap's rows alone keep their codes unread, the rows around them painted.
            const RowBand gap{band.top + 20, band.bottom - 30};
            // Aggregate initialisation: the inner braces fill the base painter, including its gap.
            GappedPainter gapped{{width, left, right, band.top, band.bottom, 5, 1, band.top, {}, {}, gap}};
            const Rewritten around = Rewrite(file, band, gapped);
            ASSERT_EQ(around.result.failure, RewriteFailure::None);
            Decoded aroundExpected = DecodeIndexes(file);
            for (int32_t y = band.top; y <= band.bottom; ++y) {
                if (y >= gap.top && y <= gap.bottom) continue;
                std::fill_n(aroundExpected.indexes.begin() + y * width + left, right - left, uint8_t{5});
            }
            EXPECT_EQ(DecodeIndexes(around.file).indexes, aroundExpected.indexes);
        }
    }
}

// Rows of many shapes: runs of every length around the longest code, alternating colours, ramps,
// random values of few and of many colours.
std::vector<uint8_t> PatternRow(int32_t width, int32_t pattern, uint32_t& state, bool fourBits) {
    // The LCG state is passed by reference, so every call carries on the same sequence and each
    // row gets fresh random values.
    std::vector<uint8_t> row(static_cast<size_t>(width));
    const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    for (int32_t x = 0; x < width; ++x) {
        uint32_t value = 0;
        switch (pattern) {
            case 0: value = 7; break;
            case 1: value = static_cast<uint32_t>(x % 2 == 0 ? 3 : 12); break;
            case 2: value = static_cast<uint32_t>(x); break;
            case 3: value = next() % 3; break;
            // Only the low bits survive the cast below, which gives up to 256 colours in RLE8 and
            // 16 in RLE4.
            case 4: value = next(); break;
            // Pattern 5 and above gives runs of five pixels that alternate between a ramp value
            // and index 9.
            default: value = static_cast<uint32_t>(x / 5 % 2 == 0 ? x / 5 : 9); break;
        }
        // In RLE4, only the low four bits are kept, because an index must fit in a nibble.
        row[static_cast<size_t>(x)] = static_cast<uint8_t>(fourBits ? value & 15 : value);
    }
    return row;
}

struct EncodedPicture {
    Bytes file;
    std::vector<uint8_t> indexes;  // top row first
    std::string name;
};

// Each picture gets one pattern per row: 2 depths, 2 start offsets and 16 widths make 64 pictures.
// The widths cluster around the 255-pixel code limit.
std::vector<EncodedPicture> EncodedPictures() {
    std::vector<EncodedPicture> pictures;
    uint32_t state = 99;
    for (bool fourBits : {false, true}) {
        for (bool oddStart : {false, true}) {
            for (int32_t width : {1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 254, 255, 256, 257, 511, 600}) {
                const int32_t height = 6;
                EncodedPicture picture;
                picture.name = std::string(fourBits ? "rle4" : "rle8") + (oddStart ? "-odd" : "") + "-w" +
                               std::to_string(width);
                Bytes codes;
                std::vector<std::vector<uint8_t>> rows;
                // The style is chosen with the same odd start that RunLengthFile gives the codes,
                // so the encoder knows the codes' alignment.
                const RunLengthStyle style = StyleFor(fourBits, oddStart ? 1 : 0);
                for (int32_t pattern = 0; pattern < height; ++pattern) {
                    rows.push_back(PatternRow(width, pattern, state, fourBits));
                    // The buffer is sized by MaxRowCodeBytes, and the EXPECT below confirms the
                    // encoder kept within it.
                    std::vector<uint8_t> out(static_cast<size_t>(MaxRowCodeBytes(width)));
                    const size_t length = EncodeRunLengthRow(rows.back().data(), width, style, out.data());
                    EXPECT_LE(length, out.size());
                    codes.insert(codes.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length));
                }
                codes.insert(codes.end(), EndOfBitmapCode, EndOfBitmapCode + 2);
                // Rows are stored bottom row first.
                for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
                    picture.indexes.insert(picture.indexes.end(), row->begin(), row->end());
                }
                picture.file = RunLengthFile(width, height, fourBits, codes, oddStart);
                pictures.push_back(picture);
            }
        }
    }
    return pictures;
}

TEST(RunLengthTest, EncodedRowsDecodeToTheirIndexes) {
    for (const EncodedPicture& picture : EncodedPictures()) {
        SCOPED_TRACE(picture.name);
        EXPECT_EQ(DecodeIndexes(picture.file).indexes, picture.indexes);
    }
}

TEST(RunLengthTest, EncoderTakesLongRunsAsEncodedRuns) {
    // out holds 2 * 600 + 2 bytes, which is enough for any row of 600 indexes these calls make.
    const std::vector<uint8_t> same(600, 4);
    uint8_t out[2 * 600 + 2];
    for (bool fourBits : {false, true}) {
        // 255 + 255 + 90 and the end-of-line.
        EXPECT_EQ(EncodeRunLengthRow(same.data(), 600, RunLengthStyle{fourBits, true}, out), 8u);
    }
    // RLE4 takes two alternating indexes as one run too.
    std::vector<uint8_t> alternating(600);
    // Pairs 3 and 12 fit in one byte of two nibbles each, so RLE4 can repeat that byte the way it
    // repeats one colour.
    for (size_t x = 0; x < alternating.size(); ++x) alternating[x] = x % 2 == 0 ? 3 : 12;
    EXPECT_EQ(EncodeRunLengthRow(alternating.data(), 600, RunLengthStyle{true, true}, out), 8u);
    // RLE4 at an odd start still takes two indexes a byte.
    const std::vector<uint8_t> mixed = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(EncodeRunLengthRow(mixed.data(), 8, RunLengthStyle{true, false}, out), 10u);
}

#ifndef _WIN32
// An independent decoder reads the encoder's codes as the tool does, and reads a suite file with a
// box painted as the file with the box's pixels set to index 1.
TEST(RunLengthTest, PillowReadsEncodedRowsAlike) {
    // The test is skipped, not failed, when python3 cannot import PIL.
    if (std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0) GTEST_SKIP() << "no Pillow";
    TempFolder folder;
    ASSERT_FALSE(folder.Path().empty());
    for (const EncodedPicture& picture : EncodedPictures()) {
        WriteFileBytes(folder.Path() + "/" + picture.name + ".bmp", picture.file);
        WriteFileBytes(folder.Path() + "/" + picture.name + ".idx", Bytes(picture.indexes.begin(), picture.indexes.end()));
    }
    // Only RLE8: this Pillow reads an RLE4 absolute run of odd length one pixel short, which the
    // suite's RLE4 file is full of, so it misreads the kept rows there, not the painted ones.
    for (const char* name : {"pal8rle"}) {
        const Bytes input = ReadFileBytes(std::string(RASTERO_BMPSUITE_DIR) + "/g/" + name + ".bmp");
        const RowBand band{20, 40};
        // Width 127, columns 10..49, rows 20..40 and index 1 match the box that the script paints
        // into the source's pixels.
        RectanglePainter painter{127, 10, 50, 20, 40, 1, 5, band.top, {}, {}};
        const Rewritten rewritten = Rewrite(input, band, painter);
        ASSERT_EQ(rewritten.result.failure, RewriteFailure::None);
        WriteFileBytes(folder.Path() + "/suite-" + name + ".bmp", rewritten.file);
        WriteFileBytes(folder.Path() + "/suite-" + name + ".src", input);
    }
    // For each .bmp, the script compares its pixels with the .idx bytes. A suite file is compared
    // with its .src decoded and boxed. Every mismatch is printed, and the script exits 1 if any
    // was found.
    const std::string script =
        "import pathlib,sys\nfrom PIL import Image\nbad=0\n"
        "for p in sorted(pathlib.Path(sys.argv[1]).glob('*.bmp')):\n"
        "    have=bytes(Image.open(p).getdata()); src=p.with_suffix('.src')\n"
        "    if src.exists():\n"
        "        im=Image.open(src); w=im.size[0]; want=bytearray(im.getdata())\n"
        "        for y in range(20,41): want[y*w+10:y*w+50]=bytes([1])*40\n"
        "        want=bytes(want)\n"
        "    else: want=p.with_suffix('.idx').read_bytes()\n"
        "    if have!=want: print(p.name); bad+=1\n"
        "sys.exit(1 if bad else 0)\n";
    WriteFileBytes(folder.Path() + "/check.py", Bytes(script.begin(), script.end()));
    // std::system returns 0 only when the script found no mismatch.
    EXPECT_EQ(std::system(("/usr/bin/python3 " + folder.Path() + "/check.py " + folder.Path()).c_str()), 0);
}
#endif

TEST(RunLengthTest, PaintingNothingGivesTheInputBack) {
    for (const CodesCase& c : CodesCases()) {
        const Bytes input = RunLengthFile(c.width, c.height, c.fourBits, c.codes);
        // The bands are the empty band, the whole picture and every single row, so each unit is
        // rewritten on its own at least once.
        std::vector<RowBand> bands = {{0, -1}, {0, c.height - 1}};
        for (int32_t y = 0; y < c.height; ++y) bands.push_back({y, y});
        for (const RowBand& band : bands) {
            SCOPED_TRACE(std::string(c.name) + " band " + std::to_string(band.top) + ".." + std::to_string(band.bottom));
            RectanglePainter painter = PaintNothing(c.width, band);
            const Rewritten rewritten = Rewrite(input, band, painter);
            EXPECT_EQ(rewritten.result.failure, RewriteFailure::None);
            EXPECT_EQ(rewritten.result.growth, 0);
            // With nothing painted, the rewrite must give back the same bytes, with zero growth,
            // even for cut or faulty codes.
            EXPECT_EQ(rewritten.file, input);
        }
    }
}

TEST(RunLengthTest, PaintingChangesOnlyTheUnitsItTouches) {
    for (const CodesCase& c : CodesCases()) {
        const Bytes input = RunLengthFile(c.width, c.height, c.fourBits, c.codes);
        const Decoded before = DecodeIndexes(input);
        for (int32_t top = 0; top < c.height; ++top) {
            for (int32_t bottom = top; bottom < c.height; ++bottom) {
                SCOPED_TRACE(std::string(c.name) + " rows " + std::to_string(top) + ".." + std::to_string(bottom));
                const RowBand band{top, bottom};
                // Columns 1 and 2 with index 14: every case is at least 3 pixels wide, so the box
                // always fits.
                RectanglePainter painter{c.width, 1, 3, top, bottom, 14, 1, top, {}, {}};
                const Rewritten rewritten = Rewrite(input, band, painter);
                ASSERT_EQ(rewritten.result.failure, RewriteFailure::None);
                Decoded want = before;
                for (int32_t y = top; y <= bottom; ++y) {
                    for (int32_t x = 1; x < 3; ++x) want.indexes[static_cast<size_t>(y * c.width + x)] = 14;
                }
                EXPECT_EQ(DecodeIndexes(rewritten.file).indexes, want.indexes);
                // Offset 2 is the file size and offset 34 is the image size in the BMP headers,
                // and both must grow by exactly the reported growth.
                EXPECT_EQ(Little32(rewritten.file, 2), Little32(input, 2) + rewritten.result.growth);
                EXPECT_EQ(Little32(rewritten.file, 34), Little32(input, 34) + rewritten.result.growth);

                // The units wholly below or above the painted rows keep their codes.
                BmpLayout layout;
                ASSERT_EQ(ParseLayout(input.data(), input.size(), WideAcceptance, layout), LoadRefusal::None);
                ByteSource source(input.data() + layout.dataAt, input.size() - static_cast<size_t>(layout.dataAt));
                CodeSplitter splitter(source, layout);
                CodeBytes codes(1 << 20);
                CodeUnit unit;
                // Image rows count from the top and file rows from the bottom, so image rows
                // top..bottom are file rows height-1-bottom .. height-1-top. For example, in a
                // 3-row picture, image row 0 is file row 2.
                const int64_t firstFileRow = c.height - 1 - bottom;
                const int64_t lastFileRow = c.height - 1 - top;
                int64_t keptBefore = layout.dataAt;
                int64_t keptAfterFrom = static_cast<int64_t>(input.size());
                while (splitter.Next(unit, codes)) {
                    const int64_t end = layout.dataAt + unit.codesAt + unit.codesLength;
                    // keptBefore ends at the last unit that lies wholly below the band, and every
                    // byte up to that point must be unchanged.
                    if (unit.firstRow + unit.rows - 1 < firstFileRow) keptBefore = end;
                    // keptAfterFrom is the start of the first unit wholly above the band; from
                    // there to the end, the bytes must be unchanged.
                    if (unit.firstRow > lastFileRow && keptAfterFrom == static_cast<int64_t>(input.size())) {
                        keptAfterFrom = layout.dataAt + unit.codesAt;
                    }
                }
                if (keptAfterFrom == static_cast<int64_t>(input.size())) {
                    // If no unit lies above the band, the kept tail is whatever follows the codes
                    // the splitter consumed, such as bytes after the end-of-bitmap.
                    keptAfterFrom = layout.dataAt + splitter.Consumed();
                }
                const int64_t tail = static_cast<int64_t>(input.size()) - keptAfterFrom;
                ASSERT_GE(static_cast<int64_t>(rewritten.file.size()), keptBefore + tail);
                // This skips the size field at 2..5 and the image size at 34..37, which both
                // change, and compares the header bytes around them.
                EXPECT_TRUE(std::equal(input.begin() + 2 + 4, input.begin() + 34, rewritten.file.begin() + 6));
                EXPECT_TRUE(std::equal(input.begin() + 38, input.begin() + keptBefore, rewritten.file.begin() + 38));
                EXPECT_TRUE(std::equal(input.end() - tail, input.end(), rewritten.file.end() - tail));
            }
        }
    }
}

// Random code streams, biased toward the codes that tie and end rows (end-of-line, deltas across
// and past the edges, end-of-bitmap, absolute runs cut by the end): the rewriter must split them
// where the tool's reading does, which shows in the pixels of every band it paints.
TEST(RunLengthTest, RandomCodesRewriteAsTheToolReadsThem) {
    // Each of the 400 rounds draws a small picture, up to 12 by 8, and up to 39 codes.
    uint32_t state = 7;
    const auto next = [&state](uint32_t bound) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % bound;
    };
    for (int32_t round = 0; round < 400; ++round) {
        const bool fourBits = next(2) == 1;
        const auto width = static_cast<int32_t>(1 + next(12));
        const auto height = static_cast<int32_t>(1 + next(8));
        Bytes codes;
        const auto length = static_cast<int32_t>(next(40));
        for (int32_t i = 0; i < length; ++i) {
            switch (next(8)) {
                case 0:
                case 1: codes.insert(codes.end(), {0, 0}); break;
                // Deltas go up to width + 1 across and 2 down, so some pass the right edge or jump
                // rows.
                case 2: codes.insert(codes.end(), {0, 2, static_cast<uint8_t>(next(width + 2)), static_cast<uint8_t>(next(3))}); break;
                case 3: {
                    const auto count = static_cast<uint8_t>(3 + next(6));
                    codes.insert(codes.end(), {0, count});
                    const uint32_t bytes = fourBits ? (count + 1u) / 2 : count;
                    for (uint32_t k = 0; k < bytes + bytes % 2; ++k) codes.push_back(static_cast<uint8_t>(next(256)));
                    break;
                }
                case 4:
                    // Only one in four of these draws adds an end-of-bitmap, so most streams end
                    // some other way.
                    if (next(4) == 0) codes.insert(codes.end(), {0, 1});
                    break;
                default: codes.insert(codes.end(), {static_cast<uint8_t>(1 + next(width + 1)), static_cast<uint8_t>(next(256))});
            }
        }
        // Up to two trailing bytes are dropped, which can cut a code in half.
        codes.resize(codes.size() - std::min<size_t>(codes.size(), next(3)));
        const Bytes input = RunLengthFile(width, height, fourBits, codes);
        const Decoded before = DecodeIndexes(input);
        const auto top = static_cast<int32_t>(next(height));
        // bottom falls in top..height-1, and right below falls in left+1..width, so both the band
        // and the box are never empty.
        const auto bottom = static_cast<int32_t>(top + next(height - top));
        const RowBand band{top, bottom};
        std::string shown;
        for (uint8_t byte : codes) shown += " " + std::to_string(byte);
        SCOPED_TRACE("round " + std::to_string(round) + (fourBits ? " RLE4 " : " RLE8 ") + std::to_string(width) + "x" +
                     std::to_string(height) + " rows " + std::to_string(top) + ".." + std::to_string(bottom) +
                     " codes" + shown);
        RectanglePainter nothing = PaintNothing(width, band);
        EXPECT_EQ(Rewrite(input, band, nothing).file, input);
        const auto left = static_cast<int32_t>(next(width));
        const auto right = static_cast<int32_t>(left + 1 + next(width - left));
        // The delay of 0 to 2 changes when rows come back relative to the codes.
        RectanglePainter painter{width, left, right, top, bottom, 5, next(3), top, {}, {}};
        const Rewritten rewritten = Rewrite(input, band, painter);
        ASSERT_EQ(rewritten.result.failure, RewriteFailure::None);
        Decoded want = before;
        for (int32_t y = top; y <= bottom; ++y) {
            for (int32_t x = left; x < right; ++x) want.indexes[static_cast<size_t>(y * width + x)] = 5;
        }
        EXPECT_EQ(DecodeIndexes(rewritten.file).indexes, want.indexes);
    }
}

// The suite's run-length files, good, questionable and bad: painting nothing gives each back byte
// for byte; painting a box changes the decoded pixels of the box only.
TEST(RunLengthTest, SuiteFilesKeepAllButThePaintedPixels) {
    const std::vector<std::string> names = {
        "g/pal8rle.bmp",     "g/pal4rle.bmp",     "q/pal8rletrns.bmp", "q/pal4rletrns.bmp", "q/pal8rlecut.bmp",
        "q/pal4rlecut.bmp",  "b/badrle.bmp",      "b/badrlebis.bmp",   "b/badrleter.bmp",   "b/badrle4.bmp",
        "b/badrle4bis.bmp",  "b/badrle4ter.bmp",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const Bytes input = ReadFileBytes(std::string(RASTERO_BMPSUITE_DIR) + "/" + name);
        ASSERT_FALSE(input.empty());
        BmpImage before;
        ByteSource beforeSource(input.data(), input.size());
        ASSERT_EQ(LoadBmpForTool(before, beforeSource).outcome.refusal, LoadRefusal::None);
        const int32_t width = before.GetWidth();
        const int32_t height = before.GetHeight();
        // The band 20..40 is used both with nothing painted and, below, for the box.
        for (const RowBand band : {RowBand{0, -1}, RowBand{0, height - 1}, RowBand{20, 40}}) {
            RectanglePainter nothing = PaintNothing(width, band);
            EXPECT_EQ(Rewrite(input, band, nothing).file, input);
        }
        const RowBand band{20, 40};
        RectanglePainter painter{width, 10, 50, 20, 40, 1, 5, band.top, {}, {}};
        const Rewritten rewritten = Rewrite(input, band, painter);
        ASSERT_EQ(rewritten.result.failure, RewriteFailure::None);
        BmpImage after;
        ByteSource afterSource(rewritten.file.data(), rewritten.file.size());
        ASSERT_EQ(LoadBmpForTool(after, afterSource).outcome.refusal, LoadRefusal::None);
        int32_t wrong = 0;
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const bool painted = y >= 20 && y <= 40 && x >= 10 && x < 50;
                // Pixels in the box must read back as palette entry 1, and all others as before;
                // only red, green and blue are compared.
                const BmpPixel want = painted ? before.PaletteColor(1) : before.PixelAt(x, y);
                const BmpPixel have = after.PixelAt(x, y);
                wrong += want.red != have.red || want.green != have.green || want.blue != have.blue;
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(Little32(rewritten.file, 2), Little32(input, 2) + rewritten.result.growth);
    }
}

TEST(RunLengthTest, TopDownCodesAreNotRewritten) {
    const Bytes input = ReadFileBytes(std::string(RASTERO_BMPSUITE_DIR) + "/b/rletopdown.bmp");
    // The rewrite of the suite's top-down RLE file must refuse with NotRewritable.
    RectanglePainter painter = PaintNothing(127, RowBand{0, 63});
    EXPECT_EQ(Rewrite(input, RowBand{0, 63}, painter).result.failure, RewriteFailure::NotRewritable);
}

// Codes built to cost: a picture of 2^22 rows ended at once, a stream of do-nothing deltas far
// past what the picture may take, a unit too long to hold, codes cut inside an absolute run. Each
// ends, with what it could do or with its reason.
TEST(RunLengthTest, HostileCodesEnd) {
    struct Hostile {
        const char* name;
        int32_t width;
        int32_t height;
        Bytes codes;
        RowBand band;
        RewriteFailure failure;
    };
    Bytes noOps;
    // 200000 deltas of 0, 0 move nothing and make 800000 bytes of codes for a 4 by 4 picture.
    for (int i = 0; i < 200000; ++i) noOps.insert(noOps.end(), {0, 2, 0, 0});
    Bytes longRow;
    // 3 << 20 encoded runs of one pixel each, with no end-of-line, form the first unit of a
    // 16384-wide picture; the band's image row 16383 is file row 0, where these codes start.
    for (int i = 0; i < 3 << 20; ++i) longRow.insert(longRow.end(), {1, 5});
    const std::vector<Hostile> table = {
        {"tall picture ended at once", 1, 1 << 22, {1, 3, 0, 1}, {(1 << 22) - 40, (1 << 22) - 30}, RewriteFailure::None},
        {"tall picture painted at its top", 1, 1 << 22, {1, 3, 0, 1}, {0, 3}, RewriteFailure::None},
        {"do-nothing deltas", 4, 4, noOps, {0, 3}, RewriteFailure::None},
        {"unit too long to hold", 1 << 14, 1 << 14, longRow, {(1 << 14) - 1, (1 << 14) - 1}, RewriteFailure::UnitTooLong},
        {"cut inside an absolute run", 8, 2, {0, 8, 1, 2, 3}, {0, 1}, RewriteFailure::None},
    };
    for (const Hostile& h : table) {
        SCOPED_TRACE(h.name);
        const Bytes input = RunLengthFile(h.width, h.height, false, h.codes);
        // Every hostile case paints column 0 with index 9 and a delay of 3, so only the expected
        // failure differs.
        RectanglePainter painter{h.width, 0, 1, h.band.top, h.band.bottom, 9, 3, h.band.top, {}, {}};
        const Rewritten rewritten = Rewrite(input, h.band, painter);
        EXPECT_EQ(rewritten.result.failure, h.failure);
    }
}

}  // namespace
}  // namespace rastero
