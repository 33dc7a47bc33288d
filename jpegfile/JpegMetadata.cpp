/*
 * Sorts APPn and COM segments by marker code and identifier, reads the few Exif facts the survey
 * reports, and chooses which segments are written again. KindOf drives both SurveyMetadata, which
 * ORs flags over every segment, and MarkersToWrite, which first surveys for the orientation and
 * then copies the kept segments in their order after a rebuilt orientation-only Exif. Exif is read
 * through TiffReader, whose reads stay within the 8-byte header or inside a directory that
 * HoldsDirectory has checked.
 */
#include "jpegfile/JpegMetadata.h"

#include <cstring>

namespace rastero {

namespace {

// Six bytes ending in two zeros, compared by length: StartsWithId would stop at the first zero and
// check only five.
constexpr char ExifId[] = "Exif\0\0";  // six bytes with the terminating zero
constexpr size_t ExifIdSize = 6;
constexpr char XmpId[] = "http://ns.adobe.com/xap/1.0/";
constexpr char XmpExtensionId[] = "http://ns.adobe.com/xmp/extension/";
constexpr char IccId[] = "ICC_PROFILE";
constexpr char PhotoshopId[] = "Photoshop 3.0";
// The orientation tag and the GPS sub-directory pointer of the first directory; ShortType is
// TIFF's 16-bit unsigned type.
constexpr uint16_t OrientationTag = 0x0112;
constexpr uint16_t GpsTag = 0x8825;
constexpr uint16_t ShortType = 3;

// True when `data` starts with the identifier and its terminating zero.
bool StartsWithId(const std::vector<uint8_t>& data, const char* id) {
    // The zero counts, so "JFIF" matches only the five bytes "JFIF\0", and "JFIFX" does not match.
    const size_t length = std::strlen(id) + 1;
    return data.size() >= length && std::memcmp(data.data(), id, length) == 0;
}

// Reads a TIFF structure in either byte order, every offset checked against its end.
class TiffReader {
public:
    TiffReader(const uint8_t* data, size_t size) : bytes(data), size(size) {}

    bool ReadHeader() {
        // Eight bytes hold the byte order, the magic 42 and the first directory's offset.
        if (size < 8) return false;
        if (bytes[0] == 'I' && bytes[1] == 'I') {
            little = true;
        } else if (bytes[0] != 'M' || bytes[1] != 'M') {
            return false;
        }
        // 'II' sets little-endian, 'MM' keeps the default big-endian, and anything else fails
        // before the magic is read.
        return U16(2) == 42;
    }
    uint32_t FirstDirectory() const { return U32(4); }
    bool HoldsDirectory(uint32_t offset) const {
        // The count field, count×12 entries and the 4-byte next-directory offset must all lie
        // inside the data; the 64-bit sums stop a huge offset from wrapping. For example, offset 8
        // with 2 entries needs 8+2+24+4 = 38 bytes. An offset below 8 would point into the header.
        return offset >= 8 && uint64_t{offset} + 2 <= size &&
               uint64_t{offset} + 2 + uint64_t{U16(offset)} * 12 + 4 <= size;
    }
    uint16_t Entries(uint32_t directory) const { return U16(directory); }
    uint32_t Entry(uint32_t directory, uint16_t index) const { return directory + 2 + uint32_t{index} * 12; }
    uint32_t NextDirectory(uint32_t directory) const { return U32(Entry(directory, Entries(directory))); }
    uint16_t U16(uint32_t at) const {
        return little ? static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8)
                      : static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
    }
    uint32_t U32(uint32_t at) const {
        const uint32_t a = U16(at), b = U16(at + 2);
        // The two halves come in stream order, so in little-endian the high half is the second
        // one.
        return little ? (b << 16 | a) : (a << 16 | b);
    }

private:
    const uint8_t* bytes;
    size_t size;
    bool little = false;
};

void Put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    Put16(out, static_cast<uint16_t>(value >> 16));
    Put16(out, static_cast<uint16_t>(value));
}

}  // namespace

MarkerKind KindOf(const JpegMarker& marker) {
    const std::vector<uint8_t>& data = marker.data;
    switch (marker.code) {
        case JpegApp0:
            if (StartsWithId(data, "JFIF")) return MarkerKind::Jfif;
            if (StartsWithId(data, "JFXX")) return MarkerKind::Jfxx;
            return MarkerKind::Other;
        case JpegApp1:
            if (data.size() >= ExifIdSize && std::memcmp(data.data(), ExifId, ExifIdSize) == 0) return MarkerKind::Exif;
            if (StartsWithId(data, XmpId) || StartsWithId(data, XmpExtensionId)) return MarkerKind::Xmp;
            return MarkerKind::Other;
        case JpegApp2: return StartsWithId(data, IccId) ? MarkerKind::Icc : MarkerKind::Other;
        case JpegApp13: return StartsWithId(data, PhotoshopId) ? MarkerKind::Photoshop : MarkerKind::Other;
        case JpegApp14:
            // Adobe is compared on five bytes, with no terminating zero.
            return data.size() >= 5 && std::memcmp(data.data(), "Adobe", 5) == 0 ? MarkerKind::Adobe : MarkerKind::Other;
        case JpegComment: return MarkerKind::Comment;
        default: return MarkerKind::Other;
    }
}

ExifFacts ReadExif(const uint8_t* data, size_t size) {
    ExifFacts facts;
    if (size < ExifIdSize || std::memcmp(data, ExifId, ExifIdSize) != 0) return facts;
    TiffReader tiff(data + ExifIdSize, size - ExifIdSize);
    if (!tiff.ReadHeader()) return facts;
    const uint32_t first = tiff.FirstDirectory();
    if (!tiff.HoldsDirectory(first)) return facts;
    facts.readable = true;
    // Only the first directory (IFD0) is walked; GPS is noticed by its pointer tag and is not
    // followed.
    for (uint16_t i = 0; i < tiff.Entries(first); ++i) {
        const uint32_t entry = tiff.Entry(first, i);
        const uint16_t tag = tiff.U16(entry);
        if (tag == GpsTag) facts.gps = true;
        // Only a single SHORT is read, whose value sits in the first two bytes of the 4-byte value
        // field at entry+8; other types or counts are ignored.
        if (tag == OrientationTag && tiff.U16(entry + 2) == ShortType && tiff.U32(entry + 4) == 1) {
            const int value = tiff.U16(entry + 8);
            if (value >= 1 && value <= 8) facts.orientation = value;
        }
    }
    // A nonzero next-directory offset means an IFD1 exists, and this counts as a thumbnail; the
    // offset itself is not checked.
    facts.thumbnail = tiff.NextDirectory(first) != 0;
    return facts;
}

std::vector<uint8_t> OrientationOnlyExif(int orientation) {
    // The identifier, then a big-endian TIFF header.
    std::vector<uint8_t> out{'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42};
    // Offsets count from the TIFF header's 'MM', so 8 lands right after the header.
    Put32(out, 8);  // the first directory follows the header
    Put16(out, 1);  // one entry
    Put16(out, OrientationTag);
    Put16(out, ShortType);
    // The count is 1, and the value is then left-justified in its 4-byte field, as a big-endian
    // SHORT requires.
    Put32(out, 1);
    Put16(out, static_cast<uint16_t>(orientation));
    Put16(out, 0);  // the value field's unused half
    Put32(out, 0);  // no next directory: no thumbnail
    return out;
}

MetadataSurvey SurveyMetadata(const std::vector<JpegMarker>& markers) {
    MetadataSurvey survey;
    for (const JpegMarker& marker : markers) {
        switch (KindOf(marker)) {
            case MarkerKind::Exif: {
                survey.exif = true;
                const ExifFacts facts = ReadExif(marker.data.data(), marker.data.size());
                survey.exifThumbnail |= facts.thumbnail;
                survey.gps |= facts.gps;
                // The first Exif segment with a valid orientation wins; a later segment fills in
                // only when the earlier ones gave 0.
                if (survey.orientation == 0) survey.orientation = facts.orientation;
                break;
            }
            case MarkerKind::Xmp: survey.xmp = true; break;
            case MarkerKind::Icc: survey.icc = true; break;
            case MarkerKind::Comment: survey.comment = true; break;
            case MarkerKind::Photoshop: survey.photoshop = true; break;
            case MarkerKind::Jfxx: survey.jfxx = true; break;
            case MarkerKind::Other: survey.other = true; break;
            case MarkerKind::Jfif:
            case MarkerKind::Adobe: break;
        }
    }
    return survey;
}

std::vector<JpegMarker> MarkersToWrite(const std::vector<JpegMarker>& markers, MetadataPolicy policy) {
    std::vector<JpegMarker> out;
    const int orientation = SurveyMetadata(markers).orientation;
    // Exif never passes the filter below, so its orientation goes out as a rebuilt segment at the
    // front.
    if (orientation != 0) out.push_back({JpegApp1, OrientationOnlyExif(orientation)});
    for (const JpegMarker& marker : markers) {
        const MarkerKind kind = KindOf(marker);
        // ICC is kept under both policies, and Keep adds XMP, comments and unrecognised APPn other
        // than APP2. JFIF and Adobe are left for libjpeg to write. Exif, JFXX and Photoshop are
        // always dropped.
        const bool kept = kind == MarkerKind::Icc ||
                          (policy == MetadataPolicy::Keep &&
                           (kind == MarkerKind::Xmp || kind == MarkerKind::Comment ||
                            (kind == MarkerKind::Other && marker.code != JpegApp2)));
        if (kept) out.push_back(marker);
    }
    return out;
}

}  // namespace rastero
