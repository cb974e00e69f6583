// What planning costs a host that runs one process per candidate: whole tests through the
// library's exports, each in a fresh child process (FFTW's state as a new process has it),
// side by side in one run:
//   no file  no wisdom file read or written: every process plans afresh, as before the file
//   first    the first process of a working directory: plans and writes the wisdom file
//   wisdom   a later process, with the file the first one left
// and, for sizes up to 40000 bits, the crossover in fresh processes: the same test forced
// onto the exact kit and forced onto the FFT road (with a wisdom file that holds its plans).
// For each, the whole test's seconds, the seconds spent making plans and their share of the
// test, and beside them mpz_powm(3, N-1, N) timed in the same run with its ratio to the wisdom
// run's whole test; the results and the residues must agree. "--quick" leaves out the 10^5-bit
// general number; names after the options (such as 2^100000+3) run only those cases, without
// the long run.
//
// Last, the memory a long run over many lengths leaves behind (60 set-ups of 3*2^n+1 and
// 3*2^n+5 from 20000 to 3*10^6 bits, estimated plans), with the plans kept as the kit keeps
// them and, beside it, with every plan set held to the end as the kit did before it bounded
// them.
#include <gmp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "foundation/Integer.h"
#include "bench/QuietSink.h"
#include "prplib/FftKit.h"
#include "prplib/FftPlans.h"
#include "prplib/FftWisdom.h"
#include "prplib/Kit.h"
#include "prplib/mulkern.h"

namespace {

using bench::QuietSink;

double Seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct Case {
    const char* name;
    int64_t k;  // 0: a general number of n + 2 bits
    unsigned n;
    int32_t c;
};

enum class Mode { kNoFile, kFirst, kWisdom, kExact, kFft };

struct Outcome {
    double seconds = 0.0;
    double planning = 0.0;
    int64_t result = 0;
    uint64_t residueLow = 0;  // the residue's lowest limb, to compare with mpz_powm's
    char description[160] = "";
};

void MakeNumber(const Case& test, Integer& N) {
    if (test.k != 0) {
        mpz_set_si(N.mpz, static_cast<long>(test.k));
        mpz_mul_2exp(N.mpz, N.mpz, test.n);
        if (test.c >= 0)
            mpz_add_ui(N.mpz, N.mpz, static_cast<unsigned long>(test.c));
        else
            mpz_sub_ui(N.mpz, N.mpz, static_cast<unsigned long>(-test.c));
    } else {
        gmp_randstate_t random;
        gmp_randinit_default(random);
        gmp_randseed_ui(random, test.n);
        mpz_urandomb(N.mpz, random, test.n + 2);
        mpz_setbit(N.mpz, test.n + 1);
        mpz_setbit(N.mpz, 0);
        gmp_randclear(random);
    }
}

// One whole test in this (child) process.
Outcome RunTest(const Case& test, Mode mode) {
    QuietSink sink;
    if (mode == Mode::kNoFile) SetWisdomFile("");
    if (mode == Mode::kExact) BuiltInKit().SetFftFromBits(SIZE_MAX);
    if (mode == Mode::kFft) BuiltInKit().SetFftFromBits(0);
    mulk_Proth_SetupRuntimeEnvironment(&sink, true, false);
    Integer N, E, residue;
    MakeNumber(test, N);
    mpz_sub_ui(E.mpz, N.mpz, 1);
    int32_t isPrp = 0;
    double maxErr = 0.0;
    Outcome out;
    const double start = Seconds();
    if (test.k != 0)
        out.result = mulk_Proth_IBDWT(test.k, 2, test.n, test.c, 0, "bench", "N", 3, &E, &N, &residue, &isPrp, 0, 0,
                                      0, &maxErr, false, nullptr, false);
    else
        out.result = mulk_Generic("bench", "N", 3, &E, &N, &residue, &isPrp, 0, 0, 0, 1, &maxErr, false);
    out.seconds = Seconds() - start;
    out.planning = PlanningSeconds();
    out.residueLow = mpz_getlimbn(residue.mpz, 0);
    std::snprintf(out.description, sizeof out.description, "%s", sink.lastInfo);
    return out;
}

Outcome InChild(const Case& test, Mode mode) {
    std::fflush(stdout);
    int fds[2];
    Outcome out;
    if (pipe(fds) != 0) return out;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const Outcome mine = RunTest(test, mode);
        const ssize_t wrote = write(fds[1], &mine, sizeof mine);
        _exit(wrote == static_cast<ssize_t>(sizeof mine) ? 0 : 1);
    }
    close(fds[1]);
    if (read(fds[0], &out, sizeof out) != static_cast<ssize_t>(sizeof out)) out = Outcome{};
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
}

// mpz_powm(3, N-1, N), the reference of a whole test; seconds, and the residue's lowest limb.
double PowmSeconds(const Case& test, uint64_t& residueLow) {
    Integer N, E, three(3), residue;
    MakeNumber(test, N);
    mpz_sub_ui(E.mpz, N.mpz, 1);
    const double start = Seconds();
    mpz_powm(residue.mpz, three.mpz, E.mpz, N.mpz);
    const double seconds = Seconds() - start;
    residueLow = mpz_getlimbn(residue.mpz, 0);
    return seconds;
}

// Resident memory (MB) after the long run, in a child of its own.
double LongRunMemory(bool keepEvery, size_t& liveSets) {
    std::fflush(stdout);
    int fds[2];
    if (pipe(fds) != 0) return 0.0;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        SetWisdomFile("");
        SetMeasuredPlansFrom(UINT32_MAX);
        std::vector<FftPlansRef> held;
        FftKit& kit = BuiltInKit();
        for (double n = 20000; n < 3.2e6; n *= 1.2) {
            for (int32_t c : {1, 5}) {
                KitSetupKbnc(3, 2, static_cast<uint32_t>(n), c, 0, false);
                // The sets the set-up uses, found again while it holds them.
                const bool weighted = std::strcmp(kit.RoadName(), "fft-ibdwt") == 0;
                const auto plans = weighted ? ComplexPlansForLength : PlansForLength;
                const uint32_t half = weighted ? 2 : 1;
                if (keepEvery) held.push_back(plans(KitFftEntry / half, true));
                if (keepEvery && kit.CarefulLength()) held.push_back(plans(kit.CarefulLength() / half, false));
                KitDone();
            }
        }
        long pages = 0, resident = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
            std::fclose(f);
        }
        const double figures[2] = {resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20),
                                   static_cast<double>(LivePlanSets())};
        const ssize_t wrote = write(fds[1], figures, sizeof figures);
        _exit(wrote == static_cast<ssize_t>(sizeof figures) ? 0 : 1);
    }
    close(fds[1]);
    double figures[2] = {0, 0};
    if (read(fds[0], figures, sizeof figures) != static_cast<ssize_t>(sizeof figures)) figures[0] = 0;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    liveSets = static_cast<size_t>(figures[1]);
    return figures[0];
}

void Print(const char* label, const Outcome& o) {
    std::printf("    %-7s test %8.3f s  planning %7.3f s (%5.1f%% of the test)\n", label, o.seconds, o.planning,
                o.seconds > 0 ? 100.0 * o.planning / o.seconds : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    std::vector<std::string> only(argv + (quick ? 2 : 1), argv + argc);
    const Case cases[] = {
        {"3*2^4000+1", 3, 4000, 1},       {"2^5000-1", 1, 5000, -1},      {"2^6000-1", 1, 6000, -1},
        {"3*2^6000+1", 3, 6000, 1},       {"63*2^6000-1", 63, 6000, -1},  {"2^7000-1", 1, 7000, -1},
        {"3*2^8000+1", 3, 8000, 1},       {"general 10000", 0, 10000, 0}, {"general 12000", 0, 12000, 0},
        {"3*2^12000+1", 3, 12000, 1},     {"2^16000-3", 1, 16000, -3},    {"2^18000-3", 1, 18000, -3},
        {"2^20000-1", 1, 20000, -1},      {"2^20000-3", 1, 20000, -3},    {"2^24000-3", 1, 24000, -3},
        {"general 20000", 0, 20000, 0},
        {"general 24000", 0, 24000, 0},   {"general 30000", 0, 30000, 0}, {"2^100000-3", 1, 100000, -3},
        {"2^100000+3", 1, 100000, 3},
        {"3*2^100000+1", 3, 100000, 1},   {"general 100000", 0, 100000, 0},
    };
    const auto home = std::filesystem::current_path();
    char folder[] = "/tmp/bench-plans-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    std::filesystem::current_path(folder);
    bool ok = true;
    for (const Case& test : cases) {
        if (!only.empty() && std::find(only.begin(), only.end(), test.name) == only.end()) continue;
        if (quick && only.empty() && test.k == 0 && test.n > 50000) continue;
        std::filesystem::remove(kWisdomFileName);
        const Outcome today = InChild(test, Mode::kNoFile);
        const Outcome first = InChild(test, Mode::kFirst);
        const Outcome wisdom = InChild(test, Mode::kWisdom);
        const bool exactToo = test.n <= 40000;
        const Outcome exact = exactToo ? InChild(test, Mode::kExact) : Outcome{};
        // Twice: the first may plan lengths the kit's own rule did not reach above.
        Outcome fft = exactToo ? InChild(test, Mode::kFft) : Outcome{};
        if (exactToo) fft = InChild(test, Mode::kFft);
        uint64_t powmResidue = 0;
        const double powm = PowmSeconds(test, powmResidue);
        const bool same = today.result == first.result && first.result == wisdom.result &&
                          (!exactToo || (exact.result == today.result && fft.result == today.result)) &&
                          today.residueLow == powmResidue && first.residueLow == powmResidue &&
                          wisdom.residueLow == powmResidue;
        std::printf("%-15s [%s]  %s\n", test.name, wisdom.description, same ? "results agree" : "RESULTS DIFFER");
        Print("no file", today);
        Print("first", first);
        Print("wisdom", wisdom);
        std::printf("    mpz_powm     %8.3f s  powm/wisdom %.2f  powm/no file %.2f\n", powm, powm / wisdom.seconds,
                    powm / today.seconds);
        if (exactToo)
            std::printf("    exact   test %8.3f s   fft test %8.3f s (planning %.3f s)  exact/fft %.2f\n",
                        exact.seconds, fft.seconds, fft.planning, exact.seconds / fft.seconds);
        std::fflush(stdout);
        ok &= same;
    }
    if (only.empty()) {
        size_t bounded = 0, every = 0;
        const double boundedMb = LongRunMemory(false, bounded);
        const double everyMb = LongRunMemory(true, every);
        std::printf("long run over 60 set-ups: resident %.1f MB with %zu plan sets kept, %.1f MB with every one "
                    "of %zu kept\n",
                    boundedMb, bounded, everyMb, every);
    }
    std::filesystem::current_path(home);
    std::filesystem::remove_all(folder);
    return ok ? 0 : 1;
}
