// The wide step of the two shifted sums: AVX-512 with the 52-bit multiply-adds, eight terms of
// each sum a step, on the values' bits as they lie (their low 52 bits are the value + 2^51).
#include <immintrin.h>

#include "prplib/FftShiftedPairSum.h"

#define QORV_WIDE __attribute__((target("avx512f,avx512dq,avx512ifma")))

namespace {

struct Totals {
    __m512i low, high, bit52, factors;
};

QORV_WIDE inline __attribute__((always_inline)) void Step(Totals& t, __m512i v, __m512i f, __mmask8 top) {
    const __m512i low52 = _mm512_set1_epi64((int64_t{1} << 52) - 1);
    t.low = _mm512_madd52lo_epu64(t.low, v, f);
    t.high = _mm512_madd52hi_epu64(t.high, v, f);
    t.bit52 = _mm512_mask_add_epi64(t.bit52, top, t.bit52, _mm512_and_si512(v, low52));
    t.factors = _mm512_add_epi64(t.factors, f);
}

QORV_WIDE inline __attribute__((always_inline)) __mmask8 Top(__m512i f) {
    return _mm512_test_epi64_mask(f, _mm512_set1_epi64(int64_t{1} << 52));
}

QORV_WIDE inline __attribute__((always_inline)) Totals Load(const FftShiftedPairSum::Lanes& l, unsigned s) {
    return {_mm512_load_si512(l.low[s]), _mm512_load_si512(l.high[s]), _mm512_load_si512(l.bit52[s]),
            _mm512_load_si512(l.factors[s])};
}

QORV_WIDE inline __attribute__((always_inline)) void Store(FftShiftedPairSum::Lanes& l, unsigned s, const Totals& t) {
    _mm512_store_si512(l.low[s], t.low);
    _mm512_store_si512(l.high[s], t.high);
    _mm512_store_si512(l.bit52[s], t.bit52);
    _mm512_store_si512(l.factors[s], t.factors);
}

QORV_WIDE inline __attribute__((always_inline)) __m512i Values(const double* v, uint32_t i) {
    return _mm512_castpd_si512(_mm512_loadu_pd(v + i));
}

template <bool kShared>
QORV_WIDE inline __attribute__((always_inline)) void Sum(FftShiftedPairSum::Lanes& lanes, const double* a,
                                                         const double* b, const uint64_t* fa, const uint64_t* fb,
                                                         uint32_t count) {
    Totals s = Load(lanes, 0), t = Load(lanes, 1);
    uint32_t i = 0;
    if (count >= 16) {
        // Two sets of totals per sum, so that no multiply-add waits on the one before.
        const __m512i zero = _mm512_setzero_si512();
        Totals u{zero, zero, zero, zero}, w = u;
        for (; i + 16 <= count; i += 16) {
            const __m512i f = _mm512_loadu_si512(fa + i), f8 = _mm512_loadu_si512(fa + i + 8);
            const __m512i g = kShared ? f : _mm512_loadu_si512(fb + i);
            const __m512i g8 = kShared ? f8 : _mm512_loadu_si512(fb + i + 8);
            const __mmask8 top = Top(f), top8 = Top(f8);
            Step(s, Values(a, i), f, top);
            Step(u, Values(a, i + 8), f8, top8);
            Step(t, Values(b, i), g, kShared ? top : Top(g));
            Step(w, Values(b, i + 8), g8, kShared ? top8 : Top(g8));
        }
        s = {_mm512_add_epi64(s.low, u.low), _mm512_add_epi64(s.high, u.high), _mm512_add_epi64(s.bit52, u.bit52),
             _mm512_add_epi64(s.factors, u.factors)};
        t = {_mm512_add_epi64(t.low, w.low), _mm512_add_epi64(t.high, w.high), _mm512_add_epi64(t.bit52, w.bit52),
             _mm512_add_epi64(t.factors, w.factors)};
    }
    for (; i + 8 <= count; i += 8) {
        const __m512i f = _mm512_loadu_si512(fa + i);
        const __m512i g = kShared ? f : _mm512_loadu_si512(fb + i);
        const __mmask8 top = Top(f);
        Step(s, Values(a, i), f, top);
        Step(t, Values(b, i), g, kShared ? top : Top(g));
    }
    if (i < count) {
        const auto tail = static_cast<__mmask8>((1u << (count - i)) - 1);
        const __m512i f = _mm512_maskz_loadu_epi64(tail, fa + i), g = _mm512_maskz_loadu_epi64(tail, fb + i);
        Step(s, _mm512_castpd_si512(_mm512_maskz_loadu_pd(tail, a + i)), f, Top(f));
        Step(t, _mm512_castpd_si512(_mm512_maskz_loadu_pd(tail, b + i)), g, Top(g));
    }
    Store(lanes, 0, s);
    Store(lanes, 1, t);
}

}  // namespace

QORV_WIDE void FftShiftedPairSumAvx512(FftShiftedPairSum::Lanes& lanes, const double* first, const double* second,
                                       const uint64_t* firstFactors, const uint64_t* secondFactors,
                                       uint32_t count) {
    if (firstFactors == secondFactors)
        Sum<true>(lanes, first, second, firstFactors, secondFactors, count);
    else
        Sum<false>(lanes, first, second, firstFactors, secondFactors, count);
}
