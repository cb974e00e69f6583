// A running sum of values (integers, or whole numbers held in doubles) times factors modulo
// the exact check's prime, the hot part of taking an image: on processors with 52-bit integer
// multiply-adds eight terms at a time, elsewhere (or when forced, for tests) two at a time in
// 128-bit totals. Both give the same residue for every value below 2^52 in size, which is
// all the check relies on.
#pragma once
#include <cstdint>

class FftImageSum {
public:
    explicit FftImageSum(uint64_t prime) : prime_(prime) {}
    // Adds sum values_i * factors_i, |values_i| < 2^52, factors_i < prime < 2^54.
    void Add(const int64_t* values, const uint64_t* factors, uint32_t count);
    // The same for whole numbers held in doubles.
    void Add(const double* values, const uint64_t* factors, uint32_t count);
    // The sum so far mod prime.
    uint64_t Value();

    // The wide path when the processor has it, unless forced off (tests run both); the
    // weighted pass takes its AVX-512 build on the same answer.
    static bool Wide();
    static void ForcePortable(bool portable);

    // The wide path's lanes: totals of the low and high 52-bit halves of value * (factor mod
    // 2^52), of the values where the factor holds 2^52 and 2^53, and of the factors where the
    // value is negative (read as its low 52 bits, it stands for value + 2^52).
    struct Lanes {
        alignas(64) uint64_t low[8], high[8], bit52[8], bit53[8], negative[8];
    };

private:
    template <class Number>
    void Take(const Number* values, const uint64_t* factors, uint32_t count);
    void Fold();
    uint64_t prime_;
    uint64_t folded_ = 0;  // sum mod prime of what has left the lanes
    uint32_t steps_ = 0;   // eight-term steps in the lanes since the last fold
    bool inLanes_ = false;
    Lanes lanes_ = {};
};

// The wide step over count terms (in FftImageSumAvx512.cpp): the lanes must have room for
// (count + 7) / 8 more steps.
void FftImageSumAvx512(FftImageSum::Lanes& lanes, const int64_t* values, const uint64_t* factors, uint32_t count);
void FftImageSumAvx512(FftImageSum::Lanes& lanes, const double* values, const uint64_t* factors, uint32_t count);
// Steps a lane total takes without overflow: each adds below 2^54 to `negative`.
inline constexpr uint32_t kFftImageSumSteps = 1u << 9;
