#include "bmpfile/RunLengthUnits.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "bmpfile/RowSources.h"

namespace rastero {

uint8_t* CodeBytes::Room(size_t count) {
    if (count > limit - size) return nullptr;
    if (size + count > capacity) {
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
        source.Skip(static_cast<int64_t>(count));
        return;
    }
    codes.Keep(source.Read(room, count));
}

CodeSplitter::Step CodeSplitter::ReadCode(CodeBytes& codes) {
    if (fileRow >= height || Consumed() >= budget) return Step::Stop;
    const uint32_t count = Take(codes);
    const uint8_t code = Take(codes);
    if (source.Ended()) return Step::Stop;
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
            x += Take(codes);
            fileRow += Take(codes);
            return x > width || fileRow >= height ? Step::Stop : Step::Continue;
        default: {
            x += code;
            const int64_t bytes = fourBits ? (int64_t{code} + 1) / 2 : code;
            TakeMany(codes, static_cast<size_t>(bytes + bytes % 2));
            return source.Ended() ? Step::Stop : Step::Continue;
        }
    }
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
    const uint8_t* at = window;
    Step step = Step::Continue;
    while (at < last) {
        const uint32_t count = at[0];
        const uint8_t code = at[1];
        at += 2;
        if (count > 0) {
            x += count;
        } else if (code == 0) {
            x = 0;
            ++fileRow;
            step = Step::EndOfLine;
            break;
        } else if (code == 1) {
            step = Step::Stop;
            break;
        } else if (code == 2) {
            x += at[0];
            fileRow += at[1];
            at += 2;
            if (x > width || fileRow >= height) {
                step = Step::Stop;
                break;
            }
        } else {
            x += code;
            const size_t bytes = fourBits ? (size_t{code} + 1) / 2 : code;
            at += bytes + bytes % 2;
        }
    }
    if (step == Step::Continue && spentHere && at >= spent) step = Step::Stop;
    const auto taken = static_cast<size_t>(at - window);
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
            unit.rows = fileRow - unit.firstRow;
        } else {
            stopped = true;
            unit.codesStop = true;
            unit.lastCodeRow = std::min(fileRow, height - 1);
            unit.rows = height - unit.firstRow;
        }
        unit.codesLength = Consumed() - unit.codesAt;
        return true;
    }
}

}  // namespace rastero
