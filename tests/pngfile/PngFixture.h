/*
 * Writes test PNGs through libpng from a PngPicture of stored pixel values, optionally with
 * ancillary chunks, and reads any PNG back into the same form, so a test can compare values before
 * and after a redaction. WritePng packs each row with PackPngRow and ReadPng unpacks it with
 * UnpackPngRow, both sized by PngFormat's RowBytes and BitsPerPixel. A colour key travels packed
 * in one integer, red above green above blue at bitDepth bits each, and both functions agree on
 * that layout. The raw-byte helpers walk, rebuild and compress chunks without libpng, to make
 * files libpng would never write.
 */
#pragma once

// PNG files made and read back by libpng for the tests, with any colour type, bit depth, palette,
// interlacing and ancillary chunks; and the chunk bytes of a file, to plant faults in.

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pngfile/PngFormat.h"
#include "tests/support/Files.h"

namespace rastero {

// Everything WritePng needs and ReadPng returns; a file ReadPng cannot read comes back
// default-constructed, with values empty.
struct PngPicture {
    // Width, height, depth, colour type, interlacing, palette and colour key; values must hold
    // width × height entries for WritePng to pack.
    PngFormat format;
    // tRNS of a palette picture, entry by entry (empty: none).
    std::vector<uint8_t> paletteAlpha;
    // The stored value of each pixel, row by row from the top (see UnpackPngRow).
    std::vector<uint64_t> values;
};

// Ancillary chunks a made file carries.
struct PngExtras {
    bool texts = false;  // tEXt, zTXt, iTXt
    bool exif = false;
    bool time = false;
    bool profile = false;  // iCCP
    bool resolution = false;  // pHYs
    bool gamma = false;
    bool srgb = false;
};

// A small ICC profile libpng accepts: a header, the white point and a tag of noise, so that it
// compresses to more than the 81 bytes of keyword room libpng reads before the stream.
inline std::vector<uint8_t> MinimalProfile(bool grey) {
    // 256 zero bytes; every field not written below stays zero.
    std::vector<uint8_t> profile(256, 0);
    const auto put = [&](size_t at, const char* text) {
        for (size_t i = 0; i < 4; ++i) profile[at + i] = static_cast<uint8_t>(text[i]);
    };
    const auto put32 = [&](size_t at, uint32_t value) {
        for (size_t i = 0; i < 4; ++i) profile[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    };
    // Big-endian size field, equal to the 256 bytes of the vector.
    put32(0, 256);
    put32(8, 0x02100000);
    put(12, "mntr");
    put(16, grey ? "GRAY" : "RGB ");
    put(20, "XYZ ");
    put(36, "acsp");
    put32(68, 0x0000F6D6);
    put32(72, 0x00010000);
    put32(76, 0x0000D32D);
    // Tag count 2, right after the 128-byte header; each of the two entries that follow is a
    // signature, an offset and a size.
    put32(128, 2);
    put(132, "wtpt");
    put32(136, 156);
    put32(140, 20);
    // The second tag's data starts at 176 and runs 80 bytes, to 256, the end of the profile.
    put(144, "zzzz");
    put32(148, 176);
    put32(152, 80);
    // The white point's data at 156: a type, four reserved zero bytes, then three values, ending
    // at 176 where the second tag begins.
    put(156, "XYZ ");
    put32(164, 0x0000F6D6);
    put32(168, 0x00010000);
    put32(172, 0x0000D32D);
    uint32_t noise = 12345;
    // A fixed seed gives the same bytes on every run, so the profile is identical between runs.
    for (size_t i = 176; i < profile.size(); ++i) profile[i] = static_cast<uint8_t>((noise = noise * 1103515245 + 12345) >> 16);
    return profile;
}

inline bool WritePng(const std::string& path, const PngPicture& picture, const PngExtras& extras = {}) {
    // Opened before libpng is set up, so a failed open returns false with nothing of libpng's to
    // free.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const PngFormat& format = picture.format;
    // One packed row, reused for every row of every pass.
    std::vector<uint8_t> row(format.RowBytes());
    std::vector<png_color> palette;
    // Palette alpha does not go into PLTE; transparency is written only from paletteAlpha, as
    // tRNS.
    for (const BmpPixel& entry : format.palette) palette.push_back(png_color{entry.red, entry.green, entry.blue});
    // Grey colour types get a grey-space profile; it is built on every call but stored only when
    // extras.profile is set.
    std::vector<uint8_t> profile = MinimalProfile(format.colorType == PngGrey || format.colorType == PngGreyAlpha);
    char key[] = "Comment", words[] = "taken at home, 12 Oak Street", zkey[] = "Author", zwords[] = "A. Person",
         ikey[] = "Title", iwords[] = "private";
    // One text of each kind, uncompressed tEXt, compressed zTXt and iTXt, so a test can check all
    // three are dropped or kept; the arrays are writable because png_text holds non-const
    // pointers.
    png_text texts[3] = {};
    texts[0].compression = PNG_TEXT_COMPRESSION_NONE, texts[0].key = key, texts[0].text = words;
    texts[1].compression = PNG_TEXT_COMPRESSION_zTXt, texts[1].key = zkey, texts[1].text = zwords;
    texts[2].compression = PNG_ITXT_COMPRESSION_NONE, texts[2].key = ikey, texts[2].text = iwords;
    uint8_t exif[] = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
    png_time time{2020, 1, 2, 3, 4, 5};
    char profileName[] = "test";
    // libpng longjmps here on any error while writing; the partly written file is closed and the
    // call returns false.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    // Sizes, depth and colour type go to IHDR as given; a combination libpng rejects ends in the
    // setjmp branch above.
    png_set_IHDR(png, info, format.width, format.height, format.bitDepth, format.colorType,
                 format.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (!picture.paletteAlpha.empty())
        png_set_tRNS(png, info, picture.paletteAlpha.data(), static_cast<int>(picture.paletteAlpha.size()), nullptr);
    png_color_16 colourKey{};
    const int d = format.bitDepth;
    // Each key sample takes d bits: for d = 8 the mask is 0xFF and colourKey 0x112233 gives red
    // 0x11, green 0x22, blue 0x33. Grey reads the same low d bits as blue, matching how ReadPng
    // packs a grey key.
    const uint64_t mask = (uint64_t{1} << d) - 1;
    colourKey.gray = static_cast<png_uint_16>(format.colourKey & mask);
    colourKey.red = static_cast<png_uint_16>(format.colourKey >> 2 * d & mask);
    colourKey.green = static_cast<png_uint_16>(format.colourKey >> d & mask);
    colourKey.blue = static_cast<png_uint_16>(format.colourKey & mask);
    // A palette picture carries its transparency through the earlier tRNS call instead; this one
    // is only for a colour key.
    if (format.colourKeyed) png_set_tRNS(png, info, nullptr, 0, &colourKey);
    if (extras.profile) png_set_iCCP(png, info, profileName, 0, profile.data(), static_cast<png_uint_32>(profile.size()));
    if (extras.gamma) png_set_gAMA_fixed(png, info, 45455);
    if (extras.srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    if (extras.resolution) png_set_pHYs(png, info, 2835, 2835, PNG_RESOLUTION_METER);
    if (extras.texts) png_set_text(png, info, texts, 3);
    if (extras.exif) png_set_eXIf_1(png, info, sizeof exif, exif);
    if (extras.time) png_set_tIME(png, info, &time);
    png_write_info(png, info);
    // 7 passes for Adam7, otherwise 1. With interlace handling on, each pass is given every full
    // row and libpng keeps that pass's pixels, so the same rows are packed again each pass.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass) {
        for (uint32_t y = 0; y < format.height; ++y) {
            PackPngRow(picture.values.data() + uint64_t{y} * format.width, format.width, format.BitsPerPixel(),
                       row.data());
            png_write_row(png, row.data());
        }
    }
    // Writes the chunks that follow the image data, then IEND.
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // fclose flushes buffered bytes, so a failed final write is reported here.
    return std::fclose(file) == 0;
}

// The picture a file holds, as libpng reads it; an empty picture when it refuses the file.
inline PngPicture ReadPng(const std::string& path) {
    PngPicture picture;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // An unopenable file gives the same empty picture as a refused one.
    if (!file) return picture;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> rows;
    // Any libpng error, a bad CRC or a cut file among them, lands here and discards everything
    // read so far.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return PngPicture{};
    }
    png_init_io(png, file);
    png_read_info(png, info);
    PngFormat& format = picture.format;
    format.width = png_get_image_width(png, info);
    format.height = png_get_image_height(png, info);
    format.bitDepth = png_get_bit_depth(png, info);
    format.colorType = png_get_color_type(png, info);
    format.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    png_colorp palette;
    int entries = 0;
    if (png_get_PLTE(png, info, &palette, &entries) != 0)
        for (int i = 0; i < entries; ++i)
            format.palette.push_back(BmpPixel{palette[i].blue, palette[i].green, palette[i].red, 255});
    png_bytep alpha;
    png_color_16p key;
    if (png_get_tRNS(png, info, &alpha, &entries, &key) != 0) {
        if (format.colorType == PngPalette) {
            picture.paletteAlpha.assign(alpha, alpha + entries);
        } else {
            format.colourKeyed = true;
            const int d = format.bitDepth;
            // Packs the key as WritePng unpacks it: grey alone, or red, green and blue at d bits
            // each. For d = 16, red 1, green 2, blue 3 gives 0x000100020003.
            format.colourKey = format.colorType == PngGrey ? key->gray
                                                           : (uint64_t{key->red} << d | key->green) << d | key->blue;
        }
    }
    // Must precede png_read_update_info; it returns the number of passes to read, 7 for Adam7 and
    // 1 otherwise.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The whole picture is buffered, because with interlacing each pass adds its pixels into rows
    // already partly filled; every row starts at zero.
    rows.assign(format.RowBytes() * format.height, 0);
    for (int pass = 0; pass < passes; ++pass)
        for (uint32_t y = 0; y < format.height; ++y) png_read_row(png, rows.data() + y * format.RowBytes(), nullptr);
    // Reads on to IEND, so a file without IEND, or with a damaged chunk after the image data, is
    // refused as well.
    png_read_end(png, nullptr);
    // The product is taken in 64 bits so width × height cannot wrap in 32.
    picture.values.resize(uint64_t{format.width} * format.height);
    for (uint32_t y = 0; y < format.height; ++y)
        UnpackPngRow(rows.data() + y * format.RowBytes(), format.width, format.BitsPerPixel(),
                     picture.values.data() + uint64_t{y} * format.width);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return picture;
}

// A chunk of a file: its offset, type and data length.
struct ChunkAt {
    size_t offset;
    std::string type;
    uint32_t length;
};

// Walks chunks from just past the 8-byte signature. Each chunk is 12 bytes of length, type and CRC
// around its data, so a 13-byte IHDR at 8 puts the next chunk at 33. CRCs are not checked. A chunk
// whose claimed length runs past the end is still listed, and then the walk stops, as it does when
// fewer than 12 bytes remain.
inline std::vector<ChunkAt> ChunksOf(const Bytes& file) {
    std::vector<ChunkAt> chunks;
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = uint32_t{file[at]} << 24 | uint32_t{file[at + 1]} << 16 | uint32_t{file[at + 2]} << 8 | file[at + 3];
        chunks.push_back({at, std::string(file.begin() + static_cast<long>(at) + 4, file.begin() + static_cast<long>(at) + 8), length});
        // The length is widened before the add, so a length near 2^32 moves past the end instead
        // of wrapping.
        at += 12 + uint64_t{length};
    }
    return chunks;
}

// A chunk's bytes (length, type, data, CRC) with a CRC of its own.
inline Bytes Chunk(const char* type, const Bytes& data) {
    Bytes chunk;
    chunk.reserve(12 + data.size());
    const auto put32 = [&](uint32_t value) {
        for (int i = 3; i >= 0; --i) chunk.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    put32(static_cast<uint32_t>(data.size()));
    // Exactly 4 bytes are copied from type.
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The CRC covers the type and the data but not the length, hence the 4-byte skip.
    put32(static_cast<uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4))));
    return chunk;
}

// `data` as one zlib stream, as IDAT, zTXt and iCCP hold it.
inline Bytes Deflated(const Bytes& data) {
    // compressBound is the most compress2 can need, and size is cut to what it used; level 9 is
    // zlib's highest.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9);
    out.resize(size);
    return out;
}

// The signature, an IHDR of these fields, one IDAT of `data` and IEND: a file whose header may claim
// anything.
inline Bytes MadePng(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType, bool interlaced,
                     const Bytes& data = {}) {
    // The 8-byte PNG signature.
    Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    for (const uint32_t side : {width, height})
        for (int i = 3; i >= 0; --i) header.push_back(static_cast<uint8_t>(side >> (8 * i)));
    // Compression and filter methods 0, then interlace 1 for Adam7 or 0.
    header.insert(header.end(), {depth, colourType, 0, 0, static_cast<uint8_t>(interlaced ? 1 : 0)});
    // With empty data the IDAT has length zero and the file is 57 bytes: 8 of signature, 25 of
    // IHDR, 12 each of IDAT and IEND.
    for (const Bytes& chunk : {Chunk("IHDR", header), Chunk("IDAT", data), Chunk("IEND", {})})
        file.insert(file.end(), chunk.begin(), chunk.end());
    return file;
}

}  // namespace rastero
