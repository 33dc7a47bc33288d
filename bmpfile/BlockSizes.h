#pragma once

#include <cstdint>

// The sizes of the blocks that files pass through on their way in and out. Real pictures cross
// them all the time; the few-kilobyte files a fuzzer makes would never reach the second block.
// Building with RASTERO_SMALL_BLOCKS (the fuzz builds, and a second replay of the seeds) shrinks
// them to a few hundred bytes, so small files cross many blocks and end part way into one. The
// code is the same either way; only these numbers change.

namespace rastero {

#if defined(RASTERO_SMALL_BLOCKS) && RASTERO_SMALL_BLOCKS
// Sizes that differ from each other and from the usual row lengths, so block ends fall at
// varied rows.
constexpr int64_t ImageBlockBytes = 256;
constexpr int64_t StreamBlockBytes = 200;
constexpr int32_t TilePixels = 64;
constexpr int32_t SkipBlockBytes = 24;
constexpr int32_t HeadBlockBytes = 40;
#else
// A stored-row block read or written in one stream call.
constexpr int64_t ImageBlockBytes = int64_t{4} << 20;
// The streaming mosaic's blocks of rows in and out: small enough that the memory of both is soon
// faulted in and stays in the cache, large enough that a block costs one system call.
constexpr int64_t StreamBlockBytes = int64_t{256} << 10;
// Pixels of one tile (see PixelTiles.h): small enough for the first-level cache.
constexpr int32_t TilePixels = 8192;
// The scratch that unwanted bytes are read into and dropped.
constexpr int32_t SkipBlockBytes = 16384;
// The block a byte source reads a stream through: a file's headers and colour table come in its
// first read, and usually its first rows.
constexpr int32_t HeadBlockBytes = 16384;
#endif

}  // namespace rastero
