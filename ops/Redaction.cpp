#include "ops/Redaction.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "bmpfile/BlockSizes.h"
#include "bmpfile/BmpHeaders.h"
#include "bmpfile/BmpLayout.h"
#include "bmpfile/BmpWriting.h"
#include "bmpfile/ByteSource.h"
#include "bmpfile/RowCodecs.h"
#include "bmpfile/RowFeed.h"
#include "ops/BandRewrite.h"
#include "ops/FileMosaic.h"
#include "ops/ForwardKept.h"
#include "ops/KeptRunLength.h"
#include "ops/PictureRedaction.h"
#include "ops/RegionRows.h"
#include "platform/ScratchFile.h"

namespace rastero {

namespace {

// The module's own job: one rectangle in blocks, as given.
bool IsModuleJob(const std::vector<Region>& regions) {
    if (regions.size() != 1) return false;
    const Region& region = regions.front();
    return region.shape == Shape::Rectangle && !region.fill && !region.mean && region.grow.amount == 0 &&
           region.cellPercent == 0;
}

// The size of a regular file open at its first byte, which it is left at; -1 when unknown.
int64_t SizeOf(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) return -1;
    const long size = std::ftell(file);
    if (std::fseek(file, 0, SEEK_SET) != 0) return -1;
    return size;
}

// Encodes the finished rows, which come bottom row first, and writes them a block at a time.
template <int32_t Bits>
class RowWriter {
public:
    RowWriter(const BmpImage& header, int32_t width, int32_t height, std::FILE* output)
        : encoder(RowCodecs<Bits>::NewEncoder(header, StoredRowsOf(width, height))),
          width(width),
          stride(RowStride(width, Bits)),
          capacity(RowsPerBlock(stride, height, StreamBlockBytes)),
          output(output),
          block(new (std::nothrow) uint8_t[static_cast<size_t>(capacity * stride)]) {}

    bool Ready() const { return block && encoder.Ready(); }
    bool Failed() const { return failed; }

    bool Put(const BmpPixel* pixels) {
        uint8_t* row = block.get() + used * stride;
        // An encoder takes at most a tile row of pixels at a time (its scratch is that long).
        for (int32_t x0 = 0; x0 < width; x0 += TilePixels) {
            encoder.Get()(pixels + x0, x0, std::min(TilePixels, width - x0), row);
        }
        ClearRowFill<Bits>(row, width, stride);
        return ++used < capacity || Flush();
    }

    bool Flush() {
        const auto bytes = static_cast<size_t>(used * stride);
        used = 0;
        failed = failed || std::fwrite(block.get(), 1, bytes, output) != bytes;
        return !failed;
    }

private:
    static StoredRows StoredRowsOf(int32_t width, int32_t height) {
        StoredRows rows;
        rows.width = width;
        rows.height = height;
        return rows;
    }

    decltype(RowCodecs<Bits>::NewEncoder(std::declval<const BmpImage&>(), std::declval<const StoredRows&>())) encoder;
    int32_t width;
    int64_t stride;
    int32_t capacity;
    std::FILE* output;
    std::unique_ptr<uint8_t[]> block;
    int32_t used = 0;
    bool failed = false;
};

// Where the output goes and how it is made.
struct OutputTarget {
    const char* path;
    ExistingOutput existing;
    const char* jobRecord;
    // Set instead of `path` for an output that is an open stream, written straight to.
    std::FILE* stream;
    OutputForm form;
};

// A job whose input is open and read up to its rows.
struct OpenJob {
    std::FILE* input;
    // The size of a regular file, -1 for a FIFO or a device.
    int64_t size;
    ByteSource& source;
    const AcceptancePolicy& policy;
    const std::vector<Region>& regions;
    const RedactionJudge& judge;
    RedactionOutcome& outcome;
    // The input's depth, palette and resolution, or, when held whole, the picture.
    BmpImage header;
    // The input is closed once read (else it stays open, the caller's).
    bool ownsInput = true;
    bool judged = false;
    bool inputFailed = false;

    bool Judge() {
        judged = true;
        return judge.mayWrite(outcome, judge.context);
    }
};

// The rows from the feed through the regions' stages to the writer.
template <int32_t Bits>
struct StreamTarget {
    RegionRows<BmpPixel>& regionRows;
    RowWriter<Bits>& writer;
    BmpPixel* Row(int32_t y) { return regionRows.Row(y); }
    bool Done(int32_t y) {
        const auto give = [this](int32_t, const BmpPixel* pixels) { return writer.Put(pixels); };
        return regionRows.Done(y, give);
    }
};

template <int32_t Bits>
bool StreamRows(OpenJob& job, std::FILE* output) {
    const int32_t width = job.outcome.width;
    const int32_t height = job.outcome.height;
    RowWriter<Bits> writer(job.header, width, height, output);
    RegionRows<BmpPixel> regionRows(job.regions, width, height, PaintedColours(job.regions, job.header),
                                    Band{0, height - 1}, &job.header);
    if (!writer.Ready() || !regionRows.Ready()) {
        job.inputFailed = true;
        return false;
    }
    StreamTarget<Bits> target{regionRows, writer};
    const BmpLayout& layout = job.outcome.report.layout;
    const bool fed = layout.variant.topDown
                         ? FeedTopDownRows(job.header, job.input, job.source.Position(), job.size, layout, target,
                                           job.outcome.report.outcome.missing)
                         : FeedRows(job.header, job.source, layout, job.policy, target, job.outcome.report.outcome.missing);
    if (!fed && !writer.Failed()) job.inputFailed = true;
    return fed && writer.Flush();
}

bool WriteStreamed(std::FILE* output, void* context) {
    OpenJob& job = *static_cast<OpenJob*>(context);
    uint8_t headers[BmpHeadersSize];
    StoreHeaders(job.header, job.outcome.width, job.outcome.height, headers);
    if (std::fwrite(headers, 1, sizeof headers, output) != sizeof headers || !WriteColorTable(job.header, output)) {
        return false;
    }
    const bool written =
        VisitDepth(job.header.GetDepth(), [&](auto depth) { return StreamRows<decltype(depth)::value>(job, output); });
    if (!written) return false;
    if (job.judged || job.Judge()) return true;
    job.outcome.end = RedactionEnd::Held;
    return false;
}

// Writes straight to an open stream, or as a new file through the safe writer.
bool WriteBody(const OutputTarget& output, BodyWriter body, void* context) {
    if (output.stream) return body(output.stream, context) && std::fflush(output.stream) == 0;
    return WriteBmpFile(output.path, body, context, output.existing, output.jobRecord);
}

void Streamed(OpenJob& job, const OutputTarget& output, BodyWriter body, void* context) {
    // A stream cannot take back what it was given: a job that paints nothing, known from the
    // headers, is judged before a byte goes out.
    if (output.stream && !job.outcome.painted && !job.Judge()) {
        job.outcome.end = RedactionEnd::Held;
        return;
    }
    errno = 0;
    if (WriteBody(output, body, context)) {
        job.outcome.end = RedactionEnd::Written;
        return;
    }
    job.outcome.systemError = errno;
    if (job.outcome.end == RedactionEnd::Held) return;
    job.outcome.end = job.inputFailed ? RedactionEnd::InputFailed : RedactionEnd::OutputFailed;
    if (!job.judged) job.Judge();
}

// The picture read whole through the open input, painted and saved.
void Whole(OpenJob& job, const OutputTarget& output) {
    if (!ReadPictureRows(job.header, job.source, job.policy, job.outcome.report)) {
        job.outcome.end = RedactionEnd::InputFailed;
        return;
    }
    if (job.ownsInput) std::fclose(job.input);
    job.input = nullptr;
    if (!job.Judge()) {
        job.outcome.end = RedactionEnd::Held;
        return;
    }
    if (!PaintRegions(job.header, job.regions)) {
        job.outcome.end = RedactionEnd::InputFailed;
        return;
    }
    errno = 0;
    const bool saved = output.stream ? WriteBmpStream(job.header, output.stream)
                                     : SaveBmpFile(job.header, output.path, output.existing, output.jobRecord);
    if (saved) {
        job.outcome.end = RedactionEnd::Written;
        return;
    }
    job.outcome.systemError = errno;
    job.outcome.end = RedactionEnd::OutputFailed;
}

RedactionOutcome Mosaic(std::FILE* input, const char* inputPath, const OutputTarget& output, const Region& region,
                        const RedactionJudge& judge) {
    RedactionOutcome outcome;
    FileMosaic mosaic;
    const bool opened = mosaic.OpenFrom(input, inputPath);
    outcome.report = mosaic.Report();
    if (!opened) return outcome;
    outcome.width = mosaic.Width();
    outcome.height = mosaic.Height();
    outcome.painted = !AreaOf(region, outcome.width, outcome.height).Empty();
    if (!judge.mayWrite(outcome, judge.context)) {
        outcome.end = RedactionEnd::Held;
        return outcome;
    }
    const Rectangle& r = region.rectangle;
    errno = 0;
    if (mosaic.Write(output.path, r.left, r.top, r.right, r.bottom, region.cell, output.existing, output.jobRecord)) {
        outcome.end = RedactionEnd::Written;
        return outcome;
    }
    outcome.systemError = errno;
    outcome.end = mosaic.InputFailed() ? RedactionEnd::InputFailed : RedactionEnd::OutputFailed;
    return outcome;
}

// What the fills paint in the file's own values; the outcome notes those not of the colour asked.
StoredFills FillsNoted(OpenJob& job) {
    const StoredFills fills = NearestFills(job.regions, job.outcome.report.layout, job.header);
    for (size_t i = 0; i < job.regions.size(); ++i) {
        if (job.regions[i].fill && !SameColor(fills.held[i], job.regions[i].color)) {
            job.outcome.nearestFills.push_back(NearestFill{i, fills.held[i]});
        }
    }
    return fills;
}

// The output as a copy of the input whose painted rows are rewritten.
void Surgical(OpenJob& job, const OutputTarget& target) {
    RedactionOutcome& outcome = job.outcome;
    const BmpLayout& layout = outcome.report.layout;
    const StoredFills fills = FillsNoted(job);
    if (!job.Judge()) {
        outcome.end = RedactionEnd::Held;
        return;
    }
    OutputFile output;
    errno = 0;
    outcome.startingCopy = output.OpenCopy(target.path, job.input, target.existing);
    if (outcome.startingCopy <= StartingCopy::None) {
        // A FIFO or a device that appeared at the output's name since it was looked at.
        outcome.systemError = outcome.startingCopy == StartingCopy::None ? EINVAL : errno;
        outcome.end = RedactionEnd::OutputFailed;
        return;
    }
    output.RecordJob(target.jobRecord);
    const BandEnd end = RewriteBand(job.input, output, layout, job.header, job.regions, fills.values);
    // Closed before the output takes its name: Windows keeps an open file from being replaced.
    if (job.ownsInput) std::fclose(job.input);
    job.input = nullptr;
    if (end == BandEnd::Written && output.Commit()) {
        outcome.end = RedactionEnd::Written;
        return;
    }
    outcome.systemError = errno;
    outcome.end = end == BandEnd::InputFailed ? RedactionEnd::InputFailed : RedactionEnd::OutputFailed;
}

// A run-length file whose output keeps its codes; false, with nothing written, when they cannot be
// kept, the input then standing at its start again.
bool KeptCodes(OpenJob& job, const OutputTarget& target) {
    RedactionOutcome& outcome = job.outcome;
    const StoredFills fills = FillsNoted(job);
    OutputFile output;
    errno = 0;
    if (!output.Open(target.path, target.existing)) {
        outcome.systemError = errno;
        outcome.end = RedactionEnd::OutputFailed;
        job.Judge();
        return true;
    }
    output.RecordJob(target.jobRecord);
    const KeptEnd end = WriteKeptRunLength(job.input, job.source, outcome.report.layout, job.header, job.regions,
                                           fills.values, output.Stream(), outcome.report.outcome.missing);
    if (end == KeptEnd::NotKept) {
        output.Abandon();
        outcome.nearestFills.clear();
        if (std::fseek(job.input, 0, SEEK_SET) == 0) return false;
        outcome.end = RedactionEnd::InputFailed;
        job.Judge();
        return true;
    }
    const bool mayWrite = job.Judge();
    if (end == KeptEnd::Written && !mayWrite) {
        outcome.end = RedactionEnd::Held;
        return true;
    }
    // Closed before the output takes its name: Windows keeps an open file from being replaced.
    if (job.ownsInput) std::fclose(job.input);
    job.input = nullptr;
    errno = 0;
    if (end == KeptEnd::Written && output.Commit()) {
        outcome.end = RedactionEnd::Written;
        return true;
    }
    outcome.systemError = errno;
    outcome.end = end == KeptEnd::InputFailed ? RedactionEnd::InputFailed : RedactionEnd::OutputFailed;
    return true;
}

// Runs the job on the picture decoded: in one pass, or whole where the rows cannot go out in the
// output's order (top-down rows that cannot be read backwards) or the output is the input.
void Decoded(OpenJob& job, bool inPlace, const OutputTarget& output) {
    const BmpLayout& layout = job.outcome.report.layout;
    const bool ordered = !layout.variant.topDown || (job.size >= 0 && !IsRunLength(layout.format));
    if (ordered && !inPlace) {
        Streamed(job, output, WriteStreamed, &job);
    } else {
        Whole(job, output);
    }
}

bool ReadHeaders(OpenJob& job) {
    RedactionOutcome& outcome = job.outcome;
    if (ReadUpToRows(job.header, job.source, job.policy, outcome.report) != LoadRefusal::None) return false;
    outcome.width = outcome.report.layout.variant.width;
    outcome.height = outcome.report.layout.variant.height;
    outcome.painted = PaintsAny(job.regions, outcome.width, outcome.height);
    return true;
}

// A job kept in one forward pass: its headers read from the bytes up to its rows, held to be
// written as they came.
struct ForwardJob {
    OpenJob& job;
    ByteSource& rows;
    const uint8_t* prefix;
    size_t length;
    StoredFills fills;
};

bool WriteForward(std::FILE* output, void* context) {
    ForwardJob& forward = *static_cast<ForwardJob*>(context);
    OpenJob& job = forward.job;
    RedactionOutcome& outcome = job.outcome;
    const ForwardEnd end = WriteKeptForward(forward.prefix, forward.length, forward.rows, outcome.report.layout,
                                            job.header, job.policy.repeatLastWord, job.regions,
                                            forward.fills.values, output,
                                            outcome.report.outcome.missing);
    if (end != ForwardEnd::Written) {
        job.inputFailed = end == ForwardEnd::InputFailed;
        return false;
    }
    if (job.judged || job.Judge()) return true;
    outcome.end = RedactionEnd::Held;
    return false;
}

// Runs the job kept in one forward pass where its file allows it; false, with nothing read, where
// it does not.
bool RunForward(OpenJob& job, const OutputTarget& output) {
    uint8_t head[LayoutHeadBytes];
    const size_t length = job.source.Ready() ? job.source.Peek(head, sizeof head) : 0;
    BmpLayout layout;
    if (ParseLayout(head, length, job.policy, layout) != LoadRefusal::None || !KeepsForward(layout)) return false;
    const auto prefixLength = static_cast<size_t>(layout.dataAt);
    std::unique_ptr<uint8_t[]> prefix(new (std::nothrow) uint8_t[prefixLength]);
    if (!prefix) return false;
    const size_t got = job.source.Read(prefix.get(), prefixLength);
    ByteSource headers(prefix.get(), got);
    OpenJob read{job.input, job.size, headers, job.policy, job.regions, job.judge, job.outcome, BmpImage{}};
    read.ownsInput = false;
    if (!ReadHeaders(read)) return true;
    if (got < prefixLength) {
        // Ended before its rows: nothing of them to keep, and the headers' source has ended as the
        // input has, so the decoded job reads the same nothing.
        Decoded(read, false, output);
        return true;
    }
    ForwardJob forward{read, job.source, prefix.get(), prefixLength, FillsNoted(read)};
    Streamed(read, output, WriteForward, &forward);
    return true;
}

// Reads the headers and runs the job: on a copy of the input, or keeping a run-length file's
// codes, where the output keeps the input; else decoded. Codes that cannot be kept are read again
// from the file's start, decoded.
void RunOpenJob(OpenJob& job, bool inPlace, const OutputTarget& output) {
    // An input read once, or an output written once, cannot start as a copy of the input.
    const bool once = job.size < 0 || output.stream || IsExistingNonRegularFile(output.path);
    if (once && !inPlace && output.form == OutputForm::InputKept && RunForward(job, output)) {
        return;
    }
    if (!ReadHeaders(job)) return;
    const BmpLayout& layout = job.outcome.report.layout;
    const bool keeps =
        output.form == OutputForm::InputKept && !output.stream && !IsExistingNonRegularFile(output.path);
    if (keeps && RewritesBand(layout, job.size)) {
        Surgical(job, output);
        return;
    }
    if (!keeps || !KeepsRunLength(layout, job.size)) {
        Decoded(job, inPlace, output);
        return;
    }
    if (KeptCodes(job, output)) return;
    ByteSource again(job.input);
    OpenJob decoded{job.input, job.size, again, job.policy, job.regions, job.judge, job.outcome, BmpImage{}};
    decoded.ownsInput = job.ownsInput;
    if (ReadHeaders(decoded)) Decoded(decoded, inPlace, output);
    job.input = decoded.input;
}

// Whether the streamed mosaic takes the job: LoadFile's reading, a regular file holding every row.
bool MosaicTakes(const std::vector<Region>& regions, const AcceptancePolicy& policy, const uint8_t* head,
                 size_t length, int64_t size) {
    if (!IsModuleJob(regions) || &policy != &ModuleAcceptance || size < 0) return false;
    BmpLayout layout;
    if (ParseLayout(head, length, policy, layout) != LoadRefusal::None) return false;
    return size >= layout.dataAt && (size - layout.dataAt) / layout.stride >= layout.variant.height;
}

// A JPEG or PNG job, run by that format's own redaction.
RedactionOutcome RunPicture(std::FILE* input, bool ownsInput, PictureFormat format, size_t signatureRead,
                            const std::vector<Region>& regions, const OutputTarget& output,
                            const RedactionJudge& judge, const PictureOptions& picture) {
    const PictureTarget target{output.path, output.existing, output.jobRecord, output.stream, output.form};
    return RedactPicture(input, ownsInput, format, signatureRead, regions, target, judge, picture);
}

// A file that is none of the formats, whose first bytes a stream cannot give back.
RedactionOutcome NoneOfTheFormats(std::FILE* input, bool ownsInput, const SniffedStream& sniffed) {
    if (ownsInput) std::fclose(input);
    RedactionOutcome outcome;
    LoadOutcome& found = outcome.report.outcome;
    found.refusal = LoadRefusal::NotBitmap;
    found.headLength = std::min(sniffed.signatureRead, sizeof found.head);
    std::copy(sniffed.bytes, sniffed.bytes + found.headLength, found.head);
    return outcome;
}

// Runs a job on an open input standing at its first byte: `size` bytes of a regular file, -1 for
// a stream that is read once; `inputPath` names a regular file that the mosaic may read again.
RedactionOutcome RunInput(std::FILE* input, bool ownsInput, int64_t size, const char* inputPath, bool inPlace,
                          const std::vector<Region>& regions, const OutputTarget& output,
                          const RedactionJudge& judge, const PictureOptions& picture) {
    if (size < 0) {
        // A stream is sniffed by the fewest bytes, given back to a BMP's reading or handed on.
        const SniffedStream sniffed = SniffStream(input);
        if (sniffed.none) return NoneOfTheFormats(input, ownsInput, sniffed);
        if (sniffed.format != PictureFormat::Bmp) {
            return RunPicture(input, ownsInput, sniffed.format, sniffed.signatureRead, regions, output, judge, picture);
        }
    }
    RedactionOutcome outcome;
    {
        ByteSource head(input);
        uint8_t bytes[LayoutHeadBytes];
        const size_t length = head.Ready() ? head.Peek(bytes, sizeof bytes) : 0;
        const PictureFormat format = FormatOf(bytes, length);
        if (format != PictureFormat::Bmp) {
            if (std::fseek(input, 0, SEEK_SET) == 0) {
                return RunPicture(input, ownsInput, format, 0, regions, output, judge, picture);
            }
            if (ownsInput) std::fclose(input);
            outcome.end = RedactionEnd::InputFailed;
            return outcome;
        }
        const AcceptancePolicy& policy =
            output.form == OutputForm::ModuleExport ? ModuleAcceptance : ToolAcceptanceFor(bytes, length);
        if (output.form == OutputForm::InputKept || inputPath == nullptr || output.stream ||
            !MosaicTakes(regions, policy, bytes, length, size)) {
            OpenJob job{input, size, head, policy, regions, judge, outcome, BmpImage{}};
            job.ownsInput = ownsInput;
            RunOpenJob(job, inPlace, output);
            if (job.input && ownsInput) std::fclose(job.input);
            return outcome;
        }
    }
    // The mosaic reads the file from its start through a source of its own.
    if (std::fseek(input, 0, SEEK_SET) != 0) {
        std::fclose(input);
        outcome.end = RedactionEnd::InputFailed;
        return outcome;
    }
    return Mosaic(input, inputPath, output, regions.front(), judge);
}

}  // namespace

namespace {

// Opens the input file to be read through a source of its own; `size` gets its size when it is a
// regular file, -1 otherwise. Null, the outcome telling why, when it cannot be opened.
std::FILE* OpenInput(const char* path, RedactionOutcome& outcome, int64_t& size) {
    const bool regular = !IsExistingNonRegularFile(path);
    std::FILE* input = std::fopen(path, "rb");
    if (!input) {
        outcome.systemError = errno;
        outcome.report.outcome.refusal = LoadRefusal::CannotOpen;
        return nullptr;
    }
    // The source reads in blocks of its own; a stream buffer would only add a copy.
    std::setvbuf(input, nullptr, _IONBF, 0);
    size = regular ? SizeOf(input) : -1;
    return input;
}

}  // namespace

namespace {

// A stream, a FIFO or a device cannot take back what it was given: a job whose output must be
// judged as a whole before it goes out streams as any other into an unnamed scratch file (`run`),
// handed on (`deliver`) only once the judge allowed it.
template <typename Run, typename Deliver>
RedactionOutcome ThroughScratch(const RedactionJudge& judge, Run run, Deliver deliver) {
    std::FILE* scratch = OpenScratchStream();
    if (!scratch) {
        RedactionOutcome outcome;
        outcome.systemError = errno;
        outcome.end = RedactionEnd::ScratchFailed;
        judge.mayWrite(outcome, judge.context);
        return outcome;
    }
    RedactionOutcome outcome = run(scratch);
    errno = 0;
    if (outcome.end == RedactionEnd::Written && !deliver(scratch)) {
        outcome.systemError = errno;
        outcome.end = RedactionEnd::OutputFailed;
    }
    std::fclose(scratch);
    return outcome;
}

// A judged output copied to the FIFO or device at `output.path`, through the safe writer.
bool DeliverToDevice(std::FILE* scratch, const OutputTarget& output) {
    OutputFile file;
    if (!file.Open(output.path, output.existing)) return false;
    file.RecordJob(output.jobRecord);
    return CopyScratchOut(scratch, file.Stream()) && file.Commit();
}

PictureOptions StreamedThrough(PictureOptions picture) {
    picture.judgeFirst = false;
    return picture;
}

}  // namespace

RedactionOutcome RedactFile(const char* inputPath, const char* outputPath, const std::vector<Region>& regions,
                            ExistingOutput existing, const RedactionJudge& judge, const char* jobRecord,
                            OutputForm form, const PictureOptions& picture) {
    RedactionOutcome outcome;
    if (inputPath == nullptr || outputPath == nullptr || !CheckTypeSizes()) return outcome;
    const OutputTarget output{outputPath, existing, jobRecord, nullptr, form};
    if (IsExistingNonRegularFile(outputPath)) {
        const auto run = [&](std::FILE* scratch) {
            return RedactInto(inputPath, nullptr, scratch, regions, judge, form, StreamedThrough(picture));
        };
        return ThroughScratch(judge, run, [&](std::FILE* scratch) { return DeliverToDevice(scratch, output); });
    }
    int64_t size = -1;
    std::FILE* input = OpenInput(inputPath, outcome, size);
    if (!input) return outcome;
    return RunInput(input, true, size, inputPath, IsSameFile(inputPath, outputPath), regions, output, judge, picture);
}

RedactionOutcome RedactStream(std::FILE* input, const char* outputPath, const std::vector<Region>& regions,
                              ExistingOutput existing, const RedactionJudge& judge, const char* jobRecord,
                              OutputForm form, const PictureOptions& picture) {
    if (input == nullptr || outputPath == nullptr || !CheckTypeSizes()) return RedactionOutcome{};
    const OutputTarget output{outputPath, existing, jobRecord, nullptr, form};
    if (IsExistingNonRegularFile(outputPath)) {
        const auto run = [&](std::FILE* scratch) {
            return RedactInto(nullptr, input, scratch, regions, judge, form, StreamedThrough(picture));
        };
        return ThroughScratch(judge, run, [&](std::FILE* scratch) { return DeliverToDevice(scratch, output); });
    }
    return RunInput(input, false, -1, nullptr, false, regions, output, judge, picture);
}

RedactionOutcome RedactInto(const char* inputPath, std::FILE* input, std::FILE* output,
                            const std::vector<Region>& regions, const RedactionJudge& judge, OutputForm form,
                            const PictureOptions& picture) {
    RedactionOutcome outcome;
    if ((inputPath == nullptr) == (input == nullptr) || output == nullptr || !CheckTypeSizes()) return outcome;
    if (picture.judgeFirst) {
        return ThroughScratch(
            judge,
            [&](std::FILE* scratch) {
                return RedactInto(inputPath, input, scratch, regions, judge, form, StreamedThrough(picture));
            },
            [&](std::FILE* scratch) { return CopyScratchOut(scratch, output); });
    }
    const OutputTarget target{nullptr, ExistingOutput::Replace, nullptr, output, form};
    if (input) return RunInput(input, false, -1, nullptr, false, regions, target, judge, picture);
    int64_t size = -1;
    std::FILE* opened = OpenInput(inputPath, outcome, size);
    if (!opened) return outcome;
    return RunInput(opened, true, size, nullptr, false, regions, target, judge, picture);
}

}  // namespace rastero
