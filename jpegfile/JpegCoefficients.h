#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "jpegfile/JpegMetadata.h"
#include <rastero/BmpImage.h>

// A JPEG picture held as its quantised DCT coefficients (libjpeg's coefficient interface, the one
// lossless transforms use): read from a file, blocks made flat, written back with the input's
// quantisation tables, sampling and mode, so nothing outside the flat blocks is decoded again.
// libjpeg is kept behind this class: nothing else includes it.

namespace rastero {

struct JpegLimits {
    // A picture holds at most as many pixels as a BMP picture may.
    static constexpr int64_t MaxPixels = MaxPixelCount;
    // The coefficients of MaxPixels pixels in three full-resolution components.
    static constexpr int64_t MaxCoefficientBytes = MaxPixelCount * 3 * 2;
    // A progressive file of more scans is refused: each scan passes over the whole picture, so a
    // small file of thousands of scans would take hours.
    static constexpr int MaxScans = 256;
    // Bytes read before the first scan (markers, tables, metadata: ICC profiles reach 16 MiB).
    static constexpr int64_t MaxHeaderBytes = int64_t{64} << 20;
};

enum class JpegColourSpace { Grey, YCbCr, Rgb, Cmyk, Ycck, Unknown };

struct JpegComponent {
    int hSampling = 1;
    int vSampling = 1;
    // The blocks that hold the component's samples of the picture.
    int32_t widthInBlocks = 0;
    int32_t heightInBlocks = 0;
    // The quantiser of the DC coefficient, which turns a level into a stored value.
    int dcQuantiser = 1;
};

struct JpegPicture {
    int32_t width = 0;
    int32_t height = 0;
    int components = 0;
    JpegComponent component[4];
    JpegColourSpace colourSpace = JpegColourSpace::Unknown;
    bool progressive = false;
    bool arithmetic = false;
    // The pixels of one MCU, the grid every flat block follows.
    int32_t mcuWidth = 8;
    int32_t mcuHeight = 8;
    // Every APPn and COM segment, in file order.
    std::vector<JpegMarker> markers;
};

// One region's cells made flat, in MCUs: cells of cellWidth x cellHeight MCUs tile the MCUs
// [left, right) x [top, bottom) from its top-left corner, each component's blocks in a cell set
// to one DC level and no AC.
struct FlatCells {
    enum class Level {
        Sample,  // the DC of the cell's top-left block: the average of the block holding the
                 // pixel one step inside the cell's corner
        Mean,    // the mean of the DCs of the cell's blocks: the cell's average colour
        Given,   // `given`, per component
    };
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t cellWidth = 1;
    int32_t cellHeight = 1;
    Level level = Level::Sample;
    int16_t given[4] = {0, 0, 0, 0};
};

struct JpegSession;

class JpegCoefficients {
public:
    JpegCoefficients();
    ~JpegCoefficients();
    JpegCoefficients(const JpegCoefficients&) = delete;
    JpegCoefficients& operator=(const JpegCoefficients&) = delete;

    // Reads the header and metadata of the file at the stream's position, and with
    // `coefficients` all its coefficients too. False, with Reason(), when libjpeg refuses the
    // file, memory is short or a limit is passed. Data that ends early reads as libjpeg reads it
    // (the rest flat grey) and counts as a warning with DataEndedEarly(). `signatureRead` bytes
    // of the signature (FF D8 FF) were already read from a stream that cannot go back.
    bool Read(std::FILE* input, bool coefficients, size_t signatureRead = 0);
    const JpegPicture& Picture() const { return picture; }

    // Makes the cells flat, in order: a later region's samples see what earlier ones left.
    bool Flatten(const std::vector<FlatCells>& regions);
    // Every coefficient of a component's blocks, row by row, 64 a block in libjpeg's order.
    bool CopyComponent(int component, std::vector<int16_t>& coefficients);

    // Writes the picture to `output` with the input's quantisation tables and sampling, progressive
    // when the input was (libjpeg's simple progression), arithmetic-coded when it was, then
    // `markers` after the JFIF or Adobe segment libjpeg writes itself.
    bool Write(std::FILE* output, const std::vector<JpegMarker>& markers);

    // Why the last step failed: libjpeg's message or a limit's.
    const char* Reason() const;
    // The errno of a failed write, 0 when the failure was not the system's.
    int SystemError() const;
    // libjpeg's warnings while reading (damaged data, data ending early), and the first one's text.
    int Warnings() const;
    const char* FirstWarning() const;
    bool DataEndedEarly() const;

private:
    bool FillPicture();

    std::unique_ptr<JpegSession> session;
    JpegPicture picture;
};

}  // namespace rastero
