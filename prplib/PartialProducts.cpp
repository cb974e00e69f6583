// The low-half product splits unevenly (a full product of the lower 70% and two low-half
// products of the rest); the cyclic product splits B^2m - 1 = (B^m - 1)(B^m + 1) and joins
// the two halves by the Chinese remainder theorem, where halving modulo B^m - 1 is a rotation.
#include "prplib/PartialProducts.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kLowBasecase = 40;    // below this, row-by-row beats the split
// From here GMP multiplies by FFT, whose cost grows almost linearly: the split's three
// products then cost more than one full product.
constexpr size_t kLowFullProduct = 10000;
constexpr size_t kCyclicLeaf = 24;     // no split into halves below this many limbs
constexpr int kCyclicMaxDepth = 5;

void Copy(mp_limb_t* dst, const mp_limb_t* src, size_t n) { std::memcpy(dst, src, n * sizeof(mp_limb_t)); }

bool IsZero(const mp_limb_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

// Full product of n limbs each, squaring when both are the same.
void FullProduct(mp_limb_t* rp, const mp_limb_t* ap, const mp_limb_t* bp, size_t n) {
    if (ap == bp)
        mpn_sqr(rp, ap, static_cast<mp_size_t>(n));
    else
        mpn_mul_n(rp, ap, bp, static_cast<mp_size_t>(n));
}

// rp[0..m) = (a_lo + a_hi) mod (B^m - 1) for a of 2m limbs.
void FoldMinus(mp_limb_t* rp, const mp_limb_t* ap, size_t m) {
    const auto sm = static_cast<mp_size_t>(m);
    mp_limb_t carry = mpn_add_n(rp, ap, ap + m, sm);
    // B^m = 1: the carry re-enters at the bottom. A second carry is impossible.
    mpn_add_1(rp, rp, sm, carry);
}

// rp[0..m] = (a_lo - a_hi) mod (B^m + 1), a value in [0, B^m], for a of 2m limbs.
void FoldPlus(mp_limb_t* rp, const mp_limb_t* ap, size_t m) {
    const auto sm = static_cast<mp_size_t>(m);
    mp_limb_t borrow = mpn_sub_n(rp, ap, ap + m, sm);
    rp[m] = 0;
    // The m limbs hold lo - hi + B^m; the residue is one more, since B^m = -1.
    if (borrow) mpn_add_1(rp, rp, sm + 1, 1);
}

// rp[0..m] = -x mod (B^m + 1) for x in [0, B^m].
void NegatePlus(mp_limb_t* rp, const mp_limb_t* xp, size_t m) {
    if (IsZero(xp, m + 1)) {
        std::fill(rp, rp + m + 1, mp_limb_t{0});
        return;
    }
    std::fill(rp, rp + m + 1, mp_limb_t{0});
    rp[0] = 1;
    rp[m] = 1;  // B^m + 1
    mpn_sub_n(rp, rp, xp, static_cast<mp_size_t>(m + 1));
}

// rp[0..m] = a*b mod (B^m + 1) for a, b in [0, B^m].
void MulNegacyclic(mp_limb_t* rp, const mp_limb_t* ap, const mp_limb_t* bp, size_t m, LimbArena& arena) {
    if (ap[m]) {  // a = B^m = -1
        NegatePlus(rp, bp, m);
        return;
    }
    if (bp[m]) {
        NegatePlus(rp, ap, m);
        return;
    }
    ArenaScope scope(arena);
    mp_limb_t* product = arena.Take(2 * m);
    FullProduct(product, ap, bp, m);
    FoldPlus(rp, product, m);
}

// t = t/2 mod (B^m - 1): a right rotation by one bit, since 2^(64m) = 1.
void HalveMinus(mp_limb_t* tp, size_t m) {
    const mp_limb_t low = tp[0] & 1;
    mpn_rshift(tp, tp, static_cast<mp_size_t>(m), 1);
    tp[m - 1] |= low << (GMP_NUMB_BITS - 1);
}

// rp[0..2m) from r1 = r mod (B^m - 1) and r2 = r mod (B^m + 1):
// r = r2 + t*(B^m + 1) with t = (r1 - r2)/2 mod (B^m - 1).
void JoinHalves(mp_limb_t* rp, const mp_limb_t* r1, const mp_limb_t* r2, size_t m, LimbArena& arena) {
    ArenaScope scope(arena);
    const auto sm = static_cast<mp_size_t>(m);
    mp_limb_t* t = arena.Take(m);
    // r2 mod (B^m - 1) = its low limbs plus its top limb.
    Copy(t, r2, m);
    mp_limb_t carry = mpn_add_1(t, t, sm, r2[m]);
    while (carry) carry = mpn_add_1(t, t, sm, carry);
    // t = r1 - t mod (B^m - 1); on a borrow the m limbs hold one too many.
    if (mpn_sub_n(t, r1, t, sm)) mpn_sub_1(t, t, sm, 1);
    HalveMinus(t, m);
    Copy(rp, t, m);
    Copy(rp + m, t, m);
    // Adding r2 may carry out of 2m limbs once; B^2m = 1 brings it back to the bottom.
    if (mpn_add(rp, rp, 2 * sm, r2, sm + 1)) mpn_add_1(rp, rp, 2 * sm, 1);
}

}  // namespace

void MulLow(mp_limb_t* rp, const mp_limb_t* ap, const mp_limb_t* bp, size_t n, LimbArena& arena) {
    if (n == 0) return;
    if (n < kLowBasecase) {
        // Row i contributes a[i]*b only below limb n.
        mpn_mul_1(rp, bp, static_cast<mp_size_t>(n), ap[0]);
        for (size_t i = 1; i < n; ++i) mpn_addmul_1(rp + i, bp, static_cast<mp_size_t>(n - i), ap[i]);
        return;
    }
    ArenaScope scope(arena);
    if (n >= kLowFullProduct) {
        mp_limb_t* product = arena.Take(2 * n);
        FullProduct(product, ap, bp, n);
        Copy(rp, product, n);
        return;
    }
    const size_t high = n * 3 / 10;
    const size_t low = n - high;
    mp_limb_t* product = arena.Take(2 * low);
    FullProduct(product, ap, bp, low);
    Copy(rp, product, n);
    // The cross terms a_hi*b_lo and a_lo*b_hi matter only in the top `high` limbs.
    mp_limb_t* cross = arena.Take(high);
    MulLow(cross, ap + low, bp, high, arena);
    mpn_add_n(rp + low, rp + low, cross, static_cast<mp_size_t>(high));
    MulLow(cross, ap, bp + low, high, arena);
    mpn_add_n(rp + low, rp + low, cross, static_cast<mp_size_t>(high));
}

void MulCyclic(mp_limb_t* rp, const mp_limb_t* ap, const mp_limb_t* bp, size_t rn, LimbArena& arena) {
    ArenaScope scope(arena);
    if (rn % 2 != 0 || rn < 2 * kCyclicLeaf) {
        mp_limb_t* product = arena.Take(2 * rn);
        FullProduct(product, ap, bp, rn);
        FoldMinus(rp, product, rn);
        return;
    }
    const size_t m = rn / 2;
    const bool square = ap == bp;

    mp_limb_t* a1 = arena.Take(m);
    FoldMinus(a1, ap, m);
    mp_limb_t* b1 = a1;
    if (!square) {
        b1 = arena.Take(m);
        FoldMinus(b1, bp, m);
    }
    mp_limb_t* r1 = arena.Take(m);
    MulCyclic(r1, a1, b1, m, arena);

    mp_limb_t* a2 = arena.Take(m + 1);
    FoldPlus(a2, ap, m);
    mp_limb_t* b2 = a2;
    if (!square) {
        b2 = arena.Take(m + 1);
        FoldPlus(b2, bp, m);
    }
    mp_limb_t* r2 = arena.Take(m + 1);
    MulNegacyclic(r2, a2, b2, m, arena);

    JoinHalves(rp, r1, r2, m, arena);
}

size_t CyclicSizeFor(size_t n) {
    int depth = 0;
    while (depth < kCyclicMaxDepth && (n >> (depth + 1)) >= kCyclicLeaf) ++depth;
    const size_t unit = size_t{1} << depth;
    return (n + unit - 1) / unit * unit;
}

size_t PartialProductScratch(size_t n, size_t rn) { return 4 * n + 10 * rn + 256; }
