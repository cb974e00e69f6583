// A kit for tests of the PRP engine and the chain: exact values from a private GmpKit, plus
// what an exact kit never does: set-up codes, FFT-choice values, error flags, round-off,
// sums and oversized limb counts, each injected where the test asks. It also records every
// set-up and every multiplication, so tests can check what the engine asked of the kit.
//
// While it lives it is the installed kit (SetKitBackend) and the kit state starts and ends
// at its load-time values.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "prplib/GmpKit.h"
#include "prplib/Kit.h"

class FakeKit final : public KitBackend {
public:
    FakeKit();
    ~FakeKit() override;
    FakeKit(const FakeKit&) = delete;
    FakeKit& operator=(const FakeKit&) = delete;

    // ---- Injections ----
    // Every set-up returns this code instead of setting up, when it is not 0.
    int setupCode = 0;

    // Written over the real choice after each successful set-up, when present.
    struct FftValues {
        uint32_t length = 4096;
        double bitsPerWord = 17.5;
        uint32_t altLength = 0;  // KitAltFftEntry
        bool generalMod = false;
        bool prothReduction = false;
    };
    std::optional<FftValues> fftValues;

    // What goes wrong at one multiplication. Round-off reaches MAXERR only when the mode of
    // that multiplication asks for the round-off check, as in a real kit.
    struct Fault {
        uint32_t errorFlags = 0;     // ORed into KitErrorFlags
        double roundoff = 0.0;       // MAXERR = max(MAXERR, roundoff)
        bool setSums = false;        // then the number's sums become these
        double inputSum = 0.0;
        double outputSum = 0.0;
    };
    // At the n-th multiplication (1-based) since the last set-up; Square, SquareCareful and
    // MulPretransformed all count.
    void InjectAt(int operation, const Fault& fault) { faults_[operation] = fault; }

    // The n-th ToBinary call (1-based, counted over the FakeKit's life) reports room + 1
    // limbs and writes nothing.
    void OversizeToBinaryCall(int call) { oversizedCalls_.insert(call); }

    // ---- Records ----
    struct SetupCall {
        bool kbnc = false;
        double k = 0.0;
        uint32_t b = 0, n = 0;
        int32_t c = 0;
        uint32_t fftLen = 0;
        bool preferProth = false;
        std::vector<mp_limb_t> limbs;  // general set-up
        double bitAdjust = 0.0;        // KitBitAdjust when it was called
        int sumDiffFactor = 0;         // KitSumDiffFactor when it was called
        int plannedMulConst = 0;       // KitPlannedMulConst when it was called
    };
    enum class Op { Square, Careful, MulPretransformed };
    struct Operation {
        Op op;
        int mode;  // KitSquareMode
    };
    std::vector<SetupCall> setups;
    std::vector<Operation> operations;  // since construction, across set-ups
    int doneCalls = 0;
    int allocs = 0;
    int frees = 0;
    int forwardFfts = 0;
    int toBinaryCalls = 0;
    std::vector<uint32_t> mulConsts;  // KitMulConst at each KitSetMulByConst

    // Numbers allocated and not yet freed or released by Done.
    int LiveNumbers() const { return allocs - frees - releasedByDone_; }
    // Multiplications since the last set-up.
    int OperationsSinceSetup() const { return sinceSetup_; }

    // ---- KitBackend ----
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

private:
    SetupCall Record(bool kbnc);
    int FinishSetup(int code);
    void AfterOperation(Op op, KitNumber* x);

    GmpKit real_;
    std::map<int, Fault> faults_;
    std::set<int> oversizedCalls_;
    std::set<KitNumber*> live_;
    int sinceSetup_ = 0;
    int releasedByDone_ = 0;
};
