/*
 * Routes a JPEG or PNG input whose signature was already sniffed to its own redaction, and maps
 * that redaction's result onto the tool's RedactionOutcome. An output asked for in any form other
 * than the input's is refused as a BMP reading would refuse it. A named output goes through
 * OutputFile and takes its name only when the outcome says written, after the input is closed. For
 * a stream, the JPEG redaction asks the judge before writing, while a PNG is written to a scratch
 * file, judged, and only then copied out. An owned input is closed at the end.
 */
#include "ops/PictureRedaction.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "ops/JpegRedaction.h"
#include "ops/PngRedaction.h"
#include "platform/ScratchFile.h"

namespace rastero {

namespace {

constexpr uint8_t JpegSignature[] = {0xFF, 0xD8, 0xFF};
// The two signatures differ in their first byte, which is all SniffStream reads before choosing
// one.
constexpr uint8_t PngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// False when the head is shorter than the signature.
bool Starts(const uint8_t* head, size_t length, const uint8_t* signature, size_t size) {
    if (length < size) return false;
    for (size_t i = 0; i < size; ++i) {
        if (head[i] != signature[i]) return false;
    }
    return true;
}

// A stream's next bytes against the rest of a signature whose first byte was read.
bool RestMatches(std::FILE* input, const uint8_t* signature, size_t size, SniffedStream& sniffed) {
    // Each byte read is kept in `sniffed` even when it mismatches, so the caller holds every byte
    // taken from the stream. Reading stops at the first mismatch or at the stream's end.
    for (size_t i = 1; i < size; ++i) {
        const int next = std::fgetc(input);
        if (next == EOF) return false;
        sniffed.bytes[sniffed.signatureRead++] = static_cast<uint8_t>(next);
        if (next != signature[i]) return false;
    }
    return true;
}

// The pointer is nulled, so a second Close does nothing: IntoOutputFile may close the input early
// and RedactPicture closes it again.
void Close(std::FILE*& input, bool owns) {
    if (owns && input) std::fclose(input);
    input = nullptr;
}

// A JPEG or PNG input asked to be read as the module or a rewrite reads a BMP file: refused as
// a BMP reading refuses it, with the head it would have read.
void RefuseForm(std::FILE* input, size_t signatureRead, RedactionOutcome& outcome) {
    outcome.end = RedactionEnd::CannotLoad;
    LoadOutcome& found = outcome.report.outcome;
    found.refusal = LoadRefusal::NotBitmap;
    const uint8_t* signature = outcome.format == PictureFormat::Jpeg ? JpegSignature : PngSignature;
    // The bytes the sniffing took are put back from the signature, and the rest of the head is
    // read from the stream after them.
    std::copy(signature, signature + signatureRead, found.head);
    found.headLength = signatureRead + std::fread(found.head + signatureRead, 1, sizeof found.head - signatureRead, input);
    outcome.reason = std::string("it is a ") + FormatName(outcome.format) +
                     " file: the module's output and a rewrite are made of BMP files alone";
}

// False for no regions as well as for regions that all fall outside the picture.
bool AnyPainted(const std::vector<PaintedArea>& areas) {
    for (const PaintedArea& area : areas) {
        if (!area.Empty()) return true;
    }
    return false;
}

// The JPEG redaction's findings, as the tool's judge and wording take them.
void TakeJpeg(const JpegRedactionOutcome& jpeg, RedactionOutcome& outcome) {
    outcome.width = jpeg.width;
    outcome.height = jpeg.height;
    outcome.areas = jpeg.painted;
    outcome.painted = AnyPainted(outcome.areas);
    // Cleared because this runs twice, once for the judge before writing and again at the end, and
    // would otherwise double the notes and warnings.
    outcome.notes.clear();
    outcome.warnings.clear();
    if (const std::string snapping = SnappingText(jpeg); !snapping.empty()) outcome.notes.push_back(snapping);
    if (jpeg.warnings > 0) {
        std::string warning = "its data is damaged (" + jpeg.firstWarning + ")";
        if (jpeg.dataEndedEarly) warning += ": it ends early, and the rest of the picture reads as flat grey";
        outcome.warnings.push_back(warning);
    }
}

struct JpegJudge {
    const RedactionJudge& judge;
    RedactionOutcome& outcome;

    static bool MayWrite(const JpegRedactionOutcome& jpeg, void* context) {
        JpegJudge& self = *static_cast<JpegJudge*>(context);
        // The outcome is filled first, so the judge sees the size, areas, notes and warnings it
        // decides on.
        TakeJpeg(jpeg, self.outcome);
        return self.judge.mayWrite(self.outcome, self.judge.context);
    }
};

void EndOfJpeg(const JpegRedactionOutcome& jpeg, RedactionOutcome& outcome) {
    TakeJpeg(jpeg, outcome);
    outcome.systemError = jpeg.systemError;
    switch (jpeg.end) {
        case JpegRedactionEnd::Written: outcome.end = RedactionEnd::Written; return;
        case JpegRedactionEnd::Held: outcome.end = RedactionEnd::Held; return;
        case JpegRedactionEnd::OutputFailed: outcome.end = RedactionEnd::OutputFailed; return;
        // Only the failures of input and loading carry the JPEG redaction's reason; CannotPaint is
        // reported as CannotLoad, and its reason tells the two apart.
        case JpegRedactionEnd::InputFailed: outcome.end = RedactionEnd::InputFailed; break;
        case JpegRedactionEnd::CannotLoad:
        case JpegRedactionEnd::CannotPaint: outcome.end = RedactionEnd::CannotLoad; break;
    }
    outcome.reason = jpeg.reason;
}

// The PNG redaction's findings, as the tool's judge and wording take them.
void TakePng(const PngRedactionOutcome& png, const std::vector<Region>& regions, const PictureOptions& options,
             RedactionOutcome& outcome) {
    // Notes, warnings and the system error are taken whether or not the file was written.
    outcome.systemError = png.systemError;
    outcome.notes = png.notes;
    outcome.warnings = png.warnings;
    if (png.end != PngRedactionEnd::Written) {
        outcome.reason = png.reason;
        // Any end not named here, the refusals among them, becomes CannotLoad.
        outcome.end = png.end == PngRedactionEnd::NoMemory        ? RedactionEnd::InputFailed
                      : png.end == PngRedactionEnd::OutputFailed  ? RedactionEnd::OutputFailed
                      : png.end == PngRedactionEnd::ScratchFailed ? RedactionEnd::ScratchFailed
                                                                  : RedactionEnd::CannotLoad;
        return;
    }
    outcome.width = static_cast<int32_t>(png.format.width);
    outcome.height = static_cast<int32_t>(png.format.height);
    // The areas come from the regions against the PNG's size, not from the redaction's own report.
    for (const Region& region : regions) outcome.areas.push_back(AreaOf(region, outcome.width, outcome.height));
    outcome.painted = AnyPainted(outcome.areas);
    if (options.displayed) {
        outcome.notes.emplace_back("a PNG file has no orientation to display it by: the regions are in its stored pixels");
    }
    outcome.end = RedactionEnd::Written;
}

// Asks the judge once the output is written; Held when it holds it back.
void JudgeWritten(const RedactionJudge& judge, RedactionOutcome& outcome) {
    // The judge is asked only after a successful write; a Held end keeps IntoOutputFile from
    // committing and PngIntoStream from copying.
    if (outcome.end == RedactionEnd::Written && !judge.mayWrite(outcome, judge.context)) {
        outcome.end = RedactionEnd::Held;
    }
}

// A PNG's size, and so whether the job paints anything, is known only once its redaction reads
// it: written to a scratch file and judged before a byte goes to the stream, which cannot take
// it back.
void PngIntoStream(std::FILE* input, const std::vector<Region>& regions, const PictureTarget& target,
                   const RedactionJudge& judge, const PictureOptions& options, const PngRedactionOptions& png,
                   RedactionOutcome& outcome) {
    // Unnamed, and gone when closed.
    std::FILE* scratch = OpenScratchStream();
    if (!scratch) {
        outcome.systemError = errno;
        outcome.end = RedactionEnd::ScratchFailed;
        return;
    }
    TakePng(RedactPngStream(input, scratch, regions, png), regions, options, outcome);
    JudgeWritten(judge, outcome);
    // Nothing reaches the stream unless the judge let the output stand.
    if (outcome.end == RedactionEnd::Written && !CopyScratchOut(scratch, target.stream)) {
        outcome.systemError = errno;
        outcome.end = RedactionEnd::OutputFailed;
    }
    // The scratch file is closed on every path once it has opened.
    std::fclose(scratch);
}

// The output through the safe writer: `write` fills it and sets the outcome, and the output takes
// its name only when that says written.
template <typename Write>
void IntoOutputFile(const PictureTarget& target, std::FILE*& input, bool ownsInput, RedactionOutcome& outcome,
                    Write write) {
    OutputFile output;
    // Cleared so that the error recorded is this open's own.
    errno = 0;
    if (!output.Open(target.path, target.existing)) {
        outcome.systemError = errno;
        outcome.end = RedactionEnd::OutputFailed;
        return;
    }
    output.RecordJob(target.jobRecord);
    write(output.Stream());
    // Any other end returns before Commit, so the output never takes the target's name.
    if (outcome.end != RedactionEnd::Written) return;
    // Closed before the output takes its name: Windows keeps an open file from being replaced.
    Close(input, ownsInput);
    errno = 0;
    if (!output.Commit()) {
        outcome.systemError = errno;
        outcome.end = RedactionEnd::OutputFailed;
    }
}

void RunPng(std::FILE*& input, bool ownsInput, size_t signatureRead, const std::vector<Region>& regions,
            const PictureTarget& target, const RedactionJudge& judge, const PictureOptions& options,
            RedactionOutcome& outcome) {
    PngRedactionOptions png;
    png.keepMetadata = options.keepMetadata;
    png.signatureBytesRead = signatureRead;
    png.existing = target.existing;
    if (target.stream) {
        PngIntoStream(input, regions, target, judge, options, png, outcome);
        return;
    }
    // A PNG to a file is judged after it is written into the output but before it is committed.
    IntoOutputFile(target, input, ownsInput, outcome, [&](std::FILE* output) {
        TakePng(RedactPngStream(input, output, regions, png), regions, options, outcome);
        JudgeWritten(judge, outcome);
    });
}

void RunJpeg(std::FILE*& input, bool ownsInput, size_t signatureRead, const std::vector<Region>& regions,
             const PictureTarget& target, const RedactionJudge& judge, const PictureOptions& options,
             RedactionOutcome& outcome) {
    // Lives on this frame through the whole redaction, which calls back into it through
    // judgeContext.
    JpegJudge jpegJudge{judge, outcome};
    JpegRedactionOptions jpeg;
    jpeg.keepMetadata = options.keepMetadata;
    jpeg.displayedOrientation = options.displayed;
    jpeg.signatureBytesRead = signatureRead;
    jpeg.existing = target.existing;
    // The JPEG redaction calls this once its plan is made and before any byte is written.
    jpeg.mayWrite = JpegJudge::MayWrite;
    jpeg.judgeContext = &jpegJudge;
    if (target.stream) {
        EndOfJpeg(RedactJpegStream(input, target.stream, regions, jpeg), outcome);
        // The flush surfaces a failed write, and the stream stays open.
        if (outcome.end == RedactionEnd::Written && std::fflush(target.stream) != 0) {
            outcome.systemError = errno;
            outcome.end = RedactionEnd::OutputFailed;
        }
        return;
    }
    IntoOutputFile(target, input, ownsInput, outcome,
                   [&](std::FILE* output) { EndOfJpeg(RedactJpegStream(input, output, regions, jpeg), outcome); });
}

}  // namespace

// BMP, or any value not named, gives "BMP".
const char* FormatName(PictureFormat format) {
    switch (format) {
        case PictureFormat::Jpeg: return "JPEG";
        case PictureFormat::Png: return "PNG";
        case PictureFormat::Bmp: break;
    }
    return "BMP";
}

// A head matching neither signature, a too-short one included, is taken as BMP.
PictureFormat FormatOf(const uint8_t* head, size_t length) {
    if (Starts(head, length, JpegSignature, sizeof JpegSignature)) return PictureFormat::Jpeg;
    if (Starts(head, length, PngSignature, sizeof PngSignature)) return PictureFormat::Png;
    return PictureFormat::Bmp;
}

// Only a first byte that starts a signature is consumed; any other is put back with ungetc, so a
// BMP stream reads from its start. `none` is set when the rest of a signature mismatched or the
// stream ended inside it.
SniffedStream SniffStream(std::FILE* input) {
    SniffedStream sniffed;
    const int first = std::fgetc(input);
    if (first == JpegSignature[0] || first == PngSignature[0]) {
        const bool jpeg = first == JpegSignature[0];
        const uint8_t* signature = jpeg ? JpegSignature : PngSignature;
        const size_t size = jpeg ? sizeof JpegSignature : sizeof PngSignature;
        sniffed.bytes[0] = static_cast<uint8_t>(first);
        sniffed.signatureRead = 1;
        sniffed.none = !RestMatches(input, signature, size, sniffed);
        sniffed.format = jpeg ? PictureFormat::Jpeg : PictureFormat::Png;
        return sniffed;
    }
    if (first != EOF) std::ungetc(first, input);
    return sniffed;
}

RedactionOutcome RedactPicture(std::FILE* input, bool ownsInput, PictureFormat format, size_t signatureRead,
                               const std::vector<Region>& regions, const PictureTarget& output,
                               const RedactionJudge& judge, const PictureOptions& options) {
    RedactionOutcome outcome;
    outcome.format = format;
    // Only an output kept in the input's form reaches the format redactions.
    if (output.form != OutputForm::InputKept) {
        RefuseForm(input, signatureRead, outcome);
    } else if (format == PictureFormat::Jpeg) {
        RunJpeg(input, ownsInput, signatureRead, regions, output, judge, options, outcome);
    } else {
        RunPng(input, ownsInput, signatureRead, regions, output, judge, options, outcome);
    }
    // The input may already be closed by IntoOutputFile, which Close's nulling makes harmless.
    Close(input, ownsInput);
    return outcome;
}

bool CopyScratchOut(std::FILE* scratch, std::FILE* to) {
    // Rewinds the scratch file, which was read from its written end.
    if (std::fseek(scratch, 0, SEEK_SET) != 0) return false;
    char block[4096];  // small: every library path runs on a 64 KiB stack
    size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, scratch)) > 0) {
        if (std::fwrite(block, 1, got, to) != got) return false;
    }
    // fread also returns 0 on a read error, so ferror tells a full copy from a failed one; the
    // final flush catches a write the stream had held back.
    return !std::ferror(scratch) && std::fflush(to) == 0;
}

}  // namespace rastero
