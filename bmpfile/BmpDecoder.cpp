/*
 * Loads a BMP into a BmpImage in two steps. ReadUpToRows peeks the file's first bytes, has
 * ParseLayout turn them into a layout, gives the image its resolution, depth and any palette, and
 * skips the source to the rows. ReadPictureRows then sizes the image and decodes the rows through
 * a decoder the layout picks. Both steps write their findings into one LoadReport, and any refusal
 * reshapes the image through RefuseImage. LoadBmp runs the two in order, and LoadBmpForTool first
 * picks the policy from the same head bytes.
 */
#include "bmpfile/BmpDecoder.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <type_traits>

#include "bmpfile/LayoutDecoder.h"
#include "bmpfile/RowFeed.h"
#include "image/ImageInternals.h"

namespace rastero {

namespace {

// The refused file's image: untouched when the file could not be opened or is no bitmap, else one
// white pixel at depth 1.
void RefuseImage(BmpImage& image, LoadRefusal refusal, const BmpLayout& layout, const AcceptancePolicy& policy) {
    if (refusal == LoadRefusal::CannotOpen || refusal == LoadRefusal::NotBitmap) return;
    // Resolution is kept only for refusals other than a short file or a lack of memory.
    const bool byFields = refusal != LoadRefusal::Truncated && refusal != LoadRefusal::OutOfMemory;
    if (policy.keepsRefusedResolution && byFields) {
        image.SetPixelsPerMeter(layout.xPixelsPerMeter, layout.yPixelsPerMeter);
    }
    image.Resize(1, 1);
    image.SetDepth(1);
}

// Entries the file holds keep what they read (a partial entry keeps its standard colour in the
// bytes that did not arrive, and a 3-byte entry alpha 0); the entries after them are white.
void ReadPalette(BmpImage& image, ByteSource& source, const BmpLayout& layout) {
    BmpPixel* entries = image.PaletteEntries();
    // Clamped to 0..PaletteSize(). A negative count reads nothing, and a count of 300 against a
    // 256-entry palette reads 256; the file's other entries are passed over by the skip to dataAt
    // in ReadUpToRows.
    const int64_t count = std::min<int64_t>(std::max<int64_t>(0, layout.paletteCount), image.PaletteSize());
    for (int64_t i = 0; i < count; ++i) {
        // Set before each read, because a shorter entry's read does not cover alpha and would
        // leave it as the image held it.
        if (layout.paletteEntrySize < BmpPaletteEntrySize) entries[i].alpha = 0;
        source.ReadItems(&entries[i], static_cast<size_t>(layout.paletteEntrySize), 1);
    }
    // Example: 16 entries read into a 256-entry palette leave 240 entries set to white here.
    for (auto i = static_cast<int32_t>(count); i < image.PaletteSize(); ++i) image.SetPaletteColor(i, WhitePixel);
}

}  // namespace

MissingRows RowsNotReached(const BmpVariant& v, int64_t rowsReached, MissingFill fill) {
    MissingRows missing;
    missing.height = v.height;
    // Example: height 10 with 4 rows reached leaves 6 missing. A top-down file misses rows 4 to 9.
    // A bottom-up file misses rows 0 to 5, because its stored rows run upward from the picture's
    // last row.
    missing.count = static_cast<int32_t>(std::max<int64_t>(0, v.height - rowsReached));
    missing.firstRow = v.topDown ? static_cast<int32_t>(std::min<int64_t>(rowsReached, v.height)) : 0;
    missing.fill = fill;
    return missing;
}

namespace {

bool ReadRows(BmpImage& image, ByteSource& source, const BmpLayout& layout, const AcceptancePolicy& policy,
              MissingRows& missing) {
    return WithDecoder(image, layout, [&](const auto& decode) {
        using Decode = std::decay_t<decltype(decode)>;
        ImageSink<Decode> sink(image, RowOrder{layout.variant.height, layout.variant.topDown}, decode);
        // A false return here reaches ReadPictureRows, which refuses the file as out of memory.
        if (!sink.Ready()) return false;
        // The coded-row reader is only instantiated with the 8-bit indexed and 24-bit decoders;
        // every other decoder type goes on to the stored-row reader.
        if constexpr (std::is_same<Decode, DecodeIndexed<8>>::value || std::is_same<Decode, Decode24>::value) {
            if (IsRunLength(layout.format)) return ReadCodedRows(source, layout, sink, missing);
        }
        bool whiteMissing = false;
        if (!ReadStoredRows<Decode>(source, layout, policy, sink, missing, whiteMissing)) return false;
        // The fill comes after the read, once ReadStoredRows has set where the missing rows start
        // and how many there are.
        if (whiteMissing) ImageInternals::FillRowsWhite(image, missing.firstRow, missing.count);
        return true;
    });
}

}  // namespace

LoadRefusal ReadUpToRows(BmpImage& image, ByteSource& source, const AcceptancePolicy& policy, LoadReport& report) {
    BmpLayout& layout = report.layout;
    LoadOutcome& found = report.outcome;
    uint8_t head[LayoutHeadBytes];
    // A source that is not ready gives a zero length, and the refusal below becomes OutOfMemory
    // instead of a parse of no bytes.
    const size_t length = source.Ready() ? source.Peek(head, sizeof head) : 0;
    // The report keeps only as many head bytes as its buffer holds, while the parse sees the whole
    // peek.
    found.headLength = std::min(length, sizeof found.head);
    std::copy(head, head + found.headLength, found.head);
    found.refusal = source.Ready() ? ParseLayout(head, length, policy, layout) : LoadRefusal::OutOfMemory;
    found.variant = layout.variant;
    if (found.refusal == LoadRefusal::None) {
        image.SetPixelsPerMeter(layout.xPixelsPerMeter, layout.yPixelsPerMeter);
        // A depth the image cannot take is reported as a lack of memory.
        if (!image.SetDepth(layout.imageDepth)) found.refusal = LoadRefusal::OutOfMemory;
    }
    if (found.refusal != LoadRefusal::None) {
        RefuseImage(image, found.refusal, layout, policy);
        return found.refusal;
    }
    // A misread mask is only reported and loading goes on; maskChannel indexes red, green, blue in
    // that order to pick the mask copied into the report.
    found.masks = MisreadMask(layout, found.maskChannel);
    if (found.masks != MaskMisreading::None) {
        const uint32_t masks[3] = {layout.variant.redMask, layout.variant.greenMask, layout.variant.blueMask};
        found.mask = masks[found.maskChannel];
    }
    // paletteAt and dataAt count from the file's start, so each skip is measured from the source's
    // current position.
    source.Skip(layout.paletteAt - source.Position());
    if (image.HasPalette()) ReadPalette(image, source, layout);
    source.Skip(layout.dataAt - source.Position());
    return LoadRefusal::None;
}

bool ReadPictureRows(BmpImage& image, ByteSource& source, const AcceptancePolicy& policy, LoadReport& report) {
    const BmpVariant& v = report.layout.variant;
    if (!ImageInternals::ResizeUnfilled(image, v.width, v.height) ||
        !ReadRows(image, source, report.layout, policy, report.outcome.missing)) {
        // Either failure, sizing or decoding, is reported as OutOfMemory.
        report.outcome.refusal = LoadRefusal::OutOfMemory;
        RefuseImage(image, report.outcome.refusal, report.layout, policy);
        return false;
    }
    return true;
}

LoadReport LoadBmp(BmpImage& image, ByteSource& source, const AcceptancePolicy& policy) {
    LoadReport report;
    if (ReadUpToRows(image, source, policy, report) != LoadRefusal::None) return report;
    ReadPictureRows(image, source, policy, report);
    return report;
}

LoadReport LoadBmpForTool(BmpImage& image, ByteSource& source) {
    uint8_t head[LayoutHeadBytes];
    // The policy comes from the same head bytes that ReadUpToRows peeks again under it.
    const size_t length = source.Peek(head, sizeof head);
    return LoadBmp(image, source, ToolAcceptanceFor(head, length));
}

StoredRows StoredRowsOf(const BmpLayout& layout) {
    StoredRows rows;
    rows.width = layout.variant.width;
    rows.height = layout.variant.height;
    // Masks are taken only at 16 bits and cut to their low 16 bits; other depths keep StoredRows's
    // own values.
    if (layout.variant.bitCount == 16) {
        rows.redMask = static_cast<uint16_t>(layout.variant.redMask);
        rows.greenMask = static_cast<uint16_t>(layout.variant.greenMask);
        rows.blueMask = static_cast<uint16_t>(layout.variant.blueMask);
    }
    return rows;
}

}  // namespace rastero
