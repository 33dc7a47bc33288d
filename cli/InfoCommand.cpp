/*
 * Prints the headers of each named file for the info command, as an indented text report or as one
 * JSON object a line. ShowInfo runs ShowOne on each path and keeps the worst status. ShowOne opens
 * the file once and sniffs its signature, handing JPEG and PNG streams to ShowPictureInfo. For a
 * BMP it reads the head block, fills a Headers record and passes it to WriteText or WriteJson. The
 * module's verdict and the tool's verdict are kept apart in Headers, and missing rows are counted
 * only when the stream can be rewound; JsonString turns file-name bytes into a UTF-8 JSON literal
 * for both writers.
 */
#include "cli/InfoCommand.h"

#include <algorithm>
#include <cstdio>
#include <iomanip>

#include "cli/Diagnosis.h"
#include "cli/PictureInfo.h"
#include "ops/PictureFiles.h"
#include "ops/PictureRedaction.h"
#include "platform/Streams.h"
#include <rastero/HeaderReaders.h>
#include <rastero/Loading.h>

namespace rastero::cli {

namespace {

// Everything one BMP report shows, gathered by ShowOne before either writer runs; the writers only
// read it.
struct Headers {
    BmpFileHeader file;
    BmpInfoHeader info;
    // Bits per pixel as reported: biBitCount, replaced by the variant's bitCount when that is
    // nonzero.
    int32_t depth;
    BmpVariant variant;
    // Why the module refuses the file (empty when it accepts it) and why the tool does.
    std::string moduleProblem;
    std::string toolProblem;
    // Rows the pixel data does not reach, as LoadFile reads the file (none when it cannot be
    // looked at again, or LoadFile refuses it).
    MissingRows missing;
};

// Eight upper-case hex digits after 0x, so 0xFF0000 gives "0x00FF0000"; the ten characters and the
// NUL fit the 16-byte buffer.
std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

// Masks are shown only when at least one is nonzero, so a variant without masks leaves that part
// out.
bool HasMasks(const BmpVariant& v) { return v.redMask != 0 || v.greenMask != 0 || v.blueMask != 0 || v.alphaMask != 0; }

std::string VariantText(const BmpVariant& v) {
    std::string text = std::string(HeaderKindName(v.kind)) + " header (" + std::to_string(v.headerSize) +
                       " bytes), compression " + StorageName(v.storage) + ", " +
                       (v.topDown ? "top-down" : "bottom-up") + " rows";
    if (HasMasks(v)) {
        text += ", masks red " + Hex(v.redMask) + " green " + Hex(v.greenMask) + " blue " + Hex(v.blueMask) +
                " alpha " + Hex(v.alphaMask);
    }
    return text;
}

// Same facts as VariantText, but the masks go out as decimal numbers, since JSON has no
// hexadecimal literal.
std::string VariantJson(const BmpVariant& v) {
    std::string json = "{\"header\": \"" + std::string(HeaderKindName(v.kind)) + "\", \"headerSize\": " +
                       std::to_string(v.headerSize) + ", \"compression\": \"" + StorageName(v.storage) +
                       "\", \"rowOrder\": \"" + (v.topDown ? "top-down" : "bottom-up") + "\"";
    if (HasMasks(v)) {
        json += ", \"masks\": {\"red\": " + std::to_string(v.redMask) + ", \"green\": " +
                std::to_string(v.greenMask) + ", \"blue\": " + std::to_string(v.blueMask) +
                ", \"alpha\": " + std::to_string(v.alphaMask) + "}";
    }
    return json + "}";
}

// Names only the four BmpCompression values; any other biCompression shows as "unknown" beside its
// number.
std::string CompressionName(uint32_t compression) {
    switch (compression) {
    case BmpCompression::Rgb: return "BI_RGB";
    case BmpCompression::Rle8: return "BI_RLE8";
    case BmpCompression::Rle4: return "BI_RLE4";
    case BmpCompression::Bitfields: return "BI_BITFIELDS";
    default: return "unknown";
    }
}

// Lists each header field under the file's name, then the verdict, where an empty `problem` means
// the file can be pixelated; the missing-row line appears only with that positive verdict.
void WriteText(const std::string& path, const Headers& h, const std::string& problem, std::ostream& out) {
    // Pads the field name to 17 columns on the left, then resets to right alignment so the value
    // written after it is not affected.
    const auto field = [&out](const char* name) -> std::ostream& {
        return out << "    " << std::left << std::setw(17) << name << std::right;
    };
    out << Printable(path) << "\n  file header\n";
    // bfType goes out as four zero-filled upper-case hex digits; decimal, lower case and a space
    // fill are restored before the next field, or every later number would print in hex.
    field("bfType") << "0x" << std::hex << std::uppercase << std::setw(4) << std::setfill('0')
                    << h.file.bfType << std::dec << std::nouppercase << std::setfill(' ')
                    << " (\"BM\")\n";
    field("bfSize") << h.file.bfSize << "\n";
    field("bfReserved1") << h.file.bfReserved1 << "\n";
    field("bfReserved2") << h.file.bfReserved2 << "\n";
    field("bfOffBits") << h.file.bfOffBits << "\n";
    out << "  info header\n";
    field("biSize") << h.info.biSize << "\n";
    field("biWidth") << h.info.biWidth << "\n";
    field("biHeight") << h.info.biHeight << "\n";
    field("biPlanes") << h.info.biPlanes << "\n";
    field("biBitCount") << h.info.biBitCount << "\n";
    field("biCompression") << h.info.biCompression << " (" << CompressionName(h.info.biCompression)
                           << ")\n";
    field("biSizeImage") << h.info.biSizeImage << "\n";
    field("biXPelsPerMeter") << h.info.biXPelsPerMeter << "\n";
    field("biYPelsPerMeter") << h.info.biYPelsPerMeter << "\n";
    field("biClrUsed") << h.info.biClrUsed << "\n";
    field("biClrImportant") << h.info.biClrImportant << "\n";
    out << "  depth " << h.depth << " bits per pixel\n";
    out << "  " << (problem.empty() ? "can be pixelated" : "cannot be pixelated: " + problem)
        << "\n";
    // When the tool accepts a file the module refuses, both facts are shown, so this line appears
    // only with an empty problem.
    if (problem.empty() && !h.moduleProblem.empty()) {
        out << "  the module itself refuses it: " << h.moduleProblem << "\n";
    }
    const MissingRows missing = problem.empty() ? h.missing : MissingRows{};
    if (missing.count > 0) {
        // Rows are reported as an inclusive range: firstRow 90 and count 10 print "rows 90-99".
        out << "  the pixel data ends early: " << missing.count << " of " << missing.height
            << " rows are missing (rows " << missing.firstRow << "-" << missing.firstRow + missing.count - 1
            << ", which a load fills "
            << (missing.fill == MissingFill::LastColour ? "with the last colour read" : "white") << ")\n";
    }
    out << "  variant " << VariantText(h.variant) << "\n";
}

// One JSON object on one line, with bfType as a decimal number. missingRows is zeroed when
// `problem` (the module's verdict, as ShowOne passes it) is nonempty, and module and tool each
// carry a reason only when they refuse.
void WriteJson(const std::string& path, const Headers& h, const std::string& problem, std::ostream& out) {
    out << "{\"file\": " << JsonString(path) << ", \"fileHeader\": {\"bfType\": " << h.file.bfType
        << ", \"bfSize\": " << h.file.bfSize << ", \"bfReserved1\": " << h.file.bfReserved1
        << ", \"bfReserved2\": " << h.file.bfReserved2 << ", \"bfOffBits\": " << h.file.bfOffBits
        << "}, \"infoHeader\": {\"biSize\": " << h.info.biSize << ", \"biWidth\": " << h.info.biWidth
        << ", \"biHeight\": " << h.info.biHeight << ", \"biPlanes\": " << h.info.biPlanes
        << ", \"biBitCount\": " << h.info.biBitCount << ", \"biCompression\": "
        << h.info.biCompression << ", \"biSizeImage\": " << h.info.biSizeImage
        << ", \"biXPelsPerMeter\": " << h.info.biXPelsPerMeter << ", \"biYPelsPerMeter\": "
        << h.info.biYPelsPerMeter << ", \"biClrUsed\": " << h.info.biClrUsed
        << ", \"biClrImportant\": " << h.info.biClrImportant << "}, \"depth\": " << h.depth
        << ", \"missingRows\": " << (problem.empty() ? h.missing.count : 0)
        << ", \"variant\": " << VariantJson(h.variant) << ", \"module\": {\"accepts\": "
        << (h.moduleProblem.empty() ? "true" : "false");
    if (!h.moduleProblem.empty()) out << ", \"reason\": " << JsonString(h.moduleProblem);
    out << "}, \"tool\": {\"accepts\": " << (h.toolProblem.empty() ? "true" : "false");
    if (!h.toolProblem.empty()) out << ", \"reason\": " << JsonString(h.toolProblem);
    out << "}}\n";
}

// The file is opened once, so a FIFO or a pipe shows the fields of the bytes it held.
ExitStatus ShowOne(const std::string& path, bool json, std::ostream& out, std::ostream& errors) {
    // A path problem stops the open, so fopen is tried only on a path with no problem, and the
    // first problem found is the one reported.
    std::string problem = PathProblem(path);
    const StreamGuard file(problem.empty() ? std::fopen(path.c_str(), "rb") : nullptr);
    // Told apart by the fewest bytes, which a FIFO cannot give back.
    const SniffedStream sniffed = file.Get() ? SniffStream(file.Get()) : SniffedStream{};
    // Any recognised format other than BMP goes to ShowPictureInfo with the same stream and the
    // count of signature bytes already taken from it.
    if (sniffed.format != PictureFormat::Bmp && !sniffed.none) {
        return ShowPictureInfo(path, sniffed.format, file.Get(), sniffed.signatureRead, json, out, errors);
    }
    uint8_t bytes[MaxHeadBytes] = {};
    // The bytes the sniff took are put at the front of the block only when sniffed.none; the rest
    // is read from where the stream stands.
    const size_t taken = sniffed.none ? sniffed.signatureRead : 0;
    std::copy(sniffed.bytes, sniffed.bytes + taken, bytes);
    const size_t length = taken + (file.Get() ? ReadBlock(bytes + taken, sizeof bytes - taken, file.Get()) : 0);
    InputHead head;
    head.opened = file.Get() != nullptr;
    // The block can exceed head.bytes, so its length is clamped before the copy; the full `length`
    // still goes to ToolRefusalOf below.
    head.length = std::min(length, sizeof head.bytes);
    std::copy(bytes, bytes + head.length, head.bytes);
    // HeadProblem is asked only when the path had none, so a single reason is given.
    if (problem.empty()) problem = HeadProblem(head);
    if (!problem.empty()) {
        errors << "rastero: cannot read the headers of " << Quoted(path) << ": " << problem << "\n";
        return ExitStatus::LoadFailed;
    }
    const BmpInfoHeader info = head.InfoHeader();
    // moduleProblem is HeaderProblem's verdict on the head; depth, variant, toolProblem and
    // missing are settled in the steps that follow.
    Headers headers{head.FileHeader(), info, info.biBitCount, BmpVariant{}, HeaderProblem(head), "", MissingRows{}};
    // headers.variant is passed here and read afterwards, for its bitCount and by both writers.
    const LoadRefusal refusal = ToolRefusalOf(bytes, length, headers.variant);
    // An OS/2 1.x header keeps its bit count where a 40-byte header does not.
    if (headers.variant.bitCount != 0) headers.depth = headers.variant.bitCount;
    // toolProblem is set only when both refuse; when the module refuses but the tool's refusal is
    // None, the file is still shown as one that can be pixelated.
    if (!headers.moduleProblem.empty() && refusal != LoadRefusal::None) {
        headers.toolProblem = WhyWideLoadFailed(refusal, headers.variant, headers.moduleProblem);
    }
    // A FIFO's bytes are gone; a file is counted from its start again, through the same stream.
    if (!IsReadOnce(path) && std::fseek(file.Get(), 0, SEEK_SET) == 0) CountMissingRows(file.Get(), headers.missing);
    // Text judges by the tool's verdict and JSON by the module's, and that verdict also decides
    // whether each shows the missing rows.
    if (json) {
        WriteJson(path, headers, HeaderProblem(head), out);
    } else {
        WriteText(path, headers, headers.toolProblem, out);
    }
    return ExitStatus::Success;
}

}  // namespace

// File names are bytes; a JSON document must be UTF-8, so bytes that do not form UTF-8 stand as
// U+FFFD or as an escape that a reader may turn back into the byte.
std::string JsonString(const std::string& text, StrayBytes stray) {
    std::string quoted = "\"";
    for (size_t at = 0; at < text.size();) {
        const char c = text[at];
        const auto byte = static_cast<unsigned char>(c);
        const size_t length = Utf8SequenceLength(text, at);
        if (length == 0) {
            char escape[8] = "\\ufffd";
            if (stray == StrayBytes::Escaped) std::snprintf(escape, sizeof escape, "\\udc%02x", byte);
            quoted += escape;
            ++at;
            continue;
        }
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (IsControlCharacter(text, at, length)) {
            // Escaped beyond what JSON asks, so that printing a report shows no control to a terminal.
            const auto code = length == 1 ? byte : static_cast<unsigned char>(text[at + 1]);
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", code);
            quoted += escape;
        } else {
            // Any other sequence, multi-byte ones included, is copied as it stands.
            quoted.append(text, at, length);
        }
        at += length;
    }
    return quoted + "\"";
}

// Every file is shown even after one fails, and Worse keeps the worst status. Text reports are
// separated by a blank line, while each JSON object takes its own line with nothing between.
ExitStatus ShowInfo(const InfoRequest& request, std::ostream& out, std::ostream& errors) {
    ExitStatus status = ExitStatus::Success;
    bool first = true;
    for (const std::string& path : request.files) {
        if (!request.json && !first) out << "\n";
        first = false;
        status = Worse(status, ShowOne(path, request.json, out, errors));
    }
    return status;
}

}  // namespace rastero::cli
