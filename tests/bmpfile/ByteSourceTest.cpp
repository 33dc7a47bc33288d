#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bmpfile/ByteSource.h"
#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"

// The decoder's byte source over an open file and over memory: every way of taking bytes, across
// its blocks and past the end, must hand out the bytes in order and end the same way.

namespace rastero {
namespace {

enum class Step { Peek, Read, Take, Skip, Next, ReadItems, Window };

struct Operation {
    Step step;
    size_t count;
};

// What a source handed out, byte by byte, with its position and ending after each step.
struct Trace {
    Bytes bytes;
    std::vector<int64_t> positions;
    std::vector<bool> ended;
    std::vector<size_t> counts;
};

Trace Apply(ByteSource& source, const std::vector<Operation>& operations) {
    Trace trace;
    for (const Operation& o : operations) {
        Bytes scratch(o.count, 0xEE);
        size_t got = 0;
        switch (o.step) {
            case Step::Peek: got = source.Peek(scratch.data(), o.count); break;
            case Step::Read: got = source.Read(scratch.data(), o.count); break;
            case Step::Take: {
                const uint8_t* at = source.Take(o.count, scratch.data());
                got = at ? o.count : 0;
                if (at) scratch.assign(at, at + o.count);
                break;
            }
            case Step::Skip: source.Skip(static_cast<int64_t>(o.count)); break;
            case Step::Next:
                for (size_t i = 0; i < o.count; ++i) scratch[i] = source.Next();
                got = o.count;
                break;
            case Step::ReadItems: got = source.ReadItems(scratch.data(), o.count, 1) ? o.count : 0; break;
            case Step::Window:
                // Window by window, each looked at in place and then skipped, as far as they go.
                for (size_t available = 0; got < o.count; got += available) {
                    const uint8_t* at = source.Window(available);
                    available = std::min(available, o.count - got);
                    if (available == 0) break;
                    std::copy_n(at, available, scratch.begin() + static_cast<std::ptrdiff_t>(got));
                    source.Skip(static_cast<int64_t>(available));
                }
                break;
        }
        trace.bytes.insert(trace.bytes.end(), scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(o.count));
        trace.positions.push_back(source.Position());
        trace.ended.push_back(source.Ended());
        trace.counts.push_back(got);
    }
    return trace;
}

TEST(ByteSourceTest, FileAndMemoryHandOutTheSameBytes) {
    Bytes data(100000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 251);
    TempFolder folder;
    const std::string path = folder.File("bytes.bin");
    WriteFileBytes(path, data);
    const std::vector<std::vector<Operation>> runs = {
        // Small reads, a peek in the middle, then a read far longer than a block, then past the end.
        {{Step::Peek, 154}, {Step::ReadItems, 54}, {Step::Peek, 1000}, {Step::Read, 3}, {Step::Next, 5},
         {Step::Read, 60000}, {Step::Take, 40}, {Step::Skip, 39000}, {Step::Read, 2000}},
        // Takes that lie in the block and that cross it, a skip to the very end, reads after it.
        {{Step::Take, 16000}, {Step::Take, 1000}, {Step::Skip, 82999}, {Step::Next, 2}, {Step::ReadItems, 4},
         {Step::Read, 10}},
        // Windows within a block, across blocks after a peek, and up to the end and past it.
        {{Step::Window, 100}, {Step::Peek, 700}, {Step::Window, 40000}, {Step::Next, 1}, {Step::Window, 70000},
         {Step::Window, 5}, {Step::Read, 3}},
        // Reading ends part way into an item: the bytes that arrived are stored, then nothing more.
        {{Step::Skip, 99998}, {Step::ReadItems, 4}, {Step::ReadItems, 1}, {Step::Peek, 4}},
    };
    for (size_t r = 0; r < runs.size(); ++r) {
        ByteSource memory(data.data(), data.size());
        std::FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        std::setvbuf(file, nullptr, _IONBF, 0);
        ByteSource stream(file);
        ASSERT_TRUE(stream.Ready());
        const Trace want = Apply(memory, runs[r]);
        const Trace have = Apply(stream, runs[r]);
        std::fclose(file);
        EXPECT_EQ(have.bytes, want.bytes) << "run " << r;
        EXPECT_EQ(have.positions, want.positions) << "run " << r;
        EXPECT_EQ(have.ended, want.ended) << "run " << r;
        EXPECT_EQ(have.counts, want.counts) << "run " << r;
    }
    // The memory source against the bytes themselves: the first run's reads, in order.
    ByteSource memory(data.data(), data.size());
    const Trace first = Apply(memory, runs[0]);
    EXPECT_TRUE(std::equal(first.bytes.begin(), first.bytes.begin() + 154, data.begin())) << "a peek takes nothing";
    EXPECT_TRUE(std::equal(first.bytes.begin() + 154, first.bytes.begin() + 208, data.begin()));
    EXPECT_EQ(first.positions.back(), static_cast<int64_t>(data.size()));
    EXPECT_TRUE(first.ended.back());
    EXPECT_EQ(first.counts.back(), 898u) << "the last read gets what is left after 99,102 bytes";
}

}  // namespace
}  // namespace rastero
