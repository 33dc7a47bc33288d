#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "bmpfile/BmpLayout.h"
#include "ops/RegionModel.h"
#include "platform/FileReplace.h"

namespace rastero {

// A job whose output is its input but the painted pixels: the output starts as a copy of the input
// (OutputFile::OpenCopy) and only the rows that the regions paint or sample are read and, where
// they changed, written back, as the values the file stores. Nothing else of the file is read or
// written, so its headers, palette, masks, gaps and trailing bytes stay as they are.

// Whether a file of `layout` and `size` bytes can be redacted so: plain rows at a depth whose
// pixels are stored values, all of them in the file.
bool RewritesBand(const BmpLayout& layout, int64_t size);

// What the regions' fills paint in a file of `layout`: the value the file stores for the nearest
// colour it holds to each fill's colour (unused for blocks), and the colour that value means.
struct StoredFills {
    std::vector<uint64_t> values;
    std::vector<BmpPixel> held;
};
StoredFills NearestFills(const std::vector<Region>& regions, const BmpLayout& layout, const BmpImage& palette);

enum class BandEnd { Written, InputFailed, OutputFailed };

// Paints the regions into `output`, a copy of `input` (a file of `layout` for which RewritesBand
// holds, `palette` holding its palette at the indexed depths), reading the band's rows from
// `input` and writing back those that changed.
BandEnd RewriteBand(std::FILE* input, OutputFile& output, const BmpLayout& layout, const BmpImage& palette,
                    const std::vector<Region>& regions, const std::vector<uint64_t>& fills);

}  // namespace rastero
