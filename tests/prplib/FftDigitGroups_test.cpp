// Zero-padded products for every digit size with group code and the two below it (the general
// loop), against GMP: operands of a group less one digit, one group, and two groups and a
// tail, in digit patterns that stress the carries both ways: a carry that ripples from the
// lowest digit through all the others (raw digits half - 1 above one of half), every digit
// carrying (all ones), no digit carrying with every digit at its largest, and random bits (whose
// outputs of both signs leave the carry between the two carrying streams either way). Then
// that carry's signed addition on its own.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "prplib/FftDigitGroups.h"
#include "prplib/FftKit.h"
#include "prplib/FftMultiplier.h"
#include "prplib/FftPlans.h"
#include "support/Mpz.h"

namespace {

enum class Pattern { kRipple, kAllOnes, kHalfLessOne, kRandom };

// An integer of `digits` raw digits of w bits, the top one nonzero.
void Operand(mpz_t x, Pattern pattern, unsigned w, size_t digits, gmp_randstate_t random) {
    const unsigned long half = 1ul << (w - 1);
    mpz_set_ui(x, 0);
    for (size_t i = digits; i-- > 0;) {
        mpz_mul_2exp(x, x, w);
        switch (pattern) {
            case Pattern::kRipple: mpz_add_ui(x, x, i == 0 ? half : half - 1); break;
            case Pattern::kAllOnes: mpz_add_ui(x, x, 2 * half - 1); break;
            case Pattern::kHalfLessOne: mpz_add_ui(x, x, half - 1); break;
            case Pattern::kRandom: {
                Mpz digit;
                mpz_urandomb(digit.v, random, w);
                if (i + 1 == digits) mpz_setbit(digit.v, w - 1);
                mpz_add(x, x, digit.v);
                break;
            }
        }
    }
}

TEST(FftDigitGroupsTest, ProductsAgreeWithGmpForEveryDigitSizeAndPattern) {
    SetMeasuredPlansFrom(UINT32_MAX);
    gmp_randstate_t random;
    gmp_randinit_default(random);
    gmp_randseed_ui(random, 15);
    for (unsigned w = kFftFirstGroupBits - 2; w <= kFftLastGroupBits; ++w) {
        FftMultiplier m(512, w, false);
        const size_t group = 64 / std::gcd(w, 64u);
        for (const size_t digits : {group - 1, group, 2 * group + 5}) {
            for (const Pattern pattern : {Pattern::kRipple, Pattern::kAllOnes, Pattern::kHalfLessOne, Pattern::kRandom}) {
                SCOPED_TRACE("w " + std::to_string(w) + " digits " + std::to_string(digits) + " pattern " +
                             std::to_string(static_cast<int>(pattern)));
                Mpz a, b, want, got;
                Operand(a.v, pattern, w, digits, random);
                Operand(b.v, Pattern::kRandom, w, digits, random);
                ASSERT_LE(mpz_sizeinbase(a.v, 2), m.MaxOperandBits());
                FftProductCheck check;
                m.Square(got.v, a.v, check);
                mpz_mul(want.v, a.v, a.v);
                EXPECT_EQ(mpz_cmp(got.v, want.v), 0) << "square";
                EXPECT_LT(check.roundoff, kFftTrustBound);
                EXPECT_FALSE(check.carryFailed || check.wrongOutput);

                FftSpectrum spectrum;
                m.Transform(b.v, spectrum);
                m.Multiply(got.v, a.v, spectrum, check);
                mpz_mul(want.v, a.v, b.v);
                EXPECT_EQ(mpz_cmp(got.v, want.v), 0) << "product";
                EXPECT_FALSE(check.carryFailed || check.wrongOutput);
            }
        }
    }
    gmp_randclear(random);
}

// The lower stream's carry added into the limbs above: carries and borrows through whole
// limbs, into and out of the sign, and the largest carries of either sign.
TEST(FftDigitGroupsTest, ASignedCarryAddsAsTwosComplement) {
    constexpr uint64_t kOnes = ~uint64_t{0};
    struct Case {
        std::vector<uint64_t> before;
        size_t at;
        int64_t value;
        std::vector<uint64_t> after;
    };
    const Case cases[] = {
        {{5, 7, 0}, 1, 3, {5, 10, 0}},
        {{5, kOnes, kOnes, 0}, 1, 1, {5, 0, 0, 1}},
        {{5, 0, 0, 1}, 1, -1, {5, kOnes, kOnes, 0}},
        {{0, 2, 0}, 1, -3, {0, kOnes, kOnes}},                 // below zero: the sign bit set
        {{0, kOnes, kOnes}, 1, 3, {0, 2, 0}},                  // and back
        {{0, 0, 0}, 0, INT64_MIN, {uint64_t{1} << 63, kOnes, kOnes}},
        {{kOnes, 0, 0}, 0, INT64_MAX, {(uint64_t{1} << 63) - 2, 1, 0}},
        {{1, 2, 3}, 2, 0, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        std::vector<uint64_t> limbs = c.before;
        fft_groups::AddSignedAt(limbs.data(), limbs.size(), c.at, c.value);
        EXPECT_EQ(limbs, c.after) << "value " << c.value << " at " << c.at;
    }
}

}  // namespace
