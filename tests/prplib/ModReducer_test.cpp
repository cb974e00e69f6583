// Every reducer's products, squares, small multiples and conversions against mpz arithmetic.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "prplib/DivisionReducer.h"
#include "prplib/MontgomeryReducer.h"
#include "prplib/ProthReducer.h"

namespace {

// Runs the same arithmetic twice, once in a reducer's own form and once in plain mpz, and compares
// the exported results. A test takes rows from the table, lets Build put the modulus into n_, lets
// Make choose a reducer for it, then imports operands, works on them and exports. That order
// matters, because Make and Operand both read n_. The fixture's mpz variables are overwritten from
// row to row, and one seeded generator supplies the general moduli and the random operands.
struct Modulus {
    const char* name;
    uint64_t k;   // 0: a general number given by bits and seed
    uint64_t m;
    int64_t c;
    size_t bits;  // general numbers
    // Read for general numbers; with k set, the parity of N follows from k, m and c and Build does
    // not look at this flag.
    bool odd;
};

// Proth forms with k of one limb and c of both signs, then general numbers at limb edges.
constexpr Modulus kModuli[] = {
    {"3*2^192+1", 3, 192, 1, 0, true},
    {"1*2^521-1", 1, 521, -1, 0, true},
    {"2^256 (c=0)", 1, 256, 0, 0, false},
    {"(2^54-1)*2^1000+2147483647", (uint64_t{1} << 54) - 1, 1000, 2147483647, 0, true},
    {"2^54*2^2000-2147483647", uint64_t{1} << 54, 2000, -2147483647, 0, true},
    {"7*2^10007-5", 7, 10007, -5, 0, true},
    {"105*2^4096+2", 105, 4096, 2, 0, true},
    {"general 65 bits", 0, 0, 0, 65, true},
    {"general 127 bits", 0, 0, 0, 127, true},
    {"general 128 bits", 0, 0, 0, 128, true},
    {"general 3071 bits", 0, 0, 0, 3071, true},
    {"general 10000 bits", 0, 0, 0, 10000, true},
    {"general 4000 bits even", 0, 0, 0, 4000, false},
    {"general 64 bits even", 0, 0, 0, 64, false},
};

// Googletest builds a new fixture for each test, so the generator starts again from 12345 and a
// failure repeats. Within a test the draws depend on those before them: a new table row or operand
// shifts the random values that follow.
class ReducerTest : public ::testing::Test {
protected:
    ReducerTest() {
        gmp_randinit_default(random_);
        gmp_randseed_ui(random_, 12345);
        mpz_inits(n_, a_, b_, wa_, wb_, got_, want_, nullptr);
    }
    ~ReducerTest() override {
        mpz_clears(n_, a_, b_, wa_, wb_, got_, want_, nullptr);
        gmp_randclear(random_);
    }

    void Build(const Modulus& form) {
        if (form.k) {
            mpz_set_ui(n_, form.k);
            mpz_mul_2exp(n_, n_, form.m);
            if (form.c >= 0)
                mpz_add_ui(n_, n_, static_cast<unsigned long>(form.c));
            else
                mpz_sub_ui(n_, n_, static_cast<unsigned long>(-form.c));
        } else {
            // The draw may be shorter than the wanted length, so setting the top bit fixes it: 65
            // bits gives a value from 2^64 to 2^65-1, just over one limb. The lowest bit then sets
            // the parity without changing the length.
            mpz_urandomb(n_, random_, form.bits);
            mpz_setbit(n_, form.bits - 1);
            if (form.odd)
                mpz_setbit(n_, 0);
            else
                mpz_clrbit(n_, 0);
        }
    }

    // The reducer GmpKit would take for this modulus.
    std::unique_ptr<ModReducer> Make(const Modulus& form) {
        if (form.k && ProthReducer::Applies(form.k, form.m, form.c))
            return std::make_unique<ProthReducer>(n_, form.k, form.m, form.c);
        // Montgomery reduction needs an odd modulus, since N must be invertible modulo a power of
        // two. Even numbers that the Proth form does not take therefore fall through to division.
        if (mpz_odd_p(n_)) return std::make_unique<MontgomeryReducer>(n_);
        return std::make_unique<DivisionReducer>(n_);
    }

    // Operands: 0, 1, N-1, N-2, then random values below N.
    void Operand(mpz_t x, int which) {
        switch (which) {
            case 0: mpz_set_ui(x, 0); break;
            case 1: mpz_set_ui(x, 1); break;
            case 2: mpz_sub_ui(x, n_, 1); break;
            case 3: mpz_sub_ui(x, n_, 2); break;
            default: mpz_urandomm(x, random_, n_); break;
        }
    }

    gmp_randstate_t random_;
    mpz_t n_, a_, b_, wa_, wb_, got_, want_;
};

TEST_F(ReducerTest, TakesTheExpectedRoad) {
    Build(kModuli[0]);
    EXPECT_STREQ(ProthReducer(n_, 3, 192, 1).Name(), "proth");
    EXPECT_FALSE(ProthReducer::Applies(3, 191, 1));         // too short for two folding steps
    EXPECT_FALSE(ProthReducer::Applies(6, 1000, 3));        // k shares a factor with c
    EXPECT_FALSE(ProthReducer::Applies(0, 1000, 1));
    EXPECT_FALSE(ProthReducer::Applies((uint64_t{1} << 54) + 1, 1000, 1));
    EXPECT_TRUE(ProthReducer::Applies(uint64_t{1} << 54, 1000, -1));
    EXPECT_TRUE(ProthReducer::Applies(1, 256, 0));
    // The gcd of k and 0 is k itself, so with c = 0 a k of 3 counts as a shared factor while k = 1
    // does not.
    EXPECT_FALSE(ProthReducer::Applies(3, 256, 0));
}

TEST_F(ReducerTest, ProductsSquaresAndSmallMultiplesMatchGmp) {
    for (const Modulus& form : kModuli) {
        Build(form);
        auto reducer = Make(form);
        SCOPED_TRACE(std::string(form.name) + " on " + reducer->Name());
        for (int i = 0; i < 12; ++i) {
            Operand(a_, i);
            // Since 7 and 12 have no common factor, b runs through the twelve indices once in
            // another order: i = 0 pairs 0 with N-2, i = 2 pairs N-1 with a random value, i = 5 a
            // random value with N-1.
            Operand(b_, (i * 7 + 3) % 12);
            reducer->Import(wa_, a_);
            reducer->Import(wb_, b_);
            ASSERT_LT(mpz_cmp(wa_, n_), 0);
            ASSERT_GE(mpz_sgn(wa_), 0);

            // Round trip.
            reducer->Export(got_, wa_);
            ASSERT_EQ(mpz_cmp(got_, a_), 0) << "round trip " << i;

            // a*b.
            mpz_set(got_, wa_);
            // Output and first operand are the same variable, so this also tests working in place;
            // wa_ stays intact for the squaring below.
            reducer->MulMod(got_, got_, wb_);
            ASSERT_LT(mpz_cmp(got_, n_), 0);
            reducer->Export(got_, got_);
            mpz_mul(want_, a_, b_);
            mpz_mod(want_, want_, n_);
            ASSERT_EQ(mpz_cmp(got_, want_), 0) << "product " << i;

            // a^2 through the squaring road, then times 3 and times 2^32-1.
            mpz_set(got_, wa_);
            reducer->MulMod(got_, got_, got_);
            reducer->MulSmall(got_, 3);
            reducer->MulSmall(got_, 0xFFFFFFFFu);
            ASSERT_LT(mpz_cmp(got_, n_), 0);
            reducer->Export(got_, got_);
            mpz_mul(want_, a_, a_);
            mpz_mul_ui(want_, want_, 3);
            mpz_mul_ui(want_, want_, 0xFFFFFFFFu);
            mpz_mod(want_, want_, n_);
            ASSERT_EQ(mpz_cmp(got_, want_), 0) << "square " << i;
        }
    }
}

TEST_F(ReducerTest, ImportReducesValuesAtOrAboveN) {
    for (const Modulus& form : kModuli) {
        Build(form);
        auto reducer = Make(form);
        SCOPED_TRACE(form.name);
        mpz_mul(a_, n_, n_);
        mpz_add_ui(a_, a_, 5);  // N^2 + 5
        reducer->Import(wa_, a_);
        reducer->Export(got_, wa_);
        // N^2 is a multiple of N, so 5 is what remains; the moduli in the table are all larger
        // than that.
        mpz_mod(want_, a_, n_);
        EXPECT_EQ(mpz_cmp(got_, want_), 0);
        // N itself is the smallest value that needs reducing, and it must come out as 0 rather
        // than N.
        reducer->Import(wa_, n_);
        reducer->Export(got_, wa_);
        EXPECT_EQ(mpz_sgn(got_), 0);
    }
}

// A long chain of squarings must stay exact: a reducer that leaves a value one N too large
// now and then passes a single-product check but drifts here.
TEST_F(ReducerTest, LongSquaringChainsMatchPowm) {
    for (const Modulus& form : kModuli) {
        Build(form);
        auto reducer = Make(form);
        SCOPED_TRACE(form.name);
        mpz_set_ui(a_, 3);
        reducer->Import(wa_, a_);
        for (int i = 0; i < 200; ++i) {
            reducer->MulMod(wa_, wa_, wa_);
            // The extra factor falls on i = 0, 3, ..., 198, that is 67 times, and the mpz loop
            // must follow the same schedule. The first pass turns 3 into 3^2*3 = 27.
            if (i % 3 == 0) reducer->MulSmall(wa_, 3);
        }
        reducer->Export(got_, wa_);
        // The same steps in mpz.
        mpz_set_ui(want_, 3);
        for (int i = 0; i < 200; ++i) {
            mpz_mul(want_, want_, want_);
            if (i % 3 == 0) mpz_mul_ui(want_, want_, 3);
            mpz_mod(want_, want_, n_);
        }
        EXPECT_EQ(mpz_cmp(got_, want_), 0);
    }
}

}  // namespace
