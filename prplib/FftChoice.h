// The exact kit's FFT choice, a fixed rule: the length is the smallest power of two, at least
// 32, whose words carry no more than 18.0 - KitBitAdjust bits of the number each; bits per
// word = bits(N) / length. The exact kit has no transform, but the library prints the
// length and bits per word of the choice and tests pin those lines. On the FFT kit this rule
// only bounds what the set-up takes (it reaches beyond the longest transform, so that the
// FFT kit's own lengths decide); its description names the transform it uses.
// The constant the squarings will multiply by (KitPlannedMulConst) does not enter the rule:
// exact arithmetic has no round-off for it to raise.
#pragma once
#include <cstdint>

inline constexpr uint32_t kMinFftLength = 32;
// About 604 million bits at 18 bits a word: beyond the FFT kit's longest weighted transform
// (about 488 million bits) and zero-padded one (about 249 million).
inline constexpr uint32_t kMaxFftLength = 1u << 25;
inline constexpr double kFftWordCapacity = 18.0;

struct FftChoice {
    uint32_t length = 0;
    double bitsPerWord = 0.0;
};

// The choice for a number of `bits` bits; false when even the largest length cannot hold it.
// A non-zero requested length is taken as the least length to consider.
bool ChooseFftLength(double bits, double bitAdjust, uint32_t requested, FftChoice& out);

// The most bits any length can hold under bitAdjust (0 when none can).
double LargestFftCapacity(double bitAdjust);
