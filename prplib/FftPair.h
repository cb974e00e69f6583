// Two doubles side by side, the vector every x86-64 processor holds in one register, with the
// few operations the kit's passes over outputs need; written with the compiler's vector types,
// so the same code also builds where SSE2 is not.
#pragma once
#include <cstdint>
#include <cstring>

using FftPair = double __attribute__((vector_size(16)));
using FftPairBits = int64_t __attribute__((vector_size(16)));
using FftPairWords = uint64_t __attribute__((vector_size(16)));  // wraps where garbage would overflow

#define QORV_PAIR_INLINE inline __attribute__((always_inline))

QORV_PAIR_INLINE FftPair FftSplat(double x) { return FftPair{x, x}; }
QORV_PAIR_INLINE FftPair FftLoad(const double* p) {
    FftPair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
QORV_PAIR_INLINE void FftStore(double* p, FftPair v) { std::memcpy(p, &v, sizeof v); }
QORV_PAIR_INLINE FftPair FftAbs(FftPair x) {
    const FftPairBits noSign = {INT64_MAX, INT64_MAX};
    return reinterpret_cast<FftPair>(reinterpret_cast<FftPairBits>(x) & noSign);
}
QORV_PAIR_INLINE FftPair FftMax(FftPair a, FftPair b) { return a > b ? a : b; }
