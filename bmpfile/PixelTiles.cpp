#include "bmpfile/PixelTiles.h"

#include <cstdint>
#include <cstring>

#include "image/ImageInternals.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Where the compiler can build a function for AVX2 or AVX-512 and the program can ask the processor
// for them, the byte replacement takes 32 or 64 bytes a step on processors that have them. Not on
// Windows: MinGW's GCC does not align the stack for 32- and 64-byte vectors it spills there.
#if defined(__SSE2__) && defined(__GNUC__) && !defined(_WIN32)
#include <immintrin.h>
#define RASTERO_WIDE_VECTORS_WHEN_PRESENT 1
#endif

namespace rastero {

namespace {

#if defined(__SSE2__)
void StoreFour(BmpPixel* to, __m128i pixels) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to), pixels); }

// A store that bypasses the caches: the loader's columns are fresh memory that is not read again
// until the whole picture is in, so fetching their lines before overwriting them is wasted. The
// write-combining buffers gather the 4-byte stores of a column into whole lines.
void StreamFour(BmpPixel* to, __m128i pixels) {
    if (reinterpret_cast<uintptr_t>(to) % 16 == 0) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(to), pixels);
        return;
    }
    int* words = reinterpret_cast<int*>(to);
    _mm_stream_si32(words, _mm_cvtsi128_si32(pixels));
    _mm_stream_si32(words + 1, _mm_cvtsi128_si32(_mm_srli_si128(pixels, 4)));
    _mm_stream_si32(words + 2, _mm_cvtsi128_si32(_mm_srli_si128(pixels, 8)));
    _mm_stream_si32(words + 3, _mm_cvtsi128_si32(_mm_srli_si128(pixels, 12)));
}
#endif

// Turns a block of 4 x 4 pixels: the four runs of four pixels at from[0..3] become the four
// runs at to[0..3], to[k][i] = from[i][k]. SSE2, which every x86-64 processor has, does it in
// eight shuffles; other hosts take the plain loop.
template <bool Stream>
void Turn4x4(const BmpPixel* const from[4], BmpPixel* const to[4]) {
#if defined(__SSE2__)
    const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from[0]));
    const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from[1]));
    const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from[2]));
    const __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from[3]));
    const __m128i low01 = _mm_unpacklo_epi32(r0, r1);
    const __m128i low23 = _mm_unpacklo_epi32(r2, r3);
    const __m128i high01 = _mm_unpackhi_epi32(r0, r1);
    const __m128i high23 = _mm_unpackhi_epi32(r2, r3);
    const auto store = Stream ? StreamFour : StoreFour;
    store(to[0], _mm_unpacklo_epi64(low01, low23));
    store(to[1], _mm_unpackhi_epi64(low01, low23));
    store(to[2], _mm_unpacklo_epi64(high01, high23));
    store(to[3], _mm_unpackhi_epi64(high01, high23));
#else
    for (int32_t k = 0; k < 4; ++k) {
        for (int32_t i = 0; i < 4; ++i) to[k][i] = from[i][k];
    }
#endif
}

}  // namespace

// Four columns at a time, so each column is written in a run of the tile's height, bypassing the
// caches.
void StoreTile(BmpImage& image, const PixelTile& tile, int32_t yTop, int32_t x0, int32_t count) {
    const int32_t rows = tile.rows;
    const int32_t pitch = tile.pitch;
    int32_t c = 0;
    for (; c + 4 <= count; c += 4) {
        BmpPixel* runs[4];
        for (int32_t k = 0; k < 4; ++k) runs[k] = ImageInternals::Column(image, x0 + c + k) + yTop;
        int32_t i = 0;
        for (; i + 4 <= rows; i += 4) {
            const BmpPixel* block = tile.pixels + i * pitch + c;
            const BmpPixel* const from[4] = {block, block + pitch, block + 2 * pitch, block + 3 * pitch};
            BmpPixel* const to[4] = {runs[0] + i, runs[1] + i, runs[2] + i, runs[3] + i};
            Turn4x4<true>(from, to);
        }
        for (; i < rows; ++i) {
            for (int32_t k = 0; k < 4; ++k) runs[k][i] = tile.pixels[i * pitch + c + k];
        }
    }
    for (; c < count; ++c) {
        BmpPixel* run = ImageInternals::Column(image, x0 + c) + yTop;
        for (int32_t i = 0; i < rows; ++i) run[i] = tile.pixels[i * pitch + c];
    }
#if defined(__SSE2__)
    // The streamed stores are ordered before anything that follows.
    _mm_sfence();
#endif
}

void LoadTile(const BmpImage& image, PixelTile& tile, int32_t yTop, int32_t x0, int32_t count) {
    const int32_t rows = tile.rows;
    const int32_t pitch = tile.pitch;
    int32_t c = 0;
    for (; c + 4 <= count; c += 4) {
        const BmpPixel* runs[4];
        for (int32_t k = 0; k < 4; ++k) runs[k] = ImageInternals::Column(image, x0 + c + k) + yTop;
        int32_t i = 0;
        for (; i + 4 <= rows; i += 4) {
            BmpPixel* block = tile.pixels + i * pitch + c;
            const BmpPixel* const from[4] = {runs[0] + i, runs[1] + i, runs[2] + i, runs[3] + i};
            BmpPixel* const to[4] = {block, block + pitch, block + 2 * pitch, block + 3 * pitch};
            Turn4x4<false>(from, to);
        }
        for (; i < rows; ++i) {
            for (int32_t k = 0; k < 4; ++k) tile.pixels[i * pitch + c + k] = runs[k][i];
        }
    }
    for (; c < count; ++c) {
        const BmpPixel* run = ImageInternals::Column(image, x0 + c) + yTop;
        for (int32_t i = 0; i < rows; ++i) tile.pixels[i * pitch + c] = run[i];
    }
}

// Groups of four pixels: in a 16-byte register, the colour of pixel k sits in bytes 4k .. 4k + 2
// of the expanded form and in bytes 3k .. 3k + 2 of the packed form, so a whole-register byte
// shift by k and a mask move it. A group is taken only while the 16-byte load or store stays
// within the room; the rest goes byte by byte.
void Expand24(const uint8_t* source, int32_t count, int32_t room, BmpPixel* out) {
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i lane0 = _mm_setr_epi32(0xFFFFFF, 0, 0, 0);
    const __m128i lane1 = _mm_setr_epi32(0, 0xFFFFFF, 0, 0);
    const __m128i lane2 = _mm_setr_epi32(0, 0, 0xFFFFFF, 0);
    const __m128i lane3 = _mm_setr_epi32(0, 0, 0, 0xFFFFFF);
    for (; i + 4 <= count && i + 6 <= room; i += 4) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 3 * i));
        const __m128i colors = _mm_or_si128(
            _mm_or_si128(_mm_and_si128(bytes, lane0), _mm_and_si128(_mm_slli_si128(bytes, 1), lane1)),
            _mm_or_si128(_mm_and_si128(_mm_slli_si128(bytes, 2), lane2), _mm_and_si128(_mm_slli_si128(bytes, 3), lane3)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), colors);
    }
#else
    static_cast<void>(room);
#endif
    for (; i < count; ++i) out[i] = BmpPixel{source[3 * i], source[3 * i + 1], source[3 * i + 2], 0};
}

void Pack24(const BmpPixel* in, int32_t count, int32_t room, uint8_t* out) {
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i lane0 = _mm_setr_epi32(0xFFFFFF, 0, 0, 0);
    const __m128i lane1 = _mm_setr_epi32(0, 0xFFFFFF, 0, 0);
    const __m128i lane2 = _mm_setr_epi32(0, 0, 0xFFFFFF, 0);
    const __m128i lane3 = _mm_setr_epi32(0, 0, 0, 0xFFFFFF);
    // Bytes 12 .. 15 of each store are 0 and belong to the next pixels, whose own store comes later.
    for (; i + 4 <= count && i + 6 <= room; i += 4) {
        const __m128i colors = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i bytes = _mm_or_si128(
            _mm_or_si128(_mm_and_si128(colors, lane0), _mm_srli_si128(_mm_and_si128(colors, lane1), 1)),
            _mm_or_si128(_mm_srli_si128(_mm_and_si128(colors, lane2), 2), _mm_srli_si128(_mm_and_si128(colors, lane3), 3)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * i), bytes);
    }
#else
    static_cast<void>(room);
#endif
    for (; i < count; ++i) {
        out[3 * i] = in[i].blue;
        out[3 * i + 1] = in[i].green;
        out[3 * i + 2] = in[i].red;
    }
}

namespace {

// The number of shifts is fixed per loop, so no word pays for shifts it does not have.
template <int32_t Used>
void ShiftWordsBy(uint8_t* words, int64_t count, const WordShift* shifts) {
    int64_t i = 0;
#if defined(__SSE2__)
    __m128i masks[Used];
    __m128i lefts[Used];
    __m128i rights[Used];
    for (int32_t k = 0; k < Used; ++k) {
        masks[k] = _mm_set1_epi16(static_cast<short>(shifts[k].mask));
        lefts[k] = _mm_cvtsi32_si128(static_cast<int>(shifts[k].left));
        rights[k] = _mm_cvtsi32_si128(static_cast<int>(shifts[k].right));
    }
    for (; i + 8 <= count; i += 8) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 2 * i));
        __m128i out = _mm_setzero_si128();
        for (int32_t k = 0; k < Used; ++k) {
            out = _mm_or_si128(out, _mm_srl_epi16(_mm_sll_epi16(_mm_and_si128(in, masks[k]), lefts[k]), rights[k]));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words + 2 * i), out);
    }
#endif
    for (; i < count; ++i) {
        const uint32_t word = words[2 * i] | uint32_t{words[2 * i + 1]} << 8;
        uint32_t out = 0;
        for (int32_t k = 0; k < Used; ++k) out |= shifts[k].Apply(word);
        words[2 * i] = static_cast<uint8_t>(out);
        words[2 * i + 1] = static_cast<uint8_t>(out >> 8);
    }
}

#if defined(RASTERO_WIDE_VECTORS_WHEN_PRESENT)
// The 64-byte steps of ReplaceBytesOf; returns how many bytes it did. A compare gives a mask of
// the equal bytes, and the replacement is moved into just those.
template <int32_t Changes>
__attribute__((target("avx512bw"))) int64_t ReplaceBytesAvx512(uint8_t* bytes, int64_t count, const uint8_t* from,
                                                               const uint8_t* to) {
    __m512i values[Changes];
    __m512i replacements[Changes];
    for (int32_t k = 0; k < Changes; ++k) {
        values[k] = _mm512_set1_epi8(static_cast<char>(from[k]));
        replacements[k] = _mm512_set1_epi8(static_cast<char>(to[k]));
    }
    int64_t j = 0;
    for (; j + 64 <= count; j += 64) {
        const __m512i in = _mm512_loadu_si512(bytes + j);
        __m512i out = in;
        for (int32_t k = 0; k < Changes; ++k) {
            out = _mm512_mask_mov_epi8(out, _mm512_cmpeq_epi8_mask(in, values[k]), replacements[k]);
        }
        _mm512_storeu_si512(bytes + j, out);
    }
    return j;
}

// The 32-byte steps of ReplaceBytesOf, from `j`; returns how far it got.
template <int32_t Changes>
__attribute__((target("avx2"))) int64_t ReplaceBytesAvx2(uint8_t* bytes, int64_t j, int64_t count, const uint8_t* from,
                                                         const uint8_t* to) {
    __m256i values[Changes];
    __m256i flips[Changes];
    for (int32_t k = 0; k < Changes; ++k) {
        values[k] = _mm256_set1_epi8(static_cast<char>(from[k]));
        flips[k] = _mm256_set1_epi8(static_cast<char>(from[k] ^ to[k]));
    }
    for (; j + 32 <= count; j += 32) {
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + j));
        __m256i flip = _mm256_setzero_si256();
        for (int32_t k = 0; k < Changes; ++k) {
            flip = _mm256_or_si256(flip, _mm256_and_si256(_mm256_cmpeq_epi8(in, values[k]), flips[k]));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes + j), _mm256_xor_si256(in, flip));
    }
    return j;
}
#endif

template <int32_t Changes>
void ReplaceBytesOf(uint8_t* bytes, int64_t count, const uint8_t* from, const uint8_t* to) {
    int64_t j = 0;
#if defined(RASTERO_WIDE_VECTORS_WHEN_PRESENT)
    if (__builtin_cpu_supports("avx512bw")) j = ReplaceBytesAvx512<Changes>(bytes, count, from, to);
    if (__builtin_cpu_supports("avx2")) j = ReplaceBytesAvx2<Changes>(bytes, j, count, from, to);
#endif
#if defined(__SSE2__)
    // A byte equal to from[k] is XORed with from[k] ^ to[k].
    __m128i values[Changes];
    __m128i flips[Changes];
    for (int32_t k = 0; k < Changes; ++k) {
        values[k] = _mm_set1_epi8(static_cast<char>(from[k]));
        flips[k] = _mm_set1_epi8(static_cast<char>(from[k] ^ to[k]));
    }
    for (; j + 16 <= count; j += 16) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + j));
        __m128i flip = _mm_setzero_si128();
        for (int32_t k = 0; k < Changes; ++k) flip = _mm_or_si128(flip, _mm_and_si128(_mm_cmpeq_epi8(in, values[k]), flips[k]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + j), _mm_xor_si128(in, flip));
    }
#endif
    for (; j < count; ++j) {
        for (int32_t k = 0; k < Changes; ++k) {
            if (bytes[j] == from[k]) {
                bytes[j] = to[k];
                break;
            }
        }
    }
}

}  // namespace

void ReplaceBytes(uint8_t* bytes, int64_t count, const uint8_t* from, const uint8_t* to, int32_t changes) {
    switch (changes) {
        case 1: ReplaceBytesOf<1>(bytes, count, from, to); return;
        case 2: ReplaceBytesOf<2>(bytes, count, from, to); return;
        case 3: ReplaceBytesOf<3>(bytes, count, from, to); return;
        case 4: ReplaceBytesOf<4>(bytes, count, from, to); return;
        case 5: ReplaceBytesOf<5>(bytes, count, from, to); return;
        case 6: ReplaceBytesOf<6>(bytes, count, from, to); return;
        case 7: ReplaceBytesOf<7>(bytes, count, from, to); return;
        default: ReplaceBytesOf<MaxReplacedBytes>(bytes, count, from, to); return;
    }
}

void ShiftWords(uint8_t* words, int64_t count, const WordShift* shifts, int32_t used) {
    switch (used) {
        case 0: std::memset(words, 0, static_cast<size_t>(2 * count)); return;
        case 1: ShiftWordsBy<1>(words, count, shifts); return;
        case 2: ShiftWordsBy<2>(words, count, shifts); return;
        case 3: ShiftWordsBy<3>(words, count, shifts); return;
        default: ShiftWordsBy<4>(words, count, shifts); return;
    }
}

}  // namespace rastero
