/*
 * Reports the header facts of JPEG and PNG files for the info command, in the same two shapes as
 * the BMP report. ShowPictureInfo picks ShowJpeg or ShowPng by the sniffed format. Each inspects
 * the already-open stream, given the count of signature bytes already read, and on failure writes
 * the reason to `errors` and returns LoadFailed. On success it builds an ordered list of Fact
 * values, each carrying a text and a JSON rendering. Write then prints them as one JSON object a
 * line or as an indented text block.
 */
#include "cli/PictureInfo.h"

#include <vector>

#include "cli/Diagnosis.h"
#include "cli/InfoCommand.h"
#include "ops/JpegRedaction.h"
#include "ops/PngRedaction.h"

namespace rastero::cli {

namespace {

// A fact shown as "name value" in text and "name": value in JSON (the value JSON already).
struct Fact {
    // Key used in both forms; it is written into JSON without escaping, so it must need none.
    std::string name;
    std::string text;
    // Must be a complete JSON value, as it is written after the colon without change.
    std::string json;
};

// The same decimal digits serve both forms.
Fact Number(const std::string& name, int64_t value) {
    return Fact{name, std::to_string(value), std::to_string(value)};
}

// JSON quotes and escapes the value, while the text form shows it as given.
Fact Word(const std::string& name, const std::string& value) { return Fact{name, value, JsonString(value)}; }

// "yes" or "no" for text, true or false as JSON literals.
Fact Flag(const std::string& name, bool value) {
    return Fact{name, value ? "yes" : "no", value ? "true" : "false"};
}

// Names in text joined by commas ("none" for none), in JSON an array. The names come from the file,
// so the text shows them as Printable does: no byte of them reaches the terminal as a control.
Fact List(const std::string& name, const std::vector<std::string>& values) {
    // Text gets "none" for an empty list, while JSON gets the empty array "[]".
    Fact fact{name, "", "["};
    for (size_t i = 0; i < values.size(); ++i) {
        fact.text += (i == 0 ? "" : ", ") + Printable(values[i]);
        fact.json += (i == 0 ? "" : ", ") + JsonString(values[i]);
    }
    if (values.empty()) fact.text = "none";
    fact.json += "]";
    return fact;
}

// The JSON form puts file, format, then the facts in their given order on one line. The text form
// writes the printable path, a "<format> file" line and one indented "name value" line per fact.
void Write(const std::string& path, const char* format, const std::vector<Fact>& facts, bool json,
           std::ostream& out) {
    if (json) {
        out << "{\"file\": " << JsonString(path) << ", \"format\": \"" << format << "\"";
        for (const Fact& fact : facts) out << ", \"" << fact.name << "\": " << fact.json;
        out << "}\n";
        return;
    }
    out << Printable(path) << "\n  " << format << " file\n";
    for (const Fact& fact : facts) out << "    " << fact.name << " " << fact.text << "\n";
}

std::vector<std::string> JpegMetadata(const JpegFileInfo& info) {
    std::vector<std::string> carried;
    // Fixed order of the metadata kinds; only the flagged ones are listed, so exif and icc alone
    // give "EXIF, ICC profile".
    const std::pair<bool, const char*> kinds[] = {
        {info.exif, "EXIF"},       {info.exifThumbnail, "EXIF thumbnail"}, {info.gps, "GPS position"},
        {info.xmp, "XMP"},         {info.icc, "ICC profile"},              {info.comment, "comment"},
        {info.photoshop, "Photoshop resources"}, {info.jfxx, "JFXX thumbnail"},
        {info.otherSegments, "other application segments"}};
    for (const auto& kind : kinds) {
        if (kind.first) carried.emplace_back(kind.second);
    }
    return carried;
}

ExitStatus ShowJpeg(const std::string& path, std::FILE* input, size_t signatureRead, bool json, std::ostream& out,
                    std::ostream& errors) {
    // The stream is passed on together with the count of signature bytes the sniff already read
    // from it.
    const JpegFileInfo info = InspectJpegFile(input, signatureRead);
    if (!info.read) {
        errors << "rastero: cannot read the headers of " << Quoted(path) << ": it is a JPEG file that cannot be read: "
               << info.reason << "\n";
        return ExitStatus::LoadFailed;
    }
    // A progressive arithmetic-coded file reads "progressive, arithmetic-coded"; otherwise the
    // mode is "progressive" or "baseline" alone.
    const std::string mode = std::string(info.progressive ? "progressive" : "baseline") +
                             (info.arithmetic ? ", arithmetic-coded" : "");
    Write(path, "JPEG",
          {Number("width", info.width), Number("height", info.height), Word("mode", mode),
           Word("colourSpace", info.colourSpace), Number("components", info.components),
           Word("sampling", info.sampling), Number("orientation", info.orientation),
           List("metadata", JpegMetadata(info))},
          json, out);
    return ExitStatus::Success;
}

// Maps the five PNG colour types to words; any other value shows as "unknown".
const char* ColourTypeName(int type) {
    switch (type) {
        case PngGrey: return "grey";
        case PngRgb: return "RGB";
        case PngPalette: return "palette";
        case PngGreyAlpha: return "grey and alpha";
        case PngRgba: return "RGBA";
        default: return "unknown";
    }
}

// The chunks beyond those that hold the picture, which tell what metadata the file carries (the
// first kinds of them: otherChunks counts the chunks of kinds past those the inspection names).
std::vector<std::string> PngMetadata(const std::vector<std::string>& chunks) {
    // Drops IHDR, PLTE, IDAT and IEND, which hold the picture, and keeps every other named chunk
    // in the order given.
    std::vector<std::string> carried;
    for (const std::string& chunk : chunks) {
        if (chunk != "IHDR" && chunk != "PLTE" && chunk != "IDAT" && chunk != "IEND") carried.push_back(chunk);
    }
    return carried;
}

ExitStatus ShowPng(const std::string& path, std::FILE* input, size_t signatureRead, bool json, std::ostream& out,
                   std::ostream& errors) {
    const PngInspection png = InspectPng(input, signatureRead);
    if (!png.valid) {
        errors << "rastero: cannot read the headers of " << Quoted(path) << ": it is a PNG file that cannot be read: "
               << png.reason << "\n";
        return ExitStatus::LoadFailed;
    }
    const PngFormat& format = png.format;
    // otherChunks reports the unnamedChunks count beside the named list, and truncated is shown as
    // a flag rather than as a failure.
    Write(path, "PNG",
          {Number("width", format.width), Number("height", format.height),
           Word("colourType", ColourTypeName(format.colorType)), Number("bitDepth", format.bitDepth),
           Flag("interlaced", format.interlaced), Flag("truncated", png.truncated),
           List("metadata", PngMetadata(png.chunks)), Number("otherChunks", static_cast<int64_t>(png.unnamedChunks))},
          json, out);
    return ExitStatus::Success;
}

}  // namespace

ExitStatus ShowPictureInfo(const std::string& path, PictureFormat format, std::FILE* input, size_t signatureRead,
                           bool json, std::ostream& out, std::ostream& errors) {
    // Any format but JPEG goes to ShowPng, so a caller must pass only JPEG or PNG here.
    if (format == PictureFormat::Jpeg) return ShowJpeg(path, input, signatureRead, json, out, errors);
    return ShowPng(path, input, signatureRead, json, out, errors);
}

}  // namespace rastero::cli
