// The built-in kit through the kit operations: every operation exact against mpz arithmetic
// for k*b^n+c of several shapes and for general numbers, the conversions at their edges, the
// set-up codes, and the reported FFT choice.
#include "prplib/GmpKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "prplib/FftChoice.h"
#include "prplib/Kit.h"

namespace {

struct KbncCase {
    double k;
    uint32_t b, n;
    int32_t c;
    const char* reducer;
};

// b = 2 and b = 4 on the Proth reduction (both signs of c, k of one bit and of 54 bits,
// |c| at the int32 edge); other bases and forms it does not take on the general roads.
const KbncCase kKbncCases[] = {
    {3, 2, 2208, 1, "proth"},
    {3, 2, 2208, -1, "proth"},
    {1, 2, 4423, -1, "proth"},
    {18014398509481983.0, 2, 1000, 2147483647, "proth"},
    {18014398509481984.0, 2, 700, -2147483647, "proth"},
    {5, 4, 600, -3, "proth"},
    {105, 2, 3000, 2, "proth"},
    {6, 2, 1000, 3, "montgomery"},   // k and c share 3
    {3, 2, 100, 1, "montgomery"},    // too short for the folding steps
    {2, 3, 2000, 1, "montgomery"},   // b = 3
    {7, 10, 500, -1, "montgomery"},
    {1, 10, 300, 0, "division"},     // 10^300 is even
    {5, 2, 1, 1, "montgomery"},      // 11
};

class GmpKitTest : public ::testing::Test {
protected:
    GmpKitTest() {
        KitResetState();
        SetKitBackend(&kit_);
        gmp_randinit_default(random_);
        gmp_randseed_ui(random_, 99);
        mpz_inits(n_, x_, y_, want_, got_, nullptr);
    }
    ~GmpKitTest() override {
        KitDone();
        SetKitBackend(nullptr);
        KitResetState();
        mpz_clears(n_, x_, y_, want_, got_, nullptr);
        gmp_randclear(random_);
    }

    void KbncValue(const KbncCase& form) {
        mpz_ui_pow_ui(n_, form.b, form.n);
        mpz_mul_ui(n_, n_, static_cast<unsigned long>(form.k));
        if (form.c >= 0)
            mpz_add_ui(n_, n_, static_cast<unsigned long>(form.c));
        else
            mpz_sub_ui(n_, n_, static_cast<unsigned long>(-static_cast<int64_t>(form.c)));
    }

    int SetupGeneral(const mpz_t n) {
        return KitSetupGeneralMod(mpz_limbs_read(n), static_cast<int>(mpz_size(n)), 0);
    }

    void Put(KitNumber* x, const mpz_t value) { KitFromBinary(mpz_limbs_read(value), mpz_size(value), x); }

    void Get(mpz_t out, const KitNumber* x) {
        std::vector<mp_limb_t> limbs(mpz_size(n_) + 1);
        const size_t count = KitToBinary(x, limbs.data(), limbs.size());
        ASSERT_LE(count, limbs.size());
        mpz_import(out, count, -1, sizeof(mp_limb_t), 0, 0, limbs.data());
    }

    // Every operation on the active set-up against mpz arithmetic modulo n_.
    void CheckOperations(const std::string& what) {
        SCOPED_TRACE(what);
        KitNumber* x = KitAlloc();
        KitNumber* y = KitAlloc();
        KitNumber* pre = KitAlloc();
        Get(got_, x);
        EXPECT_EQ(mpz_sgn(got_), 0) << "a new number is zero";

        for (uint32_t constant : {3u, 254u}) {
            KitMulConst = constant;
            KitSetMulByConst();
            for (int mode = 0; mode < 4; ++mode) {
                for (bool careful : {false, true}) {
                    mpz_urandomm(x_, random_, n_);
                    Put(x, x_);
                    KitSquareMode = mode;
                    careful ? KitSquareCareful(x) : KitSquare(x);
                    mpz_mul(want_, x_, x_);
                    if (mode & kKitModeMulConst) mpz_mul_ui(want_, want_, constant);
                    mpz_mod(want_, want_, n_);
                    Get(got_, x);
                    EXPECT_EQ(mpz_cmp(got_, want_), 0) << "const " << constant << " mode " << mode << " careful " << careful;
                }
            }
        }

        // A pre-transformed multiplier, used twice, then a copy.
        KitSquareMode = kKitModeRoundoff;
        mpz_urandomm(x_, random_, n_);
        mpz_urandomm(y_, random_, n_);
        Put(x, x_);
        Put(y, y_);
        KitForwardFft(y, pre);
        KitMulPretransformed(pre, x);
        KitMulPretransformed(pre, x);
        mpz_mul(want_, x_, y_);
        mpz_mul(want_, want_, y_);
        mpz_mod(want_, want_, n_);
        Get(got_, x);
        EXPECT_EQ(mpz_cmp(got_, want_), 0) << "x*y*y";
        KitCopy(x, y);
        Get(got_, y);
        EXPECT_EQ(mpz_cmp(got_, want_), 0) << "copy";

        // An exact kit reports no trouble.
        EXPECT_EQ(KitErrorFlags, 0u);
        EXPECT_EQ(MAXERR, 0.0);
        EXPECT_EQ(x->inputSum, 0.0);
        EXPECT_EQ(x->outputSum, 0.0);
        KitFree(x);
        KitFree(y);
        KitFree(pre);
    }

    GmpKit kit_;
    gmp_randstate_t random_;
    mpz_t n_, x_, y_, want_, got_;
};

TEST_F(GmpKitTest, KbncOperationsAreExact) {
    for (const KbncCase& form : kKbncCases) {
        KbncValue(form);
        const std::string what = std::to_string(static_cast<uint64_t>(form.k)) + "*" + std::to_string(form.b) +
                                 "^" + std::to_string(form.n) + (form.c >= 0 ? "+" : "") + std::to_string(form.c);
        ASSERT_EQ(KitSetupKbnc(form.k, form.b, form.n, form.c, 0, false), 0) << what;
        EXPECT_STREQ(kit_.ReducerName(), form.reducer) << what;
        EXPECT_FALSE(KitGeneralMod) << what;
        CheckOperations(what);
    }
}

TEST_F(GmpKitTest, GeneralOperationsAreExact) {
    // Sizes at limb edges from 64 to 4000 bits, odd (Montgomery) and even (division).
    for (size_t bits : {64u, 65u, 127u, 128u, 129u, 1000u, 2560u, 3072u, 4000u}) {
        for (bool odd : {true, false}) {
            mpz_urandomb(n_, random_, bits);
            mpz_setbit(n_, bits - 1);
            odd ? mpz_setbit(n_, 0) : mpz_clrbit(n_, 0);
            const std::string what = std::to_string(bits) + (odd ? " bits odd" : " bits even");
            ASSERT_EQ(SetupGeneral(n_), 0) << what;
            EXPECT_STREQ(kit_.ReducerName(), odd ? "montgomery" : "division") << what;
            EXPECT_TRUE(KitGeneralMod);
            EXPECT_FALSE(KitProthReduction);
            CheckOperations(what);
        }
    }
    // The smallest moduli there are.
    for (unsigned long small : {2ul, 3ul, 4ul, 1000003ul}) {
        mpz_set_ui(n_, small);
        ASSERT_EQ(SetupGeneral(n_), 0) << small;
        CheckOperations("N=" + std::to_string(small));
    }
}

TEST_F(GmpKitTest, ConversionsReduceAndRespectTheRoom) {
    const KbncCase form{3, 2, 2208, 1, "proth"};
    KbncValue(form);
    ASSERT_EQ(KitSetupKbnc(form.k, form.b, form.n, form.c, 0, false), 0);
    KitNumber* x = KitAlloc();
    const size_t nLimbs = mpz_size(n_);

    // 0, 1, N-1, a value whose top limb is all ones below N's size, and values >= N.
    mpz_t values[6];
    for (auto& v : values) mpz_init(v);
    mpz_set_ui(values[1], 1);
    mpz_sub_ui(values[2], n_, 1);
    mpz_setbit(values[3], (nLimbs - 1) * 64);
    mpz_sub_ui(values[3], values[3], 1);  // nLimbs - 1 full limbs of ones
    mpz_set(values[4], n_);               // N itself reads back as 0
    mpz_mul(values[5], n_, n_);
    mpz_add_ui(values[5], values[5], 7);  // N^2 + 7 reads back as 7
    for (auto& v : values) {
        Put(x, v);
        mpz_mod(want_, v, n_);
        Get(got_, x);
        EXPECT_EQ(mpz_cmp(got_, want_), 0);
    }

    // Room one limb too small: the true count comes back and nothing is written.
    Put(x, values[2]);
    std::vector<mp_limb_t> limbs(nLimbs + 1, 0xC0FFEE);
    EXPECT_EQ(KitToBinary(x, limbs.data(), nLimbs - 1), nLimbs);
    for (mp_limb_t limb : limbs) EXPECT_EQ(limb, mp_limb_t{0xC0FFEE});
    EXPECT_EQ(KitToBinary(x, limbs.data(), nLimbs), nLimbs);
    EXPECT_EQ(limbs[nLimbs], mp_limb_t{0xC0FFEE}) << "a limb past the room was written";
    Put(x, values[0]);
    EXPECT_EQ(KitToBinary(x, limbs.data(), 0), 0u);
    for (auto& v : values) mpz_clear(v);
}

TEST_F(GmpKitTest, SetupCodes) {
    struct Row {
        double k;
        uint32_t b, n;
        int32_t c;
        int code;
    };
    const Row rows[] = {
        {0.0, 2, 100, 1, kKitKBelowOne},
        {0.5, 2, 100, 1, kKitKBelowOne},
        {-3.0, 2, 100, 1, kKitKBelowOne},
        {std::nan(""), 2, 100, 1, kKitKBelowOne},
        {18014398509481984.0, 2, 100, 1, 0},                    // 2^54
        {18014398509481988.0, 2, 100, 1, kKitKAboveLimit},      // 2^54 + 4
        {3.0, 2, 4000000000u, 1, kKitTooLarge},
        {3.0, 3, 400000000u, 1, kKitTooLarge},                  // 634 million bits
        {1.5, 2, 100, 1, kKitBadNumber},
        {3.0, 1, 100, 1, kKitBadNumber},
        {3.0, 0, 100, 1, kKitBadNumber},
        {1.0, 2, 0, 0, kKitBadNumber},                          // N = 1
        {1.0, 2, 1, -2, kKitBadNumber},                         // N = 0
        {1.0, 2, 1, -5, kKitBadNumber},                         // N < 0
    };
    for (const Row& row : rows) {
        KitErrorFlags = 3;
        KitGeneralMod = true;
        KitProthReduction = true;
        EXPECT_EQ(KitSetupKbnc(row.k, row.b, row.n, row.c, 0, true), row.code)
            << row.k << "*" << row.b << "^" << row.n << "+" << row.c;
        EXPECT_EQ(KitErrorFlags, 0u);
        EXPECT_FALSE(KitGeneralMod);
        EXPECT_EQ(KitProthReduction, row.code == 0);
    }

    for (unsigned long value : {0ul, 1ul}) {
        mpz_set_ui(n_, value);
        const mp_limb_t limb = value;
        KitGeneralMod = true;
        EXPECT_NE(KitSetupGeneralMod(&limb, 1, 0), 0) << value;
        EXPECT_FALSE(KitGeneralMod);
    }
    EXPECT_EQ(KitSetupGeneralMod(nullptr, 0, 0), kKitBadNumber);
    // High zero limbs do not make a modulus of 1 valid.
    const mp_limb_t padded[3] = {1, 0, 0};
    EXPECT_EQ(KitSetupGeneralMod(padded, 3, 0), kKitBadNumber);
    // A general number beyond the largest FFT length: 10^7 limbs are 640 million bits.
    std::vector<mp_limb_t> huge(10000000, 1);
    EXPECT_EQ(KitSetupGeneralMod(huge.data(), static_cast<int>(huge.size()), 0), kKitTooLarge);
}

TEST_F(GmpKitTest, FftChoiceFollowsTheDocumentedRule) {
    struct Row {
        double bits;
        double adjust;
        uint32_t length;
    };
    const Row rows[] = {
        {0, 0.0, 32},        {576, 0.0, 32},         {577, 0.0, 64},
        {2266, 0.0, 128},    {2266, 0.3, 256},       {4608, 0.0, 256},  // 18 bits a word exactly
        {4608, 0.3, 512},    {4608, -0.6, 256},      {100002, 0.0, 8192},
        {603979776, 0.0, kMaxFftLength}, {603979777, 0.0, 0},           // beyond the largest
    };
    for (const Row& row : rows) {
        FftChoice choice;
        const bool ok = ChooseFftLength(row.bits, row.adjust, 0, choice);
        EXPECT_EQ(ok, row.length != 0) << row.bits;
        if (ok) {
            EXPECT_EQ(choice.length, row.length) << row.bits << " adj " << row.adjust;
            EXPECT_DOUBLE_EQ(choice.bitsPerWord, row.bits / row.length);
        }
    }
    FftChoice choice;
    ASSERT_TRUE(ChooseFftLength(100, 0.0, 1000, choice));
    EXPECT_EQ(choice.length, 1024u) << "a requested length is the least one considered";
    EXPECT_FALSE(ChooseFftLength(100, 18.0, 0, choice)) << "no capacity left";

    // Through a set-up: 3*2^2264+1 has 2266 bits, 17.7 and a little a word at length 128.
    ASSERT_EQ(KitSetupKbnc(3, 2, 2264, 1, 0, false), 0);
    EXPECT_EQ(KitFftEntry, 128u);
    EXPECT_DOUBLE_EQ(KitBitsPerWord, 2266.0 / 128);
    EXPECT_EQ(KitAltFftEntry, 0u);
    EXPECT_FALSE(KitProthReduction);
    EXPECT_DOUBLE_EQ(KitMaxSumDiff, 64.0 * 128);
    KitBitAdjust = 0.3;
    ASSERT_EQ(KitSetupKbnc(3, 2, 2264, 1, 0, true), 0);
    EXPECT_EQ(KitFftEntry, 256u);
    EXPECT_TRUE(KitProthReduction);
    KitBitAdjust = 0.0;

    // The general set-up scales the sum allowance by KitSumDiffFactor.
    KitSumDiffFactor = 3;
    mpz_set_ui(n_, 1000003);
    ASSERT_EQ(SetupGeneral(n_), 0);
    EXPECT_EQ(KitFftEntry, 32u);
    EXPECT_DOUBLE_EQ(KitMaxSumDiff, 64.0 * 32 * 3);
}

TEST_F(GmpKitTest, DoneReleasesEveryNumberAndStaleHandlesAreIgnored) {
    mpz_set_ui(n_, 1000003);
    ASSERT_EQ(SetupGeneral(n_), 0);
    KitNumber* a = KitAlloc();
    KitNumber* b = KitAlloc();
    KitFree(a);
    KitFree(a);        // a second release changes nothing
    KitFree(nullptr);
    KitDone();         // releases b
    KitFree(b);        // a handle from before KitDone is ignored, not freed twice
    KitSquare(b);
    EXPECT_EQ(KitToBinary(b, nullptr, 0), 0u);

    // A new set-up releases the old one's numbers too.
    ASSERT_EQ(SetupGeneral(n_), 0);
    KitNumber* c = KitAlloc();
    ASSERT_EQ(KitSetupKbnc(3, 2, 2208, 1, 0, false), 0);
    KitFree(c);
    EXPECT_EQ(KitToBinary(c, nullptr, 0), 0u);
}

}  // namespace
