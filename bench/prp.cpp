// Times whole PRP tests through the library's exports against GMP's mpz_powm(3, E, N) on the
// same numbers: 3*2^n+1 (the k*b^n+c road) and a general odd N of the same size (the general
// road), for n = 10000, 30000 and 100000, with E = N-1, and n = 10^6 with the top 2048 bits of
// N-1. Prints the time per squaring of each, the ratio library / mpz_powm (below 1: the
// library is faster), the FFT the library described and the round-off it reported; the
// residues must agree. "--quick" uses the top 8192 bits of N-1 below 10^6 bits too (the cost
// per squaring does not depend on the length of E).
//
// Then the peak resident memory of a test of a 10^6-bit and a 10^7-bit number of each kind,
// each run in a child process (so the figure is that test's alone) and aborted after a few
// seconds.
//
// "--primes" instead runs whole tests of known primes (Mersenne primes of 110503 and 216091
// bits, "--primes-large" also 756839 bits) with the round-off checked on every squaring, and
// prints the result, the time and the largest round-off of each.
#include <gmp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "foundation/Integer.h"
#include "bench/QuietSink.h"
#include "prplib/mulkern.h"

namespace {

bench::QuietSink sink;
double lastMaxErr = 0.0;

double Seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void ProthNumber(Integer& n, unsigned exponent) {
    mpz_set_ui(n.mpz, 3);
    mpz_mul_2exp(n.mpz, n.mpz, exponent);
    mpz_add_ui(n.mpz, n.mpz, 1);
}

void GeneralNumber(Integer& n, size_t bits, gmp_randstate_t random) {
    mpz_urandomb(n.mpz, random, bits);
    mpz_setbit(n.mpz, bits - 1);
    mpz_setbit(n.mpz, 0);
}

void Exponent(Integer& e, const Integer& n, size_t keepBits) {
    mpz_sub_ui(e.mpz, n.mpz, 1);
    const size_t bits = mpz_sizeinbase(e.mpz, 2);
    if (keepBits && bits > keepBits) mpz_tdiv_q_2exp(e.mpz, e.mpz, bits - keepBits);
}

// One test through the exports; seconds.
double LibraryTest(bool proth, unsigned exponent, Integer& E, Integer& N, Integer& residue) {
    int32_t isPrp = 0;
    double& maxErr = lastMaxErr;
    const double start = Seconds();
    if (proth)
        mulk_Proth_IBDWT(3, 2, exponent, 1, 0, "bench", "N", 3, &E, &N, &residue, &isPrp, 0, 0, 0, &maxErr, false,
                         nullptr, false);
    else
        mulk_Generic("bench", "N", 3, &E, &N, &residue, &isPrp, 0, 0, 0, 1, &maxErr, false);
    return Seconds() - start;
}

double PowmTest(const Integer& E, const Integer& N, Integer& residue) {
    Integer three(3);
    const double start = Seconds();
    mpz_powm(residue.mpz, three.mpz, E.mpz, N.mpz);
    return Seconds() - start;
}

bool Report(const char* form, bool proth, unsigned exponent, Integer& N, size_t keepBits) {
    Integer E, ours, theirs;
    Exponent(E, N, keepBits);
    const double squarings = static_cast<double>(mpz_sizeinbase(E.mpz, 2) - 1);
    const double library = LibraryTest(proth, exponent, E, N, ours) / squarings;
    const double powm = PowmTest(E, N, theirs) / squarings;
    const bool same = mpz_cmp(ours.mpz, theirs.mpz) == 0;
    std::printf("%-10s n=%-7u squarings=%-7.0f library %9.2f us  mpz_powm %9.2f us  ratio %.3f  %s  [%s, maxerr %.4f]\n",
                form, exponent, squarings, library * 1e6, powm * 1e6, library / powm,
                same ? "residues agree" : "RESIDUES DIFFER", sink.lastInfo, lastMaxErr);
    std::fflush(stdout);
    return same;
}

// Peak resident memory (KB) of a child that runs a test of 3*2^n+1 or a general number of its
// size for `seconds` and aborts it.
long PeakMemoryOfTest(bool proth, unsigned n, unsigned seconds) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        gmp_randstate_t random;
        gmp_randinit_default(random);
        gmp_randseed_ui(random, 7);
        Integer N, E, residue;
        ProthNumber(N, n);
        if (!proth) GeneralNumber(N, mpz_sizeinbase(N.mpz, 2), random);
        Exponent(E, N, 0);
        std::thread aborter([seconds] {
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            mulk_AbortTest(true);
        });
        LibraryTest(proth, n, E, N, residue);
        aborter.join();
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return usage.ru_maxrss;
}

}  // namespace

// A whole test of 2^p - 1 with every squaring's round-off checked; true when it is found prime.
bool KnownPrime(unsigned p) {
    Integer N, E, residue;
    mpz_set_ui(N.mpz, 0);
    mpz_setbit(N.mpz, p);
    mpz_sub_ui(N.mpz, N.mpz, 1);
    Exponent(E, N, 0);
    int32_t isPrp = 0;
    double maxErr = 0;
    const double start = Seconds();
    const int64_t result = mulk_Proth_IBDWT(1, 2, p, -1, 0, "bench", "M", 3, &E, &N, &residue, &isPrp, 0, 0, 0,
                                            &maxErr, false, nullptr, false);
    std::printf("2^%u-1: result %lld, %s in %.1f s (%.2f us a squaring)  [%s, maxerr %.4f over every squaring]\n", p,
                static_cast<long long>(result), isPrp ? "probable prime" : "NOT FOUND PRIME", Seconds() - start,
                (Seconds() - start) / p * 1e6, sink.lastInfo, maxErr);
    std::fflush(stdout);
    return isPrp == 1 && maxErr <= 0.4;
}

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const bool primes = argc > 1 && std::strncmp(argv[1], "--primes", 8) == 0;
    if (primes) {
        char folder[] = "/tmp/bench-prp-XXXXXX";
        if (!mkdtemp(folder)) return 1;
        const auto home = std::filesystem::current_path();
        std::filesystem::current_path(folder);
        mulk_Proth_SetupRuntimeEnvironment(&sink, true, true);
        bool ok = KnownPrime(110503) && KnownPrime(216091);
        if (std::strcmp(argv[1], "--primes-large") == 0) ok = ok && KnownPrime(756839);
        std::filesystem::current_path(home);
        std::filesystem::remove_all(folder);
        return ok ? 0 : 1;
    }
    // The library writes qorv.ini and restore files into the working directory.
    const auto home = std::filesystem::current_path();
    char folder[] = "/tmp/bench-prp-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    std::filesystem::current_path(folder);

    mulk_Proth_SetupRuntimeEnvironment(&sink, true, false);
    gmp_randstate_t random;
    gmp_randinit_default(random);
    gmp_randseed_ui(random, 20240607);
    bool ok = true;
    for (unsigned n : {10000u, 30000u, 100000u, 1000000u}) {
        const size_t keepBits = n >= 1000000 ? 2048 : quick ? 8192 : 0;
        Integer N;
        ProthNumber(N, n);
        ok &= Report("3*2^n+1", true, n, N, keepBits);
        GeneralNumber(N, mpz_sizeinbase(N.mpz, 2), random);
        ok &= Report("general N", false, n, N, keepBits);
    }
    for (unsigned n : {1000000u, 10000000u})
        for (bool proth : {true, false})
            std::printf("peak memory of a %s-bit test (%s): %.1f MiB\n", n == 1000000 ? "10^6" : "10^7",
                        proth ? "3*2^n+1" : "general N", PeakMemoryOfTest(proth, n, n == 1000000 ? 5 : 20) / 1024.0);

    std::filesystem::current_path(home);
    std::filesystem::remove_all(folder);
    return ok ? 0 : 1;
}
