// The set-up steps shared by mulk_Generic, mulk_Proth_IBDWT and mulk_Zexpmod_Setup.
#include "prplib/FftSetUp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/Integer.h"
#include "foundation/OutputSink.h"
#include "prplib/CpuProbe.h"
#include "prplib/Kit.h"
#include "prplib/KitCpu.h"
#include "prplib/LibraryState.h"

namespace {

struct LevelAdjust {
    int level;
    double bitAdjust;
};
// Positive adjustments choose larger FFTs (fewer bits per word, less round-off).
constexpr LevelAdjust kLevelAdjusts[] = {{-1, 0.3}, {1, -0.3}, {2, -0.6}};

// |N| as GMP limbs, for the kit.
const mp_limb_t* LimbsOf(const Integer& v, int& count) {
    count = static_cast<int>(GmpTable.__gmpz_size(v.mpz));
    return v.mpz->_mp_d;
}

// N == k*b^n+c, computed exactly. A power far longer than N (c moves it by at most 2^31) is a
// mismatch without building it.
bool IsExactlyKbnc(int64_t k, uint32_t b, uint32_t n, int32_t c, const Integer& N) {
    if (b < 2) return false;
    const double powerBits = n * std::log2(static_cast<double>(b));
    const double nBits = static_cast<double>(GmpTable.__gmpz_sizeinbase(N.mpz, 2));
    if (powerBits > std::max(nBits, 32.0) + 2.0) return false;
    Integer value;
    Integer base(1);
    GmpTable.__gmpz_set_ui(base.mpz, b);
    GmpTable.__gmpz_pow_ui(value.mpz, base.mpz, n);
    Integer kk;
    GmpTable.__gmpz_set_si(kk.mpz, static_cast<long>(k));
    GmpTable.__gmpz_mul(value.mpz, value.mpz, kk.mpz);
    value = value + static_cast<int>(c);
    return GmpTable.__gmpz_cmp(value.mpz, N.mpz) == 0;
}

void FormatDescription(const char* word) {
    const bool adjusted = KitBitAdjust != 0.0;
    const int length = static_cast<int>(KitFftEntry);
    char* out = FftDescription;
    const size_t room = sizeof FftDescription;
    if (KitGeneralMod || KitProthReduction) {
        const char* kind = KitGeneralMod ? "Generic" : "Proth";
        if (adjusted)
            std::snprintf(out, room, "%s %s FFT: size=(%d,%.3f) [%.1f bit adj]", word, kind, length,
                          KitBitsPerWord, KitBitAdjust);
        else
            std::snprintf(out, room, "%s %s FFT: size=(%d,%.3f)", word, kind, length, KitBitsPerWord);
    } else if (KitAltFftEntry != 0) {
        const int alt = static_cast<int>(KitAltFftEntry);
        if (adjusted)
            std::snprintf(out, room, "%s IBDWT FFT: %d limbs [%.1f bit adj] (Proth reduction FFT requires %d limbs)",
                          word, length, KitBitAdjust, alt);
        else
            std::snprintf(out, room, "%s IBDWT FFT: %d limbs (Proth reduction FFT requires %d limbs)", word, length,
                          alt);
    } else if (adjusted) {
        std::snprintf(out, room, "%s IBDWT FFT: %d limbs [%.1f bit adj]", word, length, KitBitAdjust);
    } else {
        std::snprintf(out, room, "%s IBDWT FFT: %d limbs", word, length);
    }
}

}  // namespace

void BeginTestSetUp(uint32_t interval, int bitAdjustLevel) {
    StatusInterval = interval;
    SavedBitAdjust = KitBitAdjust;
    CurBitAdjustLevel = bitAdjustLevel;
    for (const LevelAdjust& entry : kLevelAdjusts)
        if (entry.level == bitAdjustLevel) KitBitAdjust = entry.bitAdjust;
}

int SetUpGeneral(const Integer& N) {
    int count = 0;
    const mp_limb_t* limbs = LimbsOf(N, count);
    return KitSetupGeneralMod(limbs, count, 0);
}

int SetUpKbnc(int64_t k, uint32_t b, uint32_t n, int32_t c, bool preferProthReduction, const Integer& N) {
    const double kAsDouble = static_cast<double>(k);
    // The kit takes k as a double: a k that does not survive the conversion would set the kit
    // up on another number than N, and every result would be wrong without a sign.
    const bool kExact = kAsDouble < 9223372036854775808.0 && static_cast<int64_t>(kAsDouble) == k;
    if (!kExact || (k >= 1 && !IsExactlyKbnc(k, b, n, c, N))) {
        // No kit set-up happens, so no kind of one may be described.
        KitGeneralMod = false;
        KitProthReduction = false;
        return kSetupNotThisForm;
    }
    return KitSetupKbnc(kAsDouble, b, n, c, 0, preferProthReduction);
}

bool IsGeneralFallbackCode(int code) {
    return code == kKitKBelowOne || code == kKitKAboveLimit || code == kSetupNotThisForm;
}

void DescribeFft(bool setUpDone) {
    const char* word = (KitCpuFeatures & kCpuSse2) ? "SSE2" : "x86";
    FftKindLabel = KitGeneralMod ? "mulkGen" : KitProthReduction ? "mulkProth" : "mulkIBDWT";
    if (bVerbose && setUpDone) FormatDescription(word);
}

void ReportFftSetupError(int code) {
    switch (code) {
        case kKitVersionMismatch:
            PrintError("Error, the version of the gwlib FFT and the gwnum do not match\n");
            break;
        case kKitTooLarge:
            PrintError("Error, this number is too large for the FFT library to handle\n");
            break;
        default:
            PrintError("Error, the FFT library encountered an unknown error\n");
            break;
    }
    KitBitAdjust = SavedBitAdjust;
}

bool FinishTestSetUp(int code) {
    DescribeFft(code == 0);
    if (code != 0) {
        ReportFftSetupError(code);
        return false;
    }
    if (bVerbose) PrintInfo("%s\n", FftDescription);
    return true;
}
