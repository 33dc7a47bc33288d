/*
 * Checks the Exif reading used by the JPEG code against segments built by hand. Exif builds a
 * minimal segment in either byte order holding one orientation entry, so single fields can be made
 * wrong one at a time: the first directory's offset, its entry count, the orientation, or the next
 * directory's offset. A damaged segment must read as unreadable, with orientation 0 and no
 * thumbnail. Segments written by OrientationOnlyExif must read back with only their orientation.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "jpegfile/JpegMetadata.h"

namespace rastero {
namespace {

using Bytes = std::vector<uint8_t>;

// An Exif segment in the given byte order: IFD0 with `entries` entries of which the first is the
// orientation, IFD0 at `first`, the next directory's offset `next`.
Bytes Exif(bool little, uint32_t first, uint16_t entries, uint16_t orientation, uint32_t next) {
    // The segment starts with the Exif name and two zero bytes. Offsets in the TIFF part count
    // from the byte-order mark that follows, so a first directory at 8 sits right after the 8-byte
    // header.
    Bytes out{'E', 'x', 'i', 'f', 0, 0};
    // II writes the low byte first and MM the high byte first.
    const auto put16 = [&](uint16_t v) {
        out.push_back(static_cast<uint8_t>(little ? v : v >> 8));
        out.push_back(static_cast<uint8_t>(little ? v >> 8 : v));
    };
    const auto put32 = [&](uint32_t v) {
        if (little) { put16(static_cast<uint16_t>(v)); put16(static_cast<uint16_t>(v >> 16)); }
        else { put16(static_cast<uint16_t>(v >> 16)); put16(static_cast<uint16_t>(v)); }
    };
    out.push_back(little ? 'I' : 'M');
    out.push_back(little ? 'I' : 'M');
    // The TIFF header goes on with the value 42 and then the first directory's offset.
    put16(42);
    put32(first);
    put16(entries);
    // One 12-byte entry: tag 0x0112 for Exif orientation, type 3 for a 16-bit value, count 1, and
    // the value padded to four bytes by the zero after it.
    put16(0x0112);
    put16(3);
    put32(1);
    put16(orientation);
    put16(0);
    // The big-endian case expects a thumbnail when this next-directory offset is 40, and the
    // others expect none when it is 0.
    put32(next);
    return out;
}

// Each case breaks one thing. The cut copy loses its last three bytes, leaving the next-directory
// offset incomplete. 300 entries would need 3600 bytes, an offset of 2 points inside the 8-byte
// header, and 4000 is past the end. Orientation 9 lies outside 1..8 and reads as 0, while the
// segment still counts as readable.
TEST(JpegMetadata, ExifIsReadInBothByteOrdersAndDamageReadsAsAbsent) {
    struct Case {
        const char* name;
        Bytes segment;
        bool readable;
        int orientation;
        bool thumbnail;
    };
    Bytes cut = Exif(true, 8, 1, 6, 0);
    cut.resize(cut.size() - 3);
    const Case cases[] = {
        {"little-endian", Exif(true, 8, 1, 6, 0), true, 6, false},
        {"big-endian, a next directory", Exif(false, 8, 1, 3, 40), true, 3, true},
        {"orientation out of range", Exif(true, 8, 1, 9, 0), true, 0, false},
        {"first directory past the end", Exif(true, 4000, 1, 6, 0), false, 0, false},
        {"first directory inside the header", Exif(false, 2, 1, 6, 0), false, 0, false},
        {"more entries than bytes", Exif(true, 8, 300, 6, 0), false, 0, false},
        {"cut short", cut, false, 0, false},
        {"no TIFF header", Bytes{'E', 'x', 'i', 'f', 0, 0, 'X', 'X', 0, 42}, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExifFacts facts = ReadExif(c.segment.data(), c.segment.size());
        EXPECT_EQ(facts.readable, c.readable);
        EXPECT_EQ(facts.orientation, c.orientation);
        EXPECT_EQ(facts.thumbnail, c.thumbnail);
    }
}

// Every orientation from 1 to 8 survives the round trip, and the written segment declares neither
// a thumbnail nor GPS data.
TEST(JpegMetadata, OrientationOnlyExifReadsBackWithNothingElse) {
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const Bytes segment = OrientationOnlyExif(orientation);
        const ExifFacts facts = ReadExif(segment.data(), segment.size());
        EXPECT_TRUE(facts.readable);
        EXPECT_EQ(facts.orientation, orientation);
        EXPECT_FALSE(facts.thumbnail);
        EXPECT_FALSE(facts.gps);
    }
}

}  // namespace
}  // namespace rastero
