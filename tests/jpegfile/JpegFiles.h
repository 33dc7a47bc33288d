/*
 * Supplies the JPEG tests with their input files and with helpers around the coefficient and
 * redaction interfaces. Tests ask for a made file by name and get its path inside one shared
 * temporary folder. ReadCoefficients turns a file into its picture description plus one
 * coefficient vector per component, which tests compare before and after RedactJpeg. The region
 * builders make a box that is either a mosaic with a given cell or a fill of one colour.
 */
#pragma once

// The JPEG files the tests read, made once per test program with Pillow (make_jpegs.py), and the
// coefficients of a file read back through the coefficient interface.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "jpegfile/JpegCoefficients.h"
#include "ops/JpegRedaction.h"
#include "tests/support/TempFolder.h"

namespace rastero {

// Both statics are set up on the first call only, so the script runs once per process and the
// folder lives until the program ends. Every call still checks the result, so each test that uses
// these files fails on its own if the script did.
inline const TempFolder& MadeJpegs() {
    static TempFolder folder;
    static const bool made = [] {
        // The interpreter path is fixed, RASTERO_JPEG_MAKER names the script, and the folder path
        // is the script's one argument.
        const std::string command = std::string("/usr/bin/python3 ") + RASTERO_JPEG_MAKER + " " + folder.Path();
        return std::system(command.c_str()) == 0;
    }();
    EXPECT_TRUE(made) << "make_jpegs.py failed";
    return folder;
}

inline std::string MadeJpeg(const std::string& name) { return MadeJpegs().File(name); }

// The picture's description and, for each component, its coefficients, which the tests index as
// blocks of 64.
struct Coefficients {
    JpegPicture picture;
    std::vector<std::vector<int16_t>> components;
};

// Closes the file as soon as Read returns and then copies each component from the reader. The &=
// lets every component be copied even after a failure, yet the result is false if any copy failed.
inline bool ReadCoefficients(const std::string& path, Coefficients& read) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    JpegCoefficients jpeg;
    bool ok = jpeg.Read(file, true);
    std::fclose(file);
    if (!ok) return false;
    read.picture = jpeg.Picture();
    read.components.resize(static_cast<size_t>(read.picture.components));
    for (int c = 0; c < read.picture.components; ++c) ok &= jpeg.CopyComponent(c, read.components[static_cast<size_t>(c)]);
    return ok;
}

// An input that cannot be opened yields a default-constructed outcome. Otherwise the open file
// goes to RedactJpegFile, which writes to the output path, and the file is closed here afterwards.
inline JpegRedactionOutcome RedactJpeg(const std::string& input, const std::string& output,
                                       const std::vector<Region>& regions,
                                       const JpegRedactionOptions& options = JpegRedactionOptions{}) {
    std::FILE* file = std::fopen(input.c_str(), "rb");
    if (file == nullptr) return JpegRedactionOutcome{};
    JpegRedactionOutcome outcome = RedactJpegFile(file, output.c_str(), regions, options);
    std::fclose(file);
    return outcome;
}

// A box-shaped region painted as a mosaic whose cell is `cell` pixels.
inline Region MosaicBoxRegion(int32_t x, int32_t y, int32_t width, int32_t height, int32_t cell) {
    Region region;
    region.shape = Shape::Box;
    region.rectangle = {x, y, width, height};
    region.cell = cell;
    return region;
}

// The same kind of box filled with one colour, with DefaultBlockStride as its cell.
inline Region FilledBoxRegion(int32_t x, int32_t y, int32_t width, int32_t height, BmpPixel colour) {
    Region region = MosaicBoxRegion(x, y, width, height, DefaultBlockStride);
    region.fill = true;
    region.color = colour;
    return region;
}

}  // namespace rastero
