// General odd moduli, per squaring and side by side in one run: the FFT kit's Montgomery road
// with R = 2^K - 1 (weighted products modulo 2^K -+ 1), the same kit held to the three
// zero-padded products of a power-of-two R, the exact kit and mpz_powm, all computing
// 3^E mod N for the same random N and E (the top 8192 bits of N - 1 up to 10^5 bits, 1024
// bits above; "--full": all of N - 1 up to 10^5 bits; other arguments: the sizes in bits).
// The residues must agree, so a fast wrong road cannot pass. Ratios above 1 mean the road is
// faster than mpz_powm; from 8000 to 16000 bits the figures show where each road overtakes
// the exact kit. Each figure is the best of a few rounds (other work on the machine only
// ever slows a run down).
#include <gmp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "prplib/FftKit.h"
#include "prplib/GmpKit.h"
#include "prplib/Kit.h"
#include "bench/KitTiming.h"

namespace {

using bench::KitPower;
using bench::PowmPerSquaring;

bool SetUp(KitBackend& kit, const mpz_t n) {
    SetKitBackend(&kit);
    const int code = KitSetupGeneralMod(mpz_limbs_read(n), static_cast<int>(mpz_size(n)), 0);
    SetKitBackend(nullptr);
    return code == 0;
}

bool Report(unsigned bits, const mpz_t n, size_t keepBits, int rounds) {
    FftKit wrapped, padded;
    GmpKit exact;
    wrapped.SetFftFromBits(0);
    padded.SetFftFromBits(0);
    padded.SetWrappedMontgomery(false);
    mpz_t e, r1, r2, r3, r4;
    mpz_inits(e, r1, r2, r3, r4, nullptr);
    mpz_sub_ui(e, n, 1);
    const size_t ebits = mpz_sizeinbase(e, 2);
    if (keepBits && ebits > keepBits) mpz_tdiv_q_2exp(e, e, ebits - keepBits);
    if (!SetUp(wrapped, n)) return false;
    const uint32_t wrappedLength = KitFftEntry;
    if (!SetUp(padded, n)) return false;
    const uint32_t paddedLength = KitFftEntry;
    if (!SetUp(exact, n)) return false;
    double tw = 1e30, tz = 1e30, te = 1e30, tp = 1e30;
    for (int round = 0; round < rounds; ++round) {
        tw = std::min(tw, KitPower(wrapped, e, n, r1));
        tz = std::min(tz, KitPower(padded, e, n, r2));
        te = std::min(te, KitPower(exact, e, n, r3));
        tp = std::min(tp, PowmPerSquaring(e, n, r4));
    }
    const bool same = mpz_cmp(r1, r4) == 0 && mpz_cmp(r2, r4) == 0 && mpz_cmp(r3, r4) == 0;
    std::printf("general n=%-8u sq=%-5zu %s L=%-6u %9.2f us | %s L=%-6u %9.2f us | exact %9.2f | powm %9.2f"
                " | powm/ratio: wrapped %5.2f padded %5.2f exact %5.2f | padded/wrapped %4.2f | roundoff %.4f"
                " redos %llu  %s\n",
                bits, mpz_sizeinbase(e, 2) - 1, wrapped.RoadName(), wrappedLength, tw * 1e6, padded.RoadName(),
                paddedLength, tz * 1e6, te * 1e6, tp * 1e6, tp / tw, tp / tz, tp / te, tz / tw,
                wrapped.RoundoffSeen(), static_cast<unsigned long long>(wrapped.ExactRedos()),
                same ? "residues agree" : "RESIDUES DIFFER");
    std::fflush(stdout);
    wrapped.Done();
    padded.Done();
    exact.Done();
    mpz_clears(e, r1, r2, r3, r4, nullptr);
    return same;
}

}  // namespace

int main(int argc, char** argv) {
    bool full = false;
    std::vector<unsigned> sizes;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--full") == 0)
            full = true;
        else
            sizes.push_back(static_cast<unsigned>(std::strtoul(argv[i], nullptr, 10)));
    }
    if (sizes.empty()) sizes = {8000u, 12000u, 16000u, 20000u, 30000u, 40000u, 100000u, 300000u, 1000000u};
    gmp_randstate_t random;
    gmp_randinit_default(random);
    gmp_randseed_ui(random, 20240607);
    bool ok = true;
    for (unsigned bits : sizes) {
        mpz_t n;
        mpz_init(n);
        mpz_urandomb(n, random, bits);
        mpz_setbit(n, bits - 1);
        mpz_setbit(n, 0);
        const size_t keepBits = bits > 100000 ? 1024 : full ? 0 : 8192;
        ok &= Report(bits, n, keepBits, bits > 100000 ? 1 : 3);
        mpz_clear(n);
    }
    gmp_randclear(random);
    return ok ? 0 : 1;
}
