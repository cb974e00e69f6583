// Montgomery reduction with R = 2^K - 1: the choice of K, the exact reducer against mpz
// arithmetic, and the FFT road's products against the exact reducer at the edges where it can
// go wrong (a K at the most a transform length holds, N close to R, the largest and smallest
// operands, long squaring chains whose quotients are never reduced).
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "prplib/FftBuffer.h"
#include "prplib/FftKit.h"
#include "prplib/FftMultiplier.h"
#include "prplib/FftShape.h"
#include "prplib/FftWrappedMontgomery.h"
#include "prplib/Kit.h"
#include "prplib/WrappedMontgomeryReducer.h"
#include "support/Mpz.h"

namespace {

// How a test modulus of `bits` bits is made.
enum class Shape { kRandom, kAllOnes, kSmallest, kTimesThree };

// Every recipe leaves N odd for sizes of 3 bits and up, since the reducer refuses an even N. All
// but the last give exactly `bits` bits; below 3 bits the subtraction in the last one would wrap
// around.
void MakeModulus(mpz_t n, size_t bits, Shape shape, gmp_randstate_t random) {
    switch (shape) {
        case Shape::kRandom:
            mpz_urandomb(n, random, bits);
            mpz_setbit(n, bits - 1);
            mpz_setbit(n, 0);
            break;
        case Shape::kAllOnes:  // the largest N of its size: closest to R
            mpz_set_ui(n, 0);
            mpz_setbit(n, bits);
            mpz_sub_ui(n, n, 1);
            break;
        case Shape::kSmallest:
            mpz_set_ui(n, 0);
            mpz_setbit(n, bits - 1);
            mpz_add_ui(n, n, 1);
            break;
        case Shape::kTimesThree:  // 3 | N: no even K serves
            // The factor before tripling has bits - 2 bits, so the product has bits - 1 or bits of
            // them: at 5 bits the factor is 5 or 7 and N is 15 (4 bits) or 21 (5 bits).
            mpz_urandomb(n, random, bits - 2);
            mpz_setbit(n, bits - 3);
            mpz_setbit(n, 0);
            mpz_mul_ui(n, n, 3);
            break;
    }
}

const char* ShapeName(Shape shape) {
    switch (shape) {
        case Shape::kRandom: return "random";
        case Shape::kAllOnes: return "2^b - 1";
        case Shape::kSmallest: return "2^(b-1) + 1";
        default: return "3 * odd";
    }
}

// ChooseBits is checked from two sides: the K it returns must have room and share no factor with
// N, and each smaller K down to the size of N must be refused by Fits.
TEST(WrappedMontgomeryReducerTest, ChoosesTheLeastKWhoseRIsPrimeToNWithRoomForY) {
    gmp_randstate_t random;
    gmp_randinit_default(random);
    gmp_randseed_ui(random, 3);
    Mpz n, r, g;
    for (size_t bits : {5u, 64u, 997u, 6000u, 6001u})
        for (Shape shape : {Shape::kRandom, Shape::kAllOnes, Shape::kSmallest, Shape::kTimesThree}) {
            SCOPED_TRACE(std::string(ShapeName(shape)) + " at " + std::to_string(bits) + " bits");
            MakeModulus(n.v, bits, shape, random);
            const size_t size = mpz_sizeinbase(n.v, 2);
            const uint32_t k = WrappedMontgomeryReducer::ChooseBits(n.v);
            // N lies below 2^size, so K = size + 3 has room for 8N; size + 2 has not, as each of
            // these N is above 2^(size-1).
            ASSERT_GE(k, size + 3) << "8N <= 2^K";
            for (uint32_t smaller = static_cast<uint32_t>(size); smaller < k; ++smaller)
                EXPECT_FALSE(WrappedMontgomeryReducer::Fits(n.v, smaller, nullptr)) << smaller;
            mpz_set_ui(r.v, 0);
            mpz_setbit(r.v, k);
            mpz_sub_ui(r.v, r.v, 1);
            mpz_gcd(g.v, n.v, r.v);
            EXPECT_EQ(mpz_cmp_ui(g.v, 1), 0);
            // 2^b - 1 shares 2^gcd(b, K) - 1 with R: K must be prime to b.
            if (shape == Shape::kAllOnes) {
                // At 6000 bits K = 6003, 6004, 6005 and 6006 have room but share 3, 4, 5 and 6
                // with 6000, so the first K that can serve is 6007.
                EXPECT_EQ(std::gcd(static_cast<size_t>(k), bits), 1u);
            }
            if (shape == Shape::kTimesThree) {
                EXPECT_EQ(k % 2, 1u);
            }
        }
    mpz_set_ui(n.v, 1000);
    EXPECT_FALSE(WrappedMontgomeryReducer::Fits(n.v, 20, nullptr)) << "even N";
    gmp_randclear(random);
}

// The working form of x is x*R mod N, and MulMod gives x*y/R mod N. For two imported numbers that
// is aR * bR / R = abR, again in working form, so products can be chained without converting
// between them.
TEST(WrappedMontgomeryReducerTest, ProductsAndConversionsMatchGmp) {
    gmp_randstate_t random;
    gmp_randinit_default(random);
    gmp_randseed_ui(random, 5);
    Mpz n, r, rInverse, a, b, wa, wb, got, want;
    for (size_t bits : {3u, 64u, 65u, 1000u, 20000u})
        for (Shape shape : {Shape::kRandom, Shape::kAllOnes, Shape::kTimesThree}) {
            if (bits < 8 && shape == Shape::kTimesThree) continue;
            SCOPED_TRACE(std::string(ShapeName(shape)) + " at " + std::to_string(bits) + " bits");
            MakeModulus(n.v, bits, shape, random);
            const uint32_t k = WrappedMontgomeryReducer::ChooseBits(n.v);
            WrappedMontgomeryReducer reducer(n.v, k);
            mpz_set_ui(r.v, 0);
            mpz_setbit(r.v, k);
            mpz_sub_ui(r.v, r.v, 1);
            ASSERT_NE(mpz_invert(rInverse.v, r.v, n.v), 0);
            for (int pattern = 0; pattern < 4; ++pattern) {
                SCOPED_TRACE("pattern " + std::to_string(pattern));
                mpz_urandomm(a.v, random, n.v);
                mpz_urandomm(b.v, random, n.v);
                if (pattern == 1) mpz_sub_ui(a.v, n.v, 1);  // -1 times -1: the largest T
                if (pattern == 1) mpz_sub_ui(b.v, n.v, 1);
                if (pattern == 2) mpz_set_ui(a.v, 0);
                if (pattern == 3) mpz_mul(a.v, n.v, n.v);  // Import reduces what is at or above N
                reducer.Import(wa.v, a.v);
                mpz_mul(want.v, a.v, r.v);
                mpz_mod(want.v, want.v, n.v);
                ASSERT_EQ(mpz_cmp(wa.v, want.v), 0) << "import";
                reducer.Export(got.v, wa.v);
                // Export returns the reduced value, so a itself is not the answer in pattern 3,
                // where a = N*N must come back as 0.
                mpz_mod(want.v, a.v, n.v);
                ASSERT_EQ(mpz_cmp(got.v, want.v), 0) << "export";
                // The working form's product: a*b*R mod N in and out.
                reducer.Import(wb.v, b.v);
                reducer.MulMod(got.v, wa.v, wb.v);
                mpz_mul(want.v, wa.v, wb.v);
                mpz_mul(want.v, want.v, rInverse.v);
                mpz_mod(want.v, want.v, n.v);
                EXPECT_EQ(mpz_cmp(got.v, want.v), 0) << "product";
                // The result and both operands are one number here, so the reducer must not
                // overwrite an operand it still has to read. wa goes from aR to a*a*R, and Export
                // takes the R away.
                reducer.MulMod(wa.v, wa.v, wa.v);
                reducer.Export(got.v, wa.v);
                mpz_mul(want.v, a.v, a.v);
                mpz_mod(want.v, want.v, n.v);
                EXPECT_EQ(mpz_cmp(got.v, want.v), 0) << "square in place";
            }
        }
    gmp_randclear(random);
}

TEST(FftConvolverTest, SumsOfTwoProductsMatchGmp) {
    SetMeasuredPlansFrom(UINT32_MAX);
    gmp_randstate_t random;
    gmp_randinit_default(random);
    gmp_randseed_ui(random, 9);
    Mpz a, b, c, d, got, want, t;
    for (size_t bits : {64u, 3000u, 50000u}) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        FftShape shape;
        ASSERT_TRUE(ChooseFftShape(bits, 0.0, 0, shape));
        FftMultiplier m(shape.length, shape.wordBits);
        mpz_urandomb(a.v, random, bits);
        mpz_urandomb(b.v, random, bits);
        mpz_urandomb(c.v, random, bits);
        mpz_set_ui(d.v, 0);
        mpz_setbit(d.v, bits);
        mpz_sub_ui(d.v, d.v, 1);  // every digit at its largest
        FftSpectrum bs, ds;
        m.Transform(b.v, bs);
        m.Transform(d.v, ds);
        FftProductCheck check;
        m.SumOfProducts(got.v, a.v, &bs, c.v, ds, check);
        mpz_mul(want.v, a.v, b.v);
        mpz_mul(t.v, c.v, d.v);
        mpz_add(want.v, want.v, t.v);
        EXPECT_EQ(mpz_cmp(got.v, want.v), 0) << "a*b + c*d";
        EXPECT_FALSE(check.carryFailed);
        // The input and output sums are floating-point figures, so they are compared within 64 per
        // word of the transform plus the slack the call itself reports.
        EXPECT_LE(std::fabs(check.outputSum - check.inputSum), 64.0 * shape.length + check.sumSlack);
        // A null spectrum makes the first product the square of a. t still holds c*d from above,
        // so only a*a is computed afresh.
        m.SumOfProducts(got.v, a.v, nullptr, c.v, ds, check);
        mpz_mul(want.v, a.v, a.v);
        mpz_add(want.v, want.v, t.v);
        EXPECT_EQ(mpz_cmp(got.v, want.v), 0) << "a*a + c*d";
    }
    gmp_randclear(random);
}

// The largest K the weighted transforms of `length` hold (the edge of that length).
uint32_t LargestBitsAt(uint32_t length) {
    // The search climbs one bit at a time from one bit a word and stops at the first k + 1 that
    // gets a longer length or none at all, so the k returned is the last to fit.
    uint32_t k = length;
    uint32_t chosen = 0;
    while (ChooseWeightedLength(k + 1, 1.0, 0.0, 0, chosen) && chosen <= length) ++k;
    return k;
}

// The exact reducer gives the wanted value for the same N and K, so both sides use the same R and
// their results can be compared directly, with no conversion.
TEST(FftWrappedMontgomeryTest, ProductsMatchTheExactReductionAtTheEdges) {
    SetMeasuredPlansFrom(UINT32_MAX);
    gmp_randstate_t random;
    gmp_randinit_default(random);
    gmp_randseed_ui(random, 21);
    // Sizes whose K is the most the chosen length holds (largest round-off), one bit more
    // (the next length), and plain ones.
    std::vector<size_t> sizes = {1000, 12000, 100000};
    for (uint32_t length : {640u, 5120u}) {
        const uint32_t edge = LargestBitsAt(length);
        // K is at least 3 more than the size of N, so edge - 3 bits allow K = edge, the fullest
        // load for the length, while edge - 2 bits need at least edge + 1 and so the next length.
        sizes.push_back(edge - 3);
        sizes.push_back(edge - 2);
    }
    Mpz n, inverse, a, b, wa, wb, got, want;
    for (size_t bits : sizes)
        for (Shape shape : {Shape::kRandom, Shape::kAllOnes, Shape::kSmallest, Shape::kTimesThree}) {
            SCOPED_TRACE(std::string(ShapeName(shape)) + " at " + std::to_string(bits) + " bits");
            MakeModulus(n.v, bits, shape, random);
            const uint32_t k = WrappedMontgomeryReducer::ChooseBits(n.v);
            // Besides confirming K, this call fills in the inverse that the FFT reducer is built
            // with below; the calls that pass nullptr want only the answer.
            ASSERT_TRUE(WrappedMontgomeryReducer::Fits(n.v, k, inverse.v));
            uint32_t length = 0;
            ASSERT_TRUE(ChooseWeightedLength(k, 1.0, 0.0, 0, length));
            WrappedMontgomeryReducer exact(n.v, k);
            FftWrappedMontgomery fft(n.v, inverse.v, k, length, false);
            FftProductCheck checks[FftWrappedMontgomery::kProducts];
            // -1 times -1, 0, 1, a power of two, random pairs, then a chain of squarings.
            for (int pattern = 0; pattern < 6; ++pattern) {
                SCOPED_TRACE("pattern " + std::to_string(pattern));
                mpz_urandomm(a.v, random, n.v);
                mpz_urandomm(b.v, random, n.v);
                if (pattern == 0) {
                    mpz_sub_ui(a.v, n.v, 1);
                    mpz_sub_ui(b.v, n.v, 1);
                }
                if (pattern == 1) mpz_set_ui(a.v, 0);
                if (pattern == 2) mpz_set_ui(b.v, 1);
                // With b = 1 the product is a/R mod N, the bare reduction of a number no longer
                // than N.
                if (pattern == 3) {
                    mpz_set_ui(a.v, 0);
                    // 2^(bits-2) stays below N even when the times-three shape is one bit short,
                    // so the operand is already reduced.
                    mpz_setbit(a.v, bits - 2);
                }
                ASSERT_TRUE(fft.MulMod(got.v, a.v, b.v, checks));
                exact.MulMod(want.v, a.v, b.v);
                EXPECT_EQ(mpz_cmp(got.v, want.v), 0) << "product";
                ASSERT_TRUE(fft.MulMod(got.v, a.v, a.v, checks));
                exact.MulMod(want.v, a.v, a.v);
                EXPECT_EQ(mpz_cmp(got.v, want.v), 0) << "square";
                for (const FftProductCheck& check : checks) {
                    // Each product is rounded to whole digits, which goes wrong once the error
                    // reaches 0.5; 0.2 keeps a clear distance even at the edge sizes.
                    EXPECT_LT(check.roundoff, 0.2);
                    EXPECT_FALSE(check.carryFailed || check.illegalSum);
                    EXPECT_LE(std::fabs(check.outputSum - check.inputSum), 64.0 * length + check.sumSlack);
                }
            }
            // Squarings in place, each quotient taken unreduced from the digits.
            mpz_urandomm(wa.v, random, n.v);
            // Two copies of one start value run side by side, wa through the FFT and wb through
            // the exact reducer. Each step feeds on the one before, so the first difference ends
            // the test with its step number.
            mpz_set(wb.v, wa.v);
            for (int step = 0; step < 60; ++step) {
                ASSERT_TRUE(fft.MulMod(wa.v, wa.v, wa.v, checks)) << step;
                exact.MulMod(wb.v, wb.v, wb.v);
                ASSERT_EQ(mpz_cmp(wa.v, wb.v), 0) << "step " << step;
            }
        }
    gmp_randclear(random);
}

TEST(FftWrappedMontgomeryTest, TheKitReportsTheWrappedTransformItUses) {
    // The description the library prints names the length of the products really run, and a
    // requested length is the least one considered, as on every road.
    KitResetState();
    SetMeasuredPlansFrom(UINT32_MAX);
    gmp_randstate_t random;
    gmp_randinit_default(random);
    gmp_randseed_ui(random, 33);
    Mpz n;
    MakeModulus(n.v, 30000, Shape::kRandom, random);
    const uint32_t k = WrappedMontgomeryReducer::ChooseBits(n.v);
    uint32_t length = 0, longer = 0;
    ASSERT_TRUE(ChooseWeightedLength(k, 1.0, 0.0, 0, length));
    FftKit kit;
    const int count = static_cast<int>(mpz_size(n.v));
    // The count is in GMP limbs, 469 for 30000 bits with 64-bit limbs, and the last argument is
    // the least transform length, 0 for no demand.
    ASSERT_EQ(kit.SetupGeneralMod(mpz_limbs_read(n.v), count, 0), 0);
    EXPECT_STREQ(kit.RoadName(), "fft-montgomery");
    EXPECT_EQ(KitFftEntry, length);
    EXPECT_EQ(KitBitsPerWord, static_cast<double>(k) / length);
    EXPECT_TRUE(KitGeneralMod);
    EXPECT_FALSE(KitProthReduction);
    EXPECT_GT(kit.CarefulLength(), KitFftEntry) << "the careful squaring has smaller digits";
    ASSERT_TRUE(ChooseWeightedLength(k, 1.0, 0.0, 2 * length, longer));
    ASSERT_EQ(kit.SetupGeneralMod(mpz_limbs_read(n.v), count, 2 * length), 0);
    EXPECT_EQ(KitFftEntry, longer);
    // Held to the padded road, the same modulus reports its zero-padded length.
    kit.SetWrappedMontgomery(false);
    kit.SetFftFromBits(0);
    ASSERT_EQ(kit.SetupGeneralMod(mpz_limbs_read(n.v), count, 0), 0);
    EXPECT_STREQ(kit.RoadName(), "fft-montgomery-padded");
    // A zero-padded product needs room for all digits of the full product, about twice those of N,
    // where the wrapped one needs K bits only.
    EXPECT_GT(KitFftEntry, length);
    kit.Done();
    KitResetState();
    gmp_randclear(random);
}

}  // namespace
