#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "bmpfile/BmpLayout.h"
#include "bmpfile/ByteSource.h"
#include "ops/RegionModel.h"
#include <rastero/Loading.h>

namespace rastero {

// A run-length file whose output keeps its codes: the rows of codes the regions leave alone keep
// their codes byte for byte, the others are encoded again; the headers are the input's but for
// the sizes that follow the codes' length, and every byte before and after the codes stays.

// Whether a file of `layout` can be so redacted: RLE8 or RLE4 codes in a bottom-up regular file.
bool KeepsRunLength(const BmpLayout& layout, int64_t size);

enum class KeptEnd {
    Written,
    // The codes could not be kept (a unit too long, memory, a header field that would overflow):
    // nothing written is of use, and the file can still be redacted another way from its start.
    NotKept,
    InputFailed,
    OutputFailed,
};

// Writes the redacted file to `output`, a new file open at its start: `input` is the regular file
// of `layout`, which `source` reads and which stands where its codes start, `palette` holding its
// palette; `fills` as NearestFills gives them. `missing` gets the rows the codes leave missing, as
// the decoder tells them.
KeptEnd WriteKeptRunLength(std::FILE* input, ByteSource& source, const BmpLayout& layout, const BmpImage& palette,
                           const std::vector<Region>& regions, const std::vector<uint64_t>& fills, std::FILE* output,
                           MissingRows& missing);

}  // namespace rastero
