#include "ops/PngRedaction.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#ifdef RASTERO_HAVE_PNG
#include "ops/RegionRows.h"
#include "ops/RowStore.h"
#include "pngfile/PngCodec.h"
#endif

namespace rastero {

#ifndef RASTERO_HAVE_PNG

bool PngSupported() { return false; }

PngRedactionOutcome RedactPngStream(std::FILE*, std::FILE*, const std::vector<Region>&, const PngRedactionOptions&) {
    PngRedactionOutcome outcome;
    outcome.end = PngRedactionEnd::Unsupported;
    outcome.reason = "this build reads no PNG files (it was built without libpng)";
    return outcome;
}

#else

bool PngSupported() { return true; }

namespace {

std::vector<uint64_t> FillValues(const std::vector<Region>& regions, PngRedactionOutcome& outcome) {
    std::vector<uint64_t> fills(regions.size(), 0);
    for (size_t i = 0; i < regions.size(); ++i) {
        if (!regions[i].fill) continue;
        bool exact = true;
        fills[i] = NearestPngValue(outcome.format, regions[i].color, exact);
        if (!exact) outcome.inexactFills.push_back(i);
    }
    if (!outcome.inexactFills.empty())
        outcome.notes.emplace_back("a fill colour the picture cannot store is painted in the nearest one it can");
    return fills;
}

bool Refuse(PngRedactionOutcome& outcome, PngRedactionEnd end, const std::string& reason) {
    outcome.end = end;
    outcome.reason = reason;
    return false;
}

// Whether an earlier pass of an interlaced picture laid pixels in row y.
bool PassedBefore(int pass, uint32_t y) {
    for (int earlier = 0; earlier < pass; ++earlier)
        if (RowInPass(earlier, y)) return true;
    return false;
}

// Moves the rows from the reader to the writer. The rows of the band the regions paint or sample
// are put aside in a store and painted once all are in. The stages take rows bottom row first,
// the only order they take, and a PNG's come top row first; feeding the stages the picture upside
// down with the regions mirrored would not do: a block takes the colour one step inside its
// top-left corner and blocks are laid from the top left, so a mirrored mosaic samples other pixels
// and cuts its blocks elsewhere. So the band is read back from the store bottom row first, each
// painted row put back in place of the row it came from (no stage reads a row again once it has
// given it), and then written top row first.
class RowPump {
public:
    RowPump(PngReader& reader, PngWriter& writer, PngRedactionOutcome& outcome, uint64_t heldBytes)
        : reader(reader), writer(writer), outcome(outcome), format(reader.Format()), heldBytes(heldBytes) {}

    bool Run(const std::vector<Region>& regions, const std::vector<uint64_t>& fills) {
        const auto height = static_cast<int32_t>(format.height);
        const Band band = PaintedRows(regions, static_cast<int32_t>(format.width), height);
        // Zeroed: libpng leaves the unused bits of a row's last byte as it finds them in the buffer.
        line.reset(new (std::nothrow) uint8_t[format.RowBytes()]());
        if (!line) return Refuse(outcome, PngRedactionEnd::NoMemory, "out of memory");
        if (format.interlaced) return Interlaced(band, regions, fills);
        if (!band.Empty() && !OpenStore(band)) return false;
        for (int32_t y = 0; y < height; ++y) {
            if (!Read(line.get())) return false;
            const bool inBand = !band.Empty() && y >= band.first && y <= band.last;
            if (!inBand) {
                if (!Write(line.get())) return false;
            } else if (!Stored(store.Put(y, line.get())) ||
                       (y == band.last && !PaintAndWrite(band, band, regions, fills))) {
                return false;
            }
        }
        return true;
    }

private:
    bool Interlaced(Band band, const std::vector<Region>& regions, const std::vector<uint64_t>& fills) {
        outcome.notes.emplace_back("the interlaced picture is written without interlacing");
        const Band whole{0, static_cast<int32_t>(format.height) - 1};
        if (!OpenStore(whole)) return false;
        std::unique_ptr<uint8_t[]> skipped(new (std::nothrow) uint8_t[format.RowBytes()]);
        if (!skipped) return Refuse(outcome, PngRedactionEnd::NoMemory, "out of memory");
        for (int pass = 0; pass < InterlacePasses; ++pass)
            for (uint32_t y = 0; y < format.height; ++y)
                if (!ReadPassRow(pass, y, skipped.get())) return false;
        if (band.Empty()) return WriteRows(whole);
        return PaintAndWrite(band, whole, regions, fills);
    }

    // A row of a pass goes over what the earlier passes laid in it; libpng leaves a row of no pixel
    // of the pass alone, so it reads into a row that is thrown away.
    bool ReadPassRow(int pass, uint32_t y, uint8_t* skipped) {
        if (!RowInPass(pass, y)) return Read(skipped);
        const auto row = static_cast<int32_t>(y);
        if (PassedBefore(pass, y)) {
            if (!Stored(store.Get(row, line.get()))) return false;
        } else {
            std::fill(line.get(), line.get() + format.RowBytes(), uint8_t{0});
        }
        return Read(line.get()) && Stored(store.Put(row, line.get()));
    }

    bool OpenStore(Band rows) {
        const auto count = static_cast<uint64_t>(int64_t{rows.last} - rows.first + 1);
        if (count > MaxPutAsidePngBytes / format.RowBytes())
            return Refuse(outcome, PngRedactionEnd::Refused,
                          "its rows to put aside (" + std::to_string(count) + " of " +
                              std::to_string(format.RowBytes()) + " bytes) would take more than the " +
                              std::to_string(MaxPutAsidePngBytes >> 20) + " MiB a PNG job puts aside");
        if (store.Open(rows.first, static_cast<int64_t>(count), format.RowBytes(), heldBytes)) return true;
        return ScratchFailed("no scratch file for the rows put aside could be made");
    }

    bool Stored(bool done) { return done || ScratchFailed("the scratch file of the rows put aside failed"); }

    // Told with the system's error, as it is the system's fault (a full disk), not the input's.
    bool ScratchFailed(const char* what) {
        outcome.systemError = errno;
        const std::string why = outcome.systemError != 0 ? std::strerror(outcome.systemError) : "cut short";
        return Refuse(outcome, PngRedactionEnd::ScratchFailed, std::string(what) + " (" + why + ")");
    }

    bool PaintAndWrite(Band band, Band written, const std::vector<Region>& regions, const std::vector<uint64_t>& fills) {
        return Paint(band, regions, fills) && WriteRows(written);
    }

    // Feeds the band to the stages from the store, bottom row first, and puts the painted rows back.
    bool Paint(Band band, const std::vector<Region>& regions, const std::vector<uint64_t>& fills) {
        RegionRows<uint64_t> rows(regions, static_cast<int32_t>(format.width), static_cast<int32_t>(format.height),
                                  fills, band);
        if (!rows.Ready()) return Refuse(outcome, PngRedactionEnd::NoMemory, "out of memory");
        const int bits = format.BitsPerPixel();
        // The line's bits past a row's last pixel stay zero: neither libpng nor packing sets them.
        const auto give = [&](int32_t y, const uint64_t* values) {
            PackPngRow(values, format.width, bits, line.get());
            return Stored(store.Put(y, line.get()));
        };
        for (int32_t y = band.last; y >= band.first; --y) {
            if (!Stored(store.Get(y, line.get()))) return false;
            UnpackPngRow(line.get(), format.width, bits, rows.Row(y));
            if (!rows.Done(y, give)) return false;
        }
        return true;
    }

    bool WriteRows(Band rows) {
        for (int32_t y = rows.first; y <= rows.last; ++y)
            if (!Stored(store.Get(y, line.get())) || !Write(line.get())) return false;
        return true;
    }

    bool Read(uint8_t* row) {
        return reader.ReadRow(row) || Refuse(outcome, PngRedactionEnd::Refused, reader.Messages().error);
    }

    bool Write(const uint8_t* row) {
        if (writer.WriteRow(row)) return true;
        outcome.systemError = errno;
        return Refuse(outcome, PngRedactionEnd::OutputFailed, writer.Messages().error);
    }

    PngReader& reader;
    PngWriter& writer;
    PngRedactionOutcome& outcome;
    const PngFormat& format;
    const uint64_t heldBytes;
    // The row in hand, and the rows put aside.
    std::unique_ptr<uint8_t[]> line;
    RowStore store;
};

void GatherWarnings(const PngReader& reader, const PngWriter& writer, PngRedactionOutcome& outcome) {
    for (const std::string& warning : reader.Messages().warnings) outcome.warnings.push_back(warning);
    for (const std::string& warning : writer.Messages().warnings) outcome.warnings.push_back(warning);
}

bool Redact(PngReader& reader, PngWriter& writer, const std::vector<Region>& regions, uint64_t heldBytes,
            PngRedactionOutcome& outcome) {
    if (!reader.ReadHead()) return Refuse(outcome, PngRedactionEnd::Refused, reader.Messages().error);
    outcome.format = reader.Format();
    const std::vector<uint64_t> fills = FillValues(regions, outcome);
    if (!writer.WriteHead(reader)) {
        outcome.systemError = errno;
        return Refuse(outcome, PngRedactionEnd::OutputFailed, writer.Messages().error);
    }
    RowPump pump(reader, writer, outcome, heldBytes);
    if (!pump.Run(regions, fills)) return false;
    if (!reader.ReadTail()) return Refuse(outcome, PngRedactionEnd::Refused, reader.Messages().error);
    if (!writer.WriteTail(reader)) {
        outcome.systemError = errno;
        return Refuse(outcome, PngRedactionEnd::OutputFailed, writer.Messages().error);
    }
    outcome.end = PngRedactionEnd::Written;
    return true;
}

}  // namespace

PngRedactionOutcome RedactPngStream(std::FILE* input, std::FILE* output, const std::vector<Region>& regions,
                                    const PngRedactionOptions& options) {
    PngRedactionOutcome outcome;
    PngReader reader(input, options.signatureBytesRead, options.keepMetadata);
    PngWriter writer(output);
    Redact(reader, writer, regions, options.heldBytes, outcome);
    GatherWarnings(reader, writer, outcome);
    return outcome;
}

#endif

PngRedactionOutcome RedactPngFile(std::FILE* input, const char* outputPath, const std::vector<Region>& regions,
                                  const PngRedactionOptions& options) {
    if (!PngSupported()) return RedactPngStream(input, nullptr, regions, options);
    OutputFile output;
    if (!output.Open(outputPath, options.existing)) {
        PngRedactionOutcome outcome;
        outcome.end = PngRedactionEnd::OutputFailed;
        outcome.systemError = errno;
        outcome.reason = "the output cannot be opened";
        return outcome;
    }
    PngRedactionOutcome outcome = RedactPngStream(input, output.Stream(), regions, options);
    if (outcome.end != PngRedactionEnd::Written) return outcome;
    if (!output.Commit()) {
        outcome.end = PngRedactionEnd::OutputFailed;
        outcome.systemError = errno;
        outcome.reason = "the output cannot be written";
    }
    return outcome;
}

}  // namespace rastero
