// The fake kit does what the engine tests rely on: exact values by default, and each
// injection exactly where it was asked for.
#include "support/FakeKit.h"

#include <gtest/gtest.h>

namespace {

// Constructing fake_ installs it as the current backend, so the free Kit functions called below
// reach it. GoogleTest builds a new fixture for each test, so injections and counts never carry
// over.
class FakeKitTest : public ::testing::Test {
protected:
    // The modulus fits in one limb and is far above the small products checked here, so they come
    // back unreduced.
    int SetupSmall() {
        const mp_limb_t n = 1000003;
        return KitSetupGeneralMod(&n, 1, 0);
    }
    // The limb starts at 0 because a zero number yields a count of 0 and writes nothing.
    uint64_t Value(const KitNumber* x) {
        mp_limb_t limb = 0;
        EXPECT_LE(KitToBinary(x, &limb, 1), 1u);
        return limb;
    }

    FakeKit fake_;
};

TEST_F(FakeKitTest, IsInstalledAndComputesExactly) {
    EXPECT_EQ(&CurrentKitBackend(), &fake_);
    ASSERT_EQ(SetupSmall(), 0);
    KitNumber* x = KitAlloc();
    const mp_limb_t three = 3;
    KitFromBinary(&three, 1, x);
    KitMulConst = 3;
    KitSetMulByConst();
    KitSquareMode = kKitModeMulConst;
    // 3 squared is 9, and the mode's constant makes it 27.
    KitSquare(x);
    EXPECT_EQ(Value(x), 27u);
    ASSERT_EQ(fake_.operations.size(), 1u);
    EXPECT_EQ(fake_.operations[0].mode, kKitModeMulConst);
    EXPECT_EQ(fake_.mulConsts, std::vector<uint32_t>{3});
    EXPECT_EQ(fake_.LiveNumbers(), 1);
    // Ends the life of x too, without a separate free: the live count drops from 1 to 0.
    KitDone();
    EXPECT_EQ(fake_.LiveNumbers(), 0);
}

TEST_F(FakeKitTest, SetupCodesAndFftValuesAreInjected) {
    KitBitAdjust = 0.3;
    KitSumDiffFactor = 5;
    fake_.setupCode = kKitTooLarge;
    // A refused set-up is still recorded, which is why the successful one below is entry 1.
    EXPECT_EQ(KitSetupKbnc(3, 2, 2208, 1, 0, true), kKitTooLarge);
    ASSERT_EQ(fake_.setups.size(), 1u);
    EXPECT_TRUE(fake_.setups[0].kbnc);
    EXPECT_EQ(fake_.setups[0].n, 2208u);
    EXPECT_DOUBLE_EQ(fake_.setups[0].bitAdjust, 0.3);

    fake_.setupCode = 0;
    fake_.fftValues = FakeKit::FftValues{4096, 17.5, 8192, false, false};
    EXPECT_EQ(SetupSmall(), 0);
    EXPECT_EQ(fake_.setups[1].limbs, std::vector<mp_limb_t>{1000003});
    EXPECT_EQ(fake_.setups[1].sumDiffFactor, 5);
    EXPECT_EQ(KitFftEntry, 4096u);
    EXPECT_EQ(KitAltFftEntry, 8192u);
    EXPECT_FALSE(KitGeneralMod) << "the injected kind replaces the real one";
}

TEST_F(FakeKitTest, FaultsLandOnTheirOperationAndRoundoffNeedsTheCheckBit) {
    ASSERT_EQ(SetupSmall(), 0);
    FakeKit::Fault roundoff;
    roundoff.roundoff = 0.45;
    // Positions start at 1 and count plain squarings, careful squarings and multiplications
    // together. The same fault sits at 2 and 3, so only the mode bit can explain the different
    // outcomes.
    fake_.InjectAt(2, roundoff);
    fake_.InjectAt(3, roundoff);
    FakeKit::Fault sums;
    sums.errorFlags = kKitSumsDiffer;
    sums.setSums = true;
    sums.inputSum = 1.5;
    sums.outputSum = 2.5;
    fake_.InjectAt(4, sums);

    KitNumber* x = KitAlloc();
    KitSquareMode = 0;
    KitSquare(x);          // 1: nothing
    KitSquare(x);          // 2: round-off, but this squaring does not check it
    EXPECT_EQ(MAXERR, 0.0);
    KitSquareMode = kKitModeRoundoff;
    KitSquareCareful(x);   // 3: checked
    EXPECT_DOUBLE_EQ(MAXERR, 0.45);
    EXPECT_EQ(KitErrorFlags, 0u);
    KitMulPretransformed(x, x);  // 4
    EXPECT_EQ(KitErrorFlags, kKitSumsDiffer);
    EXPECT_DOUBLE_EQ(x->inputSum, 1.5);
    EXPECT_DOUBLE_EQ(x->outputSum, 2.5);

    // A new set-up clears the flags and restarts the count.
    ASSERT_EQ(SetupSmall(), 0);
    // Operation 4 left kKitSumsDiffer set, so a zero here shows the set-up cleared it.
    EXPECT_EQ(KitErrorFlags, 0u);
    EXPECT_EQ(fake_.OperationsSinceSetup(), 0);
}

TEST_F(FakeKitTest, OversizedToBinaryOnTheChosenCall) {
    ASSERT_EQ(SetupSmall(), 0);
    KitNumber* x = KitAlloc();
    fake_.OversizeToBinaryCall(2);
    mp_limb_t limb = 77;
    EXPECT_EQ(KitToBinary(x, &limb, 1), 0u);
    // A count of 2 exceeds the one limb of room offered, which is how a caller recognises an
    // oversized value. The injection is spent after this call.
    EXPECT_EQ(KitToBinary(x, &limb, 1), 2u);
    EXPECT_EQ(limb, 77u) << "zero has no limbs to write, and the oversized call writes none";
    EXPECT_EQ(KitToBinary(x, &limb, 1), 0u);
}

// Uses no fixture, since FakeKitTest would already have a fake installed when the backend is
// noted.
TEST(FakeKitLifetimeTest, PutsTheBuiltInKitAndCleanStateBack) {
    KitBackend* before = &CurrentKitBackend();
    {
        // The inner scope destroys the fake before the checks, and the non-zero values give its
        // destructor something to reset.
        FakeKit fake;
        KitBitAdjust = 0.6;
        MAXERR = 1.0;
    }
    EXPECT_EQ(&CurrentKitBackend(), before);
    EXPECT_EQ(KitBitAdjust, 0.0);
    EXPECT_EQ(MAXERR, 0.0);
}

}  // namespace
