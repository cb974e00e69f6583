// What the exact check of every FFT product costs: squarings (every other one times 3, as a
// PRP test does) on one set-up of each road, with the check on and off in turns in one run;
// each figure the best of its rounds. Roads: 2^n-1 and 3*2^n+1 (weighted, kept in digit
// form), 3*2^n+5 (zero-padded with the Proth reduction), a general N (Montgomery with
// R = 2^K - 1, and with R a power of two on the zero-padded products), at
// n = 10^5 and 10^6 ("--quick": 10^5 only; a form's name, as "2^n-1", runs that form only). A ratio of 1.03 means the check costs 3%. (The
// first product after the check is turned back on finds its input without an image and is
// redone exactly: one redo a round.)
#include <gmp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "prplib/FftConvolver.h"
#include "prplib/FftKit.h"
#include "prplib/Kit.h"

namespace {

double Seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct Form {
    const char* name;
    double k;  // 0: a general N of n bits
    int32_t c;
    bool padded = false;  // a general N on the zero-padded Montgomery road
};

// Seconds a squaring, over `squarings` of them on x.
double Squarings(KitNumber* x, int squarings) {
    const double start = Seconds();
    for (int i = 0; i < squarings; ++i) {
        KitSquareMode = (i & 1) ? kKitModeMulConst : 0;
        KitSquare(x);
    }
    return (Seconds() - start) / squarings;
}

void Measure(const Form& form, unsigned n, int rounds) {
    FftKit fft;
    fft.SetFftFromBits(0);
    fft.SetWrappedMontgomery(!form.padded);
    SetKitBackend(&fft);
    mpz_t modulus;
    mpz_init(modulus);
    int code;
    if (form.k != 0) {
        code = KitSetupKbnc(form.k, 2, n, form.c, 0, false);
    } else {
        gmp_randstate_t random;
        gmp_randinit_default(random);
        mpz_urandomb(modulus, random, n);
        mpz_setbit(modulus, n - 1);
        mpz_setbit(modulus, 0);
        gmp_randclear(random);
        code = KitSetupGeneralMod(mpz_limbs_read(modulus), static_cast<int>(mpz_size(modulus)), 0);
    }
    if (code != 0) {
        std::printf("%s n=%u: set-up failed (%d)\n", form.name, n, code);
        return;
    }
    KitNumber* x = KitAlloc();
    const mp_limb_t seed = 0x123456789abcdefULL;
    KitFromBinary(&seed, 1, x);
    KitMulConst = 3;
    KitSetMulByConst();
    for (int i = 0; i < 40; ++i) KitSquare(x);  // to full size, and the plans made
    // About a fifth of a second a round.
    const double once = Squarings(x, 3);
    const int squarings = std::max(20, static_cast<int>(0.2 / once));
    double on = 1e30, off = 1e30;
    for (int round = 0; round < rounds; ++round) {
        SetFftExactCheck(false);
        off = std::min(off, Squarings(x, squarings));
        SetFftExactCheck(true);
        on = std::min(on, Squarings(x, squarings));
    }
    std::printf("%-9s n=%-8u %-21s L=%-7u check on %9.2f us  off %9.2f us  | on/off %6.4f  redos %llu\n", form.name,
                n, fft.RoadName(), KitFftEntry, on * 1e6, off * 1e6, on / off,
                static_cast<unsigned long long>(fft.ExactRedos()));
    std::fflush(stdout);
    KitFree(x);
    SetKitBackend(nullptr);
    fft.Done();
    mpz_clear(modulus);
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const char* only = argc > 1 && !quick ? argv[1] : nullptr;
    const Form forms[] = {{"2^n-1", 1, -1}, {"3*2^n+1", 3, 1}, {"3*2^n+5", 3, 5}, {"general", 0, 0},
                          {"general", 0, 0, true}};
    for (unsigned n : {100000u, 1000000u}) {
        if (quick && n > 100000) break;
        for (const Form& form : forms) {
            if (!only || std::strcmp(only, form.name) == 0) Measure(form, n, 7);
        }
    }
    return 0;
}
