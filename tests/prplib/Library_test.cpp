// The library's interface: the environment set-up, the bit adjustment per level on every
// road, the k*b^n+c test and its fall-back to the general set-up, set-up errors, the FFT
// description, status-line erasing, the abort handshake and exceptions at the boundary.
#include "prplib/Library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <new>

#include "EngineFixture.h"
#include "platform/DiskFile.h"
#include "prplib/CpuOverrides.h"
#include "prplib/FftSetUp.h"
#include "prplib/KitCpu.h"
#include "prplib/RunPrp.h"
#include "prplib/StatusLine.h"
#include "prplib/mulkern.h"

namespace {

// A prime, so 3^(kN-1) mod kN is 1 and a completed test on it returns 1.
const Integer kN = Int("1000003");

// The outputs of a test live in the fixture and are passed to the exports by address, so after a
// call the test body reads what the library wrote, or finds the preset value where it wrote
// nothing.
class MulkernLibraryTest : public EngineTest {
protected:
    // Fermat test to base 3 with exponent N-1. The exponent and modulus are passed as local copies
    // because the export takes pointers and kN is const.
    int64_t Generic(int level = 0, uint32_t interval = 1000) {
        Integer e = kN - 1, n = kN;
        return mulk_Generic("PRP", "1000003", 3, &e, &n, &residue, &isPrp, 0, interval, level, 1, &maxErr, false);
    }
    // k*b^n+c with the given N (normally the same number).
    int64_t Kbnc(int64_t k, uint32_t b, uint32_t n, int32_t c, const Integer& N, int level = 0,
                 bool preferProth = false) {
        // N goes in separately from k, b, n and c, which lets a caller pass a number that is not
        // k*b^n+c and so force the general set-up.
        Integer e = N - 1, nn = N;
        return mulk_Proth_IBDWT(k, b, n, c, 0, "PRP", "kbnc", 3, &e, &nn, &residue, &isPrp, 0, 1000, level, &maxErr,
                                false, &at20, preferProth);
    }
    // Worked out with GMP, independently of the library: KbncValue(3, 2, 10, 1) is 3 * 1024 + 1 =
    // 3073. k is multiplied as a signed long, b and n are unsigned.
    static Integer KbncValue(int64_t k, uint32_t b, uint32_t n, int32_t c) {
        Integer v;
        mpz_ui_pow_ui(v.mpz, b, n);
        mpz_mul_si(v.mpz, v.mpz, k);
        return v + c;
    }
    // The text of the first status line up to its first space, such as "mulkGen" from "mulkGen
    // PRP: 1000003 1000/20000 ...". With no status line the result is "", so a label comparison
    // fails instead of reading front() of an empty list.
    std::string FirstStatusLabel() const {
        const auto lines = sink.StatusLines();
        return lines.empty() ? "" : lines.front().substr(0, lines.front().find(' '));
    }

    // Presets that differ from what a completed test writes: a prime gives residue 1 and isPrp 1,
    // so a value still at its preset means the output was left alone.
    Integer residue = Integer(12345);
    Integer at20 = Integer(777);
    int32_t isPrp = -1;
    double maxErr = -1.0;
};

std::string ReadFile(const char* path) {
    std::string contents;
    platform::ReadWholeFile(path, contents);
    return contents;
}

TEST_F(MulkernLibraryTest, FirstSetUpTakesTheSinkAndLaterOnesOnlyTheFlags) {
    // With no sink installed, the next set-up call is the first one and takes the sink it is
    // given.
    GlobalOutputSink.store(nullptr);
    EXPECT_STREQ(mulk_Version_String, "");
    mulk_Proth_SetupRuntimeEnvironment(&sink, false, false);
    EXPECT_STREQ(mulk_Version_String, "FFTVer=24.9, DllVer=1.1.5");
    EXPECT_EQ(ClockTicksPerSecond, 1000);

    HookSink other;  // installs itself; the library keeps its own sink
    // Undoes the installation made by the constructor of other, so that the second set-up call
    // finds the first sink in place and has to keep it.
    GlobalOutputSink.store(&sink);
    sink.logPath = strdup(dir.File("messages.log").c_str());
    // Both flags change from false to true here. The FFT line expected below shows that the new
    // flags took effect even though the new sink did not.
    mulk_Proth_SetupRuntimeEnvironment(&other, true, true);
    EXPECT_EQ(GlobalOutputSink.load(), &sink);
    EXPECT_STREQ(mulk_Version_String, "FFTVer=24.9, DllVer=1.1.5");

    // The exponent is 20001 bits long. Its top bit needs no squaring, which leaves the 20000 steps
    // shown in the status line.
    Integer e = PowerOfTwoPlus(20000, 1), n = kN;
    mulk_Generic("PRP", "1000003", 3, &e, &n, &residue, &isPrp, 0, 1000, 0, 1, &maxErr, false);
    EXPECT_EQ(other.Count(), 0u);
    ASSERT_EQ(sink.Infos().size(), 1u);
    // rfind with position 0 can match only at the start of the string, so this is a "starts with"
    // check. The same form is used for the other long texts.
    EXPECT_EQ(sink.Infos()[0].rfind("SSE2 Generic FFT: size=(32,0.625)\n", 0), 0u) << sink.Infos()[0];
    EXPECT_NE(ReadFile("messages.log").find("SSE2 Generic FFT: size=(32,0.625)\n"), std::string::npos);
    EXPECT_EQ(sink.StatusLines().back(), "mulkGen PRP: 1000003 1000/20000 mro=0\r");
}

// The fixture's sink exists but is not installed, so its count stays 0 on both the successful run
// and the failing one. The return values must still be right without a sink.
TEST_F(MulkernLibraryTest, FirstSetUpWithoutASinkDropsEveryText) {
    GlobalOutputSink.store(nullptr);
    mulk_Proth_SetupRuntimeEnvironment(nullptr, true, false);
    EXPECT_EQ(Generic(), 1);
    kit.setupCode = kKitTooLarge;
    EXPECT_EQ(Generic(), kPrpNumericError);
    EXPECT_EQ(sink.Count(), 0u);
}

TEST_F(MulkernLibraryTest, FirstSetUpAddsTheProcessorKeysAndKeepsTheMeasuredSpeed) {
    probe.speedMhz = 10.0;
    mulk_Proth_SetupRuntimeEnvironment(&sink, false, false);
    // The section already in the file stays first and unchanged, and the processor keys are
    // appended in a section of their own.
    EXPECT_EQ(ReadFile("qorv.ini"),
              "[Qorv]\nMODE=PRP\n\n[Vantrel_FFTs]\nCpuSupportsRDTSC=99\nCpuSupportsCMOV=99\nCpuSupportsPrefetch=99\n"
              "CpuSupportsMMX=99\nCpuSupportsSSE=99\nCpuSupportsSSE2=99\nCPU_L1_Cache_Size=9999\n"
              "CPU_L2_Cache_Size=9999\nCPU_L1_Cache_Line_Size=9999\nCPU_L2_Cache_Line_Size=9999\n"
              "CPU_L1_Data_Tlbs=9999\nCPU_L2_Data_Tlbs=9999\n");
    // The section now has a full set of processor keys, yet their 99 and 9999 values do not count
    // as overrides.
    EXPECT_FALSE(bOverridesInEffect);
    // The kit's own measurement after the overrides' clamped one: not clamped.
    EXPECT_EQ(KitCpuSpeed, 10.0);
    char text[1024];
    mulk_getCpuDescription(text, 1);
    // The 10 MHz reading appears here as the clamped 25.00, while KitCpuSpeed above keeps the
    // unclamped 10.0.
    EXPECT_EQ(std::string(text).rfind("Test CPU\nCPU speed: 25.00 MHz\n", 0), 0u) << text;
}

TEST_F(MulkernLibraryTest, OverridesAreAppliedAgainAfterTheKitsOwnDetection) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the set-up reads the file.
    std::ofstream("qorv.ini") << "[Qorv]\nMODE=PRP\n[Vantrel_FFTs]\nCpuSupportsSSE2=0\nCPU_L2_Cache_Size=-1\n";
    mulk_Proth_SetupRuntimeEnvironment(&sink, true, false);
    EXPECT_EQ(KitCpuFeatures & kCpuSse2, 0u);
    EXPECT_EQ(KitL2CacheSize, -1);
    EXPECT_TRUE(bOverridesInEffect);
    EXPECT_STREQ(OverrideReport, "\tSSE2 off\n\tL2 cache size=-1\n");
    EXPECT_EQ(Generic(), 1);
    // The override reaches the choice of FFT text as well: with the SSE2 bit cleared the line
    // begins with "x86" instead of "SSE2".
    EXPECT_EQ(sink.Infos().front().rfind("x86 Generic FFT", 0), 0u);
}

TEST_F(MulkernLibraryTest, BitAdjustmentFollowsTheLevelAndIsRestoredOnEveryRoad) {
    // Levels -1, 1 and 2 replace the host's adjustment and do not add to it: from 0.1, level -1
    // gives 0.3, not 0.4. Level 0, and level 3 which has no adjustment of its own, leave the 0.1
    // in force.
    const struct {
        int level;
        double duringTest;
    } levels[] = {{-1, 0.3}, {0, 0.1}, {1, -0.3}, {2, -0.6}, {3, 0.1}};
    enum Road { kSuccess, kSetupError, kFallback };
    for (const auto& level : levels)
        for (Road road : {kSuccess, kSetupError, kFallback}) {
            SCOPED_TRACE(FormatText("level %d, road %d", level.level, road));
            kit.setups.clear();
            kit.setupCode = road == kSetupError ? kKitTooLarge : 0;
            KitBitAdjust = 0.1;  // not 0.0, so that a reset to 0 shows
            // k = 0 makes the kit turn down the k*b^n+c set-up, after which the library sets up
            // again on kN. That is why the fall-back road records two set-ups below.
            const int64_t result = road == kFallback ? Kbnc(0, 2, 10, 1, kN, level.level)
                                                     : Generic(level.level);
            EXPECT_EQ(result, road == kSetupError ? kPrpNumericError : 1);
            ASSERT_EQ(kit.setups.size(), road == kFallback ? 2u : 1u);
            // Both set-ups of a fall-back must run under the level's adjustment, so it may be put
            // back only after the second one has finished its work.
            for (const auto& setup : kit.setups) EXPECT_EQ(setup.bitAdjust, level.duringTest);
            EXPECT_EQ(KitBitAdjust, 0.1);
        }
}

TEST_F(MulkernLibraryTest, KbncTestRunsOnTheSpecialFormWhenNIsExactlyThatNumber) {
    const Integer N = KbncValue(3, 2, 2208, 1);  // a prime
    for (bool prefer : {false, true}) {
        SCOPED_TRACE(prefer);
        kit.setups.clear();
        sink.Clear();
        // Moves the test clock between passes, because the label check below needs a status line
        // from this pass too.
        clock.Advance(10000);
        EXPECT_EQ(Kbnc(3, 2, 2208, 1, N, 0, prefer), 1);
        EXPECT_EQ(isPrp, 1);
        ASSERT_EQ(kit.setups.size(), 1u);
        EXPECT_TRUE(kit.setups[0].kbnc);
        EXPECT_EQ(kit.setups[0].k, 3.0);
        EXPECT_EQ(kit.setups[0].preferProth, prefer);
        EXPECT_EQ(kit.setups[0].plannedMulConst, 3);
        EXPECT_EQ(FirstStatusLabel(), prefer ? "mulkProth" : "mulkIBDWT");
        Integer shifted = N - 1;
        shifted.ShiftBits(20);
        // The expected value comes from PowMod on the shifted exponent, so the intermediate
        // residue is checked against arithmetic that does not go through the kit.
        EXPECT_EQ(Hex(at20), Hex(PowMod(Integer(3), shifted, N)));
    }
}

TEST_F(MulkernLibraryTest, KbncTestFallsBackToTheGeneralSetUpOnN) {
    // A double has 53 significant bits. 2^53+1 rounds to 2^53, and since doubles above 2^54 are 4
    // apart, 2^54+2 rounds to 2^54. 2^54+4 is exact, so it gets past the precision check and it is
    // the kit that declines it.
    const int64_t k53 = (int64_t{1} << 53) + 1, k54 = (int64_t{1} << 54) + 2, k54x = (int64_t{1} << 54) + 4;
    const struct Row {
        const char* what;
        int64_t k;
        Integer N;
        // Tells apart a refusal by the library, which leaves one set-up on record, from a refusal
        // by the kit, which leaves two. For k = 0 the kit is asked although N is 2^60+1 and not
        // 0*2^10+1.
        bool kitAsked;  // whether the kit saw the k*b^n+c set-up at all
    } rows[] = {
        {"k = 0", 0, KbncValue(1, 2, 60, 1), true},
        {"k above 2^54", k54x, KbncValue(k54x, 2, 10, 1), true},
        {"k loses bits as a double (2^53+1)", k53, KbncValue(k53, 2, 10, 1), false},
        {"k loses bits as a double (2^54+2)", k54, KbncValue(k54, 2, 10, 1), false},
        {"N is not k*b^n+c", 3, KbncValue(3, 2, 10, 1) + 2, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        kit.setups.clear();
        sink.Clear();
        clock.Advance(10000);
        // A factor left over from elsewhere. The general set-up must see 1 instead, as checked
        // below.
        KitSumDiffFactor = 7;
        at20 = Integer(777);
        Integer e = row.N - 1, n = row.N;
        const int64_t result = mulk_Proth_IBDWT(row.k, 2, 10, 1, 0, "PRP", "kbnc", 3, &e, &n, &residue, &isPrp, 0,
                                                1000, 0, &maxErr, false, &at20, true);
        EXPECT_EQ(Hex(residue), Hex(PowMod(Integer(3), row.N - 1, row.N)));
        // The return value is the low 64 bits of the residue. The cast matters when the top bit is
        // set and the signed result is negative. For k = 2^54+4, N is 2^64+4097 and takes two
        // limbs, so the return value may be just part of the residue.
        EXPECT_EQ(static_cast<uint64_t>(result), mpz_getlimbn(residue.mpz, 0));
        ASSERT_EQ(kit.setups.size(), row.kitAsked ? 2u : 1u);
        const auto& general = kit.setups.back();
        EXPECT_FALSE(general.kbnc);
        EXPECT_EQ(general.sumDiffFactor, 1);
        ASSERT_EQ(general.limbs.size(), mpz_size(row.N.mpz));
        EXPECT_EQ(general.limbs[0], mpz_getlimbn(row.N.mpz, 0));
        // Hex 309 is 777, the preset: the general road does not write the intermediate residue.
        EXPECT_EQ(Hex(at20), "309");
        EXPECT_EQ(FirstStatusLabel(), "mulkGen");
        EXPECT_TRUE(sink.Errors().size() == 1u) << sink.AllText();  // the status line, no error text
    }
}

TEST_F(MulkernLibraryTest, SetUpErrorsPrintTheirTextAndRunNothing) {
    const struct {
        int code;
        const char* text;
    } rows[] = {
        {kKitVersionMismatch, "Error, the version of the gwlib FFT and the gwnum do not match\n"},
        {kKitTooLarge, "Error, this number is too large for the FFT library to handle\n"},
        {kKitBadNumber, "Error, the FFT library encountered an unknown error\n"},
    };
    for (const auto& row : rows)
        for (bool kbnc : {false, true}) {
            SCOPED_TRACE(FormatText("code %d, kbnc %d", row.code, kbnc));
            kit.setupCode = row.code;
            sink.Clear();
            isPrp = 1;  // as left by an earlier prime
            // Counts taken before the call, since the kit is shared by all rows. A failed set-up
            // must neither allocate numbers nor be closed with Done.
            const int allocs = kit.allocs, dones = kit.doneCalls;
            const Integer N = KbncValue(3, 2, 2208, 1);
            const int64_t result = kbnc ? Kbnc(3, 2, 2208, 1, N, 2) : Generic(2);
            EXPECT_EQ(result, -1);
            EXPECT_EQ(isPrp, 0);
            // Comparing the whole list also shows that a kit error on the k*b^n+c road is not
            // retried on the general set-up, which would add a second text, and that no status
            // line was printed.
            EXPECT_EQ(sink.Errors(), std::vector<std::string>{row.text});
            EXPECT_EQ(kit.allocs, allocs);
            EXPECT_EQ(kit.doneCalls, dones);
            EXPECT_EQ(KitBitAdjust, 0.0);
        }
}

TEST_F(MulkernLibraryTest, DescriptionLineShowsTheKitsChoice) {
    // With general and proth both false the line reads IBDWT and gives limbs instead of a size
    // pair. A nonzero alt adds the Proth remark, and an adjustment of 0 leaves out the bracket.
    const struct Row {
        bool general, proth;
        uint32_t alt;
        int level;
        bool sse2;
        const char* text;
        const char* label;
    } rows[] = {
        {true, false, 0, 0, true, "SSE2 Generic FFT: size=(4096,17.500)", "mulkGen"},
        {true, false, 0, -1, true, "SSE2 Generic FFT: size=(4096,17.500) [0.3 bit adj]", "mulkGen"},
        {false, true, 0, 2, false, "x86 Proth FFT: size=(4096,17.500) [-0.6 bit adj]", "mulkProth"},
        {false, false, 8192, 0, true, "SSE2 IBDWT FFT: 4096 limbs (Proth reduction FFT requires 8192 limbs)",
         "mulkIBDWT"},
        {false, false, 8192, 1, true,
         "SSE2 IBDWT FFT: 4096 limbs [-0.3 bit adj] (Proth reduction FFT requires 8192 limbs)", "mulkIBDWT"},
        {false, false, 0, -1, true, "SSE2 IBDWT FFT: 4096 limbs [0.3 bit adj]", "mulkIBDWT"},
        {false, false, 0, 0, true, "SSE2 IBDWT FFT: 4096 limbs", "mulkIBDWT"},
    };
    for (bool verbose : {true, false})
        for (const Row& row : rows) {
            SCOPED_TRACE(row.text);
            kit.fftValues = FakeKit::FftValues{4096, 17.5, row.alt, row.general, row.proth};
            // The two masks differ only in bit 0x10, which switches the text between SSE2 and x86.
            KitCpuFeatures = row.sse2 ? 0x3F : 0x2F;
            bVerbose = verbose;
            sink.Clear();
            clock.Advance(10000);
            EXPECT_EQ(Generic(row.level), 1);
            if (verbose)
                EXPECT_EQ(sink.Infos(), std::vector<std::string>{std::string(row.text) + "\n"});
            else
                EXPECT_TRUE(sink.Infos().empty());
            // Checked in both passes, because bVerbose silences the description but not the status
            // line or its label.
            EXPECT_EQ(FirstStatusLabel(), row.label);
        }
}

TEST_F(MulkernLibraryTest, ShorterStatusLineErasesTheLongerOneBeforeIt) {
    // The lengths include the "\r". Going from 20 to 15 erases the 20 characters shown before; 15
    // to 15 and 15 to 25 cover the old line completely and erase nothing.
    for (size_t length : {20, 15, 15, 25}) ShowStatusLine(std::string(length - 1, 'x') + "\r");
    EXPECT_EQ(sink.Erases(), std::vector<int>{20});
    EXPECT_EQ(sink.StatusLines().size(), 4u);
    EXPECT_EQ(LastStatusLength, 25u);
}

TEST_F(MulkernLibraryTest, AbortWaitsForTheHostAtMostFiftyTimes) {
    const struct Row {
        const char* what;
        bool exited;
        bool noWait;
        uint64_t sleeps;
    } rows[] = {
        {"host already out", true, false, 0},
        {"host never leaves", false, false, 50},
        {"no wait", false, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // An abort stays set once requested, so without this reset the flag check below would pass
        // on the strength of the row before.
        ResetLibraryState();
        mulk_bExited = row.exited;
        const uint64_t before = clock.SleepCount();
        mulk_AbortTest(row.noWait);
        EXPECT_EQ(clock.SleepCount() - before, row.sleeps);
        EXPECT_TRUE(bTestAbort.load());
    }
    // Only the middle row sleeps, so the total is its 50 waits of 100 ms.
    EXPECT_EQ(clock.TotalSleptMs(), 5000u);
}

TEST_F(MulkernLibraryTest, SetPrpTypeReturnsItsArgument) {
    // The value is stored and returned as given, with no range check: zero, negative and large
    // types all pass through.
    for (int type : {0, 6, -3, 123456}) {
        EXPECT_EQ(mulk_SetPRPType(type), type);
        EXPECT_EQ(ePRPType, type);
    }
}

// Forwards to the fake kit, except that allocating a number throws.
class ThrowingKit final : public KitBackend {
public:
    // Installs itself for its own lifetime and hands the backend back to the fake kit when
    // destroyed. The kit is held by reference and must outlive this object; in the test below it
    // is a fixture member and this is a local.
    explicit ThrowingKit(FakeKit& kit) : kit_(kit) { SetKitBackend(this); }
    ~ThrowingKit() override { SetKitBackend(&kit_); }
    int SetupKbnc(double k, uint32_t b, uint32_t n, int32_t c, uint32_t f, bool p) override {
        return kit_.SetupKbnc(k, b, n, c, f, p);
    }
    int SetupGeneralMod(const mp_limb_t* l, int c, uint32_t f) override { return kit_.SetupGeneralMod(l, c, f); }
    void Done() override { kit_.Done(); }
    // Set-up still succeeds through the forwarding calls, so the exception arises when a test is
    // already under way and has something to undo.
    KitNumber* Alloc() override { throw std::bad_alloc(); }
    void Free(KitNumber* x) override { kit_.Free(x); }
    void Copy(const KitNumber* s, KitNumber* d) override { kit_.Copy(s, d); }
    void FromBinary(const mp_limb_t* l, size_t c, KitNumber* d) override { kit_.FromBinary(l, c, d); }
    size_t ToBinary(const KitNumber* s, mp_limb_t* l, size_t r) override { return kit_.ToBinary(s, l, r); }
    void Square(KitNumber* x) override { kit_.Square(x); }
    void SquareCareful(KitNumber* x) override { kit_.SquareCareful(x); }
    void SetMulByConst() override { kit_.SetMulByConst(); }
    void ForwardFft(const KitNumber* s, KitNumber* d) override { kit_.ForwardFft(s, d); }
    void MulPretransformed(const KitNumber* s, KitNumber* d) override { kit_.MulPretransformed(s, d); }

private:
    FakeKit& kit_;
};

TEST_F(MulkernLibraryTest, ExceptionsEndAsTheExportsErrorResult) {
    ThrowingKit throwing(kit);
    const int dones = kit.doneCalls;
    EXPECT_EQ(Generic(2), kPrpNumericError);
    EXPECT_EQ(isPrp, 0);
    EXPECT_EQ(sink.Errors().back(), "Error, the FFT library encountered an unknown error\n");
    EXPECT_EQ(KitBitAdjust, 0.0);
    // Unlike a failed set-up, this one succeeded before the throw, so it must be closed, and
    // exactly once.
    EXPECT_EQ(kit.doneCalls, dones + 1);

    Integer N = kN;
    ASSERT_TRUE(mulk_Zexpmod_Setup("L", "X", 10, 0, &N, false, 0, 0, 0, 0, 0, false, 2, 0));
    // A non-null value that is no real handle, so the null check after the call proves that the
    // export cleared it.
    ZexpmodHandle h = reinterpret_cast<ZexpmodHandle>(1);
    Integer base(3), e(5);
    double err = 0;
    mulk_Zexpmod_FirstExponent(&base, &e, &h, &err);
    EXPECT_EQ(h, nullptr);
    EXPECT_FALSE(bErrorCheck);  // forced for the first exponent only
    // The chain is still closed after its first exponent failed, and the bit adjustment must be
    // back at 0.0 afterwards.
    mulk_Zexpmod_Cleanup();
    EXPECT_EQ(KitBitAdjust, 0.0);
}

}  // namespace
