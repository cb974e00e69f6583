// What the kit benchmarks time the same way: 3^E mod N on a kit, squarings as the PRP engine
// drives them, and mpz_powm on the same numbers.
#pragma once
#include <gmp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "prplib/Kit.h"

inline double Seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// 3^e mod N on the kit, set up modulo N; seconds a squaring.
inline double KitPower(KitBackend& kit, const mpz_t e, const mpz_t n, mpz_t residue) {
    SetKitBackend(&kit);
    KitNumber* x = KitAlloc();
    const mp_limb_t three = 3;
    KitFromBinary(&three, 1, x);
    KitMulConst = 3;
    KitSetMulByConst();
    const size_t bits = mpz_sizeinbase(e, 2);
    const double start = Seconds();
    for (size_t j = bits - 1; j-- > 0;) {
        KitSquareMode = mpz_tstbit(e, j) ? kKitModeMulConst : 0;
        KitSquare(x);
    }
    const double elapsed = Seconds() - start;
    std::vector<mp_limb_t> limbs(mpz_size(n) + 1);
    const size_t count = KitToBinary(x, limbs.data(), limbs.size());
    if (count > limbs.size()) std::fprintf(stderr, "kit value larger than N\n");
    mpz_import(residue, std::min(count, limbs.size()), -1, sizeof(mp_limb_t), 0, 0, limbs.data());
    KitFree(x);
    SetKitBackend(nullptr);
    return elapsed / static_cast<double>(bits - 1);
}

inline double PowmPerSquaring(const mpz_t e, const mpz_t n, mpz_t residue) {
    mpz_t base;
    mpz_init_set_ui(base, 3);
    const double start = Seconds();
    mpz_powm(residue, base, e, n);
    const double elapsed = Seconds() - start;
    mpz_clear(base);
    return elapsed / static_cast<double>(mpz_sizeinbase(e, 2) - 1);
}
