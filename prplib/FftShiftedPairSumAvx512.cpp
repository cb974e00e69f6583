// The wide step of the two shifted sums: AVX-512 with the 52-bit multiply-adds, eight terms of
// each sum a step, on the values' bits as they lie (their low 52 bits are the value + 2^51).
// The values where a factor holds bit 52 are added up besides. Shared factors are read, and
// added up, once.
#include <immintrin.h>

#include "prplib/FftShiftedPairSum.h"

// The attribute builds only the marked functions for these instruction sets, so the caller must
// know the processor has them; FftShiftedPairSum::Add asks FftImageSum::Wide() first.
#define QORV_WIDE __attribute__((target("avx512f,avx512dq,avx512ifma")))
#define QORV_INLINE inline __attribute__((always_inline))

namespace {

struct Totals {
    __m512i low, high, bit52, factors;
};

QORV_WIDE QORV_INLINE __m512i Zero() { return _mm512_setzero_si512(); }
QORV_WIDE QORV_INLINE __m512i Add(__m512i a, __m512i b) { return _mm512_add_epi64(a, b); }

// The multiply-adds read just the low 52 bits of each operand, so the double's exponent bits in v
// drop out by themselves, but so does bit 52 of a factor. With value 3 and factor 2^52 + 5, they
// multiply 2^51 + 3 by 5, and bit52 gains 2^51 + 3, which Fold weighs by 2^52 before taking off
// 2^51 times the factor.
QORV_WIDE QORV_INLINE void Step(Totals& t, __m512i v, __m512i f) {
    t.low = _mm512_madd52lo_epu64(t.low, v, f);
    t.high = _mm512_madd52hi_epu64(t.high, v, f);
    const __mmask8 top = _mm512_test_epi64_mask(f, _mm512_set1_epi64(int64_t{1} << 52));
    // A plain addition sees all 64 bits, so the exponent must be masked off here.
    t.bit52 = _mm512_mask_add_epi64(t.bit52, top, t.bit52,
                                    _mm512_and_si512(v, _mm512_set1_epi64((int64_t{1} << 52) - 1)));
}

QORV_WIDE QORV_INLINE void Join(Totals& a, const Totals& b) {
    a = {Add(a.low, b.low), Add(a.high, b.high), Add(a.bit52, b.bit52), Add(a.factors, b.factors)};
}

// Adds to what earlier calls left, since Fold alone empties the lanes. The aligned loads and
// stores rely on the alignas(64) of Lanes.
QORV_WIDE QORV_INLINE void Take(FftShiftedPairSum::Lanes& l, unsigned s, const Totals& t) {
    _mm512_store_si512(l.low[s], Add(_mm512_load_si512(l.low[s]), t.low));
    _mm512_store_si512(l.high[s], Add(_mm512_load_si512(l.high[s]), t.high));
    _mm512_store_si512(l.bit52[s], Add(_mm512_load_si512(l.bit52[s]), t.bit52));
    _mm512_store_si512(l.factors[s], Add(_mm512_load_si512(l.factors[s]), t.factors));
}

QORV_WIDE QORV_INLINE __m512i Values(const double* v) { return _mm512_castpd_si512(_mm512_loadu_pd(v)); }
// Lanes outside the mask are not read from memory and come out zero, so a short tail never touches
// what lies past the arrays.
QORV_WIDE QORV_INLINE __m512i Values(const double* v, __mmask8 m) {
    return _mm512_castpd_si512(_mm512_maskz_loadu_pd(m, v));
}

template <bool kShared>
QORV_WIDE QORV_INLINE void Sum(FftShiftedPairSum::Lanes& lanes, const double* a, const double* b, const uint64_t* fa,
                               const uint64_t* fb, uint32_t count) {
    // Two sets of totals per sum, so that no multiply-add waits on the one before.
    Totals s{Zero(), Zero(), Zero(), Zero()}, s8 = s, t = s, t8 = s;
    uint32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512i f = _mm512_loadu_si512(fa + i), f8 = _mm512_loadu_si512(fa + i + 8);
        const __m512i g = kShared ? f : _mm512_loadu_si512(fb + i);
        const __m512i g8 = kShared ? f8 : _mm512_loadu_si512(fb + i + 8);
        Step(s, Values(a + i), f);
        Step(s8, Values(a + i + 8), f8);
        Step(t, Values(b + i), g);
        Step(t8, Values(b + i + 8), g8);
        s.factors = Add(s.factors, Add(f, f8));
        if (!kShared) t.factors = Add(t.factors, Add(g, g8));
    }
    // Up to 15 terms are left. With count 21, the loop above takes 16 and this one runs once with
    // mask 0x1f; the absent lanes have value and factor zero and change no total.
    for (; i < count; i += 8) {
        const auto m = static_cast<__mmask8>(count - i >= 8 ? 0xff : (1u << (count - i)) - 1);
        const __m512i f = _mm512_maskz_loadu_epi64(m, fa + i);
        const __m512i g = kShared ? f : _mm512_maskz_loadu_epi64(m, fb + i);
        Step(s, Values(a + i, m), f);
        Step(t, Values(b + i, m), g);
        s.factors = Add(s.factors, f);
        if (!kShared) t.factors = Add(t.factors, g);
    }
    Join(s, s8);
    Join(t, t8);
    // Fold corrects each sum by its own factor total, so the second needs a copy though it added
    // none up.
    if (kShared) t.factors = s.factors;
    Take(lanes, 0, s);
    Take(lanes, 1, t);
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
