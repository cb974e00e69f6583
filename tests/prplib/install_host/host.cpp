// A host built against an installed libmulkern from its public headers and GMP alone: it sets
// the library up with its own sink, runs a PRP test of a prime and of a composite, and checks
// each residue against GMP. Exit status 0 when everything matches.
#include <mulkern/mulkern.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

class CountingSink : public OutputSink {
public:
    void EraseLine(int) override {}
    int Aux(int) override { return 0; }
    int VPrintError(const char*, va_list*) override { return 0; }
    int VPrintInfo(const char* fmt, va_list* args) override {
        va_list ap;
        va_copy(ap, *args);
        char text[512];
        const int n = std::vsnprintf(text, sizeof text, fmt, ap);
        va_end(ap);
        lastInfo = text;
        ++infos;
        return n;
    }
    std::string lastInfo;
    int infos = 0;
};

int failures = 0;

void Check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++failures;
}

// 3^(N-1) mod N through the library, compared with GMP's; isPrpWanted is what N is.
void PrpTest(const char* label, unsigned exponent, int sign, int32_t isPrpWanted) {
    Integer n, e, residue, expected;
    mpz_ui_pow_ui(n.mpz, 2, exponent);
    if (sign > 0) mpz_add_ui(n.mpz, n.mpz, 1);
    else mpz_sub_ui(n.mpz, n.mpz, 1);
    mpz_sub_ui(e.mpz, n.mpz, 1);
    mpz_t base;
    mpz_init_set_ui(base, 3);
    mpz_powm(expected.mpz, base, e.mpz, n.mpz);
    mpz_clear(base);

    int32_t isPrp = -1;
    double maxErr = -1;
    const int64_t result =
        mulk_Generic("PRP", label, 3, &e, &n, &residue, &isPrp, 0, 1000, 0, 1, &maxErr, false);
    Check(result >= 0, label);
    Check(isPrp == isPrpWanted, "probable-prime flag");
    Check(mpz_cmp(residue.mpz, expected.mpz) == 0, "residue equals GMP's");
}

}  // namespace

int main() {
    static CountingSink sink;
    mulk_Proth_SetupRuntimeEnvironment(&sink, true, false);
    Check(std::strncmp(mulk_Version_String, "FFTVer=24.9, DllVer=1.1.5", 40) == 0, "version string");
    PrpTest("2^127-1", 127, -1, 1);
    PrpTest("2^128+1", 128, +1, 0);
    Check(sink.infos > 0, "texts reach the host's sink");
    mulk_Proth_ShutdownRuntimeEnvironment();
    return failures == 0 ? 0 : 1;
}
