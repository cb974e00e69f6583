// Zexpmod chains: values against nested powm on both set-ups and both base roads, status
// lines, numeric errors and abort inside a step, set-up failures, and handle hygiene.
#include "prplib/ZexpmodChain.h"

#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "prplib/RunPrp.h"
#include "prplib/StatusLine.h"
#include "prplib/mulkern.h"

namespace {

const Integer kM521 = PowerOfTwoPlus(521, -1);

// Every reading of the time is one second after the one before.
class SteppingClock final : public platform::Clock {
public:
    // Time moves only when it is read, so elapsed seconds count the readings: the first gives
    // 1001000. now_ is mutable because the interface makes the reading const.
    uint64_t NowMs() const override { return now_ += 1000; }
    void SleepMs(uint32_t) override {}

private:
    mutable uint64_t now_ = 1000000;
};

size_t Bits(const Integer& v) { return mpz_sizeinbase(v.mpz, 2); }

class ZexpmodChainTest : public EngineTest {
protected:
    bool Setup(bool useKbnc, uint32_t total = 500, uint32_t interval = 0, int level = 0, int64_t k = 1) {
        Integer n = N;
        return mulk_Zexpmod_Setup("L", "X", total, 0, &n, useKbnc, k, 2, 521, -1, 0, false, level, interval);
    }
    Integer Value(ZexpmodHandle h) {
        Integer v;
        mulk_Zexpmod_ResidueValue(&h, &v);
        return v;
    }
    ZexpmodHandle First(const Integer& base, const Integer& E) {
        Integer b = base, e = E;
        ZexpmodHandle h = nullptr;
        mulk_Zexpmod_FirstExponent(&b, &e, &h, &maxErr);
        return h;
    }
    ZexpmodHandle Next(ZexpmodHandle in, const Integer& E) {
        Integer e = E;
        ZexpmodHandle h = nullptr;
        mulk_Zexpmod_NextExponent(&in, &e, &h, &maxErr);
        return h;
    }

    Integer N = kM521;
    double maxErr = -1.0;
};

// Each step raises the previous residue to a new exponent, so the chain is worth base^(E1*E2*E3)
// mod N, here built with one powm per step.
TEST_F(ZexpmodChainTest, ChainedValuesAgreeWithNestedPowm) {
    const Integer E1 = Int("3") * PowerOfTwoPlus(300, 0) + 11, E2 = PowerOfTwoPlus(150, 3), E3 = Int("12345");
    const struct {
        const char* what;
        Integer base;
    } bases[] = {{"254 (the PRP road)", Int("254")}, {"255", Int("255")}, {"2^100+7", PowerOfTwoPlus(100, 7)}};
    for (bool useKbnc : {false, true})
        for (const auto& base : bases) {
            SCOPED_TRACE(FormatText("%s, kbnc %d", base.what, useKbnc));
            ASSERT_TRUE(Setup(useKbnc));
            ZexpmodHandle h1 = First(base.base, E1);
            ZexpmodHandle h2 = Next(h1, E2);
            ZexpmodHandle h3 = Next(h2, E3);
            const Integer r1 = PowMod(base.base, E1, N), r2 = PowMod(r1, E2, N), r3 = PowMod(r2, E3, N);
            EXPECT_EQ(Hex(Value(h1)), Hex(r1));
            EXPECT_EQ(Hex(Value(h3)), Hex(r3));
            EXPECT_EQ(maxErr, 0.0);
            // E = 1 and E = 0 do no squaring: a copy.
            ZexpmodHandle copy = Next(h2, Int("1"));
            ZexpmodHandle copy0 = Next(h2, Int("0"));
            EXPECT_NE(copy, h2);
            EXPECT_EQ(Hex(Value(copy)), Hex(r2));
            // E = 0 gives r2 again and not 1, as the power would be.
            EXPECT_EQ(Hex(Value(copy0)), Hex(r2));
            ZexpmodHandle negative = Next(h2, Int("-5"));
            // The sign is dropped: -5 acts as 5, with no modular inverse.
            EXPECT_EQ(Hex(Value(negative)), Hex(PowMod(r2, Integer(5), N)));
            mulk_Zexpmod_ReleaseHandle(&h1);
            mulk_Zexpmod_ReleaseHandle(&h2);
            // Only squarings are counted, one less than the bits of each exponent: 301 + 150 + 13,
            // and 2 for the -5, make 466. The copies add nothing.
            EXPECT_EQ(mulk_Zexpmod_Cleanup(), (Bits(E1) - 1) + (Bits(E2) - 1) + (Bits(E3) - 1) + 2);
            EXPECT_EQ(kit.LiveNumbers(), 0);
        }
}

TEST_F(ZexpmodChainTest, SmallBasesTakeThePrpRoadWithForcedErrorChecks) {
    for (int base : {254, 255}) {
        SCOPED_TRACE(base);
        ASSERT_TRUE(Setup(false));
        const int ffts = kit.forwardFfts;
        const size_t ops = kit.operations.size();
        kit.mulConsts.clear();
        First(Integer(base), PowerOfTwoPlus(200, 1));
        // 254 is still taken as a small constant multiplied in during the squarings, so it needs
        // no transform of its own; 255 goes through one forward FFT.
        EXPECT_EQ(kit.forwardFfts - ffts, base == 254 ? 0 : 1);
        if (base == 254) {
            EXPECT_EQ(kit.mulConsts, std::vector<uint32_t>{254});
        }
        // Only the operations added since the snapshot are looked at. Each must carry the
        // round-off flag, though the global bErrorCheck is still false afterwards, so the checking
        // is asked for per operation and leaves the setting alone.
        for (size_t i = ops; i < kit.operations.size(); ++i) EXPECT_TRUE(kit.operations[i].mode & kKitModeRoundoff);
        EXPECT_FALSE(bErrorCheck);
        mulk_Zexpmod_Cleanup();
    }
}

TEST_F(ZexpmodChainTest, BaseIsReducedModuloNFirst) {
    ASSERT_TRUE(Setup(false));
    const Integer E = PowerOfTwoPlus(90, 1);  // odd
    ZexpmodHandle negative = First(Int("-3"), E);
    EXPECT_EQ(Hex(Value(negative)), Hex(N - PowMod(Integer(3), E, N)));
    ZexpmodHandle above = First(N + 5, E);
    EXPECT_EQ(Hex(Value(above)), Hex(PowMod(Integer(5), E, N)));
    mulk_Zexpmod_Cleanup();
}

TEST_F(ZexpmodChainTest, StatusLinesFollowTheIntervalAndTheTwoSecondGap) {
    ASSERT_TRUE(Setup(false, 500, 0));
    ZexpmodHandle h = First(Int("255"), PowerOfTwoPlus(1000, 1));
    EXPECT_NE(h, nullptr);
    EXPECT_EQ(sink.StatusLines(), std::vector<std::string>{"mulkGen L: X 0/500\r"});
    mulk_Zexpmod_Cleanup();

    sink.Clear();
    SteppingClock stepping;
    platform::SetCurrentClock(&stepping);
    ASSERT_TRUE(Setup(false, 500, 64));
    h = First(Int("255"), PowerOfTwoPlus(1000, 1));
    platform::SetCurrentClock(&clock);
    std::vector<std::string> expected{"mulkGen L: X 0/500\r"};
    // A clock reading every 64 squarings adds a second, and a gap of exactly two is not enough:
    // after the line at 64, 128 and 192 stay silent and 256 prints. The next after 832 would be
    // 1024, past the 1000 squarings. The counter is not capped at the total of 500.
    for (int counter : {64, 256, 448, 640, 832}) expected.push_back(FormatText("mulkGen L: X %d/500 mro=0\r", counter));
    EXPECT_EQ(sink.StatusLines(), expected);
    EXPECT_EQ(mulk_Zexpmod_Cleanup(), 1000u);
}

TEST_F(ZexpmodChainTest, NumericErrorEndsTheStepWithItsPartialResultAndAFailingRoundoff) {
    const struct Row {
        const char* what;
        FakeKit::Fault fault;
        const char* text;
    } rows[] = {
        {"illegal sum", {kKitIllegalSum}, "Iteration: 485/500 ERROR: ILLEGAL SUMOUT\n   (Test aborted, try again using the -a1 switch)\n"},
        {"sums differ", {kKitSumsDiffer, 0.0, true, 1.0, 2.0}, nullptr},
        {"round-off", {0, 0.45}, "Iteration: 485/500 ERROR: ROUND OFF 0.45>0.40\n   (Test aborted, try again using the -a1 switch)\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(Setup(false, 500, 0, 0));
        sink.Clear();
        const int before = kit.OperationsSinceSetup();
        ZexpmodHandle first = First(Int("300"), PowerOfTwoPlus(10, 0));  // 10 squarings
        ASSERT_EQ(kit.OperationsSinceSetup() - before, 10);
        kit.InjectAt(15, row.fault);  // the 5th of E2's 20 squarings: bit 15
        ZexpmodHandle partial = Next(first, PowerOfTwoPlus(20, 0));
        kit.InjectAt(15, {});
        const auto errors = sink.Errors();
        ASSERT_GE(errors.size(), 2u);
        EXPECT_EQ(errors[errors.size() - 2], "\n");
        const std::string expected =
            row.text ? row.text : "Iteration: 485/500 ERROR: SUM(INPUTS) != SUM(OUTPUTS),\n   1 != 2\n";
        EXPECT_EQ(errors.back().substr(0, expected.size()), expected);
        // Raised above the 0.40 limit even when the fault itself carried no round-off, so a host
        // that looks only at maxErr still sees that the step failed.
        EXPECT_GT(maxErr, 0.4);
        // The faulty fifth squaring still counts and its value is kept: 2^5 = 32 is the power
        // reached. The message shows what is left of the total, 500 - 15 = 485.
        EXPECT_EQ(Hex(Value(partial)), Hex(PowMod(Value(first), Integer(32), N)));
        EXPECT_EQ(mulk_Zexpmod_Cleanup(), 15u);
    }
}

TEST_F(ZexpmodChainTest, WithoutAChainTotalAnErrorCountsAgainstTheStepsOwnSquarings) {
    ASSERT_TRUE(Setup(false, 0, 0, 0));
    ZexpmodHandle first = First(Int("300"), PowerOfTwoPlus(10, 0));
    kit.InjectAt(15, {kKitIllegalSum});  // the 5th of the step's 20 squarings
    sink.Clear();
    Next(first, PowerOfTwoPlus(20, 0));
    kit.InjectAt(15, {});
    const auto errors = sink.Errors();
    ASSERT_FALSE(errors.empty());
    // With a total of 0 the message counts upwards within the step, 5 of the 20 squarings of 2^20,
    // instead of showing what the chain has left.
    EXPECT_EQ(errors.back(), "Iteration: 5/20 ERROR: ILLEGAL SUMOUT\n   (Test aborted, try again using the -a1 switch)\n");
    mulk_Zexpmod_Cleanup();
}

TEST_F(ZexpmodChainTest, NumericErrorOnThePrpRoadAlsoFailsTheRoundoff) {
    ASSERT_TRUE(Setup(false));
    kit.InjectAt(5, {kKitIllegalSum});
    ZexpmodHandle h = First(Int("3"), PowerOfTwoPlus(400, 1));
    EXPECT_GT(maxErr, 0.4);
    // On this road the failed step gives 0 rather than the partial power the other road keeps.
    EXPECT_EQ(Hex(Value(h)), "0");
    mulk_Zexpmod_Cleanup();
}

TEST_F(ZexpmodChainTest, AbortEndsTheStepAfterItsCurrentBit) {
    KitBitAdjust = 0.1;
    ASSERT_TRUE(Setup(false, 500, 0, 2));
    EXPECT_EQ(KitBitAdjust, -0.6);
    ZexpmodHandle first = First(Int("300"), PowerOfTwoPlus(100, 0));
    mulk_AbortTest(true);
    ZexpmodHandle partial = Next(first, Int("7") * PowerOfTwoPlus(50, 0));  // bits 110 then zeros
    // The leading 1 of 7*2^50 is the base itself; the next bit is also 1, so one squaring and one
    // multiplication give x^3 before the abort stops the step.
    EXPECT_EQ(Hex(Value(partial)), Hex(PowMod(Value(first), Integer(3), N)));
    ZexpmodHandle again = Next(partial, PowerOfTwoPlus(50, 0));
    // The abort stays in force, so this step too ends after one bit, a single squaring. The
    // chain's count is then 100 + 1 + 1 = 102.
    EXPECT_EQ(Hex(Value(again)), Hex(PowMod(Value(partial), Integer(2), N)));
    EXPECT_EQ(mulk_Zexpmod_Cleanup(), 102u);
    EXPECT_EQ(KitBitAdjust, 0.1);
}

TEST_F(ZexpmodChainTest, FailedSetUpLeavesNoChainBehind) {
    // The least positive whole number a double cannot hold: it would round to 2^53. That is found
    // before the kit is asked, hence kitAsked is false in its row.
    const int64_t k53 = (int64_t{1} << 53) + 1;
    const struct Row {
        const char* what;
        int64_t k;
        int code;
        const char* text;
        bool kitAsked;
    } rows[] = {
        {"k = 0", 0, 0, "Error, the FFT library encountered an unknown error\n", true},
        {"k loses bits as a double", k53, 0, "Error, the FFT library encountered an unknown error\n", false},
        {"too large", 1, kKitTooLarge, "Error, this number is too large for the FFT library to handle\n", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ResetLibraryState();
        ClockTicksPerSecond = 1000;
        sink.Clear();
        kit.setups.clear();
        kit.setupCode = row.code;
        KitBitAdjust = 0.1;
        if (row.k == k53) {
            Integer v;
            mpz_ui_pow_ui(v.mpz, 2, 521);
            mpz_mul_si(v.mpz, v.mpz, k53);
            N = v + (-1);
        } else {
            N = kM521;
        }
        EXPECT_FALSE(Setup(true, 500, 100, 1, row.k));
        N = kM521;
        EXPECT_EQ(sink.Errors(), std::vector<std::string>{row.text});
        EXPECT_EQ(kit.setups.size(), row.kitAsked ? 1u : 0u);
        EXPECT_EQ(KitBitAdjust, 0.1);
        EXPECT_EQ(ChainTotal, 0u);

        kit.setupCode = 0;
        sink.Clear();
        Integer e = Int("1000002"), n = Int("1000003"), residue;
        int32_t isPrp = 0;
        double err = 0;
        EXPECT_EQ(mulk_Generic("PRP", "1000003", 3, &e, &n, &residue, &isPrp, 0, 1000, 0, 1, &err, false), 1);
        // A plain test right after the failure must work and show its own total: 1000002 has 20
        // bits, so 19 squarings, where a leftover chain total would show 500.
        EXPECT_EQ(sink.StatusLines(), std::vector<std::string>{"mulkGen PRP: 1000003 0/19\r"});
    }
}

TEST_F(ZexpmodChainTest, ReleasedAndMissingHandlesAreHarmless) {
    ASSERT_TRUE(Setup(false));
    ZexpmodHandle h = First(Int("300"), Int("5"));
    const int frees = kit.frees;
    mulk_Zexpmod_ReleaseHandle(&h);
    EXPECT_EQ(h, nullptr);
    // The first release set h to null, which makes this one a no-op; frees grows by one in all.
    mulk_Zexpmod_ReleaseHandle(&h);
    mulk_Zexpmod_ReleaseHandle(nullptr);
    EXPECT_EQ(kit.frees, frees + 1);

    // -1 cannot be a residue, so it marks a missing value.
    EXPECT_EQ(Hex(Value(nullptr)), "-1");
    EXPECT_EQ(Next(nullptr, Int("5")), nullptr);

    ZexpmodHandle live = First(Int("300"), Int("5"));
    // Makes the very next conversion report an oversized result, which must end in -1 and an error
    // text, with the number still owned by the chain and freed by Cleanup.
    kit.OversizeToBinaryCall(kit.toBinaryCalls + 1);
    EXPECT_EQ(Hex(Value(live)), "-1");
    EXPECT_EQ(sink.Errors().back(), "Error, Bad computation of bit size in mulkern.dll (1)\n");
    mulk_Zexpmod_Cleanup();
    EXPECT_EQ(kit.LiveNumbers(), 0);
}

}  // namespace
