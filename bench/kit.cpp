// Per-squaring figures of the kit, side by side in one run: the FFT kit, the exact kit and
// mpz_powm computing 3^E mod N for the same E (the residues must agree, so a fast wrong kit
// cannot pass), and GMP's plain squaring of a number of the same size; with the FFT length,
// bits per digit, the largest round-off seen and the products the FFT kit had to redo.
// Numbers 3*2^n+1 (the Proth reduction), 2^n-1 (the weighted transform) and a general odd N
// of the same size (Montgomery),
// n = 10^4, 3*10^4, 10^5 (E: the top 8192 bits of N-1, "--full": all of N-1) and 10^6 (top
// 512 bits); then 10^7-bit runs of 2000 FFT squarings (3*2^n+1 and 2^n-1) against GMP's
// squaring. Last, the
// peak resident memory of an FFT set-up with its squarings at 10^6 and 10^7 bits, each in a
// child process of its own. Ratios above 1 mean the FFT kit is faster.
#include <gmp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/KitTiming.h"
#include "prplib/FftKit.h"
#include "prplib/GmpKit.h"
#include "prplib/Kit.h"
#include "bench/KitTiming.h"

namespace {

using bench::Exponent;
using bench::Form;
using bench::FormValue;
using bench::KitPower;
using bench::PowmPerSquaring;
using bench::Seconds;
using bench::SetUp;

double GmpSquaring(const mpz_t n, int repeats) {
    mpz_t x, y;
    mpz_init_set(x, n);
    mpz_init(y);
    const double start = Seconds();
    for (int i = 0; i < repeats; ++i) mpz_mul(y, x, x);
    const double elapsed = Seconds() - start;
    mpz_clears(x, y, nullptr);
    return elapsed / repeats;
}

constexpr Form kProth = {"3*2^n+1", 3, 1};
constexpr Form kMersenne = {"2^n-1", 1, -1};
constexpr Form kGeneral = {"general", 0, 0};

// Other work on the machine only ever slows a run down, so each figure is the best of
// `rounds`, the three taking turns.
bool Report(const Form& form, unsigned n, const mpz_t modulus, size_t keepBits, int rounds) {
    FftKit fft;
    GmpKit exact;
    fft.SetFftFromBits(0);
    mpz_t e, ours, exacts, theirs;
    mpz_inits(e, ours, exacts, theirs, nullptr);
    Exponent(e, modulus, keepBits);
    if (SetUp(exact, form, n, modulus) != 0 || SetUp(fft, form, n, modulus) != 0) return false;
    const uint32_t length = KitFftEntry;
    double tf = 1e30, te = 1e30, tp = 1e30;
    for (int round = 0; round < rounds; ++round) {
        tf = std::min(tf, KitPower(fft, e, modulus, ours));
        te = std::min(te, KitPower(exact, e, modulus, exacts));
        tp = std::min(tp, PowmPerSquaring(e, modulus, theirs));
    }
    const double tg = GmpSquaring(modulus, std::max(3, static_cast<int>(2e6 / n)));
    const bool same = mpz_cmp(ours, theirs) == 0 && mpz_cmp(exacts, theirs) == 0;
    std::printf("%-9s n=%-8u %-14s L=%-7u w=%-2u sq=%-5zu fft %9.2f us  exact %9.2f  powm %9.2f  gmp-sq %9.2f  "
                "| exact/fft %5.2f  powm/fft %5.2f  gmp-sq/fft %5.2f | roundoff %.4f redos %llu  %s\n",
                form.name, n, fft.RoadName(), length, fft.WordBits(), mpz_sizeinbase(e, 2) - 1, tf * 1e6, te * 1e6,
                tp * 1e6, tg * 1e6, te / tf, tp / tf, tg / tf, fft.RoundoffSeen(),
                static_cast<unsigned long long>(fft.ExactRedos()), same ? "residues agree" : "RESIDUES DIFFER");
    std::fflush(stdout);
    fft.Done();
    exact.Done();
    mpz_clears(e, ours, exacts, theirs, nullptr);
    return same;
}

// The 10^7-bit run: FFT squarings against GMP's squaring only (the exact kit and mpz_powm
// would take minutes).
void LargeRun(const Form& form, unsigned n, int squarings) {
    FftKit fft;
    fft.SetFftFromBits(0);
    mpz_t modulus;
    mpz_init(modulus);
    FormValue(form, n, modulus);
    const double setupStart = Seconds();
    SetUp(fft, form, n, modulus);
    const double setup = Seconds() - setupStart;
    SetKitBackend(&fft);
    KitNumber* x = KitAlloc();
    const mp_limb_t seed = 0x123456789abcdefULL;
    KitFromBinary(&seed, 1, x);
    for (int i = 0; i < 40; ++i) KitSquare(x);  // to full size
    KitSquareMode = 0;
    const double start = Seconds();
    for (int i = 0; i < squarings; ++i) KitSquare(x);
    const double tf = (Seconds() - start) / squarings;
    SetKitBackend(nullptr);
    const double tg = GmpSquaring(modulus, 5);
    std::printf("%-9s n=%-8u %-14s L=%-7u w=%-2u sq=%-5d fft %9.2f us  gmp-sq %9.2f  | gmp-sq/fft %5.2f | "
                "roundoff %.4f redos %llu  (set-up with plans %.1f s)\n",
                form.name, n, fft.RoadName(), KitFftEntry, fft.WordBits(), squarings, tf * 1e6, tg * 1e6, tg / tf,
                fft.RoundoffSeen(), static_cast<unsigned long long>(fft.ExactRedos()), setup);
    std::fflush(stdout);
    fft.Done();
    mpz_clear(modulus);
}

// Peak resident memory (MiB) of a child that sets the FFT kit up at n bits and squares.
double PeakMemory(unsigned n, int squarings) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        FftKit fft;
        fft.SetFftFromBits(0);
        SetKitBackend(&fft);
        KitSetupKbnc(3.0, 2, n, 1, 0, false);
        KitNumber* x = KitAlloc();
        const mp_limb_t seed = 0x123456789abcdefULL;
        KitFromBinary(&seed, 1, x);
        KitSquareMode = kKitModeRoundoff;
        for (int i = 0; i < squarings; ++i) (i < 30 ? KitSquareCareful : KitSquare)(x);
        SetKitBackend(nullptr);
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return usage.ru_maxrss / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool full = argc > 1 && std::strcmp(argv[1], "--full") == 0;
    gmp_randstate_t random;
    gmp_randinit_default(random);
    gmp_randseed_ui(random, 20240607);
    bool ok = true;
    for (unsigned n : {10000u, 30000u, 100000u, 1000000u}) {
        const size_t keepBits = n > 100000 ? 512 : full ? 0 : 8192;
        const int rounds = n > 100000 ? 1 : 3;
        mpz_t modulus;
        mpz_init(modulus);
        FormValue(kProth, n, modulus);
        ok &= Report(kProth, n, modulus, keepBits, rounds);
        FormValue(kMersenne, n, modulus);
        ok &= Report(kMersenne, n, modulus, keepBits, rounds);
        FormValue(kProth, n, modulus);
        const size_t bits = mpz_sizeinbase(modulus, 2);
        mpz_urandomb(modulus, random, bits);
        mpz_setbit(modulus, bits - 1);
        mpz_setbit(modulus, 0);
        ok &= Report(kGeneral, n, modulus, keepBits, rounds);
        mpz_clear(modulus);
    }
    LargeRun(kProth, 10000000, 2000);
    LargeRun(kMersenne, 10000000, 2000);
    std::printf("peak resident memory of an FFT set-up and its squarings: 10^6 bits %.1f MiB, 10^7 bits %.1f MiB\n",
                PeakMemory(1000000, 100), PeakMemory(10000000, 40));
    gmp_randclear(random);
    return ok ? 0 : 1;
}
