// Faults put into one output of one product of a powering on every road of the FFT kit (the
// weighted products modulo k*2^n - 1 and k*2^n + 1, in digit form and as integers, the
// zero-padded ones of the Proth and the Montgomery reductions, the cyclic and negacyclic ones
// of the Montgomery reduction with R = 2^K - 1, squarings, careful squarings and products with
// a transformed multiplier): whatever the error, from one unit of a rounded output up, the
// residue must still be GMP's. A wrong output that is an exact integer rounds without a
// trace, so only the kit's exact check stands between it and a wrong residue.
#include <gmp.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "prplib/FftBuffer.h"
#include "prplib/FftConvolver.h"
#include "prplib/FftImageSum.h"
#include "prplib/FftKit.h"
#include "prplib/Kit.h"
#include "support/Mpz.h"

namespace {

// The fault: added to output `output` of the product numbered `target` (counted from 0 since
// the hook was armed), in units of rounded output 0 when `inUnits`, else raw.
struct Fault {
    uint64_t target = 0;
    uint32_t output = 0;
    double error = 0.0;
    bool inUnits = true;
};
// An output three quarters up the product: on the zero-padded Montgomery road one beyond R's
// bits, which the check that T + qN has no bits below R cannot see.
constexpr uint32_t kHighOutput = UINT32_MAX;
Fault gFault;
uint64_t gProducts = 0;
bool gHit = false;

void PutFault(double* outputs, uint32_t count, double unitOfOutput0) {
    if (gProducts++ != gFault.target) return;
    const uint32_t output = gFault.output == kHighOutput ? count / 4 * 3 : gFault.output % count;
    outputs[output] += gFault.inUnits ? gFault.error * unitOfOutput0 : gFault.error;
    gHit = true;
}

struct Road {
    double k;
    uint32_t b, n;
    int32_t c;
    const char* name;
};

// One of each road; sizes where a powering takes milliseconds.
const Road kRoads[] = {
    {1, 2, 9689, -1, "fft-ibdwt"},
    {3, 2, 6000, 1, "fft-ibdwt"},
    {105, 2, 3000, 2, "fft-proth"},
    {7, 10, 500, -1, "fft-montgomery"},
    {7, 10, 500, -1, "fft-montgomery-padded"},
};

enum class Drive { kSquare, kCareful, kPretransformed };

class FftFaultTest : public ::testing::Test {
protected:
    FftFaultTest() {
        KitResetState();
        SetMeasuredPlansFrom(UINT32_MAX);
        kit_.SetFftFromBits(0);
    }
    ~FftFaultTest() override {
        SetFftOutputHook(nullptr);
        FftImageSum::ForcePortable(false);
        SetKitBackend(nullptr);
        kit_.Done();
        KitResetState();
    }

    void SetUpRoad(const Road& road) {
        mpz_ui_pow_ui(n_.v, road.b, road.n);
        mpz_mul_ui(n_.v, n_.v, static_cast<unsigned long>(road.k));
        if (road.c >= 0)
            mpz_add_ui(n_.v, n_.v, static_cast<unsigned long>(road.c));
        else
            mpz_sub_ui(n_.v, n_.v, static_cast<unsigned long>(-road.c));
        kit_.SetWrappedMontgomery(std::string(road.name) != "fft-montgomery-padded");
        ASSERT_EQ(kit_.SetupKbnc(road.k, road.b, road.n, road.c, 0, false), 0);
        ASSERT_STREQ(kit_.RoadName(), road.name);
    }

    // 3^e mod N (times y^(bits of e) for the pretransformed drive) on the kit, the fault
    // armed for the products after the first few; the result compared with GMP's, or told
    // through `right` when given.
    void Power(Drive drive, const mpz_t e, bool* right = nullptr) {
        SetKitBackend(&kit_);
        KitNumber* x = KitAlloc();
        KitNumber* y = KitAlloc();
        const mp_limb_t three = 3, seven = 7;
        KitFromBinary(&three, 1, x);
        KitFromBinary(&seven, 1, y);
        KitForwardFft(y, y);
        KitMulConst = 3;
        KitSetMulByConst();
        const size_t bits = mpz_sizeinbase(e, 2);
        for (size_t j = bits - 1; j-- > 0;) {
            // A few products first, so that the number has grown to its full size.
            if (j == bits - 8) SetFftOutputHook(PutFault);
            if (drive == Drive::kPretransformed) {
                KitSquareMode = 0;
                KitSquare(x);
                if (mpz_tstbit(e, j)) KitMulPretransformed(y, x);
            } else {
                KitSquareMode = mpz_tstbit(e, j) ? kKitModeMulConst : 0;
                if (drive == Drive::kCareful)
                    KitSquareCareful(x);
                else
                    KitSquare(x);
            }
        }
        SetFftOutputHook(nullptr);
        std::vector<mp_limb_t> limbs(mpz_size(n_.v) + 2);
        const size_t count = KitToBinary(x, limbs.data(), limbs.size());
        ASSERT_LE(count, limbs.size());
        Mpz got, want, base;
        mpz_import(got.v, count, -1, sizeof(mp_limb_t), 0, 0, limbs.data());
        mpz_set_ui(base.v, drive == Drive::kPretransformed ? 7 : 3);
        mpz_powm(want.v, base.v, e, n_.v);
        if (drive == Drive::kPretransformed) {
            // x = 3^(2^(bits-1)) * 7^(the other bits of e).
            Mpz threes, exponent;
            mpz_set_ui(threes.v, 3);
            mpz_ui_pow_ui(exponent.v, 2, bits - 1);
            mpz_powm(threes.v, threes.v, exponent.v, n_.v);
            mpz_set(exponent.v, e);
            mpz_clrbit(exponent.v, bits - 1);
            mpz_powm(want.v, base.v, exponent.v, n_.v);
            mpz_mul(want.v, want.v, threes.v);
            mpz_mod(want.v, want.v, n_.v);
        }
        if (right)
            *right = mpz_cmp(got.v, want.v) == 0;
        else
            EXPECT_EQ(mpz_cmp(got.v, want.v), 0) << "a silently wrong residue";
        KitFree(x);
        KitFree(y);
        SetKitBackend(nullptr);
    }

    FftKit kit_;
    Mpz n_;
};

TEST_F(FftFaultTest, NoFaultInOneOutputOfOneProductGivesAWrongResidue) {
    Mpz e;
    mpz_set_str(e.v, "d1b4c7e2a90f55aa13579bdf02468ace", 16);
    // Errors of whole units of a rounded output (from 1 up to beyond anything the round-off
    // or the sums would see) at output 0, and raw errors at an output inside.
    const double unitErrors[] = {1, -1, 2, 3, 100, -4097, 1e5, 1048576, 1e9, 1099511627776.0};
    const double rawErrors[] = {1, 1000, 1e5, 1e7};
    // On the processor's wide image sums and on the portable ones.
    for (bool portable : {false, true}) {
        FftImageSum::ForcePortable(portable);
        for (const Road& road : kRoads) {
            SetUpRoad(road);
            for (Drive drive : {Drive::kSquare, Drive::kCareful, Drive::kPretransformed}) {
                for (uint64_t target : {0u, 1u, 2u}) {
                    std::vector<Fault> faults;
                    for (double error : unitErrors) faults.push_back({target, 0, error, true});
                    for (double error : rawErrors) faults.push_back({target, 37, error, false});
                    // Every output of a zero-padded product has the same unit.
                    if (std::string(road.name) == "fft-proth" || std::string(road.name) == "fft-montgomery-padded")
                        faults.push_back({target, kHighOutput, 1.0, true});
                    for (const Fault& fault : faults) {
                        SCOPED_TRACE(std::string(portable ? "portable " : "wide ") + road.name + " c=" +
                                     std::to_string(road.c) + " drive " +
                                     std::to_string(static_cast<int>(drive)) + " product " + std::to_string(target) +
                                     (fault.inUnits ? " unit error " : " raw error ") + std::to_string(fault.error));
                        gFault = fault;
                        gProducts = 0;
                        gHit = false;
                        const uint64_t redosBefore = kit_.ExactRedos();
                        Power(drive, e.v);
                        ASSERT_TRUE(gHit);
                        // A whole unit off always changes the rounded output: the kit must have
                        // caught it and redone the product.
                        if (fault.inUnits) {
                            EXPECT_GT(kit_.ExactRedos(), redosBefore);
                        }
                    }
                }
            }
        }
    }
}

TEST_F(FftFaultTest, AFaultFreePoweringRedoesNothing) {
    // The other side of the check: an image taken wrongly anywhere (at the wrong point, of the
    // wrong digits, on either path) would have every product redone exactly, a right residue
    // many times slower.
    Mpz e;
    mpz_set_str(e.v, "d1b4c7e2a90f55aa13579bdf02468ace", 16);
    for (bool portable : {false, true}) {
        FftImageSum::ForcePortable(portable);
        for (const Road& road : kRoads) {
            SetUpRoad(road);
            for (Drive drive : {Drive::kSquare, Drive::kCareful, Drive::kPretransformed}) {
                SCOPED_TRACE(std::string(portable ? "portable " : "wide ") + road.name + " c=" +
                             std::to_string(road.c) + " drive " + std::to_string(static_cast<int>(drive)));
                gFault = Fault{UINT64_MAX, 0, 0.0, true};
                gProducts = 0;
                const uint64_t redosBefore = kit_.ExactRedos();
                Power(drive, e.v);
                EXPECT_EQ(kit_.ExactRedos(), redosBefore);
            }
        }
    }
}

TEST_F(FftFaultTest, WithoutTheExactCheckTheSameFaultsGiveWrongResidues) {
    // The faults above reach the residue: with the check off, nothing else stops them (the
    // round-off cannot see an integer error, the sums allow far more than a few units). Only
    // the zero-padded Montgomery road has a second guard, that T + qN has no bits below R:
    // it sees every fault of q and of qN's low half, none of qN's high half.
    Mpz e;
    mpz_set_str(e.v, "d1b4c7e2a90f55aa13579bdf02468ace", 16);
    SetFftExactCheck(false);
    for (const Road& road : kRoads) {
        SetUpRoad(road);
        const bool lowBitsGuard = std::string(road.name) == "fft-montgomery-padded";
        for (uint64_t target : {0u, 1u, 2u}) {
            std::vector<Fault> faults;
            for (double error : {1.0, -3.0, 100.0}) faults.push_back({target, 0, error, true});
            if (lowBitsGuard && target == 2) faults.push_back({target, kHighOutput, 1.0, true});
            for (const Fault& fault : faults) {
                SCOPED_TRACE(std::string(road.name) + " c=" + std::to_string(road.c) + " product " +
                             std::to_string(target) + " output " + std::to_string(fault.output) + " unit error " +
                             std::to_string(fault.error));
                gFault = fault;
                gProducts = 0;
                gHit = false;
                const uint64_t redosBefore = kit_.ExactRedos();
                bool right = true;
                Power(Drive::kSquare, e.v, &right);
                ASSERT_TRUE(gHit);
                if (lowBitsGuard && target > 0 && fault.output == 0) {
                    EXPECT_TRUE(right);
                    EXPECT_GT(kit_.ExactRedos(), redosBefore);
                } else {
                    EXPECT_FALSE(right) << "the fault never reached the residue";
                }
            }
        }
    }
    SetFftExactCheck(true);
}

TEST_F(FftFaultTest, TheDebugModeFindsADigitFormThatLeftItsValue) {
    // Kept current beside the digits, the exact values agree through every drive; a fault the
    // exact check is not there to stop leaves the digits' value behind, and the mode says so.
    Mpz e;
    mpz_set_str(e.v, "f00dfacecafe1234", 16);
    kit_.SetCheckDigitForm(true);
    for (const Road& road : kRoads) {
        if (std::string(road.name) != "fft-ibdwt") continue;
        SetUpRoad(road);
        gFault = {1000000, 0, 0.0, true};  // beyond every product: none hit
        for (Drive drive : {Drive::kSquare, Drive::kCareful, Drive::kPretransformed}) {
            gProducts = 0;
            EXPECT_NO_THROW(Power(drive, e.v)) << road.c;
        }
        SetFftExactCheck(false);
        gFault = {3, 0, 1.0, true};
        gProducts = 0;
        EXPECT_THROW(Power(Drive::kSquare, e.v), std::logic_error) << road.c;
        SetFftExactCheck(true);
        SetFftOutputHook(nullptr);
    }
}

}  // namespace
