#include "ops/PngRedaction.h"

#include <cerrno>
#include <memory>
#include <new>

#ifdef RASTERO_HAVE_PNG
#include "ops/RegionRows.h"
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

// The rows a redaction holds: the band the regions paint or sample, or a whole interlaced picture
// (libpng hands an interlaced picture's rows only once every pass is in).
struct HeldRows {
    std::unique_ptr<uint8_t[]> bytes;
    // The first row held.
    int32_t first = 0;
    uint64_t rowBytes = 0;

    uint8_t* Row(int32_t y) { return bytes.get() + static_cast<uint64_t>(y - first) * rowBytes; }
};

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

// Paints the regions over the held rows of `band`, fed to the stages bottom row first, the only
// order they take. A PNG's rows come top row first, so the band is held whole until its lowest row
// is in. Feeding the stages the picture upside down with the regions mirrored would not do: a
// block takes the colour one step inside its top-left corner and blocks are laid from the top
// left, so a mirrored mosaic samples other pixels and cuts its blocks elsewhere. Rows outside the
// band are never held.
bool PaintHeld(HeldRows& held, Band band, const PngFormat& format, const std::vector<Region>& regions,
               const std::vector<uint64_t>& fills) {
    const auto width = static_cast<int32_t>(format.width);
    RegionRows<uint64_t> rows(regions, width, static_cast<int32_t>(format.height), fills, band);
    if (!rows.Ready()) return false;
    const int bits = format.BitsPerPixel();
    const auto give = [&](int32_t y, const uint64_t* values) {
        PackPngRow(values, format.width, bits, held.Row(y));
        return true;
    };
    for (int32_t y = band.last; y >= band.first; --y) {
        UnpackPngRow(held.Row(y), format.width, bits, rows.Row(y));
        rows.Done(y, give);
    }
    return true;
}

bool Refuse(PngRedactionOutcome& outcome, PngRedactionEnd end, const std::string& reason) {
    outcome.end = end;
    outcome.reason = reason;
    return false;
}

bool Allocate(HeldRows& held, Band band, uint64_t rowBytes, PngRedactionOutcome& outcome) {
    held.first = band.first;
    held.rowBytes = rowBytes;
    const uint64_t count = static_cast<uint64_t>(int64_t{band.last} - band.first + 1);
    if (rowBytes > MaxHeldPngBytes / count)
        return Refuse(outcome, PngRedactionEnd::NoMemory, "the rows to hold are more than the redaction holds of a PNG");
    // Zeroed: libpng leaves the unused bits of a row's last byte as it finds them in the buffer.
    held.bytes.reset(new (std::nothrow) uint8_t[count * rowBytes]());
    if (!held.bytes) return Refuse(outcome, PngRedactionEnd::NoMemory, "out of memory");
    return true;
}

// Moves the rows from the reader to the writer, holding and painting the band.
class RowPump {
public:
    RowPump(PngReader& reader, PngWriter& writer, PngRedactionOutcome& outcome)
        : reader(reader), writer(writer), outcome(outcome), format(reader.Format()) {}

    bool Run(const std::vector<Region>& regions, const std::vector<uint64_t>& fills) {
        const auto height = static_cast<int32_t>(format.height);
        const Band band = PaintedRows(regions, static_cast<int32_t>(format.width), height);
        if (format.interlaced) return Interlaced(band, regions, fills);
        std::unique_ptr<uint8_t[]> line(new (std::nothrow) uint8_t[format.RowBytes()]());
        HeldRows held;
        if (!line) return Refuse(outcome, PngRedactionEnd::NoMemory, "out of memory");
        if (!band.Empty() && !Allocate(held, band, format.RowBytes(), outcome)) return false;
        for (int32_t y = 0; y < height; ++y) {
            const bool inBand = !band.Empty() && y >= band.first && y <= band.last;
            uint8_t* row = inBand ? held.Row(y) : line.get();
            if (!Read(row)) return false;
            if (!inBand) {
                if (!Write(row)) return false;
            } else if (y == band.last && !PaintAndWrite(held, band, band, regions, fills)) {
                return false;
            }
        }
        return true;
    }

private:
    bool Interlaced(Band band, const std::vector<Region>& regions, const std::vector<uint64_t>& fills) {
        outcome.notes.emplace_back("the interlaced picture is written without interlacing");
        HeldRows held;
        const Band whole{0, static_cast<int32_t>(format.height) - 1};
        if (!Allocate(held, whole, format.RowBytes(), outcome)) return false;
        if (!reader.ReadInterlaced(held.bytes.get())) return Refuse(outcome, PngRedactionEnd::Refused, reader.Messages().error);
        if (band.Empty()) return WriteRows(held, whole);
        return PaintAndWrite(held, band, whole, regions, fills);
    }

    bool PaintAndWrite(HeldRows& held, Band band, Band written, const std::vector<Region>& regions,
                       const std::vector<uint64_t>& fills) {
        if (!PaintHeld(held, band, format, regions, fills)) return Refuse(outcome, PngRedactionEnd::NoMemory, "out of memory");
        return WriteRows(held, written);
    }

    bool WriteRows(HeldRows& held, Band rows) {
        for (int32_t y = rows.first; y <= rows.last; ++y)
            if (!Write(held.Row(y))) return false;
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
};

void GatherWarnings(const PngReader& reader, const PngWriter& writer, PngRedactionOutcome& outcome) {
    for (const std::string& warning : reader.Messages().warnings) outcome.warnings.push_back(warning);
    for (const std::string& warning : writer.Messages().warnings) outcome.warnings.push_back(warning);
}

bool Redact(PngReader& reader, PngWriter& writer, const std::vector<Region>& regions, PngRedactionOutcome& outcome) {
    if (!reader.ReadHead()) return Refuse(outcome, PngRedactionEnd::Refused, reader.Messages().error);
    outcome.format = reader.Format();
    const std::vector<uint64_t> fills = FillValues(regions, outcome);
    if (!writer.WriteHead(reader)) {
        outcome.systemError = errno;
        return Refuse(outcome, PngRedactionEnd::OutputFailed, writer.Messages().error);
    }
    RowPump pump(reader, writer, outcome);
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
    Redact(reader, writer, regions, outcome);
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
