// Whole tests on the built-in FFT kit through the library's exports: known primes and
// composites on the Proth and the Montgomery roads, a chain against nested powm, round-off
// forced by a far too small FFT and caught by the engine, and restore files written on one
// kit and resumed on the other.
#include <gtest/gtest.h>

#include <filesystem>

#include "EngineFixture.h"
#include "prplib/FftSetUp.h"
#include "prplib/FftBuffer.h"
#include "prplib/FftKit.h"
#include "prplib/FftShape.h"
#include "prplib/GmpKit.h"
#include "prplib/Kit.h"
#include "prplib/LibraryState.h"
#include "prplib/RunPrp.h"
#include "prplib/mulkern.h"

namespace {

// Builds k*2^n + c: the power of two is scaled by k before c is added, so Kbnc(3, 3912, 1) is
// 3*2^3912 + 1 and a negative c gives the numbers just below.
Integer Kbnc(int64_t k, unsigned n, int32_t c) {
    Integer v = PowerOfTwoPlus(n, 0);
    mpz_mul_si(v.mpz, v.mpz, k);
    return v + c;
}

// What one run hands back. The defaults are values the checks can tell from a real answer: isPrp
// -1 is neither verdict, maxErr -1.0 fails the "above 0" checks, and a residue still at 12345
// shows that the run wrote none.
struct Outcome {
    int64_t result = 0;
    int32_t isPrp = -1;
    Integer residue = Integer(12345);
    double maxErr = -1.0;
};

// Counts the restore files in the working directory; each comparison adds 0 or 1. Files left there
// by an earlier run count too, so the callers' exact counts need a directory without any.
size_t RestoreFiles() {
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(".")) files += entry.path().extension() == ".nvr";
    return files;
}

class FftPrpTest : public EngineTest {
protected:
    FftPrpTest() {
        SetKitBackend(nullptr);  // the library's own kit instead of the fixture's fake one
        // Numbers of a few thousand bits on the FFT (every road from 2000 bits) keep the
        // suite fast; the crossover sizes themselves are the benchmark's business.
        BuiltInKit().SetFftFromBits(2000);
        // With the threshold at the largest length, shorter plans are made without FFTW's slow
        // measuring.
        SetMeasuredPlansFrom(UINT32_MAX);
        mulk_Proth_SetupRuntimeEnvironment(&sink, true, false);
    }
    // The threshold of 2000 bits sits on the shared built-in kit and would reach later tests in
    // the same process. Clearing the backend also matters when a failed ASSERT leaves the restore
    // test early: the pointer would otherwise still name that test's local GmpKit.
    ~FftPrpTest() override {
        BuiltInKit().UseRoadRule();
        SetKitBackend(nullptr);
    }

    // One run to base 3 on k*2^n + c. The entry point takes pointers to non-const numbers, so it
    // gets copies of N and E and the caller's stay usable for the comparison with powm.
    Outcome Proth(int64_t k, unsigned n, int32_t c, const Integer& E, uint32_t interval = 0, int level = 0) {
        Outcome out;
        Integer N = Kbnc(k, n, c), e = E;
        out.result = mulk_Proth_IBDWT(k, 2, n, c, 0, "PRP", "kbnc", 3, &e, &N, &out.residue, &out.isPrp, 0, interval,
                                      level, &out.maxErr, false, nullptr, false);
        return out;
    }
    // The same for a bare N: the engine is not told k, n and c, which is how a number of special
    // form can be sent down the general road.
    Outcome Generic(const Integer& N, const Integer& E, uint32_t interval = 0) {
        Outcome out;
        Integer n = N, e = E;
        out.result = mulk_Generic("PRP", "gen", 3, &e, &n, &out.residue, &out.isPrp, 0, interval, 0, 1, &out.maxErr,
                                  false);
        return out;
    }
    // The one FFT description the test printed.
    std::string Description() const { return sink.Infos().empty() ? "" : sink.Infos().back(); }
};

TEST_F(FftPrpTest, KnownPrimesAreProbablePrimesAndCompositesGivePowmsResidue) {
    const struct Row {
        const char* what;
        int64_t k;
        unsigned n;
        int32_t c;
        bool prime;
    } rows[] = {
        {"2^4423-1", 1, 4423, -1, true},
        {"2^9689-1", 1, 9689, -1, true},
        {"2^19937-1 (at the default crossover)", 1, 19937, -1, true},
        {"3*2^3912+1", 3, 3912, 1, true},
        {"3*2^3189+1", 3, 3189, 1, true},
        {"2^5003-1", 1, 5003, -1, false},
        {"3*2^3912-1", 3, 3912, -1, false},
        {"2^4096+1", 1, 4096, 1, false},
        {"5*2^5000+3", 5, 5000, 3, false},
        {"3*2^4204-1", 3, 4204, -1, true},
        {"3*2^7559-1", 3, 7559, -1, true},
        {"5*2^4000+3", 5, 4000, 3, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Integer N = Kbnc(row.k, row.n, row.c);
        sink.Clear();
        Outcome out = Proth(row.k, row.n, row.c, N - 1);
        if (row.c == -1 || row.c == 1) {
            // k*2^n +- 1 on the weighted road, whose length the description names.
            uint32_t length = 0;
            FftShape padded;
            ASSERT_TRUE(ChooseWeightedLength(row.n, static_cast<double>(row.k), 0.0, 0, length));
            ASSERT_TRUE(ChooseFftShape(GmpTable.__gmpz_sizeinbase(N.mpz, 2), 0.0, 0, padded));
            char want[256];
            std::snprintf(want, sizeof want, "SSE2 IBDWT FFT: %u limbs (Proth reduction FFT requires %u limbs)\n",
                          length, padded.length);
            EXPECT_EQ(Description(), want);
            EXPECT_STREQ(FftKindLabel, "mulkIBDWT");
        } else {
            // rfind with position 0 can match only at the start, so this is a "starts with" test;
            // the sizes after the bracket are left open.
            EXPECT_EQ(Description().rfind("SSE2 Proth FFT: size=(", 0), 0u) << Description();
        }
        EXPECT_EQ(out.isPrp, row.prime ? 1 : 0);
        // With exponent N - 1 a prime gives residue 1. For a composite the full residue is the
        // stronger check, since the verdict 0 alone would also come out of a wrong squaring.
        EXPECT_EQ(Hex(out.residue), Hex(PowMod(Integer(3), N - 1, N)));
        EXPECT_GT(out.maxErr, 0.0) << "the careful squarings report their round-off";
        EXPECT_LT(out.maxErr, 0.4);
    }
    // The same numbers as general ones, and a random composite, on the Montgomery road.
    gmp_randstate_t random;
    gmp_randinit_default(random);
    Integer composite;
    mpz_urandomb(composite.mpz, random, 7000);
    // Setting bit 6999 makes the length exactly 7000 bits whatever was drawn; setting bit 0 makes
    // N odd, which Montgomery reduction needs. The generator starts from GMP's default seed, so
    // the number is the same on each run.
    mpz_setbit(composite.mpz, 6999);
    mpz_setbit(composite.mpz, 0);
    gmp_randclear(random);
    const Integer numbers[] = {Kbnc(1, 9941, -1), Kbnc(1, 9689, -1), composite};
    for (const Integer& N : numbers) {
        sink.Clear();
        Outcome out = Generic(N, N - 1);
        EXPECT_EQ(Description().rfind("SSE2 Generic FFT: size=(", 0), 0u) << Description();
        EXPECT_EQ(Hex(out.residue), Hex(PowMod(Integer(3), N - 1, N)));
        // N is a reference into the array, so comparing addresses picks out the third entry, the
        // composite; the two before it are Mersenne primes.
        EXPECT_EQ(out.isPrp, &N == &numbers[2] ? 0 : 1);
        EXPECT_GT(out.maxErr, 0.0);
        EXPECT_LT(out.maxErr, 0.4);
    }
}

TEST_F(FftPrpTest, TheDescriptionNamesTheLengthUsedAtEachLevel) {
    std::string last;
    for (int level : {-1, 0, 1, 2}) {
        sink.Clear();
        // The exponent 5 keeps the run tiny: only the description matters here, not the residue.
        Proth(3, 20909, 5, Integer(5), 0, level);  // c = 5: the zero-padded road
        char want[256];
        std::snprintf(want, sizeof want, "SSE2 Proth FFT: size=(%u,%.3f)", KitFftEntry, KitBitsPerWord);
        EXPECT_EQ(Description().rfind(want, 0), 0u) << Description();
        // The level's adjustment must not stay behind in the global setting, or it would add to
        // the next run's.
        EXPECT_EQ(KitBitAdjust, 0.0);
        last = Description();
    }
    // The weighted road's length moves with the level too.
    const double adjusts[] = {0.3, 0.0, -0.3, -0.6};
    for (int level : {-1, 0, 1, 2}) {
        sink.Clear();
        Proth(1, 21701, -1, Integer(5), 0, level);
        uint32_t length = 0;
        // Level -1 maps to index 0, so the levels -1, 0, 1, 2 read 0.3, 0.0, -0.3, -0.6. Level 2
        // is thus announced as "[-0.6 bit adj]", while level 0 has no bracket at all.
        ASSERT_TRUE(ChooseWeightedLength(21701, 1.0, adjusts[level + 1], 0, length));
        char want[256];
        if (level == 0)
            std::snprintf(want, sizeof want, "SSE2 IBDWT FFT: %u limbs (", length);
        else
            std::snprintf(want, sizeof want, "SSE2 IBDWT FFT: %u limbs [%.1f bit adj] (", length, adjusts[level + 1]);
        EXPECT_EQ(Description().rfind(want, 0), 0u) << Description();
    }
}

// Each link raises the previous link's residue to a new exponent: r1 = base^E1, r2 = r1^E2, r3 =
// r2^E3, all mod N. The second value is not read out, but an error in it would carry into the
// third.
TEST_F(FftPrpTest, ChainedValuesAgreeWithNestedPowm) {
    const Integer N = Kbnc(1, 9689, -1);
    for (bool useKbnc : {true, false}) {
        SCOPED_TRACE(useKbnc ? "kbnc" : "general");
        Integer n = N;
        ASSERT_TRUE(mulk_Zexpmod_Setup("L", "X", 0, 0, &n, useKbnc, 1, 2, 9689, -1, 0, false, 0, 0));
        Integer base = PowerOfTwoPlus(100, 7), E1 = PowerOfTwoPlus(3000, 11), E2 = Int("987654321987654321"),
                E3 = PowerOfTwoPlus(700, -3);
        ZexpmodHandle h1 = nullptr, h2 = nullptr, h3 = nullptr;
        double maxErr = -1.0;
        mulk_Zexpmod_FirstExponent(&base, &E1, &h1, &maxErr);
        mulk_Zexpmod_NextExponent(&h1, &E2, &h2, &maxErr);
        mulk_Zexpmod_NextExponent(&h2, &E3, &h3, &maxErr);
        const Integer r1 = PowMod(base, E1, N), r2 = PowMod(r1, E2, N), r3 = PowMod(r2, E3, N);
        Integer v1, v3;
        mulk_Zexpmod_ResidueValue(&h1, &v1);
        mulk_Zexpmod_ResidueValue(&h3, &v3);
        EXPECT_EQ(Hex(v1), Hex(r1));
        EXPECT_EQ(Hex(v3), Hex(r3));
        EXPECT_GT(maxErr, 0.0);
        EXPECT_LT(maxErr, 0.4);
        // The values are read out before this call, and it ends the chain before the next pass
        // sets up the other road.
        mulk_Zexpmod_Cleanup();
    }
}

TEST_F(FftPrpTest, RoundoffOfAFarTooSmallFftEndsTheTestThroughTheEngine) {
    // Far beyond the safe capacity: at this size the weighted transform then puts 30 bits
    // into each of its 128 digits.
    KitBitAdjust = -12.0;
    // 3838 bits over 128 digits is 29.98 bits each. Products of two such digits reach far past the
    // 53-bit mantissa of a double, so the rounding to whole numbers cannot hold.
    Outcome out = Proth(3, 3838, 1, Kbnc(3, 3838, 1) - 1, 0, 0);
    EXPECT_EQ(out.result, kPrpNumericError);
    EXPECT_EQ(out.isPrp, 0);
    EXPECT_GT(out.maxErr, 0.4);
    // An ASSERT, because back() below must not be called on an empty list.
    ASSERT_GE(sink.Errors().size(), 2u);
    EXPECT_NE(sink.Errors().back().find("ERROR: ROUND OFF"), std::string::npos) << sink.Errors().back();
    EXPECT_NE(sink.Errors().back().find("(Test aborted, try again using the -a1 switch)"), std::string::npos);
    EXPECT_EQ(Hex(out.residue), Hex(Integer(12345))) << "no residue is handed out";
    // The run leaves the caller's adjustment in place, and the chain below relies on it for its
    // own round-off.
    EXPECT_EQ(KitBitAdjust, -12.0);

    // In a chain the round-off shows in the text and in maxErr.
    Integer n = Kbnc(1, 4423, -1), base = Int("5"), E = PowerOfTwoPlus(500, 1);
    ASSERT_TRUE(mulk_Zexpmod_Setup("L", "X", 0, 0, &n, true, 1, 2, 4423, -1, 0, false, 0, 0));
    ZexpmodHandle h = nullptr;
    double maxErr = -1.0;
    // Drops the messages of the run above; its round-off line would otherwise satisfy the search
    // below.
    sink.Clear();
    mulk_Zexpmod_FirstExponent(&base, &E, &h, &maxErr);
    EXPECT_GT(maxErr, 0.4);
    bool seen = false;
    for (const std::string& e : sink.Errors()) seen |= e.find("ERROR: ROUND OFF") != std::string::npos;
    EXPECT_TRUE(seen);
    mulk_Zexpmod_Cleanup();
    KitBitAdjust = 0.0;
}

TEST_F(FftPrpTest, RestoreFilesOfOneKitAreResumedByTheOther) {
    // 50001 squarings keep a restore file; the abort at the first status line saves it.
    const Integer N = Kbnc(3, 3912, 1);
    // The exponent has 50002 bits, hence 50001 squarings after the leading one.
    const Integer E = PowerOfTwoPlus(50001, 12345);
    const Integer want = PowMod(Integer(3), E, N);
    GmpKit exact;
    for (bool exactFirst : {true, false}) {
        SCOPED_TRACE(exactFirst ? "exact kit, then FFT kit" : "FFT kit, then exact kit");
        SetKitBackend(exactFirst ? &exact : nullptr);
        sink.onError = [](const std::string& text) {
            // Status lines end in a carriage return, so other error texts do not trigger the
            // abort.
            if (text.back() == '\r') mulk_AbortTest(true);
        };
        Outcome out = Proth(3, 3912, 1, E, 1000);
        ASSERT_EQ(out.result, kPrpAborted);
        ASSERT_EQ(RestoreFiles(), 1u);

        // Stands in for a new process: with the library's state gone, the second run can get its
        // progress only from the file. The environment and clock rate are therefore set up again.
        ResetLibraryState();
        ClockTicksPerSecond = 1000;
        // Without this the resumed run would be aborted at its first status line as well.
        sink.onError = nullptr;
        sink.Clear();
        mulk_Proth_SetupRuntimeEnvironment(&sink, false, false);
        SetKitBackend(exactFirst ? nullptr : &exact);
        out = Proth(3, 3912, 1, E, 1000);
        // The whole list is compared, so the resume line must be the only one, with no FFT
        // description beside it in either direction.
        EXPECT_EQ(sink.Infos(), std::vector<std::string>{"Resuming at bit 31\n"});
        EXPECT_EQ(Hex(out.residue), Hex(want));
        // A finished run removes its file, which the next pass needs for its own count of one.
        EXPECT_EQ(RestoreFiles(), 0u);
        SetKitBackend(nullptr);
    }
}

}  // namespace
