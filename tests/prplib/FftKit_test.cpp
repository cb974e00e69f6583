// The FFT kit: its products against GMP's at many sizes and digit patterns, and every kit
// operation against the exact kit on random operands for every road (the Proth reduction,
// the Montgomery reduction, the exact one it keeps), compared bit for bit after conversion;
// the reported choice, the round-off and sum checks, and products that cannot be trusted.
#include "prplib/FftKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "prplib/FftChoice.h"
#include "prplib/FftWeighted.h"
#include "prplib/FftMultiplier.h"
#include "prplib/FftShape.h"
#include "prplib/GmpKit.h"
#include "prplib/Kit.h"
#include "support/CapturingSink.h"
#include "support/Mpz.h"

namespace {

std::string Trace(const char* what, size_t bits) { return std::string(what) + " at " + std::to_string(bits) + " bits"; }

TEST(FftMultiplierTest, ProductsAgreeWithGmpForEveryDigitPattern) {
    SetMeasuredPlansFrom(UINT32_MAX);
    gmp_randstate_t random;
    gmp_randinit_default(random);
    gmp_randseed_ui(random, 7);
    for (size_t bits : {1u, 20u, 63u, 64u, 65u, 700u, 4096u, 20000u, 150000u}) {
        FftShape shape;
        ASSERT_TRUE(ChooseFftShape(bits, 0.0, 0, shape));
        FftMultiplier m(shape.length, shape.wordBits);
        ASSERT_GE(m.MaxOperandBits(), bits);
        // Random operands, all ones (every balanced digit carries), a lone top bit, and zero.
        Mpz a, b, want, got;
        for (int pattern = 0; pattern < 5; ++pattern) {
            SCOPED_TRACE(Trace(("pattern " + std::to_string(pattern)).c_str(), bits));
            switch (pattern) {
                case 0: case 1:
                    mpz_urandomb(a.v, random, bits);
                    mpz_rrandomb(b.v, random, bits);
                    break;
                case 2:
                    mpz_set_ui(a.v, 0);
                    mpz_setbit(a.v, bits);
                    mpz_sub_ui(a.v, a.v, 1);
                    mpz_set(b.v, a.v);
                    break;
                case 3:
                    mpz_set_ui(a.v, 0);
                    mpz_setbit(a.v, bits - 1);
                    mpz_set_ui(b.v, 1);
                    break;
                default:
                    mpz_set_ui(a.v, 0);
                    mpz_urandomb(b.v, random, bits);
            }
            FftProductCheck check;
            m.Square(got.v, a.v, check);
            mpz_mul(want.v, a.v, a.v);
            EXPECT_EQ(mpz_cmp(got.v, want.v), 0) << "square";
            EXPECT_LT(check.roundoff, 0.1);
            EXPECT_FALSE(check.carryFailed || check.illegalSum);
            EXPECT_LE(std::fabs(check.outputSum - check.inputSum), 64.0 * shape.length);

            FftSpectrum spectrum;
            m.Transform(b.v, spectrum);
            m.Multiply(got.v, a.v, spectrum, check);
            mpz_mul(want.v, a.v, b.v);
            EXPECT_EQ(mpz_cmp(got.v, want.v), 0) << "product";
            // The spectrum stays usable: the same product again, into the operand itself.
            m.Multiply(a.v, a.v, spectrum, check);
            EXPECT_EQ(mpz_cmp(a.v, want.v), 0) << "product in place";
        }
    }
    gmp_randclear(random);
}

// A weighted product's shape in the tables below: k*2^n +- 1 at a given length, 0 for the
// one the kit would choose.
struct WeightedCase {
    uint64_t k;
    uint32_t n, length;
    uint32_t Length() const {
        uint32_t chosen = length;
        if (!chosen) ChooseWeightedLength(n, static_cast<double>(k), 0.0, 0, chosen);
        return chosen;
    }
    std::string Name(int c) const {
        return Trace(("k " + std::to_string(k) + " c " + std::to_string(c) + " length " + std::to_string(Length())).c_str(),
                     n);
    }
};

TEST(WeightedMultiplierTest, ProductsAreKTimesGmpsModuloKTimesTwoToTheNPlusOrMinusOne) {
    SetMeasuredPlansFrom(UINT32_MAX);
    gmp_randstate_t random;
    gmp_randinit_default(random);
    gmp_randseed_ui(random, 11);
    const WeightedCase cases[] = {{1, 1279, 0},   {1, 1279, 64},  {1, 1279, 384},  {1, 4423, 0},    {1, 4423, 320},
                                  {1, 4423, 448}, {1, 9689, 0},   {1, 9689, 1792}, {1, 44497, 0},   {1, 132049, 0},
                                  {3, 5000, 0},   {3, 5000, 448}, {2, 3000, 0},    {4, 3001, 320},  {5, 20000, 0},
                                  {255, 9000, 0}, {7, 2000, 160}, {3, 100003, 0}};
    for (const WeightedCase& one : cases) {
      for (int c : {-1, 1}) {
        const uint32_t length = one.Length();
        ASSERT_NE(length, 0u);
        SCOPED_TRACE(one.Name(c));
        WeightedMultiplier m(one.k, one.n, c, length);
        Mpz modulus, a, b, want, got;
        mpz_set_ui(modulus.v, one.k);
        mpz_mul_2exp(modulus.v, modulus.v, one.n);
        if (c > 0) mpz_add_ui(modulus.v, modulus.v, 1); else mpz_sub_ui(modulus.v, modulus.v, 1);
        ASSERT_EQ(mpz_cmp(m.Modulus(), modulus.v), 0);
        // Random residues, N - 1 (= -1), zero, a lone top bit, and every balanced digit at its
        // largest (all bits 0111...: the outputs as large as they get).
        for (int pattern = 0; pattern < 7; ++pattern) {
            SCOPED_TRACE("pattern " + std::to_string(pattern));
            switch (pattern) {
                case 0: case 1:
                    mpz_urandomm(a.v, random, modulus.v);
                    mpz_urandomm(b.v, random, modulus.v);
                    break;
                case 2:
                    mpz_sub_ui(a.v, modulus.v, 1);
                    mpz_set(b.v, a.v);
                    break;
                case 3:
                    mpz_sub_ui(b.v, modulus.v, 1);
                    mpz_urandomm(a.v, random, modulus.v);
                    break;
                case 4:
                    mpz_set_ui(a.v, 0);
                    mpz_set_ui(b.v, 12345);
                    break;
                case 5:
                    mpz_set_ui(a.v, 0);
                    mpz_setbit(a.v, mpz_sizeinbase(modulus.v, 2) - 2);
                    mpz_set(b.v, a.v);
                    break;
                default:
                    mpz_set_ui(a.v, 0);
                    for (uint32_t bit = 0; bit < one.n; ++bit) {
                        if (bit % 16 != 15) mpz_setbit(a.v, bit);
                    }
                    mpz_set(b.v, a.v);
            }
            FftProductCheck check;
            m.Square(got.v, a.v, check);
            mpz_mul(want.v, a.v, a.v);
            mpz_mul_ui(want.v, want.v, one.k);
            mpz_mod(want.v, want.v, modulus.v);
            EXPECT_EQ(mpz_cmp(got.v, want.v), 0) << "square";
            EXPECT_LT(check.roundoff, 0.15);
            EXPECT_FALSE(check.carryFailed || check.illegalSum);
            EXPECT_LE(std::fabs(check.outputSum - check.inputSum), 64.0 * length + check.sumSlack);

            FftSpectrum spectrum;
            m.Transform(b.v, spectrum);
            m.Multiply(got.v, a.v, spectrum, check);
            mpz_mul(want.v, a.v, b.v);
            mpz_mul_ui(want.v, want.v, one.k);
            mpz_mod(want.v, want.v, modulus.v);
            EXPECT_EQ(mpz_cmp(got.v, want.v), 0) << "product";
            EXPECT_LT(check.roundoff, 0.15);
            m.Multiply(a.v, a.v, spectrum, check);
            EXPECT_EQ(mpz_cmp(a.v, want.v), 0) << "product in place";
        }
      }
    }
    gmp_randclear(random);
}

TEST(WeightedMultiplierTest, ProductsKeptInDigitFormAgreeWithGmpOverLongChains) {
    // Squarings and products by a transformed multiplier straight from digits to digits, with
    // the constants the engine multiplies by folded into the carries: every value read back
    // against k*a*b*c mod N. Lengths from 8 (one stretch, the carries' fix-ups meeting the
    // top digit) to those chosen, k of one bit, a power of two and not.
    SetMeasuredPlansFrom(UINT32_MAX);
    gmp_randstate_t random;
    gmp_randinit_default(random);
    gmp_randseed_ui(random, 17);
    const WeightedCase cases[] = {{1, 160, 8},  {1, 1279, 64},  {1, 4423, 0},   {3, 5000, 0},   {3, 5000, 448},
                                  {2, 3000, 0}, {4, 3001, 320}, {7, 2000, 160}, {255, 9000, 0}, {1, 100003, 0}};
    for (const WeightedCase& one : cases) {
        for (int c : {-1, 1}) {
            const uint32_t length = one.Length();
            ASSERT_NE(length, 0u);
            SCOPED_TRACE(one.Name(c));
            WeightedMultiplier m(one.k, one.n, c, length);
            ASSERT_TRUE(m.KeepsDigits());
            Mpz a, b, want, got;
            mpz_urandomm(a.v, random, m.Modulus());
            mpz_urandomm(b.v, random, m.Modulus());
            FftSpectrum spectrum;
            m.Transform(b.v, spectrum);
            WeightedDigits digits, next;
            m.ToDigits(a.v, digits);
            m.FromDigits(digits, got.v);
            ASSERT_EQ(mpz_cmp(got.v, a.v), 0) << "into digits and back";
            mpz_set(want.v, a.v);
            const uint32_t constants[] = {1, 3, WeightedMultiplier::kLargestDigitConst};
            for (int step = 0; step < 40; ++step) {
                const bool product = step % 3 == 2;
                const uint32_t constant = constants[step % 5 % 3];
                FftProductCheck check;
                m.MultiplyDigits(digits, product ? &spectrum : nullptr, constant, next, check);
                mpz_mul(want.v, want.v, product ? b.v : want.v);
                mpz_mul_ui(want.v, want.v, one.k * constant);
                mpz_mod(want.v, want.v, m.Modulus());
                std::swap(digits, next);
                m.FromDigits(digits, got.v);
                ASSERT_EQ(mpz_cmp(got.v, want.v), 0) << "step " << step;
                EXPECT_LT(check.roundoff, 0.15);
                EXPECT_FALSE(check.carryFailed || check.illegalSum);
                EXPECT_LE(std::fabs(check.outputSum - check.inputSum), 64.0 * length + check.sumSlack);
            }
            // A digit changed between two products (memory gone bad) fails the sum check.
            digits.data[3] += 0x1p30;
            FftProductCheck check;
            m.MultiplyDigits(digits, nullptr, 1, next, check);
            EXPECT_GT(std::fabs(check.outputSum - check.inputSum), 64.0 * length + check.sumSlack);
        }
    }
    gmp_randclear(random);
}

TEST(WeightedMultiplierTest, TheCarryPassIsExactUpToTheEdgeOf2To51WithEveryConstant) {
    // Every digit of 2^3072 -+ 1 (24 bits each at length 128) equal to m: every output of the
    // square is about 128 m^2, from 2^45 to 2^51.5. A small constant multiplies the outputs
    // (exact while they times it stay below 2^52), a large one their split into a digit and a
    // carry (exact while the outputs stay below 2^51). With each constant's way through the
    // pass (none, direct up to 16, split above, the largest) a product either says it failed
    // or its digits hold constant * a^2 mod N, and it carries up to a quarter bit of its edge.
    SetMeasuredPlansFrom(UINT32_MAX);
    const uint32_t length = 128, n = 24 * length;
    for (int c : {-1, 1}) {
        WeightedMultiplier m(1, n, c, length);
        ASSERT_TRUE(m.KeepsDigits());
        for (uint32_t constant : {1u, 2u, 16u, 17u, 100u, WeightedMultiplier::kLargestDigitConst}) {
            SCOPED_TRACE("c=" + std::to_string(c) + " constant " + std::to_string(constant));
            const double edge = constant <= 16 ? std::min(51.0, 52.0 - std::log2(constant)) : 51.0;
            double carried = 0.0;
            for (double t = 45.0; t <= 51.5; t += 0.25) {
                const auto digit = static_cast<unsigned long>(std::sqrt(std::exp2(t) / length));
                Mpz a, want, got;
                for (uint32_t j = 0; j < length; ++j) {
                    mpz_mul_2exp(a.v, a.v, 24);
                    mpz_add_ui(a.v, a.v, digit);
                }
                WeightedDigits in, out;
                m.ToDigits(a.v, in);
                FftProductCheck check;
                m.MultiplyDigits(in, nullptr, constant, out, check);
                EXPECT_FALSE(check.wrongOutput) << "right outputs near 2^" << t;
                if (check.carryFailed) continue;
                m.FromDigits(out, got.v);
                mpz_mul(want.v, a.v, a.v);
                mpz_mul_ui(want.v, want.v, constant);
                mpz_mod(want.v, want.v, m.Modulus());
                ASSERT_EQ(mpz_cmp(got.v, want.v), 0) << "outputs near 2^" << t;
                carried = std::max(carried, t);
            }
            EXPECT_GE(carried, edge - 0.25);
            EXPECT_LT(carried, edge + 0.25);
        }
    }
}

TEST(WeightedMultiplierTest, WeightsOfAnIrrationalBaseStayAccurateAtMillionsOfBits) {
    // With n' = n + log2(3) the digit positions are far from whole numbers: weights taken from
    // n'j/L itself lose its last bits and show as a round-off some hundred times that of
    // k = 1, which the exact redo hides but pays for on every product.
    SetMeasuredPlansFrom(UINT32_MAX);
    gmp_randstate_t random;
    gmp_randinit_default(random);
    gmp_randseed_ui(random, 5);
    for (int c : {-1, 1}) {
        WeightedMultiplier m(3, 1000000, c, 65536);
        Mpz a, want, got;
        mpz_urandomm(a.v, random, m.Modulus());
        FftProductCheck check;
        m.Square(got.v, a.v, check);
        mpz_mul(want.v, a.v, a.v);
        mpz_mul_ui(want.v, want.v, 3);
        mpz_mod(want.v, want.v, m.Modulus());
        EXPECT_EQ(mpz_cmp(got.v, want.v), 0);
        EXPECT_LT(check.roundoff, 0.005) << c;
    }
    gmp_randclear(random);
}

TEST(FftShapeTest, WeightedLengthsAreAboutHalfTheZeroPaddedOnes) {
    for (uint32_t n : {5000u, 86243u, 756839u, 6972593u}) {
        uint32_t weighted = 0;
        FftShape padded;
        ASSERT_TRUE(ChooseWeightedLength(n, 1.0, 0.0, 0, weighted));
        ASSERT_TRUE(ChooseFftShape(n, 0.0, 0, padded));
        EXPECT_LE(weighted, padded.length);
        EXPECT_GE(2 * weighted, padded.length / 2) << n;
        EXPECT_LE(static_cast<double>(n) / weighted, WordCapacity(weighted) - kWeightedMarginBits);
        uint32_t adjusted = 0;
        ASSERT_TRUE(ChooseWeightedLength(n, 1.0, 2.0, 0, adjusted));
        EXPECT_GE(adjusted, weighted);
        EXPECT_LE(static_cast<double>(n) / adjusted, WordCapacity(adjusted) - kWeightedMarginBits - 2.0);
    }
    uint32_t length = 0;
    EXPECT_FALSE(ChooseWeightedLength(40, 1.0, 0.0, 0, length)) << "fewer bits than the shortest length";
    EXPECT_FALSE(ChooseWeightedLength(UINT32_MAX, 1.0, 0.0, 0, length));
}

TEST(FftShapeTest, LengthsGrowWithSizeAndShrinkWithANegativeAdjustment) {
    FftShape shape, before;
    uint32_t last = 0;
    for (size_t bits = 1000; bits <= 20000000; bits *= 3) {
        ASSERT_TRUE(ChooseFftShape(bits, 0.0, 0, shape));
        EXPECT_GE(shape.length, last);
        EXPECT_GE(static_cast<size_t>(shape.length / 2 - 1) * shape.wordBits, bits);
        const uint32_t odd = shape.length >> __builtin_ctz(shape.length);
        EXPECT_TRUE(odd == 1 || odd == 3 || odd == 5 || odd == 7) << shape.length;
        last = shape.length;
    }
    // A positive adjustment means fewer bits a digit, so never a smaller length.
    ASSERT_TRUE(ChooseFftShape(100000, 0.0, 0, before));
    ASSERT_TRUE(ChooseFftShape(100000, 2.0, 0, shape));
    EXPECT_LT(shape.wordBits, before.wordBits);
    EXPECT_GE(shape.length, before.length);
    ASSERT_TRUE(ChooseFftShape(100000, -2.0, 0, shape));
    EXPECT_GT(shape.wordBits, before.wordBits);
    EXPECT_LE(shape.length, before.length);
    // A requested length is the least one considered.
    ASSERT_TRUE(ChooseFftShape(100000, 0.0, 65536, shape));
    EXPECT_GE(shape.length, 65536u);
    EXPECT_FALSE(ChooseFftShape(size_t{1} << 40, 0.0, 0, shape));
}

struct Form {
    double k;
    uint32_t b, n;
    int32_t c;
    const char* road;
    int steps;
};

// Both signs of c, k of one bit and of 54 bits, |c| at the int32 edge, b = 4; forms the Proth
// reduction does not take on the Montgomery road, and an even modulus left to the exact kit.
const Form kForms[] = {
    {3, 2, 2208, 1, "fft-ibdwt", 3000},
    {3, 2, 2208, -1, "fft-ibdwt", 1500},
    {1, 2, 4423, -1, "fft-ibdwt", 3000},
    {1, 2, 9689, -1, "fft-ibdwt", 3000},
    {1, 4, 600, -1, "fft-ibdwt", 3000},  // 2^1200 - 1
    {1, 2, 19937, -1, "fft-ibdwt", 1500},
    {1, 2, 86243, -1, "fft-ibdwt", 150},
    {2, 2, 3000, -1, "fft-ibdwt", 1500},
    {9007199254740991.0, 2, 3000, -1, "fft-proth", 1500},  // k too large to weigh
    {255, 2, 12000, -1, "fft-ibdwt", 1000},
    {18014398509481983.0, 2, 1000, 2147483647, "fft-proth", 1500},
    {18014398509481984.0, 2, 700, -2147483647, "fft-proth", 1500},
    {5, 4, 600, -3, "fft-proth", 1500},
    {105, 2, 3000, 2, "fft-proth", 1500},
    {3, 2, 30000, 1, "fft-ibdwt", 300},
    {1, 2, 30011, 1, "fft-ibdwt", 300},  // 2^n + 1
    {5, 2, 7000, 1, "fft-ibdwt", 1000},
    {6, 2, 1000, 3, "fft-montgomery", 1500},  // k and c share 3
    {2, 3, 2000, 1, "fft-montgomery", 1500},  // b = 3
    {7, 10, 500, -1, "fft-montgomery", 1500},
    {5, 2, 1, 1, "fft-montgomery-padded", 1500},     // 11: too short for a weighted product
    {1, 2, 100, -1, "fft-montgomery-padded", 1500},  // 2^100 - 1: too short for the Proth reduction
    {1, 10, 300, 0, "exact", 300},            // 10^300 is even
};

// The FFT kit and the exact kit side by side, each driven directly.
class FftKitTest : public ::testing::Test {
protected:
    FftKitTest() {
        KitResetState();
        SetMeasuredPlansFrom(UINT32_MAX);  // measuring a plan takes seconds, estimating none
        fft_.SetFftFromBits(0);
        gmp_randinit_default(random_);
        gmp_randseed_ui(random_, 2024);
    }
    ~FftKitTest() override {
        fft_.Done();
        exact_.Done();
        KitResetState();
        gmp_randclear(random_);
    }

    void Value(KitBackend& kit, const KitNumber* x, mpz_t out) {
        std::vector<mp_limb_t> limbs(mpz_size(n_.v) + 2);
        const size_t count = kit.ToBinary(x, limbs.data(), limbs.size());
        ASSERT_LE(count, limbs.size());
        mpz_import(out, count, -1, sizeof(mp_limb_t), 0, 0, limbs.data());
    }
    void Load(KitBackend& kit, KitNumber* x, const mpz_t v) {
        kit.FromBinary(mpz_limbs_read(v), mpz_size(v), x);
    }
    bool Same(const KitNumber* a, const KitNumber* b) {
        Mpz va, vb;
        Value(fft_, a, va.v);
        Value(exact_, b, vb.v);
        return mpz_cmp(va.v, vb.v) == 0;
    }

    // Random squarings (some careful, some multiplying by the constant) and pretransformed
    // multiplications on both kits; every result compared. The exact kit is set up first so
    // the kit state is the FFT kit's.
    // x and ex: one random value on both kits; y and ey: a random multiplier, transformed.
    void StartOperands(KitNumber*& x, KitNumber*& ex, KitNumber*& y, KitNumber*& ey) {
        Mpz v;
        x = fft_.Alloc();
        y = fft_.Alloc();
        ex = exact_.Alloc();
        ey = exact_.Alloc();
        mpz_urandomm(v.v, random_, n_.v);
        Load(fft_, x, v.v);
        Load(exact_, ex, v.v);
        mpz_urandomm(v.v, random_, n_.v);
        Load(fft_, y, v.v);
        Load(exact_, ey, v.v);
        fft_.ForwardFft(y, y);
        exact_.ForwardFft(ey, ey);
    }

    void RunBothKits(int steps) {
        KitNumber *x, *ex, *y, *ey;
        StartOperands(x, ex, y, ey);
        KitMulConst = 3;
        fft_.SetMulByConst();
        exact_.SetMulByConst();
        for (int step = 0; step < steps; ++step) {
            KitSquareMode = static_cast<int>(gmp_urandomm_ui(random_, 4));
            switch (gmp_urandomm_ui(random_, 8)) {
                case 0:
                    fft_.SquareCareful(x);
                    exact_.SquareCareful(ex);
                    break;
                case 1:
                    fft_.MulPretransformed(y, x);
                    exact_.MulPretransformed(ey, ex);
                    break;
                default:
                    fft_.Square(x);
                    exact_.Square(ex);
            }
            ASSERT_TRUE(Same(x, ex)) << "step " << step;
        }
        EXPECT_TRUE(Same(y, ey)) << "the multiplier was changed";
        // Copy keeps no stale transform: the copy's products use its new value.
        fft_.Copy(x, y);
        exact_.Copy(ex, ey);
        fft_.MulPretransformed(y, x);
        exact_.MulPretransformed(ey, ex);
        EXPECT_TRUE(Same(x, ex));
        // A number times its own transform: the transform is still read after x changes.
        fft_.ForwardFft(x, x);
        exact_.ForwardFft(ex, ex);
        fft_.MulPretransformed(x, x);
        exact_.MulPretransformed(ex, ex);
        EXPECT_TRUE(Same(x, ex));
    }

    FftKit fft_;
    GmpKit exact_;
    Mpz n_;
    gmp_randstate_t random_;
};

void FormValue(const Form& form, mpz_t n) {
    mpz_ui_pow_ui(n, form.b, form.n);
    mpz_mul_ui(n, n, static_cast<unsigned long>(form.k));
    if (form.c >= 0)
        mpz_add_ui(n, n, static_cast<unsigned long>(form.c));
    else
        mpz_sub_ui(n, n, static_cast<unsigned long>(-static_cast<int64_t>(form.c)));
}

TEST_F(FftKitTest, KbncOperationsAgreeWithTheExactKit) {
    for (const Form& form : kForms) {
        SCOPED_TRACE(std::to_string(form.k) + "*" + std::to_string(form.b) + "^" + std::to_string(form.n) + "+" +
                     std::to_string(form.c));
        FormValue(form, n_.v);
        ASSERT_EQ(exact_.SetupKbnc(form.k, form.b, form.n, form.c, 0, false), 0);
        ASSERT_EQ(fft_.SetupKbnc(form.k, form.b, form.n, form.c, 0, false), 0);
        EXPECT_STREQ(fft_.RoadName(), form.road);
        RunBothKits(form.steps);
        EXPECT_EQ(fft_.ExactRedos(), 0u);
        EXPECT_LT(fft_.RoundoffSeen(), 0.15);
    }
}

TEST_F(FftKitTest, NumbersKeptInDigitFormBetweenReadsAgreeWithTheExactKit) {
    // Long runs of products with nothing read in between, so the weighted road keeps x in
    // digit form throughout; at each checkpoint x is copied while so kept, then read, and its
    // value restored into another number that goes on with it. The mode's constant is one the
    // digit form takes (3) or one it leaves to the integer road (2^20).
    for (const Form& form : {kForms[0], kForms[1], kForms[2], kForms[4], kForms[7], kForms[9], kForms[14],
                             kForms[15], kForms[16]}) {
        for (uint32_t constant : {3u, 1u << 20}) {
            SCOPED_TRACE(std::to_string(form.k) + "*" + std::to_string(form.b) + "^" + std::to_string(form.n) + "+" +
                         std::to_string(form.c) + " times " + std::to_string(constant));
            FormValue(form, n_.v);
            ASSERT_EQ(exact_.SetupKbnc(form.k, form.b, form.n, form.c, 0, false), 0);
            ASSERT_EQ(fft_.SetupKbnc(form.k, form.b, form.n, form.c, 0, false), 0);
            ASSERT_STREQ(fft_.RoadName(), "fft-ibdwt");
            KitMulConst = constant;
            fft_.SetMulByConst();
            exact_.SetMulByConst();
            Mpz v;
            KitNumber *x, *ex, *y, *ey;
            StartOperands(x, ex, y, ey);
            KitNumber* copy = fft_.Alloc();
            KitNumber* ecopy = exact_.Alloc();
            const int steps = std::min(form.steps, 600);
            for (int step = 1; step <= steps; ++step) {
                KitSquareMode = static_cast<int>(gmp_urandomm_ui(random_, 4));
                const unsigned op = static_cast<unsigned>(gmp_urandomm_ui(random_, 16));
                if (op == 0) {
                    fft_.SquareCareful(x);
                    exact_.SquareCareful(ex);
                } else if (op < 5) {
                    fft_.MulPretransformed(y, x);
                    exact_.MulPretransformed(ey, ex);
                } else {
                    fft_.Square(x);
                    exact_.Square(ex);
                }
                if (step % 97 != 0 && step != steps) continue;
                SCOPED_TRACE("step " + std::to_string(step));
                fft_.Copy(x, copy);
                exact_.Copy(ex, ecopy);
                fft_.Square(copy);
                exact_.Square(ecopy);
                ASSERT_TRUE(Same(copy, ecopy)) << "a copy made while x was kept in digit form";
                ASSERT_TRUE(Same(x, ex));
                Value(fft_, x, v.v);
                Load(fft_, copy, v.v);
                std::swap(x, copy);  // the restored number goes on in x's place
            }
            EXPECT_TRUE(Same(y, ey)) << "the multiplier was changed";
            EXPECT_EQ(fft_.ExactRedos(), 0u);
            EXPECT_LT(fft_.RoundoffSeen(), 0.15);
            for (KitNumber* own : {x, y, copy}) fft_.Free(own);
            for (KitNumber* own : {ex, ey, ecopy}) exact_.Free(own);
        }
    }
}

TEST_F(FftKitTest, GeneralOperationsAgreeWithTheExactKit) {
    for (size_t bits : {2u, 64u, 65u, 500u, 3000u, 12000u, 40000u}) {
        for (bool odd : {true, false}) {
            SCOPED_TRACE(Trace(odd ? "odd" : "even", bits));
            mpz_urandomb(n_.v, random_, bits);
            mpz_setbit(n_.v, bits - 1);
            if (odd) mpz_setbit(n_.v, 0); else mpz_clrbit(n_.v, 0);
            if (mpz_cmp_ui(n_.v, 1) <= 0) continue;
            KitSumDiffFactor = 2;
            const int count = static_cast<int>(mpz_size(n_.v));
            ASSERT_EQ(exact_.SetupGeneralMod(mpz_limbs_read(n_.v), count, 0), 0);
            ASSERT_EQ(fft_.SetupGeneralMod(mpz_limbs_read(n_.v), count, 0), 0);
            EXPECT_STREQ(fft_.RoadName(), !odd ? "exact" : bits < 3000 ? "fft-montgomery-padded" : "fft-montgomery");
            EXPECT_TRUE(KitGeneralMod);
            if (std::string(fft_.RoadName()) != "exact") {
                EXPECT_EQ(KitMaxSumDiff, 64.0 * 2 * KitFftEntry) << "scaled by KitSumDiffFactor";
            }
            RunBothKits(bits > 20000 ? 60 : 600);
            EXPECT_EQ(fft_.ExactRedos(), 0u);
        }
    }
}

// The measured rule: each road from its size on, the exact kit just below it, and the values
// of both kits equal on either side of every boundary.
TEST_F(FftKitTest, EachRoadStartsAtTheSizeOfTheRuleAndAgreesWithTheExactKitOnBothSides) {
    fft_.UseRoadRule();
    const size_t weighted = FftRoadFromBits(FftRoad::kWeighted);
    const size_t proth = FftRoadFromBits(FftRoad::kProth);
    const size_t wrapped = FftRoadFromBits(FftRoad::kWrappedMontgomery);
    const size_t montgomery = FftRoadFromBits(FftRoad::kMontgomery);
    const auto n = [](size_t bits) { return static_cast<uint32_t>(bits); };
    const struct {
        double k;
        uint32_t n;
        int32_t c;  // 0: a random odd number of n bits
        bool preferProth;
        const char* road;
        bool wrappedMontgomery = true;
    } kCases[] = {
        {3, n(weighted - 3), 1, false, "exact"},  // 3*2^n+1 has n+2 bits
        {3, n(weighted - 2), 1, false, "fft-ibdwt"},
        {1, n(weighted - 1), -1, false, "exact"},
        {1, n(weighted), -1, false, "fft-ibdwt"},
        {1, n(weighted), -1, true, "exact"},  // the Proth reduction preferred: its own size
        {1, n(proth - 1), -3, false, "exact"},
        {1, n(proth), -3, false, "fft-proth"},
        {1, n(proth), 1, true, "fft-proth"},
        {9007199254740991.0, n(weighted + 2000), -1, false, "exact"},  // k too large to weigh
        {9007199254740991.0, n(proth - 53), -1, false, "fft-proth"},
        {0, n(wrapped - 1), 0, false, "exact"},
        {0, n(wrapped), 0, false, "fft-montgomery"},
        // The N no R = 2^K - 1 serves take three zero-padded products, from their own size.
        {0, n(montgomery - 1), 0, false, "exact", false},
        {0, n(montgomery), 0, false, "fft-montgomery-padded", false},
    };
    for (const auto& form : kCases) {
        SCOPED_TRACE(std::to_string(form.k) + "*2^" + std::to_string(form.n) + "+" + std::to_string(form.c));
        int code = 0, exactCode = 0;
        fft_.SetWrappedMontgomery(form.wrappedMontgomery);
        if (form.c != 0) {
            FormValue({form.k, 2, form.n, form.c, form.road, 0}, n_.v);
            exactCode = exact_.SetupKbnc(form.k, 2, form.n, form.c, 0, form.preferProth);
            code = fft_.SetupKbnc(form.k, 2, form.n, form.c, 0, form.preferProth);
        } else {
            mpz_urandomb(n_.v, random_, form.n);
            mpz_setbit(n_.v, form.n - 1);
            mpz_setbit(n_.v, 0);
            const int count = static_cast<int>(mpz_size(n_.v));
            exactCode = exact_.SetupGeneralMod(mpz_limbs_read(n_.v), count, 0);
            code = fft_.SetupGeneralMod(mpz_limbs_read(n_.v), count, 0);
        }
        ASSERT_EQ(exactCode, 0);
        ASSERT_EQ(code, 0);
        EXPECT_STREQ(fft_.RoadName(), form.road);
        RunBothKits(120);
        EXPECT_EQ(fft_.ExactRedos(), 0u);
    }
}

TEST_F(FftKitTest, TheReportedChoiceIsTheTransformInUse) {
    // The Proth reduction's zero-padded road, where the caller prefers it.
    ASSERT_EQ(fft_.SetupKbnc(3, 2, 100000, 1, 0, true), 0);
    FftShape shape;
    ASSERT_TRUE(ChooseFftShape(100002, 0.0, 0, shape));
    EXPECT_EQ(KitFftEntry, shape.length);
    EXPECT_EQ(KitBitsPerWord, static_cast<double>(shape.wordBits));
    EXPECT_EQ(fft_.WordBits(), shape.wordBits);
    EXPECT_TRUE(KitProthReduction);
    EXPECT_FALSE(KitGeneralMod);
    EXPECT_EQ(KitAltFftEntry, 0u);
    EXPECT_GT(fft_.CarefulLength(), KitFftEntry) << "the careful squaring has smaller digits";

    // A negative adjustment packs more bits into each digit.
    KitBitAdjust = -0.6;
    ASSERT_EQ(fft_.SetupKbnc(3, 2, 100000, 1, 0, true), 0);
    EXPECT_GE(KitBitsPerWord, shape.wordBits);
    EXPECT_LE(KitFftEntry, shape.length);
    KitBitAdjust = 0.0;

    // A requested length is honoured as the least one.
    ASSERT_EQ(fft_.SetupKbnc(3, 2, 100000, 1, 4 * shape.length, true), 0);
    EXPECT_GE(KitFftEntry, 4 * shape.length);

    // 2^m - 1 takes the weighted road: the description names its length and the zero-padded
    // one it saves; a caller who prefers the Proth reduction gets that.
    ASSERT_EQ(fft_.SetupKbnc(1, 2, 44497, -1, 0, false), 0);
    EXPECT_STREQ(fft_.RoadName(), "fft-ibdwt");
    uint32_t weighted = 0;
    ASSERT_TRUE(ChooseWeightedLength(44497, 1.0, 0.0, 0, weighted));
    ASSERT_TRUE(ChooseFftShape(44497, 0.0, 0, shape));
    EXPECT_EQ(KitFftEntry, weighted);
    EXPECT_EQ(KitAltFftEntry, shape.length);
    EXPECT_EQ(KitBitsPerWord, 44497.0 / weighted);
    EXPECT_FALSE(KitProthReduction);
    EXPECT_FALSE(KitGeneralMod);
    EXPECT_GT(fft_.CarefulLength(), KitFftEntry);
    ASSERT_EQ(fft_.SetupKbnc(1, 2, 44497, -1, 0, true), 0);
    EXPECT_STREQ(fft_.RoadName(), "fft-proth");
    EXPECT_TRUE(KitProthReduction);
    EXPECT_EQ(KitFftEntry, shape.length);
    EXPECT_EQ(KitAltFftEntry, 0u);

    // Below the crossover the exact kit keeps its own choice and its kind flags.
    fft_.UseRoadRule();
    ASSERT_EQ(fft_.SetupKbnc(3, 2, 2000, 1, 0, true), 0);
    EXPECT_STREQ(fft_.RoadName(), "exact");
    EXPECT_TRUE(KitProthReduction);
    ASSERT_EQ(fft_.SetupKbnc(3, 2, 2000, 1, 0, false), 0);
    EXPECT_FALSE(KitProthReduction);
    // And the set-up codes are the exact kit's.
    EXPECT_EQ(fft_.SetupKbnc(0, 2, 100, 1, 0, false), kKitKBelowOne);
    EXPECT_STREQ(fft_.RoadName(), "exact");
}

TEST_F(FftKitTest, TheSetUpTakesWhatTheLongestTransformsHoldAndNoMore) {
    // The largest numbers the weighted and the zero-padded transforms hold must pass the
    // set-up's own bound, or the kit refuses numbers it can do.
    const auto largest = [](auto holds) {
        uint64_t low = 1000000, high = uint64_t{1} << 33;  // holds(low), not holds(high)
        while (high - low > 1) {
            const uint64_t middle = low + (high - low) / 2;
            (holds(middle) ? low : high) = middle;
        }
        return low;
    };
    const uint64_t weighted = largest([](uint64_t n) {
        uint32_t length = 0;
        return n < UINT32_MAX && ChooseWeightedLength(static_cast<uint32_t>(n), 1.0, 0.0, 0, length);
    });
    const uint64_t padded = largest([](uint64_t bits) {
        FftShape shape;
        return ChooseFftShape(bits, 0.0, 0, shape);
    });
    EXPECT_GT(weighted, padded);
    EXPECT_GE(LargestFftCapacity(0.0), static_cast<double>(weighted)) << "2^n - 1 up to n = " << weighted;
    // Beyond them the set-up refuses, before any transform is made.
    EXPECT_EQ(fft_.SetupKbnc(1, 2, static_cast<uint32_t>(weighted + 1000), -1, 0, false), kKitTooLarge);
    EXPECT_EQ(fft_.SetupKbnc(3, 2, static_cast<uint32_t>(padded + 1000), 5, 0, false), kKitTooLarge);
    EXPECT_STREQ(fft_.RoadName(), "exact");
}

TEST_F(FftKitTest, RoundoffReachesMaxerrOnlyWhenTheModeAsksAndSumsAreKept) {
    ASSERT_EQ(fft_.SetupKbnc(3, 2, 30000, 1, 0, false), 0);
    Mpz v;
    KitNumber* x = fft_.Alloc();
    FormValue(kForms[14], n_.v);
    mpz_urandomm(v.v, random_, n_.v);
    Load(fft_, x, v.v);
    MAXERR = 0.0;
    KitSquareMode = 0;
    fft_.Square(x);
    EXPECT_EQ(MAXERR, 0.0);
    EXPECT_GT(fft_.RoundoffSeen(), 0.0);
    EXPECT_NE(x->inputSum, 0.0);
    EXPECT_LE(std::fabs(x->inputSum - x->outputSum), KitMaxSumDiff);
    KitSquareMode = kKitModeRoundoff;
    fft_.Square(x);
    EXPECT_GT(MAXERR, 0.0);
    EXPECT_LT(MAXERR, 0.15);
    EXPECT_EQ(KitErrorFlags, 0u);
}

TEST_F(FftKitTest, ProductsBeyondTheTrustBoundAreRedoneExactlyAndReported) {
    // Far too many bits a digit: the outputs lose their integer parts.
    for (const Form& form : {kForms[0], kForms[1], kForms[2], kForms[13], kForms[18]}) {
        FormValue(form, n_.v);
        KitBitAdjust = 0.0;
        ASSERT_EQ(exact_.SetupKbnc(form.k, form.b, form.n, form.c, 0, false), 0);
        KitBitAdjust = -9.0;
        ASSERT_EQ(fft_.SetupKbnc(form.k, form.b, form.n, form.c, 0, false), 0);
        ASSERT_STRNE(fft_.RoadName(), "exact");
        MAXERR = 0.0;
        RunBothKits(200);  // every value still exact
        EXPECT_GT(fft_.ExactRedos(), 0u);
        EXPECT_GT(MAXERR, 0.4) << "the engine's round-off check must see it";
    }
}

TEST_F(FftKitTest, ATransformThatCannotBeTrustedIsToldOnceASetUp) {
    // With error checks off nothing else says why every product is done exactly.
    CapturingSink sink;
    const auto told = [&] {
        size_t count = 0;
        for (const std::string& text : sink.Errors()) count += text.find("cannot be trusted") != std::string::npos;
        return count;
    };
    for (const Form& form : {kForms[0], kForms[13]}) {
        FormValue(form, n_.v);
        KitBitAdjust = 0.0;
        ASSERT_EQ(exact_.SetupKbnc(form.k, form.b, form.n, form.c, 0, false), 0);
        ASSERT_EQ(fft_.SetupKbnc(form.k, form.b, form.n, form.c, 0, false), 0);
        RunBothKits(100);
        EXPECT_EQ(told(), 0u) << "trusted products";
        for (int setUp = 1; setUp <= 2; ++setUp) {
            KitBitAdjust = 0.0;
            ASSERT_EQ(exact_.SetupKbnc(form.k, form.b, form.n, form.c, 0, false), 0);
            KitBitAdjust = -9.0;  // far too many bits a digit
            ASSERT_EQ(fft_.SetupKbnc(form.k, form.b, form.n, form.c, 0, false), 0);
            RunBothKits(200);
            EXPECT_EQ(told(), static_cast<size_t>(setUp)) << "once a set-up";
        }
        KitBitAdjust = 0.0;
        sink.Clear();
    }
}

}  // namespace

namespace {

TEST(FftMultiplierTest, DigitsAllAtTheirLargestStayWithinTheSumAllowance) {
    // Every balanced digit at 2^(w-1) - 1: the outputs and both sums are as large as they get.
    // Where the outputs still round, the sums' own rounding must not read as a failed check;
    // where they near 2^51 (w = 20 at 300000 bits) the product must say it failed, so that the
    // kit redoes it, and never hand back a wrong value as right.
    SetMeasuredPlansFrom(UINT32_MAX);
    for (size_t bits : {20000u, 300000u}) {
        SCOPED_TRACE(Trace("largest digits", bits));
        FftShape shape;
        ASSERT_TRUE(ChooseFftShape(bits, 0.0, 0, shape));
        FftMultiplier m(shape.length, shape.wordBits);
        const unsigned w = shape.wordBits;
        Mpz v, want, got;
        for (size_t at = 0; at + w < bits; at += w) {
            mpz_mul_2exp(v.v, v.v, w);
            mpz_add_ui(v.v, v.v, (1u << (w - 1)) - 1);
        }
        FftProductCheck check;
        m.Square(got.v, v.v, check);
        mpz_mul(want.v, v.v, v.v);
        if (bits == 20000) {
            EXPECT_EQ(mpz_cmp(got.v, want.v), 0);
            EXPECT_LE(std::fabs(check.outputSum - check.inputSum), 64.0 * shape.length + check.sumSlack);
            EXPECT_LT(check.roundoff, kFftTrustBound);
        } else {
            EXPECT_TRUE(check.carryFailed || check.roundoff > kFftTrustBound) << check.roundoff;
        }
    }
}

}  // namespace
