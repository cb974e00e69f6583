// How the kit names its FFT choice. Our kit is exact and has no FFT, but the library prints
// the length and bits per word of the choice and tests pin those lines, so the choice follows
// one fixed rule: the length is the smallest power of two, at least 32, whose words carry no
// more than 18.0 - KitBitAdjust bits of the number each; bits per word = bits(N) / length.
// The constant the squarings will multiply by (KitPlannedMulConst) does not enter the rule:
// exact arithmetic has no round-off for it to raise.
#pragma once
#include <cstdint>

inline constexpr uint32_t kMinFftLength = 32;
inline constexpr uint32_t kMaxFftLength = 1u << 22;  // about 75 million bits at 18 bits a word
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
