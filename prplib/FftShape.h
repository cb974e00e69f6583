// The transform length and digit size of the FFT kit's products. Lengths are 2^k, 3*2^k,
// 5*2^k and 7*2^k; each length L carries at most WordCapacity(L) bits per digit, less the bit
// adjustment, so that the round-off of a product of two full-size operands stays well below
// the kit's trust bound. The choice is the smallest length whose whole digits hold the
// operands of a zero-padded product.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kFftShapeMinLength = 64;
inline constexpr uint32_t kFftShapeMaxLength = 7u << 22;  // about 29 million digits

struct FftShape {
    uint32_t length = 0;
    unsigned wordBits = 0;
};

// Bits per digit a product at this length carries safely (fractional; the digit size used
// is its whole part after the adjustment).
double WordCapacity(uint32_t length);

// The shape for products of two operands of up to operandBits bits each; false when no
// length holds them. A non-zero requested length is the least length considered.
bool ChooseFftShape(size_t operandBits, double bitAdjust, uint32_t requested, FftShape& out);

// The length of a weighted product modulo k*2^n +- 1, whose L digits carry
// n' = n + log2(k) bits together: the smallest length at which n'/L stays below the capacity
// by kWeightedMarginBits (every output of a (nega)cyclic product sums L terms, against about L/2
// zero-padded) and by the bits of k (the products are taken times k, and the round-off of k > 1
// measures as if k counted twice); false when no
// length holds the number. A non-zero requested length is the least length considered.
inline constexpr double kWeightedMarginBits = 0.5;
bool ChooseWeightedLength(uint32_t n, double k, double bitAdjust, uint32_t requested, uint32_t& length);
