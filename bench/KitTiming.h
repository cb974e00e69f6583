// What the kit benchmarks share: a clock, the numbers they measure, 3^E mod N driven on one
// kit the way the PRP engine drives it, and mpz_powm on the same numbers.
#pragma once
#include <gmp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "prplib/Kit.h"

namespace bench {

inline double Seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A form measured: k*2^n+c, or (k = 0) a general N.
struct Form {
    const char* name;
    double k;
    int32_t c;
};

inline void FormValue(const Form& form, unsigned n, mpz_t modulus) {
    mpz_set_ui(modulus, static_cast<unsigned long>(form.k));
    mpz_mul_2exp(modulus, modulus, n);
    if (form.c >= 0)
        mpz_add_ui(modulus, modulus, static_cast<unsigned long>(form.c));
    else
        mpz_sub_ui(modulus, modulus, static_cast<unsigned long>(-form.c));
}

inline int SetUp(KitBackend& kit, const Form& form, unsigned n, const mpz_t modulus) {
    SetKitBackend(&kit);
    const int code = form.k != 0
                         ? KitSetupKbnc(form.k, 2, n, form.c, 0, false)
                         : KitSetupGeneralMod(mpz_limbs_read(modulus), static_cast<int>(mpz_size(modulus)), 0);
    SetKitBackend(nullptr);
    return code;
}

// 3^e mod N on the installed kit; seconds a squaring. The first and last `careful` squarings
// are careful ones, as in a whole test.
inline double KitPower(KitBackend& kit, const mpz_t e, const mpz_t n, mpz_t residue, size_t careful = 0) {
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
        if (j < careful || j + careful >= bits - 1)
            KitSquareCareful(x);
        else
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

// e = the top keepBits bits of n - 1 (all of them when keepBits is 0).
inline void Exponent(mpz_t e, const mpz_t n, size_t keepBits) {
    mpz_sub_ui(e, n, 1);
    const size_t bits = mpz_sizeinbase(e, 2);
    if (keepBits && bits > keepBits) mpz_tdiv_q_2exp(e, e, bits - keepBits);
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

}  // namespace bench
