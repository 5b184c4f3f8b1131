/*
 * Turns a stream of MPEG-1, MPEG-2 and MPEG-2.5 Layer III frames into interleaved 16-bit PCM, one
 * frame per call. A call locates a frame, checks it against neighbouring headers, parses its side
 * information and joins its main data to bytes kept from earlier frames. Each granule then passes
 * through scale factors, Huffman decoding, requantization, stereo, reordering, alias reduction,
 * the inverse MDCT and the polyphase synthesis. The constant tables are built once and shared,
 * while working arrays sit in a scratch block per decoder. Overlap, synthesis history, reservoir,
 * last header and free-format size carry over between calls, so frames must arrive in stream
 * order.
 */
#include "util/mp3_decoder.h"
#include "util/mp3_decoder_private.h"

#include "common/assert.h"
#include "common/error.h"
#include "common/no_coverage.h"
#include "common/state_wrapper.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include <immintrin.h>

// The filter banks run the same fixed loops whatever the stream holds (NO_COVERAGE).

namespace MP3 {
namespace {

constexpr double PI = std::numbers::pi;
// One granule of one channel: 32 subbands of 18 lines. The synthesis turns the same 576 values
// into 18 slots of 32 samples, which is why this number is also the samples per granule.
constexpr u32 GRANULE_LINES = 576;
constexpr u32 SUBBANDS = 32;
constexpr u32 SLOTS = 18;
// The synthesis window spans 16 slots, the current one and the 15 before it, so this many
// transform rows have to be carried from one granule to the next.
constexpr u32 HISTORY_SLOTS = 15;
// The second half of a windowed transform is 18 values, but they can be rebuilt from 9 through the
// symmetry of the inverse MDCT. ExpandOverlap does that, which halves the saved overlap.
constexpr u32 OVERLAP_PER_SUBBAND = 9;
constexpr u32 LONG_BANDS = 22;
constexpr u32 SHORT_BANDS = 13;
// Room after the main data so the bit reader may look 8 bytes ahead of any position inside it.
constexpr u32 MAIN_DATA_PADDING = 16;

// Kilobits per second by the header's 4-bit index. Entry 0 stands for free format, where the frame
// length has to be found by search, and index 15 is turned away by ParseHeader before the table is
// read, so 15 entries are enough.
constexpr std::array<u16, 15> BITRATES_MPEG1 = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr std::array<u16, 15> BITRATES_LSF = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
// The rates of the other two versions are these shifted right by the version number: 44100 becomes
// 22050 for MPEG-2 and 11025 for MPEG-2.5.
constexpr std::array<u32, 3> SAMPLE_RATES_MPEG1 = {44100, 48000, 32000};

// Scale-factor band boundaries in lines, per sample rate: MPEG-1 44.1/48/32 kHz, MPEG-2 22.05/24/16 kHz,
// MPEG-2.5 11.025/12/8 kHz.
struct BandTable
{
  // Band sfb covers lines long_bounds[sfb] up to, but not including, long_bounds[sfb + 1]. The
  // values are even in every table, which the Huffman decoder relies on when it steps through
  // regions in pairs.
  std::array<u16, LONG_BANDS + 1> long_bounds;
  // Counted in lines of a single window, so a position in the granule is three times the bound:
  // the last one, 192, gives 576. That also lets the values fit in a byte.
  std::array<u8, SHORT_BANDS + 1> short_bounds;
};

constexpr std::array<BandTable, 9> BAND_TABLES = {{
  {{0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576},
   {0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192}},
  {{0, 4, 8, 12, 16, 20, 24, 30, 36, 42, 50, 60, 72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576},
   {0, 4, 8, 12, 16, 22, 28, 38, 50, 64, 80, 100, 126, 192}},
  {{0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 54, 66, 82, 102, 126, 156, 194, 240, 296, 364, 448, 550, 576},
   {0, 4, 8, 12, 16, 22, 30, 42, 58, 78, 104, 138, 180, 192}},
  {{0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
   {0, 4, 8, 12, 18, 24, 32, 42, 56, 74, 100, 132, 174, 192}},
  {{0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 114, 136, 162, 194, 232, 278, 332, 394, 464, 540, 576},
   {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 136, 180, 192}},
  {{0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
   {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192}},
  {{0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
   {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192}},
  {{0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
   {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192}},
  {{0, 12, 24, 36, 48, 60, 72, 88, 108, 132, 160, 192, 232, 280, 336, 400, 476, 566, 568, 570, 572, 574, 576},
   {0, 8, 16, 24, 36, 52, 72, 96, 124, 160, 162, 164, 166, 192}},
}};

// MPEG-1 scale-factor lengths by scalefac_compress.
constexpr std::array<u8, 16> SLEN1 = {0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4};
// The first length serves the lower bands and this one the upper. With scalefac_compress 9 the
// lower bands take 2 bits per scale factor and the upper ones 2 as well; with 4 they take 3 and 0,
// and a length of 0 reads nothing and yields 0.
constexpr std::array<u8, 16> SLEN2 = {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3};
// Fixed extra amounts added to the long scale factors when preflag is set, so that the high bands
// can be lowered further without spending longer scale factors on them.
constexpr std::array<u8, LONG_BANDS> PRETAB = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};

// MPEG-2 scale-factor partitions: values per partition for long, short and mixed blocks, for the three
// plain and the three intensity-stereo schemes.
constexpr u8 LSF_PARTITIONS[6][3][4] = {
  {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},     {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
  {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}}, {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
  {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},     {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};

// Each value c becomes a rotation in BuildTables: cs = 1 / sqrt(1 + c*c) and ca = c / sqrt(1 +
// c*c). For c = -0.6 that is about 0.857 and -0.514, whose squares add up to 1.
constexpr std::array<double, 8> ALIAS_COEFFICIENTS = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};

// The Layer III Huffman code tables: code words and their lengths, row x, column y (count1 table A:
// by vwxy). Table B's code words are the inverted 4-bit values.
constexpr u16 HUFF_CODES_1[4] = {
  1, 1, 1, 0,
};

constexpr u8 HUFF_LENGTHS_1[4] = {
  1, 3, 2, 3,
};

constexpr u16 HUFF_CODES_2[9] = {
  1, 2, 1, 3, 1, 1, 3, 2, 0,
};

constexpr u8 HUFF_LENGTHS_2[9] = {
  1, 3, 6, 3, 3, 5, 5, 5, 6,
};

constexpr u16 HUFF_CODES_3[9] = {
  3, 2, 1, 1, 1, 1, 3, 2, 0,
};

constexpr u8 HUFF_LENGTHS_3[9] = {
  2, 2, 6, 3, 2, 5, 5, 5, 6,
};

constexpr u16 HUFF_CODES_5[16] = {
  1, 2, 6, 5, 3, 1, 4, 4, 7, 5, 7, 1, 6, 1, 1, 0,
};

constexpr u8 HUFF_LENGTHS_5[16] = {
  1, 3, 6, 7, 3, 3, 6, 7, 6, 6, 7, 8, 7, 6, 7, 8,
};

constexpr u16 HUFF_CODES_6[16] = {
  7, 3, 5, 1, 6, 2, 3, 2, 5, 4, 4, 1, 3, 3, 2, 0,
};

constexpr u8 HUFF_LENGTHS_6[16] = {
  3, 3, 5, 7, 3, 2, 4, 5, 4, 4, 5, 6, 6, 5, 6, 7,
};

constexpr u16 HUFF_CODES_7[36] = {
  1, 2, 10, 19, 16, 10,
  3, 3, 7, 10, 5, 3,
  11, 4, 13, 17, 8, 4,
  12, 11, 18, 15, 11, 2,
  7, 6, 9, 14, 3, 1,
  6, 4, 5, 3, 2, 0,
};

constexpr u8 HUFF_LENGTHS_7[36] = {
  1, 3, 6, 8, 8, 9,
  3, 4, 6, 7, 7, 8,
  6, 5, 7, 8, 8, 9,
  7, 7, 8, 9, 9, 9,
  7, 7, 8, 9, 9, 10,
  8, 8, 9, 10, 10, 10,
};

constexpr u16 HUFF_CODES_8[36] = {
  3, 4, 6, 18, 12, 5,
  5, 1, 2, 16, 9, 3,
  7, 3, 5, 14, 7, 3,
  19, 17, 15, 13, 10, 4,
  13, 5, 8, 11, 5, 1,
  12, 4, 4, 1, 1, 0,
};

constexpr u8 HUFF_LENGTHS_8[36] = {
  2, 3, 6, 8, 8, 9,
  3, 2, 4, 8, 8, 8,
  6, 4, 6, 8, 8, 9,
  8, 8, 8, 9, 9, 10,
  8, 7, 8, 9, 10, 10,
  9, 8, 9, 9, 11, 11,
};

constexpr u16 HUFF_CODES_9[36] = {
  7, 5, 9, 14, 15, 7,
  6, 4, 5, 5, 6, 7,
  7, 6, 8, 8, 8, 5,
  15, 6, 9, 10, 5, 1,
  11, 7, 9, 6, 4, 1,
  14, 4, 6, 2, 6, 0,
};

constexpr u8 HUFF_LENGTHS_9[36] = {
  3, 3, 5, 6, 8, 9,
  3, 3, 4, 5, 6, 8,
  4, 4, 5, 6, 7, 8,
  6, 5, 6, 7, 7, 8,
  7, 6, 7, 7, 8, 9,
  8, 7, 8, 8, 9, 9,
};

constexpr u16 HUFF_CODES_10[64] = {
  1, 2, 10, 23, 35, 30, 12, 17,
  3, 3, 8, 12, 18, 21, 12, 7,
  11, 9, 15, 21, 32, 40, 19, 6,
  14, 13, 22, 34, 46, 23, 18, 7,
  20, 19, 33, 47, 27, 22, 9, 3,
  31, 22, 41, 26, 21, 20, 5, 3,
  14, 13, 10, 11, 16, 6, 5, 1,
  9, 8, 7, 8, 4, 4, 2, 0,
};

constexpr u8 HUFF_LENGTHS_10[64] = {
  1, 3, 6, 8, 9, 9, 9, 10,
  3, 4, 6, 7, 8, 9, 8, 8,
  6, 6, 7, 8, 9, 10, 9, 9,
  7, 7, 8, 9, 10, 10, 9, 10,
  8, 8, 9, 10, 10, 10, 10, 10,
  9, 9, 10, 10, 11, 11, 10, 11,
  8, 8, 9, 10, 10, 10, 11, 11,
  9, 8, 9, 10, 10, 11, 11, 11,
};

constexpr u16 HUFF_CODES_11[64] = {
  3, 4, 10, 24, 34, 33, 21, 15,
  5, 3, 4, 10, 32, 17, 11, 10,
  11, 7, 13, 18, 30, 31, 20, 5,
  25, 11, 19, 59, 27, 18, 12, 5,
  35, 33, 31, 58, 30, 16, 7, 5,
  28, 26, 32, 19, 17, 15, 8, 14,
  14, 12, 9, 13, 14, 9, 4, 1,
  11, 4, 6, 6, 6, 3, 2, 0,
};

constexpr u8 HUFF_LENGTHS_11[64] = {
  2, 3, 5, 7, 8, 9, 8, 9,
  3, 3, 4, 6, 8, 8, 7, 8,
  5, 5, 6, 7, 8, 9, 8, 8,
  7, 6, 7, 9, 8, 10, 8, 9,
  8, 8, 8, 9, 9, 10, 9, 10,
  8, 8, 9, 10, 10, 11, 10, 11,
  8, 7, 7, 8, 9, 10, 10, 10,
  8, 7, 8, 9, 10, 10, 10, 10,
};

constexpr u16 HUFF_CODES_12[64] = {
  9, 6, 16, 33, 41, 39, 38, 26,
  7, 5, 6, 9, 23, 16, 26, 11,
  17, 7, 11, 14, 21, 30, 10, 7,
  17, 10, 15, 12, 18, 28, 14, 5,
  32, 13, 22, 19, 18, 16, 9, 5,
  40, 17, 31, 29, 17, 13, 4, 2,
  27, 12, 11, 15, 10, 7, 4, 1,
  27, 12, 8, 12, 6, 3, 1, 0,
};

constexpr u8 HUFF_LENGTHS_12[64] = {
  4, 3, 5, 7, 8, 9, 9, 9,
  3, 3, 4, 5, 7, 7, 8, 8,
  5, 4, 5, 6, 7, 8, 7, 8,
  6, 5, 6, 6, 7, 8, 8, 8,
  7, 6, 7, 7, 8, 8, 8, 9,
  8, 7, 8, 8, 8, 9, 8, 9,
  8, 7, 7, 8, 8, 9, 9, 10,
  9, 8, 8, 9, 9, 9, 9, 10,
};

constexpr u16 HUFF_CODES_13[256] = {
  1, 5, 14, 21, 34, 51, 46, 71, 42, 52, 68, 52, 67, 44, 43, 19,
  3, 4, 12, 19, 31, 26, 44, 33, 31, 24, 32, 24, 31, 35, 22, 14,
  15, 13, 23, 36, 59, 49, 77, 65, 29, 40, 30, 40, 27, 33, 42, 16,
  22, 20, 37, 61, 56, 79, 73, 64, 43, 76, 56, 37, 26, 31, 25, 14,
  35, 16, 60, 57, 97, 75, 114, 91, 54, 73, 55, 41, 48, 53, 23, 24,
  58, 27, 50, 96, 76, 70, 93, 84, 77, 58, 79, 29, 74, 49, 41, 17,
  47, 45, 78, 74, 115, 94, 90, 79, 69, 83, 71, 50, 59, 38, 36, 15,
  72, 34, 56, 95, 92, 85, 91, 90, 86, 73, 77, 65, 51, 44, 43, 42,
  43, 20, 30, 44, 55, 78, 72, 87, 78, 61, 46, 54, 37, 30, 20, 16,
  53, 25, 41, 37, 44, 59, 54, 81, 66, 76, 57, 54, 37, 18, 39, 11,
  35, 33, 31, 57, 42, 82, 72, 80, 47, 58, 55, 21, 22, 26, 38, 22,
  53, 25, 23, 38, 70, 60, 51, 36, 55, 26, 34, 23, 27, 14, 9, 7,
  34, 32, 28, 39, 49, 75, 30, 52, 48, 40, 52, 28, 18, 17, 9, 5,
  45, 21, 34, 64, 56, 50, 49, 45, 31, 19, 12, 15, 10, 7, 6, 3,
  48, 23, 20, 39, 36, 35, 53, 21, 16, 23, 13, 10, 6, 1, 4, 2,
  16, 15, 17, 27, 25, 20, 29, 11, 17, 12, 16, 8, 1, 1, 0, 1,
};

constexpr u8 HUFF_LENGTHS_13[256] = {
  1, 4, 6, 7, 8, 9, 9, 10, 9, 10, 11, 11, 12, 12, 13, 13,
  3, 4, 6, 7, 8, 8, 9, 9, 9, 9, 10, 10, 11, 12, 12, 12,
  6, 6, 7, 8, 9, 9, 10, 10, 9, 10, 10, 11, 11, 12, 13, 13,
  7, 7, 8, 9, 9, 10, 10, 10, 10, 11, 11, 11, 11, 12, 13, 13,
  8, 7, 9, 9, 10, 10, 11, 11, 10, 11, 11, 12, 12, 13, 13, 14,
  9, 8, 9, 10, 10, 10, 11, 11, 11, 11, 12, 11, 13, 13, 14, 14,
  9, 9, 10, 10, 11, 11, 11, 11, 11, 12, 12, 12, 13, 13, 14, 14,
  10, 9, 10, 11, 11, 11, 12, 12, 12, 12, 13, 13, 13, 14, 16, 16,
  9, 8, 9, 10, 10, 11, 11, 12, 12, 12, 12, 13, 13, 14, 15, 15,
  10, 9, 10, 10, 11, 11, 11, 13, 12, 13, 13, 14, 14, 14, 16, 15,
  10, 10, 10, 11, 11, 12, 12, 13, 12, 13, 14, 13, 14, 15, 16, 17,
  11, 10, 10, 11, 12, 12, 12, 12, 13, 13, 13, 14, 15, 15, 15, 16,
  11, 11, 11, 12, 12, 13, 12, 13, 14, 14, 15, 15, 15, 16, 16, 16,
  12, 11, 12, 13, 13, 13, 14, 14, 14, 14, 14, 15, 16, 15, 16, 16,
  13, 12, 12, 13, 13, 13, 15, 14, 14, 17, 15, 15, 15, 17, 16, 16,
  12, 12, 13, 14, 14, 14, 15, 14, 15, 15, 16, 16, 19, 18, 19, 16,
};

constexpr u16 HUFF_CODES_15[256] = {
  7, 12, 18, 53, 47, 76, 124, 108, 89, 123, 108, 119, 107, 81, 122, 63,
  13, 5, 16, 27, 46, 36, 61, 51, 42, 70, 52, 83, 65, 41, 59, 36,
  19, 17, 15, 24, 41, 34, 59, 48, 40, 64, 50, 78, 62, 80, 56, 33,
  29, 28, 25, 43, 39, 63, 55, 93, 76, 59, 93, 72, 54, 75, 50, 29,
  52, 22, 42, 40, 67, 57, 95, 79, 72, 57, 89, 69, 49, 66, 46, 27,
  77, 37, 35, 66, 58, 52, 91, 74, 62, 48, 79, 63, 90, 62, 40, 38,
  125, 32, 60, 56, 50, 92, 78, 65, 55, 87, 71, 51, 73, 51, 70, 30,
  109, 53, 49, 94, 88, 75, 66, 122, 91, 73, 56, 42, 64, 44, 21, 25,
  90, 43, 41, 77, 73, 63, 56, 92, 77, 66, 47, 67, 48, 53, 36, 20,
  71, 34, 67, 60, 58, 49, 88, 76, 67, 106, 71, 54, 38, 39, 23, 15,
  109, 53, 51, 47, 90, 82, 58, 57, 48, 72, 57, 41, 23, 27, 62, 9,
  86, 42, 40, 37, 70, 64, 52, 43, 70, 55, 42, 25, 29, 18, 11, 11,
  118, 68, 30, 55, 50, 46, 74, 65, 49, 39, 24, 16, 22, 13, 14, 7,
  91, 44, 39, 38, 34, 63, 52, 45, 31, 52, 28, 19, 14, 8, 9, 3,
  123, 60, 58, 53, 47, 43, 32, 22, 37, 24, 17, 12, 15, 10, 2, 1,
  71, 37, 34, 30, 28, 20, 17, 26, 21, 16, 10, 6, 8, 6, 2, 0,
};

constexpr u8 HUFF_LENGTHS_15[256] = {
  3, 4, 5, 7, 7, 8, 9, 9, 9, 10, 10, 11, 11, 11, 12, 13,
  4, 3, 5, 6, 7, 7, 8, 8, 8, 9, 9, 10, 10, 10, 11, 11,
  5, 5, 5, 6, 7, 7, 8, 8, 8, 9, 9, 10, 10, 11, 11, 11,
  6, 6, 6, 7, 7, 8, 8, 9, 9, 9, 10, 10, 10, 11, 11, 11,
  7, 6, 7, 7, 8, 8, 9, 9, 9, 9, 10, 10, 10, 11, 11, 11,
  8, 7, 7, 8, 8, 8, 9, 9, 9, 9, 10, 10, 11, 11, 11, 12,
  9, 7, 8, 8, 8, 9, 9, 9, 9, 10, 10, 10, 11, 11, 12, 12,
  9, 8, 8, 9, 9, 9, 9, 10, 10, 10, 10, 10, 11, 11, 11, 12,
  9, 8, 8, 9, 9, 9, 9, 10, 10, 10, 10, 11, 11, 12, 12, 12,
  9, 8, 9, 9, 9, 9, 10, 10, 10, 11, 11, 11, 11, 12, 12, 12,
  10, 9, 9, 9, 10, 10, 10, 10, 10, 11, 11, 11, 11, 12, 13, 12,
  10, 9, 9, 9, 10, 10, 10, 10, 11, 11, 11, 11, 12, 12, 12, 13,
  11, 10, 9, 10, 10, 10, 11, 11, 11, 11, 11, 11, 12, 12, 13, 13,
  11, 10, 10, 10, 10, 11, 11, 11, 11, 12, 12, 12, 12, 12, 13, 13,
  12, 11, 11, 11, 11, 11, 11, 11, 12, 12, 12, 12, 13, 13, 12, 13,
  12, 11, 11, 11, 11, 11, 11, 12, 12, 12, 12, 12, 13, 13, 13, 13,
};

constexpr u16 HUFF_CODES_16[256] = {
  1, 5, 14, 44, 74, 63, 110, 93, 172, 149, 138, 242, 225, 195, 376, 17,
  3, 4, 12, 20, 35, 62, 53, 47, 83, 75, 68, 119, 201, 107, 207, 9,
  15, 13, 23, 38, 67, 58, 103, 90, 161, 72, 127, 117, 110, 209, 206, 16,
  45, 21, 39, 69, 64, 114, 99, 87, 158, 140, 252, 212, 199, 387, 365, 26,
  75, 36, 68, 65, 115, 101, 179, 164, 155, 264, 246, 226, 395, 382, 362, 9,
  66, 30, 59, 56, 102, 185, 173, 265, 142, 253, 232, 400, 388, 378, 445, 16,
  111, 54, 52, 100, 184, 178, 160, 133, 257, 244, 228, 217, 385, 366, 715, 10,
  98, 48, 91, 88, 165, 157, 148, 261, 248, 407, 397, 372, 380, 889, 884, 8,
  85, 84, 81, 159, 156, 143, 260, 249, 427, 401, 392, 383, 727, 713, 708, 7,
  154, 76, 73, 141, 131, 256, 245, 426, 406, 394, 384, 735, 359, 710, 352, 11,
  139, 129, 67, 125, 247, 233, 229, 219, 393, 743, 737, 720, 885, 882, 439, 4,
  243, 120, 118, 115, 227, 223, 396, 746, 742, 736, 721, 712, 706, 223, 436, 6,
  202, 224, 222, 218, 216, 389, 386, 381, 364, 888, 443, 707, 440, 437, 1728, 4,
  747, 211, 210, 208, 370, 379, 734, 723, 714, 1735, 883, 877, 876, 3459, 865, 2,
  377, 369, 102, 187, 726, 722, 358, 711, 709, 866, 1734, 871, 3458, 870, 434, 0,
  12, 10, 7, 11, 10, 17, 11, 9, 13, 12, 10, 7, 5, 3, 1, 3,
};

constexpr u8 HUFF_LENGTHS_16[256] = {
  1, 4, 6, 8, 9, 9, 10, 10, 11, 11, 11, 12, 12, 12, 13, 9,
  3, 4, 6, 7, 8, 9, 9, 9, 10, 10, 10, 11, 12, 11, 12, 8,
  6, 6, 7, 8, 9, 9, 10, 10, 11, 10, 11, 11, 11, 12, 12, 9,
  8, 7, 8, 9, 9, 10, 10, 10, 11, 11, 12, 12, 12, 13, 13, 10,
  9, 8, 9, 9, 10, 10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 9,
  9, 8, 9, 9, 10, 11, 11, 12, 11, 12, 12, 13, 13, 13, 14, 10,
  10, 9, 9, 10, 11, 11, 11, 11, 12, 12, 12, 12, 13, 13, 14, 10,
  10, 9, 10, 10, 11, 11, 11, 12, 12, 13, 13, 13, 13, 15, 15, 10,
  10, 10, 10, 11, 11, 11, 12, 12, 13, 13, 13, 13, 14, 14, 14, 10,
  11, 10, 10, 11, 11, 12, 12, 13, 13, 13, 13, 14, 13, 14, 13, 11,
  11, 11, 10, 11, 12, 12, 12, 12, 13, 14, 14, 14, 15, 15, 14, 10,
  12, 11, 11, 11, 12, 12, 13, 14, 14, 14, 14, 14, 14, 13, 14, 11,
  12, 12, 12, 12, 12, 13, 13, 13, 13, 15, 14, 14, 14, 14, 16, 11,
  14, 12, 12, 12, 13, 13, 14, 14, 14, 16, 15, 15, 15, 17, 15, 11,
  13, 13, 11, 12, 14, 14, 13, 14, 14, 15, 16, 15, 17, 15, 14, 11,
  9, 8, 8, 9, 9, 10, 10, 10, 11, 11, 11, 11, 11, 11, 11, 8,
};

constexpr u16 HUFF_CODES_24[256] = {
  15, 13, 46, 80, 146, 262, 248, 434, 426, 669, 653, 649, 621, 517, 1032, 88,
  14, 12, 21, 38, 71, 130, 122, 216, 209, 198, 327, 345, 319, 297, 279, 42,
  47, 22, 41, 74, 68, 128, 120, 221, 207, 194, 182, 340, 315, 295, 541, 18,
  81, 39, 75, 70, 134, 125, 116, 220, 204, 190, 178, 325, 311, 293, 271, 16,
  147, 72, 69, 135, 127, 118, 112, 210, 200, 188, 352, 323, 306, 285, 540, 14,
  263, 66, 129, 126, 119, 114, 214, 202, 192, 180, 341, 317, 301, 281, 262, 12,
  249, 123, 121, 117, 113, 215, 206, 195, 185, 347, 330, 308, 291, 272, 520, 10,
  435, 115, 111, 109, 211, 203, 196, 187, 353, 332, 313, 298, 283, 531, 381, 17,
  427, 212, 208, 205, 201, 193, 186, 177, 169, 320, 303, 286, 268, 514, 377, 16,
  335, 199, 197, 191, 189, 181, 174, 333, 321, 305, 289, 275, 521, 379, 371, 11,
  668, 184, 183, 179, 175, 344, 331, 314, 304, 290, 277, 530, 383, 373, 366, 10,
  652, 346, 171, 168, 164, 318, 309, 299, 287, 276, 263, 513, 375, 368, 362, 6,
  648, 322, 316, 312, 307, 302, 292, 284, 269, 261, 512, 376, 370, 364, 359, 4,
  620, 300, 296, 294, 288, 282, 273, 266, 515, 380, 374, 369, 365, 361, 357, 2,
  1033, 280, 278, 274, 267, 264, 259, 382, 378, 372, 367, 363, 360, 358, 356, 0,
  43, 20, 19, 17, 15, 13, 11, 9, 7, 6, 4, 7, 5, 3, 1, 3,
};

constexpr u8 HUFF_LENGTHS_24[256] = {
  4, 4, 6, 7, 8, 9, 9, 10, 10, 11, 11, 11, 11, 11, 12, 9,
  4, 4, 5, 6, 7, 8, 8, 9, 9, 9, 10, 10, 10, 10, 10, 8,
  6, 5, 6, 7, 7, 8, 8, 9, 9, 9, 9, 10, 10, 10, 11, 7,
  7, 6, 7, 7, 8, 8, 8, 9, 9, 9, 9, 10, 10, 10, 10, 7,
  8, 7, 7, 8, 8, 8, 8, 9, 9, 9, 10, 10, 10, 10, 11, 7,
  9, 7, 8, 8, 8, 8, 9, 9, 9, 9, 10, 10, 10, 10, 10, 7,
  9, 8, 8, 8, 8, 9, 9, 9, 9, 10, 10, 10, 10, 10, 11, 7,
  10, 8, 8, 8, 9, 9, 9, 9, 10, 10, 10, 10, 10, 11, 11, 8,
  10, 9, 9, 9, 9, 9, 9, 9, 9, 10, 10, 10, 10, 11, 11, 8,
  10, 9, 9, 9, 9, 9, 9, 10, 10, 10, 10, 10, 11, 11, 11, 8,
  11, 9, 9, 9, 9, 10, 10, 10, 10, 10, 10, 11, 11, 11, 11, 8,
  11, 10, 9, 9, 9, 10, 10, 10, 10, 10, 10, 11, 11, 11, 11, 8,
  11, 10, 10, 10, 10, 10, 10, 10, 10, 10, 11, 11, 11, 11, 11, 8,
  11, 10, 10, 10, 10, 10, 10, 10, 11, 11, 11, 11, 11, 11, 11, 8,
  12, 10, 10, 10, 10, 10, 10, 11, 11, 11, 11, 11, 11, 11, 11, 8,
  8, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 4,
};

constexpr u16 HUFF_CODES_A[16] = {
  1, 5, 4, 5, 6, 5, 4, 4, 7, 3, 6, 0, 7, 2, 3, 1,
};

constexpr u8 HUFF_LENGTHS_A[16] = {
  1, 4, 4, 5, 4, 6, 5, 6, 4, 5, 5, 6, 5, 6, 6, 6,
};

// The synthesis window's first 257 taps in units of 2^-16; the rest mirror them.
constexpr std::array<s32, 257> SYNTH_WINDOW = {{
  0, -1, -1, -1, -1, -1, -1, -2, -2, -2, -2, -3, -3, -4, -4, -5,
  -5, -6, -7, -7, -8, -9, -10, -11, -13, -14, -16, -17, -19, -21, -24, -26,
  -29, -31, -35, -38, -41, -45, -49, -53, -58, -63, -68, -73, -79, -85, -91, -97,
  -104, -111, -117, -125, -132, -139, -147, -154, -161, -169, -176, -183, -190, -196, -202, -208,
  213, 218, 222, 225, 227, 228, 228, 227, 224, 221, 215, 208, 200, 189, 177, 163,
  146, 127, 106, 83, 57, 29, -2, -36, -72, -111, -153, -197, -244, -294, -347, -401,
  -459, -519, -581, -645, -711, -779, -848, -919, -991, -1064, -1137, -1210, -1283, -1356, -1428, -1498,
  -1567, -1634, -1698, -1759, -1817, -1870, -1919, -1962, -2001, -2032, -2057, -2075, -2085, -2087, -2080, -2063,
  2037, 2000, 1952, 1893, 1822, 1739, 1644, 1535, 1414, 1280, 1131, 970, 794, 605, 402, 185,
  -45, -288, -545, -814, -1095, -1388, -1692, -2006, -2330, -2663, -3004, -3351, -3705, -4063, -4425, -4788,
  -5153, -5517, -5879, -6237, -6589, -6935, -7271, -7597, -7910, -8209, -8491, -8755, -8998, -9219, -9416, -9585,
  -9727, -9838, -9916, -9959, -9966, -9935, -9863, -9750, -9592, -9389, -9139, -8840, -8492, -8092, -7640, -7134,
  6574, 5959, 5288, 4561, 3776, 2935, 2037, 1082, 70, -998, -2122, -3300, -4533, -5818, -7154, -8540,
  -9975, -11455, -12980, -14548, -16155, -17799, -19478, -21189, -22929, -24694, -26482, -28289, -30112, -31947, -33791, -35640,
  -37489, -39336, -41176, -43006, -44821, -46617, -48390, -50137, -51853, -53534, -55178, -56778, -58333, -59838, -61289, -62684,
  -64019, -65290, -66494, -67629, -68692, -69679, -70590, -71420, -72169, -72835, -73415, -73908, -74313, -74630, -74856, -74992,
  75038,
}};

// One code table as printed: entry s of both arrays belongs to the value pair x = s / size, y = s
// % size. BuildLookup turns it into the direct lookup form used while decoding.
struct HuffmanSource
{
  const u16* codes;
  const u8* lengths;
  u8 size;  // values per row; count1 tables: 16 entries of one row
};

// Big-value tables by table number (0, 4 and 14 have no codes) and the count1 table A.
constexpr std::array<HuffmanSource, 17> HUFFMAN_SOURCES = {{
  {nullptr, nullptr, 0},
  {HUFF_CODES_1, HUFF_LENGTHS_1, 2},
  {HUFF_CODES_2, HUFF_LENGTHS_2, 3},
  {HUFF_CODES_3, HUFF_LENGTHS_3, 3},
  {nullptr, nullptr, 0},
  {HUFF_CODES_5, HUFF_LENGTHS_5, 4},
  {HUFF_CODES_6, HUFF_LENGTHS_6, 4},
  {HUFF_CODES_7, HUFF_LENGTHS_7, 6},
  {HUFF_CODES_8, HUFF_LENGTHS_8, 6},
  {HUFF_CODES_9, HUFF_LENGTHS_9, 6},
  {HUFF_CODES_10, HUFF_LENGTHS_10, 8},
  {HUFF_CODES_11, HUFF_LENGTHS_11, 8},
  {HUFF_CODES_12, HUFF_LENGTHS_12, 8},
  {HUFF_CODES_13, HUFF_LENGTHS_13, 16},
  {nullptr, nullptr, 0},
  {HUFF_CODES_15, HUFF_LENGTHS_15, 16},
  {HUFF_CODES_16, HUFF_LENGTHS_16, 16},
}};
// The numbers from here on are slots in lookup_base that come after the tables numbered by
// HUFFMAN_SOURCES. Table 24 gets slot 18 rather than its own number so that the array stays dense.
constexpr u32 COUNT1_TABLE_A = 17;
constexpr u32 TABLE_24 = 18;
constexpr u32 DECODE_TABLES = 19;

// table_select -> (code table, linbits)
struct TableChoice
{
  u8 table;
  u8 linbits;
};
// Several selections share one set of code words and differ in how many extra bits follow a value
// of 15. Selection 20, for example, uses table 16 with 6 linbits, so the largest magnitude it can
// express is 15 + 63 = 78. Entries 4 and 14 map to the empty table, but ParseSideInfo refuses them
// before they get here.
constexpr std::array<TableChoice, 32> TABLE_CHOICES = {{
  {0, 0},  {1, 0},  {2, 0},  {3, 0},  {0, 0},  {5, 0},  {6, 0},  {7, 0},  {8, 0},  {9, 0},  {10, 0},
  {11, 0}, {12, 0}, {13, 0}, {0, 0},  {15, 0}, {16, 1}, {16, 2}, {16, 3}, {16, 4}, {16, 6}, {16, 8},
  {16, 10}, {16, 13}, {TABLE_24, 4}, {TABLE_24, 5}, {TABLE_24, 6}, {TABLE_24, 7}, {TABLE_24, 8},
  {TABLE_24, 9}, {TABLE_24, 11}, {TABLE_24, 13},
}};

// Lookup entries: a leaf holds the code length in bits 8-12 and the value (x << 4 | y, or vwxy) in the
// low byte; a link (bit 31) holds the index of a second-level table (low 16 bits) and its width (bits
// 16-20). All tables take 7,778 entries.
constexpr u32 PRIMARY_BITS = 8;
// Bit 31 cannot be set in a leaf, whose highest field ends at bit 12, so testing this one bit
// tells the two kinds of entry apart.
constexpr u32 LINK = 0x80000000u;
constexpr u32 MAX_LOOKUP_ENTRIES = 8192;
// The largest coded magnitude: 15 plus 13 linbits.
constexpr s32 MAX_QUANT = 15 + (1 << 13) - 1;

// Constants derived at start from closed formulas and the printed tables. The object is filled
// once by BuildTables and then read through a const reference, so decoders can share it.
struct Tables
{
  std::array<u32, MAX_LOOKUP_ENTRIES> lookup;
  std::array<u32, DECODE_TABLES> lookup_base;
  // Indexed by the signed value shifted up, so that requantizing needs no branch on the sign. For
  // q = -8 the slot is -8 + 8206 = 8198 and holds -16.
  std::array<float, 2 * MAX_QUANT + 1> pow43;  // sign(q) |q|^(4/3) at [q + MAX_QUANT]
  std::array<float, 512> gain;  // 2^(q/4) for q = index - GAIN_OFFSET
  std::array<float, 8> alias_cs;
  std::array<float, 8> alias_ca;
  // Stored by input line first, so LongBlock can add one input times a whole row of outputs at a
  // time. The rows have 20 entries although 18 are filled; the last two stay zero and round the
  // row up to a multiple of four floats.
  std::array<std::array<float, 20>, 18> imdct36;  // [input][output]: outputs 0-8 and 18-26, padded
  std::array<std::array<float, 6>, 12> imdct12;
  std::array<std::array<float, 18>, 4> window;     // first halves of the long windows by block type
  std::array<float, 18> long_tail;                 // second half of the normal window
  std::array<float, 12> short_window;
  // 1 / (2 cos(pi (2k + 1) / 2N)) for the DCT halving steps of N = 32, 16, 8, 4 and 2, at [N - 2 + k].
  std::array<float, 62> dct_factors;
  std::array<float, 512> synth_window;
  std::array<float, 7> is_left;   // MPEG-1 intensity ratios by position
  std::array<float, 7> is_right;
};
// Slot 448 holds 1.0 and four slots up or down double or halve it. The exponents that occur run
// from 0 - 210 - 56 - 60 = -326 to 255 - 210 = 45, which gives slots 122 to 493, inside the 512
// entries.
constexpr s32 GAIN_OFFSET = 448;

// dim: values per row of a pair table (x << 4 | y in the leaf); 0 for a count1 table.
void BuildLookup(Tables& t, u32& used, u32 index, const u16* codes, const u8* lengths, u32 count, u32 dim)
{
  // Takes 256 primary entries at the current end of the array, then as many second-level entries
  // as the long codes need. The running count is passed by reference so that tables follow one
  // another without gaps.
  const u32 base = used;
  t.lookup_base[index] = base;
  used += 1u << PRIMARY_BITS;
  // Second-level widths per primary prefix.
  std::array<u32, 1u << PRIMARY_BITS> width{};
  // First pass: for each 8-bit prefix shared by longer codes, find the longest remainder. The
  // second-level table must be wide enough for that one, and shorter codes under the same prefix
  // fill several slots of it.
  for (u32 s = 0; s < count; s++)
  {
    if (lengths[s] > PRIMARY_BITS)
    {
      const u32 prefix = codes[s] >> (lengths[s] - PRIMARY_BITS);
      width[prefix] = std::max<u32>(width[prefix], lengths[s] - PRIMARY_BITS);
    }
  }
  for (u32 prefix = 0; prefix < width.size(); prefix++)
  {
    if (width[prefix] == 0)
      continue;
    // The link is written before the leaves because the last loop reads it back to find where a
    // long code's second-level table starts. The index has to fit in 16 bits, which the limit of
    // 8192 entries ensures.
    t.lookup[base + prefix] = LINK | (width[prefix] << 16) | used;
    used += 1u << width[prefix];
  }
  for (u32 s = 0; s < count; s++)
  {
    const u32 len = lengths[s];
    const u32 code = codes[s];
    const u32 value = dim ? (((s / dim) << 4) | (s % dim)) : s;
    const u32 leaf = (len << 8) | value;
    if (len <= PRIMARY_BITS)
    {
      // A short code fills every primary slot that begins with it. In table 1 the pair (0, 1) has
      // code 1 in 3 bits, so first = 1 << 5 = 32 and slots 32 to 63 all receive the leaf 0x301:
      // length 3, x = 0, y = 1.
      const u32 first = code << (PRIMARY_BITS - len);
      for (u32 i = 0; i < (1u << (PRIMARY_BITS - len)); i++)
        t.lookup[base + first + i] = leaf;
      continue;
    }
    const u32 link = t.lookup[base + (code >> (len - PRIMARY_BITS))];
    const u32 w = (link >> 16) & 0x1F;
    const u32 rest = len - PRIMARY_BITS;
    // The same filling, one level down. In table 13 the pair (15, 15) has code 1 in 16 bits under
    // prefix 0, whose table is 11 bits wide because of the 19-bit codes there. So rest = 8, first
    // = 1 << 3 = 8, and slots 8 to 15 receive the leaf. The leaf keeps the full length of 16, not
    // the remainder, so the reader can skip the code in one step.
    const u32 first = (code & ((1u << rest) - 1)) << (w - rest);
    for (u32 i = 0; i < (1u << (w - rest)); i++)
      t.lookup[(link & 0xFFFF) + first + i] = leaf;
  }
}

// Builds by value everything that GetTables hands out. The lookup tables come first since they
// share one running count; the other arrays do not depend on each other, apart from the second
// half of the synthesis window, which is copied from the first.
Tables BuildTables()
{
  Tables t{};
  u32 used = 0;
  for (u32 i = 0; i < HUFFMAN_SOURCES.size(); i++)
  {
    const HuffmanSource& src = HUFFMAN_SOURCES[i];
    if (src.codes)
      BuildLookup(t, used, i, src.codes, src.lengths, src.size * src.size, src.size);
  }
  // A dimension of 0 tells BuildLookup to keep the index itself as the value, because these 16
  // entries are four one-bit flags rather than a pair.
  BuildLookup(t, used, COUNT1_TABLE_A, HUFF_CODES_A, HUFF_LENGTHS_A, 16, 0);
  BuildLookup(t, used, TABLE_24, HUFF_CODES_24, HUFF_LENGTHS_24, 256, 16);
  Assert(used <= MAX_LOOKUP_ENTRIES);

  for (s32 q = -MAX_QUANT; q <= MAX_QUANT; q++)
    t.pow43[q + MAX_QUANT] = static_cast<float>(std::copysign(std::pow(std::abs(q), 4.0 / 3.0), q));
  for (u32 i = 0; i < t.gain.size(); i++)
    t.gain[i] = static_cast<float>(std::exp2((static_cast<s32>(i) - GAIN_OFFSET) / 4.0));
  for (u32 i = 0; i < 8; i++)
  {
    const double c = ALIAS_COEFFICIENTS[i];
    t.alias_cs[i] = static_cast<float>(1.0 / std::sqrt(1.0 + c * c));
    t.alias_ca[i] = static_cast<float>(c / std::sqrt(1.0 + c * c));
  }
  for (u32 row = 0; row < 18; row++)
  {
    // Rows 0 to 8 are outputs 0 to 8 and rows 9 to 17 are outputs 18 to 26 of the 36-point
    // transform. The remaining outputs are mirror images: 9 to 17 repeat the first nine reversed
    // with the sign flipped, 27 to 35 repeat the second nine reversed.
    const u32 n = (row < 9) ? row : row + 9;
    for (u32 k = 0; k < 18; k++)
      t.imdct36[k][row] = static_cast<float>(std::cos(PI / 72.0 * (2 * n + 19) * (2 * k + 1)));
  }
  for (u32 n = 0; n < 12; n++)
  {
    for (u32 k = 0; k < 6; k++)
      t.imdct12[n][k] = static_cast<float>(std::cos(PI / 24.0 * (2 * n + 7) * (2 * k + 1)));
    t.short_window[n] = static_cast<float>(std::sin(PI / 12.0 * (n + 0.5)));
  }
  for (u32 n = 0; n < 18; n++)
  {
    const float normal = static_cast<float>(std::sin(PI / 36.0 * (n + 0.5)));
    t.window[0][n] = normal;
    t.window[1][n] = normal;
    t.window[2][n] = 0.0f;  // short blocks use the short window
    // The stop window joins on to a short block: nothing for 6 samples, the rising half of a short
    // window for 6, then full level for 6. The silent part leaves those samples to the overlap of
    // the granule before.
    t.window[3][n] = (n < 6) ? 0.0f : (n < 12) ? static_cast<float>(std::sin(PI / 12.0 * (n - 6 + 0.5))) : 1.0f;
    t.long_tail[n] = static_cast<float>(std::sin(PI / 36.0 * (n + 18 + 0.5)));
  }
  // The factors for size n start at n - 2, so sizes 2, 4 and 8 begin at slots 0, 2 and 6 and do
  // not run into one another. Dct uses the same formula for its index.
  for (u32 n = 32; n >= 2; n /= 2)
  {
    for (u32 k = 0; k < n / 2; k++)
      t.dct_factors[n - 2 + k] = static_cast<float>(0.5 / std::cos(PI * (2 * k + 1) / (2.0 * n)));
  }
  for (u32 i = 0; i < 257; i++)
    t.synth_window[i] = static_cast<float>(SYNTH_WINDOW[i] / 65536.0);
  // The upper half mirrors the lower with the sign flipped, except at multiples of 64, which keep
  // their sign. Slot 256 is the centre and is already filled by the loop before.
  for (u32 i = 1; i < 256; i++)
    t.synth_window[512 - i] = (i % 64 == 0) ? t.synth_window[i] : -t.synth_window[i];
  for (u32 pos = 0; pos < 7; pos++)
  {
    // At position 6 the angle is 90 degrees and the tangent has no finite value, so the limit is
    // written directly: everything to the left. Position 3 gives a ratio of 1 and so 0.5 for both
    // sides, position 0 puts everything on the right.
    if (pos == 6)
    {
      t.is_left[pos] = 1.0f;
      t.is_right[pos] = 0.0f;
      continue;
    }
    const double ratio = std::tan(pos * PI / 12.0);
    t.is_left[pos] = static_cast<float>(ratio / (1.0 + ratio));
    t.is_right[pos] = static_cast<float>(1.0 / (1.0 + ratio));
  }
  return t;
}

const Tables& GetTables()
{
  // A function-local static is initialised by the first caller while others wait, so decoders may
  // be created on several threads. The constructor calls this once so that the cost does not fall
  // on the first decoded frame.
  static const Tables tables = BuildTables();
  return tables;
}

u32 LoadBE32(const u8* p)
{
  return (u32{p[0]} << 24) | (u32{p[1]} << 16) | (u32{p[2]} << 8) | u32{p[3]};
}

// MSB-first reader over a bounded buffer; reads past the end give zero bits. A 64-bit window holds
// the next bits, top-aligned, and is refilled a whole byte at a time.
class BitReader
{
public:
  BitReader(const u8* data, size_t size) : m_data(data), m_size(size) { Refill(); }

  // The bytes taken into the window minus the bits still unread in it. It goes on counting past
  // the end of the buffer, because Refill advances m_next for the zero bytes it makes up, so
  // comparing it with an end position stays valid there.
  size_t GetPosition() const { return m_next * 8 - m_avail; }
  // Drops the window and restarts at the byte that holds the bit, then skips the bits before it.
  // For pos = 21 that is byte 2 and 5 skipped bits.
  void SetPosition(size_t pos)
  {
    m_next = pos >> 3;
    m_cache = 0;
    m_avail = 0;
    Refill();
    Skip(static_cast<u32>(pos & 7));
  }

  // The next 32 bits, top-aligned.
  u32 Peek32()
  {
    if (m_avail < 32)
      Refill();
    return static_cast<u32>(m_cache >> 32);
  }

  // At most 32 bits, after a Peek32 or Read.
  void Skip(u32 bits)
  {
    if (m_avail < bits)
      Refill();
    m_cache <<= bits;
    m_avail -= bits;
  }

  // Zero needs its own exit: a shift of a 32-bit value by 32 is undefined in C++, and fields of
  // length 0 do occur, for instance scale factors with a length of 0.
  u32 Read(u32 bits)
  {
    if (bits == 0)
      return 0;
    const u32 v = Peek32() >> (32 - bits);
    Skip(bits);
    return v;
  }

private:
  // Tops the window up to at least 56 bits. The quick path loads 8 bytes at once and is open while
  // 8 bytes remain; near the end the loop below goes byte by byte and puts in zeros beyond the
  // last one.
  void Refill()
  {
    if (m_next + 8 <= m_size) [[likely]]
    {
      u64 v;
      std::memcpy(&v, m_data + m_next, 8);
      v = __builtin_bswap64(v);
      // As many whole bytes as fit without the count reaching 64, which keeps the shift in the
      // mask below 64. With 20 bits left, (63 - 20) >> 3 = 5 bytes go in and the count becomes 60.
      const u32 bytes = (63 - m_avail) >> 3;
      const u32 avail = m_avail + bytes * 8;
      // The loaded word is shifted behind the bits already held, and the mask cuts off the part of
      // a byte that did not count. Bits below the first m_avail are therefore zero, and the next
      // refill can simply OR into them.
      m_cache |= (v >> m_avail) & ~(~u64{0} >> avail);
      m_next += bytes;
      m_avail = avail;
      return;
    }
    while (m_avail <= 56)
    {
      const u64 byte = (m_next < m_size) ? m_data[m_next] : 0;
      m_cache |= byte << (56 - m_avail);
      m_next++;
      m_avail += 8;
    }
  }

  const u8* m_data;
  size_t m_size;
  size_t m_next = 0;  // the next byte to enter the window
  u64 m_cache = 0;
  u32 m_avail = 0;
};

u32 SampleRateTableIndex(const FrameHeader& h)
{
  // Three tables per version in header order, so 24 kHz of MPEG-2 (version 1, index 1) is table 4.
  // This needs the version values to be 0, 1 and 2, as does the shift that gives the sample rate.
  return static_cast<u32>(h.version) * 3 + h.sample_rate_index;
}

} // namespace

// The sizes follow from the fields ParseSideInfo reads. MPEG-1 stereo has 9 + 3 + 8 bits up front
// and four blocks of 59, which is 256 bits or 32 bytes. MPEG-2 mono has 8 + 1 bits and one block
// of 63, which is 72 bits or 9 bytes.
u32 FrameHeader::GetSideInfoBytes() const
{
  if (version == Version::MPEG1)
    return (mode == ChannelMode::Mono) ? 17 : 32;
  return (mode == ChannelMode::Mono) ? 9 : 17;
}

// Needs four readable bytes and writes to the output only on success, so a caller's header
// survives a failed attempt. A match means that the fields are possible, not that a frame starts
// here: audio data can hold the same pattern, which is why LocateFrame looks at the neighbours
// too.
bool ParseHeader(const u8* bytes, FrameHeader* header)
{
  const u32 h = LoadBE32(bytes);
  if ((h >> 21) != 0x7FF)
    return false;
  const u32 version_bits = (h >> 19) & 3;
  const u32 layer_bits = (h >> 17) & 3;
  const u32 bitrate_index = (h >> 12) & 15;
  const u32 rate_index = (h >> 10) & 3;
  // Refuses the reserved version, layers other than III, bitrate index 15 and the reserved rate
  // index. The last two also keep the table lookups below within their arrays.
  if (version_bits == 1 || layer_bits != 1 || bitrate_index == 15 || rate_index == 3)
    return false;

  FrameHeader out;
  out.version = (version_bits == 3) ? Version::MPEG1 : (version_bits == 2) ? Version::MPEG2 : Version::MPEG25;
  out.layer = static_cast<u8>(4 - layer_bits);
  out.has_crc = ((h >> 16) & 1) == 0;
  out.bitrate_index = static_cast<u8>(bitrate_index);
  out.bitrate_kbps = (out.version == Version::MPEG1) ? BITRATES_MPEG1[bitrate_index] : BITRATES_LSF[bitrate_index];
  out.sample_rate_index = static_cast<u8>(rate_index);
  out.sample_rate = SAMPLE_RATES_MPEG1[rate_index] >> static_cast<u32>(out.version);
  out.padding = ((h >> 9) & 1) != 0;
  out.mode = static_cast<ChannelMode>((h >> 6) & 3);
  out.mode_extension = static_cast<u8>((h >> 4) & 3);
  out.free_format = (bitrate_index == 0);
  out.frame_bytes = 0;
  if (!out.free_format)
  {
    // A frame holds 1152 samples in MPEG-1 and 576 in the other versions; divided by 8 bits and
    // times 1000 that gives the two factors. At 128 kbit/s and 44100 Hz the division gives 417
    // bytes, and 418 with the padding byte.
    const u32 factor = (out.version == Version::MPEG1) ? 144000 : 72000;
    out.frame_bytes = factor * out.bitrate_kbps / out.sample_rate + (out.padding ? 1 : 0);
    if (out.frame_bytes < HEADER_SIZE + (out.has_crc ? 2 : 0) + out.GetSideInfoBytes())
      return false;
  }
  *header = out;
  return true;
}

// Compares what should stay the same within a stream and leaves out what may change per frame:
// bitrate, padding, CRC flag and channel mode. Free format must agree on both sides as well, since
// the length of such a frame is found in another way.
bool HeadersMatch(u32 a, u32 b)
{
  // Sync, version and layer bits, then the sample-rate index.
  constexpr u32 MASK = 0xFFFE0000u | (3u << 10);
  return ((a ^ b) & MASK) == 0 && (((a >> 12) & 15) == 0) == (((b >> 12) & 15) == 0);
}

// Gives the first offset whose four bytes parse as a header, without checking that a frame
// follows. Data shorter than a header gives no result.
std::optional<size_t> FindHeader(std::span<const u8> data)
{
  FrameHeader header;
  for (size_t i = 0; i + HEADER_SIZE <= data.size(); i++)
  {
    if (data[i] == 0xFF && ParseHeader(&data[i], &header))
      return i;
  }
  return std::nullopt;
}

// Side information of one frame (named outside the anonymous namespace: the decoder's scratch holds it).
struct GranuleChannel
{
  // Bits of scale factors and Huffman data together. The next block starts exactly this far on,
  // however many bits decoding this one really used.
  u32 part2_3_length;
  u32 big_values;
  u32 global_gain;
  u32 scalefac_compress;
  u8 block_type;  // 0 normal, 1 start, 2 short, 3 stop
  bool mixed;
  std::array<u8, 3> table_select;
  std::array<u8, 3> subblock_gain;
  u32 region1_start;  // lines
  u32 region2_start;
  bool preflag;
  u8 scalefac_shift;  // 1 or 2: scale factors count half or whole steps of 2^-1
  bool count1_table_b;
};

struct SideInfo
{
  u32 main_data_begin;
  // Per channel and group of long bands: set when the second granule takes over the first one's
  // scale factors. It is cleared for the versions that have one granule per frame.
  u8 scfsi[2][4];
  GranuleChannel gc[2][2];  // granule, channel
};

namespace {

// Reads the fields in stream order, so the reads cannot be rearranged. On false the structure is
// filled just up to the failing block and must not be decoded; the start of main data is read
// first.
bool ParseSideInfo(const FrameHeader& h, const u8* data, SideInfo* si)
{
  const bool mpeg1 = (h.version == Version::MPEG1);
  const u32 channels = h.GetChannels();
  const BandTable& bands = BAND_TABLES[SampleRateTableIndex(h)];
  BitReader br(data, h.GetSideInfoBytes());
  si->main_data_begin = br.Read(mpeg1 ? 9 : 8);
  // Private bits, which the decoder has no use for. Their number depends on version and channels
  // and brings the whole to a full byte count.
  br.Skip(mpeg1 ? ((channels == 1) ? 5 : 3) : ((channels == 1) ? 1 : 2));
  std::memset(si->scfsi, 0, sizeof(si->scfsi));
  if (mpeg1)
  {
    for (u32 ch = 0; ch < channels; ch++)
    {
      for (u32 band = 0; band < 4; band++)
        si->scfsi[ch][band] = static_cast<u8>(br.Read(1));
    }
  }
  const u32 granules = mpeg1 ? 2 : 1;
  for (u32 gr = 0; gr < granules; gr++)
  {
    for (u32 ch = 0; ch < channels; ch++)
    {
      GranuleChannel& g = si->gc[gr][ch];
      g.part2_3_length = br.Read(12);
      g.big_values = br.Read(9);
      g.global_gain = br.Read(8);
      g.scalefac_compress = br.Read(mpeg1 ? 4 : 9);
      // Both branches that follow take 22 bits, so the fields after them sit at the same place
      // whichever applies. With the flag set there are two table selections and three window
      // gains, without it three selections and two region sizes.
      const bool window_switching = br.Read(1) != 0;
      u32 region0_count;
      u32 region1_count;
      if (window_switching)
      {
        g.block_type = static_cast<u8>(br.Read(2));
        g.mixed = br.Read(1) != 0;
        for (u32 i = 0; i < 2; i++)
          g.table_select[i] = static_cast<u8>(br.Read(5));
        g.table_select[2] = 0;
        for (u32 i = 0; i < 3; i++)
          g.subblock_gain[i] = static_cast<u8>(br.Read(3));
        // Block type 0 is the normal window, which is coded with the flag clear. With the flag set
        // it is a contradiction, so the frame is rejected.
        if (g.block_type == 0)
          return false;
        region0_count = (g.block_type == 2 && !g.mixed) ? 8 : 7;
        region1_count = 36;
      }
      else
      {
        g.block_type = 0;
        g.mixed = false;
        for (u32 i = 0; i < 3; i++)
          g.table_select[i] = static_cast<u8>(br.Read(5));
        g.subblock_gain = {};
        region0_count = br.Read(4);
        region1_count = br.Read(3);
      }
      g.preflag = mpeg1 ? (br.Read(1) != 0) : false;
      g.scalefac_shift = static_cast<u8>(1 + br.Read(1));
      g.count1_table_b = br.Read(1) != 0;

      if (g.big_values > GRANULE_LINES / 2)
        return false;
      for (u8 table : g.table_select)
      {
        // These two numbers have no code words. Refusing them here means DecodeHuffman can index
        // its tables without a check.
        if (table == 4 || table == 14)
          return false;
      }
      if (g.block_type == 2 && !g.mixed)
      {
        // Nine short bands (three per window) form region 0; region 1 runs to the end.
        g.region1_start = bands.short_bounds[3] * 3u;
        g.region2_start = GRANULE_LINES;
      }
      else if (window_switching)
      {
        g.region1_start = bands.long_bounds[8];
        g.region2_start = GRANULE_LINES;
      }
      else
      {
        // The sizes are stored less one, hence the added 1 and 2. At 44.1 kHz counts of 7 and 3
        // put region 1 at long_bounds[8] = 36 and region 2 at long_bounds[12] = 74. The largest
        // counts, 15 and 7, would give index 24, so the index is capped at the last bound, 576.
        g.region1_start = bands.long_bounds[std::min<u32>(region0_count + 1, LONG_BANDS)];
        g.region2_start = bands.long_bounds[std::min<u32>(region0_count + region1_count + 2, LONG_BANDS)];
      }
    }
  }
  return true;
}

} // namespace

// Working memory for one frame, held by the decoder so the large arrays need neither the stack nor
// an allocation per frame. Nothing in it has to outlast a call, which is why SaveState leaves it
// out.
struct Decoder::Scratch
{
  SideInfo side;
  // Room for the largest reach back into the reservoir, the largest frame and the zeroed padding
  // behind them, in one piece so that the bit reader sees no seam between frames.
  std::array<u8, MAX_RESERVOIR_BYTES + MAX_FRAME_BYTES + MAIN_DATA_PADDING> main_data;
  u32 main_data_bytes;
  size_t granule_bit;  // where the next granule's part 2 starts

  // Scale factors per channel; the first granule's survive into the second for scfsi.
  std::array<std::array<u8, LONG_BANDS>, 2> scalefac_l;
  std::array<std::array<std::array<u8, 3>, SHORT_BANDS>, 2> scalefac_s;
  // MPEG-2 intensity stereo: the illegal position of each band of the right channel.
  std::array<u8, LONG_BANDS> is_illegal_l;
  std::array<u8, SHORT_BANDS> is_illegal_s;

  std::array<std::array<s32, GRANULE_LINES>, 2> quant;
  std::array<std::array<float, GRANULE_LINES>, 2> xr;
  std::array<u32, 2> nonzero;  // lines up to and including the last one decoded as nonzero
  std::array<float, GRANULE_LINES> reordered;
  std::array<std::array<float, SUBBANDS>, SLOTS> subband;
  // The first 15 rows are the history of the granule before, the other 18 belong to this one. Row
  // 15 + slot is then the present slot and the older ones lie directly below it.
  std::array<std::array<float, 32>, HISTORY_SLOTS + SLOTS> dct;
  std::array<std::array<float, 64>, HISTORY_SLOTS + SLOTS> v;
};

namespace {

// Scale factors of one channel. When the second granule shares a group its bands are skipped, so l
// must still hold the first granule's values; DecodeMainData clears the arrays once per frame, not
// per granule, for that reason.
void ReadScaleFactorsMPEG1(BitReader& br, const GranuleChannel& g, const u8* scfsi, u32 gr,
                           std::array<u8, LONG_BANDS>& l, std::array<std::array<u8, 3>, SHORT_BANDS>& s)
{
  const u32 slen1 = SLEN1[g.scalefac_compress];
  const u32 slen2 = SLEN2[g.scalefac_compress];
  if (g.block_type == 2)
  {
    u32 first_short = 0;
    if (g.mixed)
    {
      for (u32 sfb = 0; sfb < 8; sfb++)
        l[sfb] = static_cast<u8>(br.Read(slen1));
      first_short = 3;
    }
    for (u32 sfb = first_short; sfb < 12; sfb++)
    {
      for (u32 w = 0; w < 3; w++)
        s[sfb][w] = static_cast<u8>(br.Read((sfb < 6) ? slen1 : slen2));
    }
    // The topmost band has no scale factor in the stream, so it is set to zero here, as is band 21
    // of the long blocks below.
    s[12] = {};
    return;
  }
  // Four groups of long bands; the second granule may reuse the first one's group.
  constexpr std::array<u8, 5> GROUPS = {0, 6, 11, 16, 21};
  for (u32 group = 0; group < 4; group++)
  {
    if (gr == 1 && scfsi[group])
      continue;
    for (u32 sfb = GROUPS[group]; sfb < GROUPS[group + 1]; sfb++)
      l[sfb] = static_cast<u8>(br.Read((group < 2) ? slen1 : slen2));
  }
  l[21] = 0;
}

} // namespace

namespace Private {

// Splits the 9-bit field into four bit lengths and picks the row of counts that goes with them.
// For a plain channel with 250, 250 >> 4 is 15, so the lengths are 15 / 5 = 3, 15 % 5 = 0, (250 &
// 15) >> 2 = 2 and 250 & 3 = 2. Block kind is 0 for long, 1 for short and 2 for mixed.
ScaleFactorLayout GetLSFScaleFactorLayout(u32 scalefac_compress, bool intensity_right, u32 block_kind)
{
  u32 slen[4] = {};
  u32 scheme;
  u32 sfc = scalefac_compress;
  bool preflag = false;
  if (!intensity_right)
  {
    if (sfc < 400)
    {
      slen[0] = (sfc >> 4) / 5;
      slen[1] = (sfc >> 4) % 5;
      slen[2] = (sfc & 15) >> 2;
      slen[3] = sfc & 3;
      scheme = 0;
    }
    else if (sfc < 500)
    {
      sfc -= 400;
      slen[0] = (sfc >> 2) / 5;
      slen[1] = (sfc >> 2) % 5;
      slen[2] = sfc & 3;
      scheme = 1;
    }
    else
    {
      sfc -= 500;
      slen[0] = sfc / 3;
      slen[1] = sfc % 3;
      preflag = true;
      scheme = 2;
    }
  }
  else
  {
    // The lowest bit of the right channel's field is not part of the lengths: StereoProcess reads
    // it as the intensity scale. Dropping it leaves 0 to 255, which the three ranges below divide
    // up.
    sfc >>= 1;
    if (sfc < 180)
    {
      slen[0] = sfc / 36;
      slen[1] = (sfc % 36) / 6;
      slen[2] = (sfc % 36) % 6;
      scheme = 3;
    }
    else if (sfc < 244)
    {
      sfc -= 180;
      slen[0] = (sfc & 63) >> 4;
      slen[1] = (sfc & 15) >> 2;
      slen[2] = sfc & 3;
      scheme = 4;
    }
    else
    {
      sfc -= 244;
      slen[0] = sfc / 3;
      slen[1] = sfc % 3;
      scheme = 5;
    }
  }

  ScaleFactorLayout layout;
  for (u32 part = 0; part < 4; part++)
  {
    layout.lengths[part] = static_cast<u8>(slen[part]);
    layout.counts[part] = LSF_PARTITIONS[scheme][block_kind][part];
  }
  layout.preflag = preflag;
  return layout;
}

} // namespace Private

namespace {

// Reads the values partition by partition into a flat list and deals them out to bands afterwards,
// because a partition's border need not fall on the same band for each block kind. The list holds
// 21, 36 or 33 values by kind, inside the 39 slots.
void ReadScaleFactorsLSF(BitReader& br, const GranuleChannel& g, bool intensity_right, std::array<u8, LONG_BANDS>& l,
                         std::array<std::array<u8, 3>, SHORT_BANDS>& s, std::array<u8, LONG_BANDS>& illegal_l,
                         std::array<u8, SHORT_BANDS>& illegal_s, bool* preflag)
{
  const u32 kind = (g.block_type != 2) ? 0 : g.mixed ? 2 : 1;
  const Private::ScaleFactorLayout layout = Private::GetLSFScaleFactorLayout(g.scalefac_compress, intensity_right, kind);
  *preflag = layout.preflag;
  std::array<u8, 39> values{};
  std::array<u8, 39> limits{};
  u32 count = 0;
  for (u32 part = 0; part < 4; part++)
  {
    for (u32 i = 0; i < layout.counts[part]; i++)
    {
      values[count] = static_cast<u8>(br.Read(layout.lengths[part]));
      // The largest value a length can express marks a band as not intensity coded: with 3 bits,
      // position 7. It differs by partition, so it is kept per band for the stereo step.
      limits[count] = static_cast<u8>((1u << layout.lengths[part]) - 1);
      count++;
    }
  }

  u32 next = 0;
  if (kind == 0)
  {
    for (u32 sfb = 0; sfb < 21; sfb++, next++)
    {
      l[sfb] = values[next];
      illegal_l[sfb] = limits[next];
    }
    l[21] = 0;
    illegal_l[21] = illegal_l[20];
    return;
  }
  u32 first_short = 0;
  if (kind == 2)
  {
    for (u32 sfb = 0; sfb < 6; sfb++, next++)
    {
      l[sfb] = values[next];
      illegal_l[sfb] = limits[next];
    }
    first_short = 3;
  }
  for (u32 sfb = first_short; sfb < 12; sfb++)
  {
    for (u32 w = 0; w < 3; w++, next++)
      s[sfb][w] = values[next];
    // One limit serves the three windows of a band; the last window's is taken. The counts for
    // short bands are multiples of three, so the windows of one band lie in the same partition.
    illegal_s[sfb] = limits[next - 1];
  }
  s[12] = {};
  illegal_s[12] = illegal_s[11];
}

// A nonzero value is followed by its sign bit (set: negative). Without branches: signs are random.
ALWAYS_INLINE s32 ApplySign(BitReader& br, s32 v)
{
  const u32 present = (v != 0);
  const u32 negative = (br.Peek32() >> 31) & present;
  br.Skip(present);
  return negative ? -v : v;
}

// Big values and count1 quadruples of one granule channel into quant; returns the lines decoded.
u32 DecodeHuffman(const Tables& t, BitReader& br, const GranuleChannel& g, size_t part3_end, s32* quant)
{
  // Three regions of pairs, each with its own code table, then quadruples of values up to 1 until
  // the granule's bits are used up, then zeros. The output is filled to its full 576 lines
  // whatever the input, and the return value says where the decoded part ended.
  const u32 big_end = g.big_values * 2;
  // Regions are cut off at the end of the big values, so a region that starts later is simply
  // empty. The bounds are even, so stepping by two cannot run over the end of one.
  const u32 region_end[3] = {std::min(g.region1_start, big_end), std::min(g.region2_start, big_end), big_end};
  u32 i = 0;
  for (u32 region = 0; region < 3; region++)
  {
    const TableChoice choice = TABLE_CHOICES[g.table_select[region]];
    // Table 0 takes no bits from the stream: the region's lines are zero and the reader stays
    // where it is.
    if (choice.table == 0)
    {
      for (; i < region_end[region]; i++)
        quant[i] = 0;
      continue;
    }
    const u32* lookup = &t.lookup[t.lookup_base[choice.table]];
    const u32 linbits = choice.linbits;
    for (; i < region_end[region]; i += 2)
    {
      const u32 bits = br.Peek32();
      u32 e = lookup[bits >> (32 - PRIMARY_BITS)];
      if (e & LINK)
      {
        const u32 w = (e >> 16) & 0x1F;
        // The first 8 bits led to a link, so the next w bits pick the entry in its second-level
        // table. The leaf found there holds the length of the whole code word.
        e = t.lookup[(e & 0xFFFF) + ((bits << PRIMARY_BITS) >> (32 - w))];
      }
      u32 length = (e >> 8) & 0x1F;
      s32 x = static_cast<s32>((e >> 4) & 15);
      s32 y = static_cast<s32>(e & 15);
      // The common case: code and signs are taken from one peek and skipped together. It does not
      // apply when a 15 is followed by linbits, since these come between the code and the sign and
      // could exceed the 32 bits.
      if (linbits == 0 || (x != 15 && y != 15))
      {
        // The sign bits follow the code word inside the same 32 bits (codes are at most 19 bits).
        u32 rest = bits << length;
        const u32 x_signed = (x != 0);
        const u32 x_negative = (rest >> 31) & x_signed;
        rest <<= x_signed;
        const u32 y_signed = (y != 0);
        const u32 y_negative = (rest >> 31) & y_signed;
        br.Skip(length + x_signed + y_signed);
        quant[i] = x_negative ? -x : x;
        quant[i + 1] = y_negative ? -y : y;
        continue;
      }
      // Order in the stream: code word, then extra bits and sign of x, then extra bits and sign of
      // y. With 4 linbits of value 9, a coded 15 becomes 24.
      br.Skip(length);
      if (x == 15)
        x += static_cast<s32>(br.Read(linbits));
      x = ApplySign(br, x);
      if (y == 15)
        y += static_cast<s32>(br.Read(linbits));
      y = ApplySign(br, y);
      quant[i] = x;
      quant[i + 1] = y;
    }
  }

  const u32* lookup = g.count1_table_b ? nullptr : &t.lookup[t.lookup_base[COUNT1_TABLE_A]];
  // The position is tested before each quadruple because their number is not stored anywhere. The
  // limit on i keeps the four writes inside the granule even if bits are left over.
  while (i + 4 <= GRANULE_LINES && br.GetPosition() < part3_end)
  {
    u32 value;
    if (lookup)
    {
      const u32 e = lookup[br.Peek32() >> (32 - PRIMARY_BITS)];
      br.Skip((e >> 8) & 0x1F);
      value = e & 15;
    }
    else
    {
      // The four bits are stored inverted, so 1111 stands for four zeros and 0111 for a single
      // nonzero first value.
      value = br.Read(4) ^ 15;
    }
    s32 q[4];
    for (u32 j = 0; j < 4; j++)
      q[j] = ApplySign(br, static_cast<s32>((value >> (3 - j)) & 1));
    // A quadruple that runs past the granule's bits is not part of it.
    if (br.GetPosition() > part3_end)
      break;
    for (u32 j = 0; j < 4; j++)
      quant[i + j] = q[j];
    i += 4;
  }
  const u32 decoded = i;
  for (; i < GRANULE_LINES; i++)
    quant[i] = 0;
  return decoded;
}

// Lines [begin, end) of one band: |q|^(4/3) times 2^(exponent/4), with q's sign.
void RequantizeBand(const Tables& t, const s32* quant, s32 exponent, u32 begin, u32 end, u32 lines, float* xr)
{
  // The clamp keeps the index inside the table for whatever exponent comes in. The multiplication
  // then needs one table value per line and one gain per band.
  const float gain = t.gain[static_cast<u32>(std::clamp(exponent + GAIN_OFFSET, 0, static_cast<s32>(t.gain.size()) - 1))];
  // Lines from the last nonzero one upwards are written as zero without a lookup. A band that
  // starts above that point goes straight to the second loop.
  const u32 coded_end = std::min(end, lines);
  u32 i = begin;
  for (; i < coded_end; i++)
    xr[i] = t.pow43[static_cast<u32>(quant[i] + MAX_QUANT)] * gain;
  for (; i < end; i++)
    xr[i] = 0.0f;
}

void RequantizeGranule(const Tables& t, const BandTable& bands, const GranuleChannel& g,
                       const std::array<u8, LONG_BANDS>& l, const std::array<std::array<u8, 3>, SHORT_BANDS>& s,
                       const s32* quant, u32 lines, float* xr)
{
  // A global gain of 210 means a factor of 1. The exponent counts quarter powers of two, so a
  // scale factor of 3 with shift 1 lowers it by 6, a factor of 2^-1.5.
  const s32 base = static_cast<s32>(g.global_gain) - 210;
  u32 line = 0;
  if (g.block_type != 2 || g.mixed)
  {
    const u32 long_end = (g.block_type == 2) ? 36 : GRANULE_LINES;
    for (u32 sfb = 0; sfb < LONG_BANDS && line < long_end; sfb++)
    {
      const s32 sf = l[sfb] + (g.preflag ? PRETAB[sfb] : 0);
      const s32 exponent = base - (sf << g.scalefac_shift);
      const u32 end = std::min<u32>(bands.long_bounds[sfb + 1], long_end);
      RequantizeBand(t, quant, exponent, line, end, lines, xr);
      line = end;
    }
  }
  if (g.block_type == 2)
  {
    const u32 first_short = g.mixed ? 3 : 0;
    // A mixed block's long part may end below its first short band (8 kHz).
    for (; line < bands.short_bounds[first_short] * 3u; line++)
      xr[line] = 0.0f;
    for (u32 sfb = first_short; sfb < SHORT_BANDS; sfb++)
    {
      const u32 width = bands.short_bounds[sfb + 1] - bands.short_bounds[sfb];
      for (u32 w = 0; w < 3; w++)
      {
        // A window's own gain works in steps of 8 quarters, a factor of 4 per step. It applies to
        // short windows alone, on top of the scale factor.
        const s32 exponent = base - 8 * g.subblock_gain[w] - (s[sfb][w] << g.scalefac_shift);
        RequantizeBand(t, quant, exponent, line, line + width, lines, xr);
        line += width;
      }
    }
  }
}

// Turns sum and difference back into left and right in place. Both inputs are read before either
// output is written, since the outputs go to the same lines.
void MidSide(float* left, float* right, u32 begin, u32 end)
{
  constexpr float INV_SQRT2 = static_cast<float>(1.0 / std::numbers::sqrt2);
  for (u32 i = begin; i < end; i++)
  {
    const float m = left[i];
    const float s = right[i];
    left[i] = (m + s) * INV_SQRT2;
    right[i] = (m - s) * INV_SQRT2;
  }
}

bool AnyNonzero(const float* x, u32 begin, u32 end)
{
  for (u32 i = begin; i < end; i++)
  {
    if (x[i] != 0.0f)
      return true;
  }
  return false;
}

struct IntensityParams
{
  bool mpeg1;
  bool mid_side;
  bool scale;  // MPEG-2: intensity_scale
};

// One band of intensity stereo; an illegal position falls back to mid/side or plain stereo.
void IntensityBand(const IntensityParams& p, u32 position, u32 illegal, float* left, float* right,
                   u32 begin, u32 end)
{
  if (position >= illegal)
  {
    if (p.mid_side)
      MidSide(left, right, begin, end);
    return;
  }
  float kl;
  float kr;
  Private::GetIntensityGains(p.mpeg1, position, p.scale, &kl, &kr);
  for (u32 i = begin; i < end; i++)
  {
    const float v = left[i];
    left[i] = v * kl;
    right[i] = v * kr;
  }
}

} // namespace

namespace {

// Works on bands as they are coded, window after window, so it has to run before Reorder. It reads
// the right channel's block type and scale factors, which in intensity bands are positions between
// the speakers and not gains.
void StereoProcess(const FrameHeader& h, const GranuleChannel& right_gc,
                   const std::array<u8, LONG_BANDS>& right_l, const std::array<std::array<u8, 3>, SHORT_BANDS>& right_s,
                   const std::array<u8, LONG_BANDS>& illegal_l, const std::array<u8, SHORT_BANDS>& illegal_s,
                   std::array<std::array<float, GRANULE_LINES>, 2>& xr, const std::array<u32, 2>& nonzero)
{
  if (h.mode != ChannelMode::JointStereo)
    return;
  const bool mid_side = (h.mode_extension & 2) != 0;
  float* left = xr[0].data();
  float* right = xr[1].data();
  if (!(h.mode_extension & 1))
  {
    // Without intensity the two channels may end at different lines, and up to the higher end one
    // of them can still hold sound; above both, sum and difference are zero anyway.
    if (mid_side)
      MidSide(left, right, 0, std::max(nonzero[0], nonzero[1]));
    return;
  }

  const bool mpeg1 = (h.version == Version::MPEG1);
  // For MPEG-2 the lowest bit of the right channel's scalefac_compress chooses the step size of
  // the gains. The MPEG-1 path does not use it.
  const IntensityParams p{mpeg1, mid_side, (right_gc.scalefac_compress & 1) != 0};
  const BandTable& bands = BAND_TABLES[SampleRateTableIndex(h)];
  auto illegal_long = [&](u32 sfb) -> u32 { return mpeg1 ? 7u : illegal_l[sfb]; };
  auto illegal_short = [&](u32 sfb) -> u32 { return mpeg1 ? 7u : illegal_s[sfb]; };

  bool long_part_open = true;
  if (right_gc.block_type == 2)
  {
    const u32 first_short = right_gc.mixed ? 3 : 0;
    for (u32 w = 0; w < 3; w++)
    {
      // Intensity starts above the highest band of this window that holds right-channel sound.
      u32 start = first_short;
      for (u32 sfb = SHORT_BANDS; sfb-- > first_short;)
      {
        const u32 width = bands.short_bounds[sfb + 1] - bands.short_bounds[sfb];
        const u32 begin = bands.short_bounds[sfb] * 3 + w * width;
        if (AnyNonzero(right, begin, begin + width))
        {
          start = sfb + 1;
          break;
        }
      }
      // Sound of the right channel in a short band means that everything below it is coded
      // normally too, so a mixed block's long bands must not be treated as intensity.
      if (start != first_short)
        long_part_open = false;
      for (u32 sfb = first_short; sfb < SHORT_BANDS; sfb++)
      {
        const u32 width = bands.short_bounds[sfb + 1] - bands.short_bounds[sfb];
        const u32 begin = bands.short_bounds[sfb] * 3 + w * width;
        if (sfb < start)
        {
          if (mid_side)
            MidSide(left, right, begin, begin + width);
          continue;
        }
        // The top band carries no position of its own and borrows the one of the band beneath, 11
        // for short blocks and 20 for long ones.
        const u32 source = std::min<u32>(sfb, SHORT_BANDS - 2);
        IntensityBand(p, right_s[source][w], illegal_short(source), left, right, begin, begin + width);
      }
    }
    if (!right_gc.mixed)
      return;
  }

  const u32 long_end = (right_gc.block_type == 2) ? 36 : GRANULE_LINES;
  u32 last = 0;
  // Searches down from the top for the right channel's last line with sound. Bands that begin
  // below it are ordinary stereo, and intensity starts with the first band that begins at or above
  // it.
  for (u32 i = std::min(nonzero[1], long_end); i > 0; i--)
  {
    if (right[i - 1] != 0.0f)
    {
      last = i;
      break;
    }
  }
  for (u32 sfb = 0; sfb < LONG_BANDS && bands.long_bounds[sfb] < long_end; sfb++)
  {
    const u32 begin = bands.long_bounds[sfb];
    const u32 end = std::min<u32>(bands.long_bounds[sfb + 1], long_end);
    if (!long_part_open || begin < last)
    {
      if (mid_side)
        MidSide(left, right, begin, end);
      continue;
    }
    const u32 source = std::min<u32>(sfb, LONG_BANDS - 2);
    IntensityBand(p, right_l[source], illegal_long(source), left, right, begin, end);
  }
}

// Short bands are coded window by window; the transform wants the three windows' lines interleaved.
void Reorder(const BandTable& bands, const GranuleChannel& g, float* xr, float* scratch)
{
  const u32 first_short = g.mixed ? 3 : 0;
  const u32 first_line = bands.short_bounds[first_short] * 3;
  for (u32 sfb = first_short; sfb < SHORT_BANDS; sfb++)
  {
    const u32 start = bands.short_bounds[sfb] * 3;
    const u32 width = bands.short_bounds[sfb + 1] - bands.short_bounds[sfb];
    for (u32 w = 0; w < 3; w++)
    {
      for (u32 i = 0; i < width; i++)
        scratch[start + 3 * i + w] = xr[start + w * width + i];
    }
  }
  std::memcpy(xr + first_line, scratch + first_line, (GRANULE_LINES - first_line) * sizeof(float));
}

NO_COVERAGE void AntiAlias(const Tables& t, float* xr, u32 subbands)
{
  // Works on each border between neighbouring subbands, pairing the eight lines below it with the
  // eight above, nearest first. Every pair is rotated, so both old values are kept before the
  // first is overwritten.
  for (u32 sb = 1; sb < subbands; sb++)
  {
    float* up = xr + sb * 18 - 1;
    float* down = xr + sb * 18;
    for (u32 i = 0; i < 8; i++)
    {
      const float bu = up[-static_cast<s32>(i)];
      const float bd = down[i];
      up[-static_cast<s32>(i)] = bu * t.alias_cs[i] - bd * t.alias_ca[i];
      down[i] = bd * t.alias_cs[i] + bu * t.alias_ca[i];
    }
  }
}

// The lowest mantissa bit of a subband's first stored value tells the form of its overlap: set after
// normal and stop blocks (and a mixed block's long subbands), clear after start and short blocks.
void MarkOverlapForm(float* stored, bool long_form)
{
  // Costs one unit in the last place of one stored value, far below what is heard, and saves a
  // separate flag per subband in the state. Nothing may change stored[0] after this, or the next
  // granule could expand it in the wrong form.
  const u32 bits = (std::bit_cast<u32>(stored[0]) & ~1u) | (long_form ? 1u : 0u);
  stored[0] = std::bit_cast<float>(bits);
}

// The previous granule's windowed overlap from its stored form.
void ExpandOverlap(const Tables& t, const float* stored, float* o)
{
  // Nine values are spread over 18 by mirroring and then weighted with the falling half of the
  // normal window: o[17] comes from stored[0], as o[0] does.
  if (std::bit_cast<u32>(stored[0]) & 1u)
  {
    for (u32 n = 0; n < 18; n++)
      o[n] = t.long_tail[n] * stored[(n < 9) ? n : 17 - n];
    return;
  }
  // The form left by start and short blocks: six finished values, six more from three mirrored
  // ones under the falling short window, and six zeros. An all-zero subband gives zeros in either
  // form, so clearing one needs no mark.
  for (u32 n = 0; n < 6; n++)
    o[n] = stored[n];
  for (u32 j = 0; j < 6; j++)
    o[6 + j] = t.short_window[6 + j] * stored[6 + ((j < 3) ? j : 5 - j)];
  for (u32 n = 12; n < 18; n++)
    o[n] = 0.0f;
}

NO_COVERAGE void LongBlock(const Tables& t, const float* in, u32 block_type, const float* o, float* stored, float* out)
{
  float sums[20] = {};
  for (u32 k = 0; k < 18; k++)
  {
    const float v = in[k];
    // The loop covers the two padding entries as well, so its count is a fixed multiple of four;
    // their products are zero.
    for (u32 row = 0; row < 20; row++)
      sums[row] += v * t.imdct36[k][row];
  }
  const float* first = sums;
  // The second half up to its centre, the same for every long block type.
  for (u32 j = 0; j < 9; j++)
    stored[j] = sums[9 + j];
  const std::array<float, 18>& window = t.window[block_type];
  for (u32 n = 0; n < 18; n++)
  {
    // The first half of the transform is antisymmetric about its centre, so outputs 9 to 17 are
    // read back from 8 down to 0 with the sign changed.
    const float x = (n < 9) ? first[n] : -first[17 - n];
    out[n] = window[n] * x + o[n];
  }
}

// Three 12-point transforms placed 6 samples apart, starting at sample 6. The first 12 outputs of
// that span fall in this granule and the rest in the next.
NO_COVERAGE void ShortBlock(const Tables& t, const float* in, const float* o, float* stored, float* out)
{
  float y[3][12];
  for (u32 w = 0; w < 3; w++)
  {
    for (u32 n = 0; n < 12; n++)
    {
      float sum = 0.0f;
      for (u32 k = 0; k < 6; k++)
        sum += in[3 * k + w] * t.imdct12[n][k];
      y[w][n] = sum;
    }
  }
  for (u32 n = 0; n < 6; n++)
  {
    out[n] = o[n];
    out[6 + n] = y[0][n] * t.short_window[n] + o[6 + n];
    out[12 + n] = y[0][6 + n] * t.short_window[6 + n] + y[1][n] * t.short_window[n] + o[12 + n];
    // Samples 18 to 23, where windows 1 and 2 overlap, are finished and windowed now. Samples 24
    // to 29 are kept as three unweighted values, and ExpandOverlap applies the window when it
    // mirrors them.
    stored[n] = y[1][6 + n] * t.short_window[6 + n] + y[2][n] * t.short_window[n];
  }
  for (u32 j = 0; j < 3; j++)
    stored[6 + j] = y[2][6 + j];
}

// out[m] = sum of in[k] cos(pi m (2k + 1) / 2N), by halving: the even outputs are the half-size
// transform of the folded sums, the odd ones pairwise sums of the half-size transform of the scaled
// differences.
template<u32 N>
NO_COVERAGE void Dct(const Tables& t, const float* in, float* out)
{
  if constexpr (N == 1)
  {
    out[0] = in[0];
  }
  else
  {
    float sums[N / 2];
    float diffs[N / 2];
    for (u32 k = 0; k < N / 2; k++)
    {
      sums[k] = in[k] + in[N - 1 - k];
      // The folding needs both ends of the input, so sums and differences are collected in
      // separate arrays and the input is left unchanged. The recursion is resolved at compile time
      // and stops at size 1.
      diffs[k] = (in[k] - in[N - 1 - k]) * t.dct_factors[N - 2 + k];
    }
    float even[N / 2];
    float odd[N / 2];
    Dct<N / 2>(t, sums, even);
    Dct<N / 2>(t, diffs, odd);
    for (u32 r = 0; r < N / 2; r++)
    {
      out[2 * r] = even[r];
      out[2 * r + 1] = odd[r] + ((r + 1 < N / 2) ? odd[r + 1] : 0.0f);
    }
  }
}

s16 ToPCM(float v)
{
  // NaN (from a damaged restored state) becomes -32768 through the first comparison.
  const float scaled = v * 32768.0f;
  const float clamped = (scaled > -32768.0f) ? std::min(scaled, 32767.0f) : -32768.0f;
  // The conversion rounds by the processor's current mode, to nearest unless it was changed. The
  // clamp must come first, or a loud sample would wrap around in the cast to 16 bits.
  return static_cast<s16>(_mm_cvtss_si32(_mm_set_ss(clamped)));
}

} // namespace

namespace Private {

// Positions above 6 are held at 6 for MPEG-1. For the other versions position 3 with the larger
// step gives left = 0.707 squared = 0.5 and right = 1, and position 4 gives the reverse; position
// 0 leaves both at 1.
void GetIntensityGains(bool mpeg1, u32 position, bool intensity_scale, float* left, float* right)
{
  if (mpeg1)
  {
    const Tables& t = GetTables();
    *left = t.is_left[std::min<u32>(position, 6)];
    *right = t.is_right[std::min<u32>(position, 6)];
    return;
  }
  // Odd positions lower the left channel, even ones the right, by io per step of two.
  const double io = intensity_scale ? std::numbers::sqrt2 / 2.0 : std::exp2(-0.25);
  *left = 1.0f;
  *right = 1.0f;
  if (position & 1)
    *left = static_cast<float>(std::pow(io, (position + 1) / 2));
  else
    *right = static_cast<float>(std::pow(io, position / 2));
}

// One subband's inverse transform with overlap. The old overlap is expanded into a local array
// first, because the block functions write the new one over the same nine values.
void TransformSubband(u32 block_type, bool mixed, u32 subband, const float* in, float* stored, float* out)
{
  const Tables& t = GetTables();
  const bool long_here = (block_type != 2) || (mixed && subband < 2);
  // The two long subbands of a mixed block use the normal window. Block type 2 has no long window
  // of its own; its row in the table is zero.
  const u32 window = (block_type == 2) ? 0 : block_type;
  float o[18];
  ExpandOverlap(t, stored, o);
  if (long_here)
    LongBlock(t, in, window, o, stored, out);
  else
    ShortBlock(t, in, o, stored, out);
  // Marked after the transform has filled the stored values. A start block counts as the short
  // form although its transform is long, because its window falls off in the short shape.
  MarkOverlapForm(stored, long_here && window != 1);
}

} // namespace Private

// Ties the record size to its parts: overlap of 2 * 32 * 9 floats, history of 2 * 15 * 32 floats,
// three 4-byte fields and the 511-byte reservoir. Changing one of these arrays changes the record
// and stops the build here.
static_assert(Decoder::STATE_SIZE == 2304 + 3840 + 4 + 4 + 4 + 511);

Decoder::Decoder() : m_scratch(std::make_unique<Scratch>())
{
  GetTables();
  Reset();
}

Decoder::~Decoder() = default;

// Back to the state of a fresh stream. A zeroed last header cannot match a real one, whose sync
// bits are set, so the first frame afterwards gets no credit from an earlier stream.
void Decoder::Reset()
{
  m_overlap.fill(0.0f);
  m_synth.fill(0.0f);
  m_reservoir_bytes = 0;
  m_free_format_bytes = 0;
  m_last_header.fill(0);
  m_reservoir.fill(0);
}

// Finds the length of a frame whose header gives no bitrate: first the size used before, then a
// search for the next matching header, then the old size again if the data ends too soon. The
// result includes this frame's padding byte, while the remembered size does not.
std::optional<u32> Decoder::FreeFormatLength(std::span<const u8> data, size_t offset, const FrameHeader& header) const
{
  const u32 padding = header.padding ? 1 : 0;
  const u32 head = LoadBE32(&data[offset]);
  const u32 min_length = HEADER_SIZE + (header.has_crc ? 2 : 0) + header.GetSideInfoBytes();
  FrameHeader next;
  auto matches_at = [&](size_t pos) {
    return pos + HEADER_SIZE <= data.size() && data[pos] == 0xFF && HeadersMatch(head, LoadBE32(&data[pos])) &&
           ParseHeader(&data[pos], &next);
  };
  // The size this stream used before, when a header confirms it.
  if (m_free_format_bytes != 0 && matches_at(offset + m_free_format_bytes + padding))
    return m_free_format_bytes + padding;
  // Starts behind the header, CRC and side information, because a shorter distance could not be a
  // whole frame, and stops where a header would no longer fit into the data.
  for (size_t length = min_length; length <= MAX_FRAME_BYTES; length++)
  {
    if (offset + length + HEADER_SIZE > data.size())
      break;
    if (matches_at(offset + length))
      return static_cast<u32>(length);
  }
  // At the buffer's end, a frame of the stream in progress keeps its size.
  if (m_free_format_bytes != 0 && HeadersMatch(head, LoadBE32(m_last_header.data())))
    return m_free_format_bytes + padding;
  return std::nullopt;
}

bool Decoder::FrameIsConfirmed(std::span<const u8> data, size_t offset, u32 length) const
{
  const size_t next = offset + length;
  const u32 head = LoadBE32(&data[offset]);
  // Nothing follows to compare with, so the frame is accepted. A caller that hands over a single
  // frame at a time depends on this.
  if (next + HEADER_SIZE > data.size())
    return true;
  FrameHeader header;
  if (ParseHeader(&data[next], &header) && HeadersMatch(head, LoadBE32(&data[next])))
    return true;
  // The last frame of a stream may be followed by anything.
  return HeadersMatch(head, LoadBE32(m_last_header.data()));
}

// Scans for the first offset that parses, has a known length, lies completely in the data and is
// confirmed. A candidate that fails one of these is passed over and the scan goes on one byte
// later, so leading tags or noise are skipped and counted in the offset.
std::optional<Decoder::FrameLocation> Decoder::LocateFrame(std::span<const u8> data) const
{
  FrameHeader header;
  for (size_t i = 0; i + HEADER_SIZE <= data.size(); i++)
  {
    if (data[i] != 0xFF || !ParseHeader(&data[i], &header))
      continue;
    u32 length = header.frame_bytes;
    if (header.free_format)
    {
      const std::optional<u32> found = FreeFormatLength(data, i, header);
      if (!found.has_value())
        continue;
      length = *found;
    }
    if (i + length > data.size() || !FrameIsConfirmed(data, i, length))
      continue;
    return FrameLocation{i, length, header};
  }
  return std::nullopt;
}

// Appends a frame's main data and keeps the newest bytes up to the limit, packed at the front of
// the array. The limit of 511 is the furthest that a 9-bit main_data_begin can point back.
void Decoder::FeedReservoir(const u8* main_data, u32 size)
{
  if (size >= MAX_RESERVOIR_BYTES)
  {
    std::memcpy(m_reservoir.data(), main_data + size - MAX_RESERVOIR_BYTES, MAX_RESERVOIR_BYTES);
    m_reservoir_bytes = MAX_RESERVOIR_BYTES;
    return;
  }
  // With 400 bytes held and 200 coming, 311 are kept: they move down from offset 89 and the new
  // bytes follow, which makes 511. Source and target may overlap, so this has to be memmove.
  const u32 keep = std::min(m_reservoir_bytes, MAX_RESERVOIR_BYTES - size);
  std::memmove(m_reservoir.data(), m_reservoir.data() + m_reservoir_bytes - keep, keep);
  std::memcpy(m_reservoir.data() + keep, main_data, size);
  m_reservoir_bytes = keep + size;
}

// Decodes the first frame found. With no frame the default result comes back. With a frame that
// cannot be decoded, consumed covers it but samples is not set, so the caller can move on;
// consumed also includes bytes skipped before the frame.
Decoder::Result Decoder::DecodeFrame(std::span<const u8> data, s16* pcm)
{
  Result result;
  const std::optional<FrameLocation> loc = LocateFrame(data);
  if (!loc.has_value())
    return result;

  const FrameHeader& h = loc->header;
  const u8* frame = &data[loc->offset];
  result.consumed = static_cast<u32>(loc->offset + loc->length);
  result.channels = h.GetChannels();
  result.sample_rate = h.sample_rate;

  const u32 side_offset = HEADER_SIZE + (h.has_crc ? 2 : 0);
  const u32 main_offset = side_offset + h.GetSideInfoBytes();
  std::memcpy(m_last_header.data(), frame, HEADER_SIZE);
  if (h.free_format)
    m_free_format_bytes = loc->length - (h.padding ? 1 : 0);
  // A remembered free-format size can be smaller than what this header's CRC and side information
  // take up. Without this exit the subtraction below would wrap around to a huge length.
  if (loc->length < main_offset)
    return result;

  Scratch& s = *m_scratch;
  const u32 frame_main_bytes = loc->length - main_offset;
  const bool side_ok = ParseSideInfo(h, frame + side_offset, &s.side);
  const u32 begin = s.side.main_data_begin;
  // After a start or a jump the frame may point back further than the bytes held. It then yields
  // no samples, but its data still goes into the reservoir and later frames can use it.
  const bool reachable = side_ok && begin <= m_reservoir_bytes;
  if (reachable)
  {
    // Copied before the reservoir is fed, since feeding shifts the very bytes this frame refers
    // to. The old bytes come first, then the frame's own, then zeros for the reader's look-ahead.
    std::memcpy(s.main_data.data(), m_reservoir.data() + m_reservoir_bytes - begin, begin);
    std::memcpy(s.main_data.data() + begin, frame + main_offset, frame_main_bytes);
    std::memset(s.main_data.data() + begin + frame_main_bytes, 0, MAIN_DATA_PADDING);
  }
  FeedReservoir(frame + main_offset, frame_main_bytes);
  if (!reachable)
    return result;

  if (DecodeMainData(h, begin + frame_main_bytes, pcm))
    result.samples = h.GetSamplesPerChannel();
  return result;
}

// Checks the lengths of all blocks against the bytes at hand before touching anything that carries
// over, so a refused frame leaves overlap and history as they were. The granules then run in
// order, each writing 576 samples per channel.
bool Decoder::DecodeMainData(const FrameHeader& h, u32 main_data_bytes, s16* pcm)
{
  Scratch& s = *m_scratch;
  const u32 granules = (h.version == Version::MPEG1) ? 2 : 1;
  const u32 channels = h.GetChannels();
  u64 total_bits = 0;
  for (u32 gr = 0; gr < granules; gr++)
  {
    for (u32 ch = 0; ch < channels; ch++)
      total_bits += s.side.gc[gr][ch].part2_3_length;
  }
  if (total_bits > u64{main_data_bytes} * 8)
    return false;

  s.main_data_bytes = main_data_bytes;
  s.granule_bit = 0;
  // Cleared per frame so that bands a block type does not read are zero, but not between granules,
  // since the second may share values with the first.
  for (u32 ch = 0; ch < 2; ch++)
  {
    s.scalefac_l[ch] = {};
    s.scalefac_s[ch] = {};
  }
  for (u32 gr = 0; gr < granules; gr++)
    DecodeGranule(h, gr, pcm + gr * 576 * channels);
  return true;
}

// Decodes both channels up to the spectrum first and then transforms them one by one. The split is
// needed because the stereo step mixes the channels and must see both of them requantized.
void Decoder::DecodeGranule(const FrameHeader& h, u32 gr, s16* pcm)
{
  const Tables& t = GetTables();
  Scratch& s = *m_scratch;
  const BandTable& bands = BAND_TABLES[SampleRateTableIndex(h)];
  const u32 channels = h.GetChannels();
  const bool intensity = (h.mode == ChannelMode::JointStereo) && (h.mode_extension & 1);
  BitReader br(s.main_data.data(), s.main_data_bytes + MAIN_DATA_PADDING);

  for (u32 ch = 0; ch < channels; ch++)
  {
    GranuleChannel& g = s.side.gc[gr][ch];
    // Starts from the position given by the lengths and not from where the previous block stopped
    // reading, so padding bits or a misread block do not shift the ones after it.
    br.SetPosition(s.granule_bit);
    const size_t part3_end = s.granule_bit + g.part2_3_length;
    s.granule_bit = part3_end;
    if (h.version == Version::MPEG1)
    {
      ReadScaleFactorsMPEG1(br, g, s.side.scfsi[ch], gr, s.scalefac_l[ch], s.scalefac_s[ch]);
    }
    else
    {
      bool preflag;
      ReadScaleFactorsLSF(br, g, intensity && ch == 1, s.scalefac_l[ch], s.scalefac_s[ch], s.is_illegal_l, s.is_illegal_s,
                          &preflag);
      // In these versions preflag is derived from the scale-factor field and is not a bit of the
      // side information, so it is filled in before requantizing.
      g.preflag = preflag;
    }
    const u32 lines = DecodeHuffman(t, br, g, part3_end, s.quant[ch].data());
    u32 nonzero = lines;
    // Trims trailing zeros from the decoded range. The exact end lets requantizing and the stereo
    // step skip the silent top of the spectrum.
    while (nonzero > 0 && s.quant[ch][nonzero - 1] == 0)
      nonzero--;
    s.nonzero[ch] = nonzero;
    RequantizeGranule(t, bands, g, s.scalefac_l[ch], s.scalefac_s[ch], s.quant[ch].data(), nonzero, s.xr[ch].data());
  }

  if (channels == 2)
  {
    StereoProcess(h, s.side.gc[gr][1], s.scalefac_l[1], s.scalefac_s[1], s.is_illegal_l, s.is_illegal_s, s.xr,
                  s.nonzero);
  }

  for (u32 ch = 0; ch < channels; ch++)
  {
    const GranuleChannel& g = s.side.gc[gr][ch];
    float* xr = s.xr[ch].data();
    // Reordering comes before alias reduction and the transform, which expect the lines in their
    // final places. Pure short blocks get no alias reduction, and in mixed ones it is limited to
    // the border between the two long subbands.
    if (g.block_type == 2)
      Reorder(bands, g, xr, s.reordered.data());
    if (g.block_type != 2)
      AntiAlias(t, xr, SUBBANDS);
    else if (g.mixed)
      AntiAlias(t, xr, 2);

    // Subbands above the last line with sound only release their overlap.
    u32 last = GRANULE_LINES;
    while (last > 0 && xr[last - 1] == 0.0f)
      last--;
    // Rounded up to whole subbands: a last line at 19 gives 2. It is measured after alias
    // reduction, which can carry sound across a border into the next subband.
    const u32 active = (last + 17) / 18;

    float* overlap = &m_overlap[ch * SUBBANDS * OVERLAP_PER_SUBBAND];
    for (u32 sb = 0; sb < SUBBANDS; sb++)
    {
      float* stored = overlap + sb * OVERLAP_PER_SUBBAND;
      float out[18];
      if (sb < active)
      {
        Private::TransformSubband(g.block_type, g.mixed, sb, xr + sb * 18, stored, out);
      }
      else
      {
        // A silent subband still has to play out what the previous granule left. Its new overlap
        // is cleared, because a transform of zeros would have given zeros.
        ExpandOverlap(t, stored, out);
        std::fill_n(stored, OVERLAP_PER_SUBBAND, 0.0f);
      }
      // Every other sample of the odd subbands changes sign, which undoes the reversed frequency
      // order these bands have in the filter bank. The same step turns the layout from subband by
      // subband into slot by slot.
      for (u32 n = 0; n < 18; n++)
        s.subband[n][sb] = (sb & n & 1) ? -out[n] : out[n];
    }
    Synthesize(ch, channels, pcm);
  }
}

// Turns 18 slots of 32 subband values into 576 samples of one channel. Keeping the 32 transform
// values per slot, and not the 64 derived from them, halves the saved history at the price of
// deriving them again.
NO_COVERAGE void Decoder::Synthesize(u32 ch, u32 channels, s16* pcm)
{
  const Tables& t = GetTables();
  Scratch& s = *m_scratch;
  float* history = &m_synth[ch * HISTORY_SLOTS * 32];
  for (u32 row = 0; row < HISTORY_SLOTS; row++)
    std::memcpy(s.dct[row].data(), history + row * 32, 32 * sizeof(float));
  for (u32 slot = 0; slot < SLOTS; slot++)
    Dct<32>(t, s.subband[slot].data(), s.dct[HISTORY_SLOTS + slot].data());
  // The last 15 of the 33 rows, 18 to 32, become the history for the next granule. The old history
  // was copied into the rows before, so it can be overwritten here.
  std::memcpy(history, s.dct[SLOTS].data(), HISTORY_SLOTS * 32 * sizeof(float));

  // The 64 filter-bank values of each slot follow from its 32 transform values by symmetry.
  for (u32 row = 0; row < HISTORY_SLOTS + SLOTS; row++)
  {
    const std::array<float, 32>& a = s.dct[row];
    std::array<float, 64>& v = s.v[row];
    for (u32 j = 0; j < 16; j++)
      v[j] = a[16 + j];
    v[16] = 0.0f;
    for (u32 j = 17; j < 49; j++)
      v[j] = -a[48 - j];
    for (u32 j = 49; j < 64; j++)
      v[j] = -a[j - 48];
  }

  for (u32 slot = 0; slot < SLOTS; slot++)
  {
    const u32 row = HISTORY_SLOTS + slot;
    float out[32] = {};
    // Sixteen rows contribute to each sample: the first half of the present row and of each second
    // one back, and the upper half of the rows between. At slot 0 the furthest is row 15 - 14 - 1
    // = 0, the oldest one held.
    for (u32 i = 0; i < 8; i++)
    {
      const float* even = s.v[row - 2 * i].data();
      const float* odd = s.v[row - 2 * i - 1].data() + 32;
      const float* d = &t.synth_window[64 * i];
      for (u32 j = 0; j < 32; j++)
        out[j] += even[j] * d[j] + odd[j] * d[32 + j];
    }
    // Channels are interleaved: the second channel of slot 1 starts at 32 * 2 + 1 = 65 and steps
    // by 2.
    s16* dst = pcm + slot * 32 * channels + ch;
    for (u32 j = 0; j < 32; j++)
      dst[j * channels] = ToPCM(out[j]);
  }
}

// Writes the fields as raw memory in a fixed order that LoadState repeats. The part of the
// reservoir beyond its byte count is written too, so the record has the same size for every state.
void Decoder::SaveState(std::span<u8, STATE_SIZE> record) const
{
  u8* p = record.data();
  auto put = [&p](const void* src, size_t size) {
    std::memcpy(p, src, size);
    p += size;
  };
  put(m_overlap.data(), sizeof(m_overlap));
  put(m_synth.data(), sizeof(m_synth));
  put(&m_reservoir_bytes, sizeof(m_reservoir_bytes));
  put(&m_free_format_bytes, sizeof(m_free_format_bytes));
  put(m_last_header.data(), m_last_header.size());
  put(m_reservoir.data(), m_reservoir.size());
}

// Takes over a record, or leaves the decoder unchanged and returns false. A record longer than
// needed is accepted and its tail ignored.
bool Decoder::LoadState(std::span<const u8> record, Error* error)
{
  if (record.size() < STATE_SIZE)
  {
    Error::SetStringView(error, "MP3 decoder state is truncated.");
    return false;
  }
  const u8* p = record.data();
  u32 reservoir_bytes;
  u32 free_format_bytes;
  // The two counts are read from their places at bytes 6144 and 6148 and checked before a single
  // field is stored. They are later used as array offsets and lengths, so values beyond the limits
  // would reach outside the reservoir or the main-data buffer.
  std::memcpy(&reservoir_bytes, p + sizeof(m_overlap) + sizeof(m_synth), 4);
  std::memcpy(&free_format_bytes, p + sizeof(m_overlap) + sizeof(m_synth) + 4, 4);
  if (reservoir_bytes > MAX_RESERVOIR_BYTES)
  {
    Error::SetStringView(error, "MP3 decoder state has a bit reservoir larger than 511 bytes.");
    return false;
  }
  if (free_format_bytes > MAX_FRAME_BYTES)
  {
    Error::SetStringView(error, "MP3 decoder state has a free-format frame size beyond the largest frame.");
    return false;
  }
  auto get = [&p](void* dst, size_t size) {
    std::memcpy(dst, p, size);
    p += size;
  };
  get(m_overlap.data(), sizeof(m_overlap));
  get(m_synth.data(), sizeof(m_synth));
  get(&m_reservoir_bytes, sizeof(m_reservoir_bytes));
  get(&m_free_format_bytes, sizeof(m_free_format_bytes));
  get(m_last_header.data(), m_last_header.size());
  get(m_reservoir.data(), m_reservoir.size());
  return true;
}

// One function for both directions: when writing, the record is filled before the wrapper takes
// it, and when reading, it is filled by the wrapper and then loaded. After a failed read the
// decoder keeps its previous state, because loading is not reached.
bool Decoder::DoState(StateWrapper& sw)
{
  std::array<u8, STATE_SIZE> record;
  if (sw.IsWriting())
    SaveState(record);
  sw.DoBytes(record.data(), record.size());
  if (sw.HasError())
    return false;
  // The reason for a refused record is not passed on here; the caller learns of it through the
  // false result.
  return sw.IsWriting() || LoadState(record, nullptr);
}

} // namespace MP3
