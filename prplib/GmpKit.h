// The exact kit: arithmetic over GMP with no floating-point FFT. The FFT kit (FftKit) builds
// on it and leaves it the numbers too small for a transform to pay, the even moduli and the
// products it cannot trust. Numbers of k*2^m+c (b a power of two) use the Proth reduction,
// other odd moduli the Montgomery reduction, even ones GMP's division. Being exact, it never
// sets an error flag, MAXERR stays where the engine put it and the sums stay 0.0.
//
// The reported FFT choice follows the rule of FftChoice.h. KitProthReduction follows the
// caller's preferProthReduction, there is never an alternative entry, and KitMaxSumDiff is
// 64 per FFT word (times KitSumDiffFactor for a general set-up).
#pragma once
#include <memory>
#include <unordered_set>

#include "prplib/Kit.h"
#include "prplib/ModReducer.h"

class GmpKit final : public KitBackend {
public:
    GmpKit();
    ~GmpKit() override;

    int SetupKbnc(double k, uint32_t b, uint32_t n, int32_t c, uint32_t fftLen, bool preferProth) override;
    int SetupGeneralMod(const mp_limb_t* limbs, int count, uint32_t fftLen) override;
    void Done() override;
    KitNumber* Alloc() override;
    void Free(KitNumber* x) override;
    void Copy(const KitNumber* src, KitNumber* dst) override;
    void FromBinary(const mp_limb_t* limbs, size_t count, KitNumber* dst) override;
    size_t ToBinary(const KitNumber* src, mp_limb_t* limbs, size_t room) override;
    void Square(KitNumber* x) override;
    void SquareCareful(KitNumber* x) override;
    void SetMulByConst() override;
    void ForwardFft(const KitNumber* src, KitNumber* dst) override;
    void MulPretransformed(const KitNumber* src, KitNumber* dst) override;

    // The reduction in use, for tests and the benchmark: "proth", "montgomery", "division",
    // or "" without a set-up.
    const char* ReducerName() const;

    // For a kit that builds on this one: the working value of one of this kit's numbers (null
    // for any other), and the exact reducer of the set-up (null without one).
    mpz_ptr WorkingValue(const KitNumber* x) const;
    ModReducer* Reducer() const { return reducer_.get(); }
    // Replaces the set-up's reducer by another of the same modulus, whose working form a
    // building kit's products need; only before the set-up has numbers (false otherwise).
    bool AdoptReducer(std::unique_ptr<ModReducer> reducer);

private:
    class Number;
    Number* Own(const KitNumber* x) const;
    // Starts a set-up: the previous one released, the kind flags and error flags cleared.
    void BeginSetup();
    // Records the FFT choice for a number of `bits` bits; false when it is too large.
    bool ChooseFft(size_t bits, uint32_t fftLen, int sumDiffFactor);
    // x = x*y (x*x when y is null) under KitSquareMode.
    void Multiply(KitNumber* x, const KitNumber* y);

    std::unique_ptr<ModReducer> reducer_;
    std::unordered_set<KitNumber*> live_;  // every number since the set-up
    uint32_t preparedConst_ = 1;
    mpz_t scratch_;
};
