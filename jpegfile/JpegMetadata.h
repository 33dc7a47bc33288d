#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The metadata segments of a JPEG file (APPn and COM) and which of them may leave with a redacted
// picture. Pure byte work: nothing here touches libjpeg.

namespace rastero {

constexpr int JpegApp0 = 0xE0;
constexpr int JpegApp1 = 0xE1;
constexpr int JpegApp2 = 0xE2;
constexpr int JpegApp13 = 0xED;
constexpr int JpegApp14 = 0xEE;
constexpr int JpegComment = 0xFE;

// One APPn or COM segment: its marker code and the bytes after its length field.
struct JpegMarker {
    int code = 0;
    std::vector<uint8_t> data;
};

enum class MarkerKind {
    Jfif,       // APP0 JFIF: libjpeg writes its own
    Jfxx,       // APP0 JFXX: a thumbnail
    Exif,       // APP1 Exif: camera, time, GPS position, a thumbnail
    Xmp,        // APP1 XMP packet, or its extension
    Icc,        // APP2 ICC_PROFILE chunk
    Photoshop,  // APP13 Photoshop resources: IPTC captions, and often a thumbnail
    Adobe,      // APP14 Adobe: libjpeg writes its own
    Comment,    // COM
    Other,      // any other APPn (FlashPix, MPF, maker segments...)
};

MarkerKind KindOf(const JpegMarker& marker);

// What an APP1 Exif segment holds that matters here. Everything not understood reads as absent;
// `orientation` is 0 when the tag is missing or not 1..8.
struct ExifFacts {
    bool readable = false;  // a TIFF header and a first directory inside the segment
    int orientation = 0;
    bool thumbnail = false;  // a second directory (IFD1), which holds the thumbnail
    bool gps = false;        // a GPS directory
};

ExifFacts ReadExif(const uint8_t* data, size_t size);

// An APP1 Exif segment holding only the orientation tag, big-endian.
std::vector<uint8_t> OrientationOnlyExif(int orientation);

// Which metadata a file carries, for `info` and for the redaction's report.
struct MetadataSurvey {
    bool exif = false;
    bool exifThumbnail = false;
    bool gps = false;
    bool xmp = false;
    bool icc = false;
    bool comment = false;
    bool photoshop = false;
    bool jfxx = false;
    bool other = false;
    int orientation = 0;  // from the first readable Exif segment; 0 when none
};

MetadataSurvey SurveyMetadata(const std::vector<JpegMarker>& markers);

enum class MetadataPolicy {
    // ICC profile and the orientation alone.
    Strip,
    // Also comments, XMP and other APPn segments; never a segment that holds or may hold a thumbnail
    // or other picture: Exif is reduced to the orientation (a thumbnail's copy lives in it, and
    // rewriting Exif without it means moving every offset of maker notes nobody documents), JFXX,
    // Photoshop resources and APP2 segments other than ICC (FlashPix, MPF) are dropped.
    Keep,
};

// The segments to write after the JFIF or Adobe segment libjpeg writes itself, in file order,
// with the orientation-only Exif first when the input had an orientation.
std::vector<JpegMarker> MarkersToWrite(const std::vector<JpegMarker>& markers, MetadataPolicy policy);

}  // namespace rastero
