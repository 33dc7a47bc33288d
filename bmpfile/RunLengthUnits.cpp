/*
 * Splits RLE8 and RLE4 codes into units by walking them as the decoder does, tracking the column
 * and file row they reach. Next drives each unit: ScanWindow interprets codes in place while they
 * lie whole in the source's current block, and ReadCode takes one code a byte at a time when they
 * do not. Both go through the one Interpret template. Every byte taken is copied into a CodeBytes
 * buffer that grows only up to its limit, and passing that limit sets overflowed, which ends the
 * splitting.
 */
#include "bmpfile/RunLengthUnits.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "bmpfile/RowSources.h"

namespace rastero {

uint8_t* CodeBytes::Room(size_t count) {
    // Checked as a subtraction so that size + count cannot wrap.
    if (count > limit - size) return nullptr;
    if (size + count > capacity) {
        // At least what is asked, at least double and at least 256, but never past limit: from
        // capacity 0, asking 10 with limit 1000 gives 256.
        const size_t grown = std::min(limit, std::max(size + count, std::max<size_t>(256, 2 * capacity)));
        std::unique_ptr<uint8_t[]> larger(new (std::nothrow) uint8_t[grown]);
        if (!larger) return nullptr;
        if (size > 0) std::memcpy(larger.get(), bytes.get(), size);
        bytes = std::move(larger);
        capacity = grown;
    }
    return bytes.get() + size;
}

bool CodeBytes::Append(const uint8_t* data, size_t count) {
    uint8_t* room = Room(count);
    if (!room) return false;
    std::memcpy(room, data, count);
    size += count;
    return true;
}

CodeSplitter::CodeSplitter(ByteSource& source, const BmpLayout& layout)
    : source(source),
      width(layout.variant.width),
      height(layout.variant.height),
      fourBits(layout.format == RowFormat::RunLength4),
      start(source.Position()),
      budget(CodeBudget(layout.variant)) {}

void CodeSplitter::TakeMany(CodeBytes& codes, size_t count) {
    if (source.Ended() || count == 0) return;
    uint8_t* room = codes.Room(count);
    if (!room) {
        overflowed = true;
        // The bytes are still skipped, so Consumed and the source's position move on as if they
        // had been read.
        source.Skip(static_cast<int64_t>(count));
        return;
    }
    // Keeps only as many as Read returned, so a short read at the data's end holds no unread
    // bytes.
    codes.Keep(source.Read(room, count));
}

namespace {

// Bytes of codes that lie whole in memory, read in place.
struct InPlace {
    const uint8_t* at;
    uint8_t Take() { return *at++; }
    void Pass(size_t count) { at += count; }
    bool Ended() const { return false; }
};

}  // namespace

// Bytes taken from the source one by one, each kept in the unit's codes.
struct CodeSplitter::FromSource {
    CodeSplitter& splitter;
    CodeBytes& codes;
    uint8_t Take() { return splitter.Take(codes); }
    void Pass(size_t count) { splitter.TakeMany(codes, count); }
    bool Ended() const { return splitter.source.Ended(); }
};

template <typename Bytes>
CodeSplitter::Step CodeSplitter::Interpret(Bytes& bytes) {
    const uint32_t count = bytes.Take();
    const uint8_t code = bytes.Take();
    // Checked after both takes, so a pair cut off by the end of the data stops the codes.
    if (bytes.Ended()) return Step::Stop;
    if (count > 0) {
        x += count;
        return Step::Continue;
    }
    switch (code) {
        case 0:
            x = 0;
            ++fileRow;
            return Step::EndOfLine;
        case 1: return Step::Stop;
        case 2:
            x += bytes.Take();
            fileRow += bytes.Take();
            // A delta returns Continue, not EndOfLine, so the rows it moves down over join the
            // current unit.
            return x > width || fileRow >= height ? Step::Stop : Step::Continue;
        default: {
            x += code;
            // An absolute run, padded to an even count of bytes: in RLE4 code 5 takes 3 bytes,
            // padded to 4; in RLE8 it takes 5, padded to 6.
            const size_t pixelBytes = fourBits ? (size_t{code} + 1) / 2 : code;
            bytes.Pass(pixelBytes + pixelBytes % 2);
            return bytes.Ended() ? Step::Stop : Step::Continue;
        }
    }
}

CodeSplitter::Step CodeSplitter::ReadCode(CodeBytes& codes) {
    // The budget is checked before each code only, so the last code may end past it.
    if (fileRow >= height || Consumed() >= budget) return Step::Stop;
    FromSource bytes{*this, codes};
    return Interpret(bytes);
}

CodeSplitter::Step CodeSplitter::ScanWindow(CodeBytes& codes) {
    // The longest code: a count and an absolute run of 255 pixels of a byte each, padded.
    constexpr size_t LongestCode = 2 + 256;
    if (fileRow >= height) return Step::Stop;
    size_t available = 0;
    const uint8_t* const window = source.Window(available);
    // Codes that start before `whole` lie in the window whole; from `spent` on the budget is used.
    const uint8_t* const whole = window + (available >= LongestCode ? available - LongestCode + 1 : 0);
    const int64_t left = std::max<int64_t>(0, budget - Consumed());
    const bool spentHere = left <= static_cast<int64_t>(available);
    const uint8_t* const spent = spentHere ? window + left : window + available;
    const uint8_t* const last = std::min(whole, spent);
    InPlace bytes{window};
    Step step = Step::Continue;
    while (step == Step::Continue && bytes.at < last) step = Interpret(bytes);
    // Reaching the budget here ends the codes, as ReadCode would on its next call.
    if (step == Step::Continue && spentHere && bytes.at >= spent) step = Step::Stop;
    const auto taken = static_cast<size_t>(bytes.at - window);
    // The source is skipped even when Append fails, keeping Consumed in step with the codes read.
    if (taken > 0 && !codes.Append(window, taken)) overflowed = true;
    source.Skip(static_cast<int64_t>(taken));
    return step;
}

bool CodeSplitter::Next(CodeUnit& unit, CodeBytes& codes) {
    codes.Clear();
    if (stopped || overflowed || fileRow >= height) return false;
    unit = CodeUnit{};
    unit.firstRow = fileRow;
    unit.codesAt = Consumed();
    for (;;) {
        Step step = ScanWindow(codes);
        // A code that runs past the block, or the source's end, is read a byte at a time.
        if (step == Step::Continue && !overflowed) step = ReadCode(codes);
        if (overflowed) return false;
        if (step == Step::Continue) continue;
        if (step == Step::EndOfLine) {
            // Rows from firstRow up to the one the end-of-line left: from row 3, a delta down 2
            // and then an end-of-line give fileRow 6 and 3 rows.
            unit.rows = fileRow - unit.firstRow;
        } else {
            stopped = true;
            unit.codesStop = true;
            // A delta can leave fileRow at or past height, so the row is clamped.
            unit.lastCodeRow = std::min(fileRow, height - 1);
            unit.rows = height - unit.firstRow;
        }
        unit.codesLength = Consumed() - unit.codesAt;
        return true;
    }
}

}  // namespace rastero
