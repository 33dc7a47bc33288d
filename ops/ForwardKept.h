#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "bmpfile/BmpLayout.h"
#include "bmpfile/ByteSource.h"
#include "ops/RegionModel.h"
#include <rastero/BmpImage.h>
#include <rastero/Loading.h>

namespace rastero {

// A job whose output keeps its input, written in one forward pass: for an input that is read once
// (standard input, a FIFO) or an output that is written once (standard output, a FIFO, a device),
// where the output cannot start as a copy of the input. The bytes up to the rows go out as they
// were read, then every stored row as it comes, the rows of the regions' band passing the same
// stages as a copied output's (StoredBand), then whatever follows the rows.

// The most bytes before the rows that are held to be written as read (headers, palette, masks, gap).
constexpr int64_t ForwardPrefixLimit = int64_t{1} << 20;

// Whether a file of `layout` can be so written: plain bottom-up rows at a depth whose pixels are
// stored values, the palette lying before the rows, which start within ForwardPrefixLimit bytes.
bool KeepsForward(const BmpLayout& layout);

enum class ForwardEnd { Written, InputFailed, OutputFailed };

// Writes to `output` the `prefix` bytes read up to the rows (all of them, or what there was of a
// stream that ended first), then the rows that `source`, standing at the first row, gives, painted,
// then the rest of `source`. A file of `layout` (KeepsForward) whose palette `palette` holds; `fills`
// as NearestFills gives them. Rows that do not arrive are written as the values the decoded
// reading gives them (the file's nearest value to white; at 16 bits under a policy that repeats
// the last word, `repeatsLastWord`, that word), and `missing` tells them as it does.
ForwardEnd WriteKeptForward(const uint8_t* prefix, size_t prefixLength, ByteSource& source, const BmpLayout& layout,
                            const BmpImage& palette, bool repeatsLastWord, const std::vector<Region>& regions,
                            const std::vector<uint64_t>& fills, std::FILE* output, MissingRows& missing);

}  // namespace rastero
