// The partial products against full GMP products, over sizes that take every split.
#include "prplib/PartialProducts.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Compares the low-half and the cyclic product with results that GMP computes from full products.
// Draw makes limb vectors, least significant limb first; the function under test works on the raw
// limbs with scratch space from an arena, and ToMpz turns inputs and result into mpz numbers for
// the comparison. Each arena is sized by PartialProductScratch for the same sizes as the call that
// uses it.
class PartialProductsTest : public ::testing::Test {
protected:
    PartialProductsTest() {
        gmp_randinit_default(random_);
        gmp_randseed_ui(random_, 7);
    }
    ~PartialProductsTest() override { gmp_randclear(random_); }

    // n random limbs; every few draws an extreme pattern (all ones, or a single top bit).
    std::vector<mp_limb_t> Draw(size_t n, int pattern) {
        // The limbs start as zero, which the top-bit pattern relies on. So does the random one:
        // mpz_export writes no leading zero limbs, so a short draw leaves the top of v untouched.
        std::vector<mp_limb_t> v(n);
        if (pattern == 1) {
            std::fill(v.begin(), v.end(), ~mp_limb_t{0});
        } else if (pattern == 2) {
            v[n - 1] = mp_limb_t{1} << 63;
        } else {
            mpz_t x;
            mpz_init(x);
            mpz_urandomb(x, random_, n * 64);
            mpz_export(v.data(), nullptr, -1, sizeof(mp_limb_t), 0, 0, x);
            mpz_clear(x);
        }
        return v;
    }

    static void ToMpz(mpz_t out, const std::vector<mp_limb_t>& v) {
        mpz_import(out, v.size(), -1, sizeof(mp_limb_t), 0, 0, v.data());
    }

    gmp_randstate_t random_;
};

constexpr size_t kSizes[] = {1, 2, 3, 17, 39, 40, 41, 47, 48, 63, 64, 96, 100, 157, 160, 255, 480, 1000, 1568, 10000};

TEST_F(PartialProductsTest, LowHalfEqualsProductModuloBToTheN) {
    for (size_t n : kSizes) {
        for (int pattern = 0; pattern < 3; ++pattern) {
            // The shifted pattern pairs random with all ones, all ones with the top bit, and the
            // top bit with random.
            auto a = Draw(n, pattern), b = Draw(n, (pattern + 1) % 3);
            std::vector<mp_limb_t> r(n);
            LimbArena arena(PartialProductScratch(n, CyclicSizeFor(n)));
            MulLow(r.data(), a.data(), b.data(), n, arena);
            mpz_t x, y, want, got;
            mpz_inits(x, y, want, got, nullptr);
            ToMpz(x, a);
            ToMpz(y, b);
            mpz_mul(want, x, y);
            mpz_tdiv_r_2exp(want, want, n * 64);
            ToMpz(got, r);
            EXPECT_EQ(mpz_cmp(want, got), 0) << "n=" << n << " pattern=" << pattern;
            mpz_clears(x, y, want, got, nullptr);
        }
    }
}

TEST_F(PartialProductsTest, CyclicEqualsProductModuloBToTheNMinusOne) {
    for (size_t n : kSizes) {
        const size_t rn = CyclicSizeFor(n);
        ASSERT_GE(rn, n);
        for (int pattern = 0; pattern < 3; ++pattern) {
            // Operands fill all rn limbs, the length of the cyclic product, not the n it was
            // chosen for.
            auto a = Draw(rn, pattern), b = Draw(rn, (pattern + 2) % 3);
            for (bool square : {false, true}) {
                const auto& bb = square ? a : b;
                std::vector<mp_limb_t> r(rn);
                LimbArena arena(PartialProductScratch(n, rn));
                MulCyclic(r.data(), a.data(), bb.data(), rn, arena);
                mpz_t x, y, m, want, got;
                mpz_inits(x, y, m, want, got, nullptr);
                ToMpz(x, a);
                ToMpz(y, bb);
                mpz_setbit(m, rn * 64);
                mpz_sub_ui(m, m, 1);
                mpz_mul(want, x, y);
                mpz_mod(want, want, m);
                ToMpz(got, r);
                // B^rn-1 and 0 are the same residue, so a result of all ones is an acceptable
                // zero, and reducing it makes the two compare equal. Squaring the all-ones operand
                // gives this case.
                mpz_mod(got, got, m);
                EXPECT_EQ(mpz_cmp(want, got), 0) << "rn=" << rn << " pattern=" << pattern << " square=" << square;
                mpz_clears(x, y, m, want, got, nullptr);
            }
        }
    }
}

}  // namespace
