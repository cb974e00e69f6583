// Times the kit's squaring with reduction, as the PRP engine drives it (square, multiply by
// the base on set bits), against GMP's mpz_powm(3, E, N) on the same numbers: 3*2^n+1 and a
// general odd N of the same size, for n = 10000, 30000 and 100000. Both compute 3^E mod N
// for the same E and the residues are compared, so a fast wrong kit cannot pass.
//
// By default E is the top 8192 bits of N-1 (the cost per squaring does not depend on the
// length of E); "--full" uses E = N-1 itself. A last row at n = 1000000 with the top 256 bits
// gives the time and the memory of a squaring at that size. Prints microseconds per squaring,
// the ratio kit / mpz_powm (below 1 means the kit is faster) and the peak resident memory.
#include <gmp.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "prplib/GmpKit.h"
#include "prplib/Kit.h"

namespace {

double Seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// 3^e mod the set-up's N through the kit; returns seconds per squaring.
double KitPower(const mpz_t e, const mpz_t n, mpz_t residue) {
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
    mpz_import(residue, count, -1, sizeof(mp_limb_t), 0, 0, limbs.data());
    KitFree(x);
    return elapsed / static_cast<double>(bits - 1);
}

double PowmPerSquaring(const mpz_t e, const mpz_t n, mpz_t residue) {
    mpz_t base;
    mpz_init_set_ui(base, 3);
    const double start = Seconds();
    mpz_powm(residue, base, e, n);
    const double elapsed = Seconds() - start;
    mpz_clear(base);
    return elapsed / static_cast<double>(mpz_sizeinbase(e, 2) - 1);
}

void Exponent(mpz_t e, const mpz_t n, size_t keepBits) {
    mpz_sub_ui(e, n, 1);
    const size_t bits = mpz_sizeinbase(e, 2);
    if (keepBits && bits > keepBits) mpz_tdiv_q_2exp(e, e, bits - keepBits);
}

// Other work on the machine only ever slows a run down, so each figure is the best of three,
// kit and mpz_powm taking turns.
bool Report(const char* form, unsigned n, const char* reducer, const mpz_t e, const mpz_t modulus) {
    mpz_t ours, theirs;
    mpz_init(ours);
    mpz_init(theirs);
    double kit = 1e30, powm = 1e30;
    for (int round = 0; round < 3; ++round) {
        kit = std::min(kit, KitPower(e, modulus, ours));
        powm = std::min(powm, PowmPerSquaring(e, modulus, theirs));
    }
    const bool same = mpz_cmp(ours, theirs) == 0;
    std::printf("%-10s n=%-6u %-10s squarings=%-6zu kit %9.2f us  mpz_powm %9.2f us  ratio %.3f  %s\n", form, n,
                reducer, mpz_sizeinbase(e, 2) - 1, kit * 1e6, powm * 1e6, kit / powm,
                same ? "residues agree" : "RESIDUES DIFFER");
    std::fflush(stdout);
    mpz_clear(ours);
    mpz_clear(theirs);
    return same;
}

}  // namespace

int main(int argc, char** argv) {
    const bool full = argc > 1 && std::strcmp(argv[1], "--full") == 0;
    auto& kit = static_cast<GmpKit&>(CurrentKitBackend());
    gmp_randstate_t random;
    gmp_randinit_default(random);
    gmp_randseed_ui(random, 20240607);
    bool ok = true;
    for (unsigned n : {10000u, 30000u, 100000u, 1000000u}) {
        const size_t keepBits = n > 100000 ? 256 : full ? 0 : 8192;
        mpz_t modulus, e;
        mpz_init(modulus);
        mpz_init(e);

        // 3*2^n+1 on the Proth reduction.
        mpz_set_ui(modulus, 3);
        mpz_mul_2exp(modulus, modulus, n);
        mpz_add_ui(modulus, modulus, 1);
        KitSetupKbnc(3.0, 2, n, 1, 0, false);
        Exponent(e, modulus, keepBits);
        ok &= Report("3*2^n+1", n, kit.ReducerName(), e, modulus);

        // A general odd N of the same size on the Montgomery reduction.
        const size_t bits = mpz_sizeinbase(modulus, 2);
        mpz_urandomb(modulus, random, bits);
        mpz_setbit(modulus, bits - 1);
        mpz_setbit(modulus, 0);
        KitSetupGeneralMod(mpz_limbs_read(modulus), static_cast<int>(mpz_size(modulus)), 0);
        Exponent(e, modulus, keepBits);
        ok &= Report("general N", n, kit.ReducerName(), e, modulus);

        KitDone();
        mpz_clear(modulus);
        mpz_clear(e);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory %.1f MiB\n", usage.ru_maxrss / 1024.0);
    gmp_randclear(random);
    return ok ? 0 : 1;
}
