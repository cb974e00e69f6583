// Products of which only a part is wanted, cheaper than the full product: the low half
// (a*b mod B^n) and the cyclic product (a*b mod B^rn - 1), B being the limb base 2^64.
// They make Montgomery reduction cost about 1.5 multiplications instead of 2.
#pragma once
#include <gmp.h>

#include <cstddef>

#include "prplib/LimbArena.h"

// rp[0..n) = a*b mod B^n for a and b of n limbs; rp must not overlap a or b.
void MulLow(mp_limb_t* rp, const mp_limb_t* ap, const mp_limb_t* bp, size_t n, LimbArena& arena);

// rp[0..rn) = a*b mod (B^rn - 1) for a and b of rn limbs. The result is some representative
// below B^rn (B^rn - 1 stands for 0); rp must not overlap a or b.
void MulCyclic(mp_limb_t* rp, const mp_limb_t* ap, const mp_limb_t* bp, size_t rn, LimbArena& arena);

// A size of at least n whose repeated halving lets MulCyclic split into smaller products.
size_t CyclicSizeFor(size_t n);

// Scratch limbs the two products need for sizes n and rn.
size_t PartialProductScratch(size_t n, size_t rn);
