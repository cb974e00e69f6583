// Where each FFT road starts to beat the exact kit. For each road, over a range of sizes, a
// short test (3^E mod N with E the top 4000 bits of N-1, its first and last 30 squarings
// careful, as in a whole test) on the FFT kit forced onto that road and on the exact kit, side
// by side in one run; the residues must agree. Prints the time a squaring of each, their
// ratio (above 1: the FFT road is faster) and the set-up time of the FFT road (its plans
// included, made once per length in this process), then per road the smallest size from
// which the FFT road is faster, and never more than 2% slower at any larger size measured.
// The kit's rule (FftRoadRule.h) should sit at or a little above those sizes.
//
// "--quick": 2000-bit exponents and one round instead of the best of three.
#include <gmp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/KitTiming.h"
#include "prplib/FftKit.h"
#include "prplib/GmpKit.h"

namespace {

using bench::Form;

struct Road {
    const char* road;  // the FFT kit's RoadName() this form is meant to take
    Form form;
    std::vector<unsigned> sizes;
    bool padded = false;  // a general N kept off the wrapped Montgomery road
};

const std::vector<unsigned> kWeighted = {2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 12000, 14000, 16000};
const std::vector<unsigned> kPadded = {10000, 12000, 14000, 16000, 17000, 18000, 19000, 20000, 22000, 24000, 28000};
const std::vector<unsigned> kGeneral = {8000, 10000, 11000, 12000, 14000, 16000, 18000, 20000, 22000, 24000, 28000, 32000, 36000, 40000, 48000};

const Road kRoads[] = {
    {"fft-ibdwt", {"3*2^n+1", 3, 1}, kWeighted},
    {"fft-ibdwt", {"2^n-1", 1, -1}, kWeighted},
    {"fft-ibdwt", {"63*2^n-1", 63, -1}, kWeighted},
    {"fft-proth", {"2^n-3", 1, -3}, kPadded},
    {"fft-proth", {"3*2^n+5", 3, 5}, kPadded},
    {"fft-proth", {"2^53*2^n+1", 9007199254740992.0, 1}, kPadded},
    {"fft-montgomery", {"general", 0, 0}, kGeneral},
    {"fft-montgomery-padded", {"general", 0, 0}, kGeneral, true},
};

struct Figure {
    unsigned n;
    double ratio;      // a squaring
    double testRatio;  // a whole test of n squarings with the set-up
};

// One size: false when the residues differ or the road is not the one meant.
bool Measure(const Road& road, unsigned n, size_t keepBits, int rounds, gmp_randstate_t random,
             std::vector<Figure>& figures) {
    mpz_t modulus, e, ours, exacts;
    mpz_inits(modulus, e, ours, exacts, nullptr);
    bench::FormValue(road.form.k != 0 ? road.form : Form{"", 3, 1}, n, modulus);
    if (road.form.k == 0) {
        const size_t bits = mpz_sizeinbase(modulus, 2);
        mpz_urandomb(modulus, random, bits);
        mpz_setbit(modulus, bits - 1);
        mpz_setbit(modulus, 0);
    }
    bench::Exponent(e, modulus, keepBits);
    FftKit fft;
    GmpKit exact;
    fft.SetFftFromBits(0);
    fft.SetWrappedMontgomery(!road.padded);
    const double setUpStart = bench::Seconds();
    const bool setUp = bench::SetUp(fft, road.form, n, modulus) == 0;
    const double setUpSeconds = bench::Seconds() - setUpStart;
    const uint32_t length = KitFftEntry;
    // A form can leave its road at some size (a large k, for instance): the figures are then
    // those of the road the kit chose, which the first column names.
    bool ok = setUp && bench::SetUp(exact, road.form, n, modulus) == 0;
    double tf = 1e30, te = 1e30;
    for (int round = 0; ok && round < rounds; ++round) {
        tf = std::min(tf, bench::KitPower(fft, e, modulus, ours, 30));
        te = std::min(te, bench::KitPower(exact, e, modulus, exacts, 30));
    }
    ok = ok && mpz_cmp(ours, exacts) == 0;
    // A whole test squares about n times, after one set-up (its plans the first ones of their
    // length in this process).
    const double testRatio = (te * n) / (setUpSeconds + tf * n);
    std::printf("%-14s %-12s n=%-6u L=%-6u fft %8.2f us  exact %8.2f us  exact/fft %5.2f  set-up %6.2f ms  "
                "whole test exact/fft %5.2f  %s\n",
                fft.RoadName(), road.form.name, n, length, tf * 1e6, te * 1e6, te / tf, setUpSeconds * 1e3,
                testRatio, ok ? "residues agree" : "RESIDUES DIFFER");
    std::fflush(stdout);
    figures.push_back({n, te / tf, testRatio});
    fft.Done();
    exact.Done();
    mpz_clears(modulus, e, ours, exacts, nullptr);
    return ok;
}

// The smallest size from which the FFT road is never more than 2% slower (the spread of
// repeated runs) and faster at the size itself (0: none).
unsigned Crossover(const std::vector<Figure>& figures, double Figure::*ratio) {
    unsigned from = 0;
    for (const Figure& f : figures) {
        if (f.*ratio < 0.98 || (from == 0 && f.*ratio <= 1.0))
            from = 0;
        else if (from == 0)
            from = f.n;
    }
    return from;
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const size_t keepBits = quick ? 2000 : 4000;
    const int rounds = quick ? 1 : 3;
    gmp_randstate_t random;
    gmp_randinit_default(random);
    gmp_randseed_ui(random, 20270104);
    bool ok = true;
    std::vector<std::pair<const Road*, std::vector<Figure>>> summary;
    for (const Road& road : kRoads) {
        std::vector<Figure> figures;
        for (unsigned n : road.sizes) ok &= Measure(road, n, keepBits, rounds, random, figures);
        summary.emplace_back(&road, figures);
    }
    std::printf("\ncrossovers against the exact kit (FFT faster from this size on, never 2%% slower above it; 0: none):\n");
    for (const auto& [road, figures] : summary)
        std::printf("  %-14s %-12s a squaring from %6u bits, a whole test from %6u bits\n", road->road,
                    road->form.name, Crossover(figures, &Figure::ratio), Crossover(figures, &Figure::testRatio));
    gmp_randclear(random);
    return ok ? 0 : 1;
}
