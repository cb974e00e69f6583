// libmulkern.so as a host program uses it: loaded with dlopen in a fresh working folder,
// texts through the host's own sink, real tests of the forms the system searches against
// GMP, restore files across processes, an abort from a second thread, chains, the CPU
// description, and exactly the mulk_ symbols exported.
#include <elf.h>
#include <fftw3.h>
#include <gmp.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "HostProcess.h"
#include "StoreWisdom.h"
#include "foundation/Integer.h"
#include "foundation/OutputSink.h"
#include "platform/DiskFile.h"
#include "prplib/FftBuffer.h"
#include "support/CapturingSink.h"
#include "support/ScopedWorkDir.h"

namespace {

// The host's sink: records every text and may act on it (as a host's abort key would).
class HostSink : public CapturingSink {
public:
    HostSink() : CapturingSink(false) {}
    // The base class records the text first, so the line handed to onStatus is the finished one
    // read back from Errors(), not the format. A trailing carriage return is what marks a progress
    // line. The callback runs on the printing thread before this call returns, which lets a test
    // act in the middle of a run.
    int VPrintError(const char* fmt, va_list* args) override {
        const int n = CapturingSink::VPrintError(fmt, args);
        const std::string last = Errors().back();
        if (onStatus && !last.empty() && last.back() == '\r') onStatus(last);
        return n;
    }
    std::vector<std::string> StatusLines() const {
        std::vector<std::string> lines;
        for (const std::string& e : Errors())
            if (!e.empty() && e.back() == '\r') lines.push_back(e);
        return lines;
    }
    // Empty until a test assigns it; VPrintError checks for that before calling. Whatever the
    // callback captures by reference has to outlive the run.
    std::function<void(const std::string&)> onStatus;
};

// The outcome of the read is dropped, so a failed read shows up in the caller's comparison of the
// text and not here.
std::string Read(const std::string& path) {
    std::string contents;
    platform::ReadWholeFile(path, contents);
    return contents;
}

Integer FromText(const char* text) {
    Integer v;
    v.atoI(text, 10);
    return v;
}

// c is split by sign because GMP's add and subtract take unsigned magnitudes: Kbnc(1, 2, 521, -1)
// raises 2 to 521, multiplies by 1 and subtracts 1.
Integer Kbnc(long k, unsigned b, unsigned n, long c) {
    Integer v;
    mpz_ui_pow_ui(v.mpz, b, n);
    mpz_mul_si(v.mpz, v.mpz, k);
    if (c >= 0) mpz_add_ui(v.mpz, v.mpz, static_cast<unsigned long>(c));
    else mpz_sub_ui(v.mpz, v.mpz, static_cast<unsigned long>(-c));
    return v;
}

// The reference for the tests: GMP computes b^e mod n on its own, so agreement does not rest on
// the library's arithmetic.
Integer PowMod(const Integer& b, const Integer& e, const Integer& n) {
    Integer r;
    mpz_powm(r.mpz, b.mpz, e.mpz, n.mpz);
    return r;
}

bool Same(const Integer& a, const Integer& b) { return mpz_cmp(a.mpz, b.mpz) == 0; }

// A host with the library loaded and set up in the child's working folder.
struct Host {
    Mulkern lib;
    HostSink sink;
    Integer residue;
    // Neither answer of a test is -1, so a run that leaves this unwritten fails a check for 0 or
    // for 1. As the member keeps its value between runs, this holds for the first run of a Host.
    int32_t isPrp = -1;
    double maxErr = -1;

    // An empty text from Load means success. On failure the reason is recorded in the checks and
    // false comes back; callers must then return at once, because the library's functions have not
    // been set up for use.
    bool Start(ChildChecks& checks, bool verbose = true, bool errorCheck = false) {
        const std::string error = lib.Load(QORV_MULKERN_PATH);
        checks.Equal(error, std::string(), "load: " + error);
        if (!error.empty()) return false;
        lib.Setup(&sink, verbose, errorCheck);
        return true;
    }
    // The library takes the exponent and the modulus through non-const pointers, so it gets local
    // copies and shared constants such as kN stay as they are. The residue, the PRP answer and the
    // error land in the members and are overwritten by the next run.
    int64_t Generic(const Integer& N, const Integer& E, const char* expr, uint32_t base = 3, bool compare = false) {
        Integer e = E, n = N;
        return lib.Generic("PRP", expr, base, &e, &n, &residue, &isPrp, 0, 1000, 0, 1, &maxErr, compare);
    }
};

// A 20-bit prime, since 2^19 = 524288 < 1000003 < 2^20. By Fermat, 3^(N-1) mod N is 1, which gives
// the plain tests below a known answer.
const Integer kN = FromText("1000003");

// What a host process reported; empty when all its checks held.
void ExpectNoFailures(const std::string& failures) { EXPECT_EQ(failures, "") << "reported by the host process"; }

class HostLibraryTest : public ::testing::Test {
protected:
    // One folder for the whole test, not one per child: files left by one InChild call are there
    // for the next, which the restore and wisdom tests depend on.
    ScopedWorkDir dir;  // every child works in it
};

// What the file's dynamic section says of its ABI: the symbols it defines, its version nodes
// (absolute symbols named after the node) and its SONAME.
struct DynamicAbi {
    std::set<std::string> symbols;
    std::set<std::string> versionNodes;
    std::string soname;
};

// Works on the file's bytes through its section headers, without loading it. Each symbol or SONAME
// is an offset into a string table, and the table is found through the section that refers to it.
DynamicAbi ReadDynamicAbi(const std::string& path) {
    const std::string image = Read(path);
    DynamicAbi abi;
    // A missing or cut-off file gives an empty result, which the comparisons in the test then
    // reject, instead of a read past the end of the image.
    if (image.size() < sizeof(Elf64_Ehdr)) return abi;
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        // For the dynamic and dynamic-symbol sections sh_link is the index of their string table.
        // For other section types the pointer is computed but not used.
        const char* strings = image.data() + sections[sections[i].sh_link].sh_offset;
        if (sections[i].sh_type == SHT_DYNAMIC) {
            const auto* entries = reinterpret_cast<const Elf64_Dyn*>(image.data() + sections[i].sh_offset);
            for (size_t e = 0; e < sections[i].sh_size / sizeof(Elf64_Dyn); ++e)
                if (entries[e].d_tag == DT_SONAME) abi.soname = strings + entries[e].d_un.d_val;
        }
        if (sections[i].sh_type != SHT_DYNSYM) continue;
        const auto* symbols = reinterpret_cast<const Elf64_Sym*>(image.data() + sections[i].sh_offset);
        const size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
        // Entry 0 of an ELF symbol table is a reserved undefined symbol, so counting starts at 1.
        for (size_t s = 1; s < count; ++s) {
            const int binding = ELF64_ST_BIND(symbols[s].st_info);
            // Undefined entries are imports and local ones cannot be linked against, so neither is
            // part of the ABI. Weak definitions are kept because other modules can bind to them
            // just as to global ones.
            if (symbols[s].st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
            (symbols[s].st_shndx == SHN_ABS ? abi.versionNodes : abi.symbols).insert(strings + symbols[s].st_name);
        }
    }
    return abi;
}

TEST_F(HostLibraryTest, ExportsExactlyTheMulkFunctionsAndDataInOneVersionNode) {
    // The sets are compared whole, so an extra export fails the test as surely as a missing one. A
    // deliberate change to the exported names has to be made here too.
    const std::set<std::string> expected = {
        "mulk_Proth_SetupRuntimeEnvironment", "mulk_Proth_ShutdownRuntimeEnvironment", "mulk_Generic",
        "mulk_Proth_IBDWT", "mulk_SetPRPType", "mulk_AbortTest", "mulk_getCpuDescription", "mulk_Zexpmod_Setup",
        "mulk_Zexpmod_FirstExponent", "mulk_Zexpmod_NextExponent", "mulk_Zexpmod_ResidueValue",
        "mulk_Zexpmod_ReleaseHandle", "mulk_Zexpmod_Cleanup", "mulk_bExited", "mulk_Version_String"};
    const DynamicAbi abi = ReadDynamicAbi(QORV_MULKERN_PATH);
    EXPECT_EQ(abi.symbols, expected);
    EXPECT_EQ(abi.versionNodes, std::set<std::string>{"MULKERN_1"});
    EXPECT_EQ(abi.soname, "libmulkern.so.1");
}

TEST_F(HostLibraryTest, LoadAndFirstSetUpPrepareTheIniFileAndTheLibrarysOwnSink) {
    ExpectNoFailures(InChild([](ChildChecks& checks) {
                  Host host;
                  // Load and Setup are called apart here, not through Host::Start, because the
                  // state between the two is checked: the ini file is already there while the
                  // version text is still empty.
                  const std::string error = host.lib.Load(QORV_MULKERN_PATH);
                  checks.Equal(error, std::string(), "load: " + error);
                  if (!error.empty()) return;
                  checks.Equal(Read("qorv.ini"), std::string("[Qorv]\nMODE=PRP\n"), "qorv.ini at load");
                  checks.Equal(std::string(host.lib.version), std::string(""), "version before set-up");
                  host.lib.Setup(&host.sink, true, false);
                  checks.Equal(std::string(host.lib.version), std::string("FFTVer=24.9, DllVer=1.1.5"), "version");
                  // The file is compared byte for byte, so the order of the keys and the blank
                  // line between the sections count as well as the values.
                  checks.Equal(Read("qorv.ini"),
                               std::string("[Qorv]\nMODE=PRP\n\n[Vantrel_FFTs]\nCpuSupportsRDTSC=99\nCpuSupportsCMOV=99\n"
                                           "CpuSupportsPrefetch=99\nCpuSupportsMMX=99\nCpuSupportsSSE=99\n"
                                           "CpuSupportsSSE2=99\nCPU_L1_Cache_Size=9999\nCPU_L2_Cache_Size=9999\n"
                                           "CPU_L1_Cache_Line_Size=9999\nCPU_L2_Cache_Line_Size=9999\n"
                                           "CPU_L1_Data_Tlbs=9999\nCPU_L2_Data_Tlbs=9999\n"),
                               "qorv.ini after the first set-up: " + Read("qorv.ini"));
                  // The library's sink and the host's own are different objects of different modules.
                  checks.Expect(GlobalOutputSink.load() == nullptr, "host's GlobalOutputSink untouched");
                  char text[1024];
                  host.lib.CpuDescription(text, 1);
                  const std::string description = text;
                  // The first condition demands a non-empty first line. A text without a newline
                  // would pass it, as npos is above 0, but the search for the speed line behind a
                  // newline then fails.
                  checks.Expect(description.find('\n') > 0 && description.find("\nCPU speed: ") != std::string::npos &&
                                    description.find("L1 cache size: ") != std::string::npos &&
                                    description.find("L2 cache line size: ") != std::string::npos,
                                "description: " + description);
              }));
}

TEST_F(HostLibraryTest, GeneralNumbersGiveGmpsResidues) {
    ExpectNoFailures(InChild([](ChildChecks& checks) {
                  Host host;
                  host.sink.logPath = strdup("host.log");
                  if (!host.Start(checks)) return;
                  checks.Equal(host.Generic(kN, kN - 1, "1000003"), int64_t{1}, "1000003 result");
                  checks.Equal(host.isPrp, 1, "1000003 is a PRP");
                  const auto infos = host.sink.Infos();
                  checks.Expect(infos.size() == 1 && infos[0].rfind("SSE2 Generic FFT: size=(", 0) == 0,
                                "description line");
                  checks.Expect(Read("host.log").find("SSE2 Generic FFT: size=(") != std::string::npos,
                                "description in the host's log");
                  // N - 1 = 1000002 has 20 bits. The leading bit is the starting value and each
                  // bit after it costs one squaring, hence a total of 19.
                  checks.Equal(host.sink.StatusLines(), std::vector<std::string>{"mulkGen PRP: 1000003 0/19\r"},
                               "status line");
                  // 1000001 is 101 * 9901. For a composite the result is the residue itself, here
                  // small enough to fit whole.
                  checks.Equal(host.Generic(FromText("1000001"), FromText("1000000"), "1000001"), int64_t{341886},
                               "1000001 result");
                  checks.Equal(host.isPrp, 0, "1000001 is composite");
                  // The exponent is N and not N - 1, so for a prime the residue is 3, the base.
                  // With compare set that counts as a pass, and the result is 1 although the
                  // residue is not.
                  checks.Equal(host.Generic(kN, kN, "1000003", 3, true), int64_t{1}, "compare with base");
                  checks.Equal(host.isPrp, 1, "compare with base: PRP");

                  // Larger general numbers: a prime, a composite and an even one.
                  const Integer m521 = Kbnc(1, 2, 521, -1), m523 = Kbnc(1, 2, 523, -1), even = Kbnc(7, 10, 200, 3) * 2;
                  for (const Integer* n : {&m521, &m523, &even}) {
                      // The returned value is ignored: these residues can be wider than 64 bits,
                      // so the full residue is compared instead.
                      host.Generic(*n, *n - 1, "general");
                      checks.Expect(Same(host.residue, PowMod(Integer(3), *n - 1, *n)), "residue of a general N");
                  }
              }));
}

TEST_F(HostLibraryTest, SearchedFormsAgreeWithGmpOnPrimesAndComposites) {
    ExpectNoFailures(InChild([](ChildChecks& checks) {
                  Host host;
                  if (!host.Start(checks, false)) return;
                  const struct {
                      long k;
                      unsigned b;
                      long c;
                  } forms[] = {{3, 2, 1}, {3, 2, -1}, {15, 2, 1}, {2, 3, 1}, {2, 3, -1}, {1, 10, 7}, {12, 5, -1}};
                  for (const auto& form : forms) {
                      int primes = 0, composites = 0;
                      // 120 exponents for each of the seven forms, 840 tests in one process, so
                      // state left behind by one set-up would disturb the next.
                      for (unsigned n = 100; n < 220; ++n) {
                          const Integer N = Kbnc(form.k, form.b, n, form.c), E = N - 1;
                          Integer e = E, nn = N, at20;
                          const int64_t result = host.lib.Ibdwt(form.k, form.b, n, static_cast<int32_t>(form.c), 0,
                                                                "PRP", "kbnc", 3, &e, &nn, &host.residue, &host.isPrp,
                                                                0, 1000, 0, &host.maxErr, false, &at20, false);
                          // GMP's answer is about primality, the library's about base 3 alone.
                          // They part on a composite that passes base 3, so new forms or a wider
                          // range can bring a mismatch without any error in the arithmetic.
                          const bool prime = mpz_probab_prime_p(N.mpz, 25) != 0;
                          const std::string what = std::to_string(form.k) + "*" + std::to_string(form.b) + "^" +
                                                   std::to_string(n) + std::to_string(form.c);
                          checks.Equal(host.isPrp, prime ? 1 : 0, what + " PRP answer");
                          checks.Expect(Same(host.residue, PowMod(Integer(3), E, N)), what + " residue");
                          // The result is the low 64 bits of the residue; for a prime both are 1.
                          checks.Equal(static_cast<uint64_t>(result), mpz_getlimbn(host.residue.mpz, 0), what + " result");
                          // The intermediate residue gets its own reference, a separate powm with
                          // the shifted exponent, so it is checked independently of the final one.
                          Integer shifted = E;
                          shifted.ShiftBits(20);
                          checks.Expect(Same(at20, PowMod(Integer(3), shifted, N)), what + " residue at 20");
                          (prime ? primes : composites) += 1;
                      }
                      // Without this a form that met no prime, or no composite, would pass with
                      // one of the two answers untested.
                      checks.Expect(primes > 0 && composites > 0, "each form meets primes and composites");
                  }
              }));
}

TEST_F(HostLibraryTest, KbncTestNamesItsKindAndFallsBackForKZero) {
    ExpectNoFailures(InChild([](ChildChecks& checks) {
                  Host host;
                  if (!host.Start(checks, false)) return;
                  const Integer N = Kbnc(3, 2, 2208, 1);
                  for (bool prefer : {false, true}) {
                      // Both passes share one sink, and its texts pile up. Clearing it keeps the
                      // first pass's label from standing in for the second's.
                      host.sink.Clear();
                      Integer e = N - 1, n = N, at20;
                      const int64_t result = host.lib.Ibdwt(3, 2, 2208, 1, 0, "PRP", "3*2^2208+1", 3, &e, &n,
                                                            &host.residue, &host.isPrp, 0, 1, 0, &host.maxErr, false,
                                                            &at20, prefer);
                      checks.Equal(result, int64_t{1}, "3*2^2208+1 result");
                      checks.Equal(host.isPrp, 1, "3*2^2208+1 is a PRP");
                      const auto lines = host.sink.StatusLines();
                      const std::string label = prefer ? "mulkProth " : "mulkIBDWT ";
                      checks.Expect(!lines.empty() && lines.back().rfind(label, 0) == 0, "kind label " + label);
                  }
                  host.sink.Clear();
                  // 777 is a marker: if the general road wrote a residue at 20, the value would
                  // change and the check below would see it.
                  Integer e = N - 1, n = N, at20(777);
                  // k = 0 describes no usable form, but n still holds the full number, so the test
                  // can run on n alone and find the same prime.
                  host.lib.Ibdwt(0, 2, 2208, 1, 0, "PRP", "k0", 3, &e, &n, &host.residue, &host.isPrp, 0, 1, 0,
                                 &host.maxErr, false, &at20, false);
                  checks.Equal(host.isPrp, 1, "general road result");
                  checks.Equal(mpz_get_ui(at20.mpz), 777ul, "residue at 20 untouched on the general road");
                  const auto lines = host.sink.StatusLines();
                  checks.Expect(!lines.empty() && lines.back().rfind("mulkGen ", 0) == 0, "general label");
              }));
}

// 2^50001 + 1 has 50002 bits, so a run takes about 50000 squarings even though the modulus is
// small. That leaves ample room to stop it midway.
const Integer kLongE = Kbnc(1, 2, 50001, 1);

TEST_F(HostLibraryTest, RestoreFileWrittenOnAbortIsResumedByTheNextProcess) {
    auto abortedRun = [](ChildChecks& checks, int type) {
        Host host;
        if (!host.Start(checks, false)) return;
        checks.Equal(host.lib.SetPrpType(type), type, "type returned");
        // The abort comes from inside the run, on the testing thread, at the first progress line.
        // This makes the stopping point repeatable, which the exact restore file below needs.
        host.sink.onStatus = [&host](const std::string&) { host.lib.Abort(true); };
        checks.Equal(host.Generic(kN, kLongE, "1000003"), int64_t{-2}, "aborted result");
    };
    ExpectNoFailures(InChild([&](ChildChecks& checks) {
                  abortedRun(checks, 0);
                  // iDone=31 is the position the next process reports when it resumes. The lines
                  // end in CR LF, and a checksum stands ahead of the fields.
                  checks.Equal(Read("flg5jz0.nvr"),
                               std::string("Qorv Generic Restore File, Version 1.0\r\nCRC32=FDDB542D\r\nExpr=1000003\r\n"
                                           "ePRPType=0\r\niDone=31\r\niBase=3\r\nResidue=d5a6b\r\n"),
                               "restore file bytes");
              }));
    ExpectNoFailures(InChild([](ChildChecks& checks) {
                  Host host;
                  if (!host.Start(checks, false)) return;
                  checks.Equal(host.Generic(kN, kLongE, "1000003"), int64_t{522543}, "resumed result");
                  // 1000003 is prime, but this exponent is not N - 1, so its residue is not 1 and
                  // the answer is 0. The message reports that answer, not the nature of the
                  // number.
                  checks.Equal(host.isPrp, 0, "resumed: composite");
                  checks.Equal(host.sink.Infos(), std::vector<std::string>{"Resuming at bit 31\n"}, "resume text");
                  checks.Expect(access("flg5jz0.nvr", F_OK) != 0, "file removed at the normal end");
              }));
    // The second process removed the file, so its absence at the end here shows that this aborted
    // run wrote none.
    ExpectNoFailures(InChild([&](ChildChecks& checks) {
                  abortedRun(checks, 6);
                  checks.Expect(access("flg5jz0.nvr", F_OK) != 0, "type 6 writes no file");
              }));
}

TEST_F(HostLibraryTest, AbortFromASecondThreadStopsTheTestAndWaitsForTheHost) {
    ExpectNoFailures(InChild([](ChildChecks& checks) {
                  Host host;
                  if (!host.Start(checks, false)) return;
                  // Set at the first progress line. The second thread spins on it, so the abort is
                  // sent to a test that is under way and not to one yet to start.
                  std::atomic<bool> running{false};
                  host.sink.onStatus = [&running](const std::string&) { running = true; };
                  // A plain variable is enough: the second thread writes it and this one reads it
                  // after join, which orders the two.
                  std::chrono::milliseconds waited{0};
                  std::thread aborter([&] {
                      while (!running) std::this_thread::yield();
                      const auto start = std::chrono::steady_clock::now();
                      host.lib.Abort(false);
                      waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start);
                  });
                  // Ten million squarings, far more than can finish before the abort arrives, so a
                  // result of -2 is not a matter of luck.
                  const int64_t result = host.Generic(kN, Kbnc(1, 2, 10000000, 1), "1000003");
                  // Has to come before join: the second thread is still inside Abort, waiting for
                  // this flag. Joining first would hold both threads until the limit ran out.
                  __atomic_store_n(host.lib.bExited, true, __ATOMIC_RELEASE);  // the test thread is out
                  aborter.join();
                  checks.Equal(result, int64_t{-2}, "aborted result");
                  // It returned because the host left, not after its 5 s limit.
                  checks.Expect(waited.count() < 4000, "abort waited " + std::to_string(waited.count()) + " ms");
                  checks.Expect(access("flg5jz0.nvr", F_OK) == 0, "abort kept a restore file");
              }));
}

// Tells whether a file was replaced: a new file put in its place has another inode number, while a
// write into the same file would keep it. 0 stands for no file.
ino_t Inode(const char* path) {
    struct stat st{};
    return stat(path, &st) == 0 ? st.st_ino : 0;
}

// The host and the library share one FFTW (libfftw3.so): the host's wisdom comes through a
// test unchanged, and the library's plans are paid once per working folder, not per process.
TEST_F(HostLibraryTest, AHostsFftwWisdomSurvivesATestAndALaterProcessPlansFromTheLibrarysFile) {
    const auto test = [](ChildChecks& checks, Host& host) {
        const Integer N = Kbnc(3, 2, 9000, 1);  // the weighted FFT road
        // The exponent is 2^300 + 12345, about 300 squarings, so the run stays short while N, at
        // 9002 bits, is large enough for the FFT.
        Integer e, n = N, at20;
        mpz_set_ui(e.mpz, 1);
        mpz_mul_2exp(e.mpz, e.mpz, 300);
        mpz_add_ui(e.mpz, e.mpz, 12345);
        const Integer E = e;
        host.lib.Ibdwt(3, 2, 9000, 1, 0, "PRP", "kbnc", 3, &e, &n, &host.residue, &host.isPrp, 0, 0, 0,
                       &host.maxErr, false, nullptr, false);
        checks.Expect(Same(host.residue, PowMod(Integer(3), E, N)), "residue");
        // Guards the wisdom checks: on a road without an FFT there would be no plans, and they
        // would say nothing.
        checks.Expect(host.sink.Infos().size() == 1 && host.sink.Infos()[0].find("IBDWT") != std::string::npos,
                      "on the weighted road");
    };
    ExpectNoFailures(InChild([&](ChildChecks& checks) {
        Host host;
        if (!host.Start(checks)) return;
        FftRealBuffer real(48);
        FftComplexBuffer bins(25);
        // FFTW_MEASURE times candidates and so leaves wisdom in the process, giving the host
        // something to lose. A real transform of 48 values has 48 / 2 + 1 = 25 complex bins.
        fftw_plan own = fftw_plan_dft_r2c_1d(48, real.data(), bins.data(), FFTW_MEASURE);
        const std::string before = StoreWisdom();
        test(checks, host);
        checks.Equal(StoreWisdom(), before, "the host's wisdom as it was, without the library's");
        checks.Expect(Inode("mulkern.wisdom") != 0, "the library kept its wisdom in its folder");
        fftw_destroy_plan(own);
    }));
    // Taken after the first child has ended, so it is the number of the file as that process left
    // it.
    const ino_t written = Inode(dir.File("mulkern.wisdom").c_str());
    // A new process starts with no wisdom in memory. Plans missing from the file would have to be
    // made anew, and the file written again.
    ExpectNoFailures(InChild([&](ChildChecks& checks) {
        Host host;
        if (!host.Start(checks)) return;
        test(checks, host);
        checks.Equal(Inode("mulkern.wisdom"), written, "every plan came from the file: it was not rewritten");
    }));
}

TEST_F(HostLibraryTest, ChainsAgreeWithNestedPowm) {
    ExpectNoFailures(InChild([](ChildChecks& checks) {
                  Host host;
                  if (!host.Start(checks, false)) return;
                  Integer N = Kbnc(1, 2, 521, -1);
                  const Integer E1 = Kbnc(5, 3, 150, 1), E2 = Kbnc(1, 2, 300, 5);
                  for (const Integer& base : {Integer(3), Kbnc(1, 2, 100, 7)}) {
                      host.sink.Clear();
                      // The 2000 is an announced total that appears in the progress line. It need
                      // not match the work: the chain below takes 540 squarings.
                      checks.Expect(host.lib.ChainSetup("L", "X", 2000, 0, &N, false, 0, 0, 0, 0, 0, false, 0, 0),
                                    "chain set-up");
                      checks.Equal(host.sink.StatusLines(), std::vector<std::string>{"mulkGen L: X 0/2000\r"},
                                   "first chain line");
                      Integer b = base, e1 = E1, e2 = E2, value;
                      ZexpmodHandle h1 = nullptr, h2 = nullptr;
                      double err = -1;
                      host.lib.First(&b, &e1, &h1, &err);
                      // Continues from the first link's residue, giving (base^E1)^E2. h1 must
                      // therefore still be held here, and both handles are released after the
                      // value is read.
                      host.lib.Next(&h1, &e2, &h2, &err);
                      host.lib.Value(&h2, &value);
                      checks.Expect(Same(value, PowMod(PowMod(base, E1, N), E2, N)), "chain value");
                      checks.Equal(err, 0.0, "no round-off");
                      host.lib.Release(&h1);
                      host.lib.Release(&h2);
                      checks.Expect(h1 == nullptr && h2 == nullptr, "handles cleared");
                      // E1 has 241 bits and E2 has 301, so the links cost 240 + 300 = 540
                      // squarings. The same count is expected for both bases, so Cleanup must also
                      // leave the counter at zero for the next chain.
                      checks.Equal(host.lib.Cleanup(),
                                   static_cast<uint32_t>(mpz_sizeinbase(E1.mpz, 2) - 1 + mpz_sizeinbase(E2.mpz, 2) - 1),
                                   "squarings of the chain");
                  }
                  host.sink.Clear();
                  host.Generic(kN, kN - 1, "1000003");
                  checks.Equal(host.sink.StatusLines(), std::vector<std::string>{"mulkGen PRP: 1000003 0/19\r"},
                               "a test after the chain counts its own squarings");

                  // The whole list of error texts is compared next, so the progress line of the
                  // test before must be gone.
                  host.sink.Clear();
                  checks.Expect(!host.lib.ChainSetup("L", "X", 2000, 0, &N, true, 0, 2, 521, -1, 0, false, 0, 0),
                                "k = 0 chain fails");
                  checks.Equal(host.sink.Errors(),
                               std::vector<std::string>{"Error, the FFT library encountered an unknown error\n"},
                               "k = 0 chain text");
              }));
}

}  // namespace
