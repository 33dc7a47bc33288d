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

bool CodeSplitter::Next(CodeUnit& unit, CodeBytes& codes) {
    codes.Clear();
    if (stopped || overflowed || fileRow >= height) return false;
    unit = CodeUnit{};
    unit.firstRow = fileRow;
    unit.codesAt = Consumed();
    for (;;) {
        const Step step = ReadCode(codes);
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
