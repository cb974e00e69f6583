// The wide step: AVX-512 with the 52-bit multiply-adds, eight terms a step (doubles are
// converted first). A value is read as its low 52 bits (v + 2^52 when negative); a factor
// below 2^54 as its low 52 bits plus the two above, each times the value added on its own.
#include <immintrin.h>

#include "prplib/FftImageSum.h"

#define QORV_WIDE __attribute__((target("avx512f,avx512dq,avx512ifma")))

namespace {

struct Totals {
    __m512i low, high, bit52, bit53, negative;
};

QORV_WIDE inline __attribute__((always_inline)) void Step(Totals& t, __m512i v, __m512i f) {
    const __m512i low52 = _mm512_set1_epi64((int64_t{1} << 52) - 1);
    t.low = _mm512_madd52lo_epu64(t.low, v, f);
    t.high = _mm512_madd52hi_epu64(t.high, v, f);
    const __m512i u = _mm512_and_si512(v, low52);
    t.bit52 = _mm512_mask_add_epi64(t.bit52, _mm512_test_epi64_mask(f, _mm512_set1_epi64(int64_t{1} << 52)), t.bit52, u);
    t.bit53 = _mm512_mask_add_epi64(t.bit53, _mm512_test_epi64_mask(f, _mm512_set1_epi64(int64_t{1} << 53)), t.bit53, u);
    t.negative = _mm512_mask_add_epi64(t.negative, _mm512_movepi64_mask(v), t.negative, f);
}

QORV_WIDE inline __attribute__((always_inline)) __m512i Add4(__m512i a, __m512i b, __m512i c, __m512i d) {
    return _mm512_add_epi64(_mm512_add_epi64(a, b), _mm512_add_epi64(c, d));
}

// Eight values as integers, the ones outside the mask 0.
QORV_WIDE inline __attribute__((always_inline)) __m512i Load(const int64_t* v) { return _mm512_loadu_si512(v); }
QORV_WIDE inline __attribute__((always_inline)) __m512i Load(const double* v) {
    return _mm512_cvtpd_epi64(_mm512_loadu_pd(v));
}
QORV_WIDE inline __attribute__((always_inline)) __m512i Load(const int64_t* v, __mmask8 mask) {
    return _mm512_maskz_loadu_epi64(mask, v);
}
QORV_WIDE inline __attribute__((always_inline)) __m512i Load(const double* v, __mmask8 mask) {
    return _mm512_cvtpd_epi64(_mm512_maskz_loadu_pd(mask, v));
}

template <class Number>
QORV_WIDE inline __attribute__((always_inline)) void Sum(FftImageSum::Lanes& lanes, const Number* values,
                                                         const uint64_t* factors, uint32_t count) {
    Totals t{_mm512_load_si512(lanes.low), _mm512_load_si512(lanes.high), _mm512_load_si512(lanes.bit52),
             _mm512_load_si512(lanes.bit53), _mm512_load_si512(lanes.negative)};
    uint32_t i = 0;
    if (count >= 32) {
        // Four sets of totals, so that no multiply-add waits on the one before; added
        // together they hold what one set would.
        const __m512i zero = _mm512_setzero_si512();
        Totals u{zero, zero, zero, zero, zero}, v = u, w = u;
        for (; i + 32 <= count; i += 32) {
            Step(t, Load(values + i), _mm512_loadu_si512(factors + i));
            Step(u, Load(values + i + 8), _mm512_loadu_si512(factors + i + 8));
            Step(v, Load(values + i + 16), _mm512_loadu_si512(factors + i + 16));
            Step(w, Load(values + i + 24), _mm512_loadu_si512(factors + i + 24));
        }
        t = {Add4(t.low, u.low, v.low, w.low), Add4(t.high, u.high, v.high, w.high),
             Add4(t.bit52, u.bit52, v.bit52, w.bit52), Add4(t.bit53, u.bit53, v.bit53, w.bit53),
             Add4(t.negative, u.negative, v.negative, w.negative)};
    }
    for (; i + 8 <= count; i += 8) Step(t, Load(values + i), _mm512_loadu_si512(factors + i));
    if (i < count) {
        const auto tail = static_cast<__mmask8>((1u << (count - i)) - 1);
        Step(t, Load(values + i, tail), _mm512_maskz_loadu_epi64(tail, factors + i));
    }
    _mm512_store_si512(lanes.low, t.low);
    _mm512_store_si512(lanes.high, t.high);
    _mm512_store_si512(lanes.bit52, t.bit52);
    _mm512_store_si512(lanes.bit53, t.bit53);
    _mm512_store_si512(lanes.negative, t.negative);
}

}  // namespace

QORV_WIDE void FftImageSumAvx512(FftImageSum::Lanes& lanes, const int64_t* values, const uint64_t* factors,
                                 uint32_t count) {
    Sum(lanes, values, factors, count);
}

QORV_WIDE void FftImageSumAvx512(FftImageSum::Lanes& lanes, const double* values, const uint64_t* factors,
                                 uint32_t count) {
    Sum(lanes, values, factors, count);
}
