// The PRP engine's run, step by step: restore file and resume, exact start in GMP, careful
// start, main loop with progress checks, error checks and abort, and the result rules.
#include "prplib/RunPrp.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "foundation/Integer.h"
#include "foundation/OutputSink.h"
#include "prplib/Kit.h"
#include "prplib/KitValue.h"
#include "prplib/LibraryState.h"
#include "prplib/NumericChecks.h"
#include "prplib/RestoreFile.h"
#include "prplib/StatusLine.h"
#include "prplib/ZexpmodChain.h"

namespace {

constexpr int64_t kRestoreAbove = 50000;   // runs of more squarings keep a restore file
constexpr int64_t kCarefulSquarings = 30;  // at each end of the run
constexpr int64_t kResidueAt20 = 20;
constexpr int64_t kStatusGapSeconds = 2;
constexpr int64_t kFirstStatusGapSeconds = 4;
constexpr double kExactMarginBits = 100.0;  // the exact start stops this far below N

class PrpRun {
public:
    PrpRun(const char* label, const char* expr, uint32_t base, const Integer& E, const Integer& N,
           int* isPrpOut, double* maxErrOut)
        : label_(label), expr_(expr), base_(base), E_(E), N_(N), isPrpOut_(isPrpOut), maxErrOut_(maxErrOut) {}

    int64_t Run(Integer* residueOut, int nSquarings, bool compareWithBase, Integer* residueAt20Out);

private:
    bool Bit(int64_t j) const { return GmpTable.__gmpz_tstbit(E_.mpz, static_cast<mp_bitcnt_t>(j)) != 0; }
    size_t BitsOfN() const { return GmpTable.__gmpz_sizeinbase(N_.mpz, 2); }
    int Iteration() const { return static_cast<int>(total_ - bitsLeft_); }

    void PrepareRestoreFile(int nSquarings);
    void PrepareStatus();
    void Resume();
    void ShowFirstStatus();
    void SquareRepeatedly(int nSquarings);
    void ExactStart();
    bool CarefulStart();
    int64_t MainLoop(Integer* residueAt20Out);
    void ProgressCheck(bool& saveDue);
    void Save(bool force);
    int64_t Finish(Integer* residueOut, bool compareWithBase);
    // Every return frees the working number and leaves the count for a chain.
    int64_t End(int64_t result);

    const char* label_;
    const char* expr_;
    uint32_t base_;
    const Integer& E_;
    const Integer& N_;
    int* isPrpOut_;
    double* maxErrOut_;

    KitNumber* x_ = nullptr;
    int64_t count_ = 0;
    int64_t bitsLeft_ = 0;
    int64_t i_ = 0;
    int64_t total_ = 0;
    int64_t mark_ = 0;
    bool checkAll_ = false;
    bool showFirst_ = true;
    bool progressChecks_ = true;
    bool resumed_ = false;
    bool ownsFile_ = false;  // this run wrote or accepted the file at path_
    char path_[kRestoreNameSize] = "";
};

void PrpRun::PrepareRestoreFile(int nSquarings) {
    // Repeated squarings of the base are no run of this exponent: they take no file.
    if (count_ <= kRestoreAbove || nSquarings != 0) return;
    RestoreExpr = AbbreviateRestoreExpr(expr_);
    MakeRestoreFileName(&N_, path_);
}

void PrpRun::PrepareStatus() {
    mark_ = StatusInterval;
    progressChecks_ = StatusInterval != 0;
    if (count_ < 10 * static_cast<int64_t>(StatusInterval)) {
        const int64_t now = NowSeconds();
        showFirst_ = now - LastStatusTime > kFirstStatusGapSeconds;
        if (showFirst_) LastStatusTime = now;
    }
}

void PrpRun::Resume() {
    if (path_[0] == '\0') return;
    Integer stored;
    int iDone = 0;
    if (!ReadRestoreFile(ePRPType, path_, &iDone, &stored, static_cast<int>(base_))) return;
    // The file is keyed only by N's name, the expression and the base: a file of another
    // exponent or another N could pass those checks.
    const bool fits = static_cast<uint32_t>(iDone) <= count_ && GmpTable.__gmpz_cmp_si(stored.mpz, 0) >= 0 &&
                      GmpTable.__gmpz_cmp(stored.mpz, N_.mpz) < 0;
    if (!fits) return;
    KitFromInteger(stored, x_);
    i_ = static_cast<uint32_t>(iDone);
    bitsLeft_ = count_ - i_;
    resumed_ = true;
    ownsFile_ = true;
    PrintInfo("Resuming at bit %d\n", iDone);
}

void PrpRun::ShowFirstStatus() {
    if (progressChecks_ && showFirst_)
        ShowStatusLine(FormatText("%s %s: %.36s %d/%d\r", FftKindLabel, label_, expr_, static_cast<int>(i_),
                                  static_cast<int>(total_)));
}

void PrpRun::SquareRepeatedly(int nSquarings) {
    Integer start;
    GmpTable.__gmpz_set_ui(start.mpz, base_);
    KitFromInteger(start, x_);
    for (int k = nSquarings - 1; k >= 0; --k) {
        KitSquareMode = (checkAll_ ? kKitModeRoundoff : 0) + ((k & 1) ? kKitModeMulConst : 0);
        KitSquare(x_);
    }
}

void PrpRun::ExactStart() {
    // t follows log2 of r, so r^2 stays below 2^(bits(N) - 100) and needs no reduction.
    Integer r;
    GmpTable.__gmpz_set_ui(r.mpz, base_);
    const double logBase = std::log2(static_cast<double>(base_));
    const double limit = (static_cast<double>(BitsOfN()) - kExactMarginBits) * 0.5;
    double t = logBase;
    while (bitsLeft_ > 0 && t < limit) {
        ++i_;
        GmpTable.__gmpz_mul(r.mpz, r.mpz, r.mpz);
        --bitsLeft_;
        t = 2 * t;
        if (Bit(bitsLeft_)) {
            GmpTable.__gmpz_mul_ui(r.mpz, r.mpz, base_);
            t += logBase;
        }
    }
    KitFromInteger(r, x_);
}

bool PrpRun::CarefulStart() {
    while (bitsLeft_ > 0 && i_ < kCarefulSquarings) {
        --bitsLeft_;
        KitSquareMode = kKitModeRoundoff + (Bit(bitsLeft_) ? kKitModeMulConst : 0);
        KitSquareCareful(x_);
        ++i_;
        if (NumericErrorFound(x_, Iteration(), static_cast<int>(total_))) return false;
    }
    return true;
}

void PrpRun::ProgressCheck(bool& saveDue) {
    if (!progressChecks_ || i_ < mark_) return;
    mark_ = i_ + StatusInterval;
    saveDue = path_[0] != '\0' && RestoreSaveDue();
    const int64_t now = NowSeconds();
    if (now - LastStatusTime <= kStatusGapSeconds) return;
    LastStatusTime = now;
    if (checkAll_)
        ShowStatusLine(FormatText("%s %s: %.36s %d/%d mro=%.5g\r", FftKindLabel, label_, expr_, static_cast<int>(i_),
                                  static_cast<int>(total_), MAXERR));
    else
        ShowStatusLine(FormatText("%s %s: %.36s %d/%d\r", FftKindLabel, label_, expr_, static_cast<int>(i_),
                                  static_cast<int>(total_)));
}

void PrpRun::Save(bool force) {
    if (path_[0] == '\0') return;
    Integer value;
    // A value that did not convert is no state to resume from.
    if (!KitNumberValue(x_, BitsOfN(), value)) return;
    if (WriteRestoreFile(ePRPType, path_, static_cast<int>(i_), &value, static_cast<int>(base_), force))
        ownsFile_ = true;
}

int64_t PrpRun::MainLoop(Integer* residueAt20Out) {
    while (bitsLeft_ > 0) {
        --bitsLeft_;
        const int64_t j = bitsLeft_;
        if (j >= kCarefulSquarings) {
            KitSquareMode = (checkAll_ ? kKitModeRoundoff : 0) + (Bit(j) ? kKitModeMulConst : 0);
            KitSquare(x_);
        } else {
            KitSquareMode = kKitModeRoundoff + (Bit(j) ? kKitModeMulConst : 0);
            KitSquareCareful(x_);
            if (j == kResidueAt20 && residueAt20Out && !KitNumberValue(x_, BitsOfN(), *residueAt20Out)) {
                PrintError("Error, Bad computation of bit size in mulkern.dll (0)\n");
                *maxErrOut_ = MAXERR;
                return kPrpAborted;
            }
        }
        ++i_;
        bool saveDue = false;
        ProgressCheck(saveDue);
        // The checks come before the save, so that a failed squaring is never stored.
        if (NumericErrorFound(x_, Iteration(), static_cast<int>(total_))) {
            *maxErrOut_ = MAXERR;
            return kPrpNumericError;
        }
        if (saveDue) Save(false);
        if (bTestAbort.load(std::memory_order_acquire)) {
            Save(true);
            *maxErrOut_ = MAXERR;
            return kPrpAborted;
        }
    }
    return 0;
}

int64_t PrpRun::Finish(Integer* residueOut, bool compareWithBase) {
    *maxErrOut_ = MAXERR;
    if (!KitNumberValue(x_, BitsOfN(), *residueOut)) {
        PrintError("Error, Bad computation of bit size in mulkern.dll (1)\n");
        return kPrpAborted;
    }
    int64_t result;
    if (compareWithBase) {
        if (GmpTable.__gmpz_cmp_ui(residueOut->mpz, base_) == 0) {
            *isPrpOut_ = 1;
            result = 1;
        } else {
            // The constant is 3 whatever the base.
            const Integer d = abs(*residueOut - 3);
            result = static_cast<int64_t>(GmpTable.__gmpz_getlimbn(d.mpz, 0));
        }
    } else {
        result = static_cast<int64_t>(GmpTable.__gmpz_getlimbn(residueOut->mpz, 0));
        if (GmpTable.__gmpz_cmp_ui(residueOut->mpz, 1) == 0) *isPrpOut_ = 1;
    }
    // Only a file this run wrote or took up is its own to remove.
    if (path_[0] != '\0' && ownsFile_ && ePRPType != kNoRestoreFiles) std::remove(path_);
    return result;
}

int64_t PrpRun::End(int64_t result) {
    ChainCounter = static_cast<uint32_t>(i_);
    KitFree(x_);
    x_ = nullptr;
    return result;
}

int64_t PrpRun::Run(Integer* residueOut, int nSquarings, bool compareWithBase, Integer* residueAt20Out) {
    *isPrpOut_ = 0;
    count_ = static_cast<int64_t>(GmpTable.__gmpz_sizeinbase(E_.mpz, 2)) - 1;
    bitsLeft_ = count_;
    PrepareRestoreFile(nSquarings);
    checkAll_ = bErrorCheck;
    x_ = KitAlloc();
    KitMulConst = base_;
    KitSetMulByConst();
    PrepareStatus();
    MAXERR = 0.0;
    total_ = ChainTotal != 0 ? ChainTotal : count_;
    Resume();
    ShowFirstStatus();

    if (nSquarings != 0) {
        SquareRepeatedly(nSquarings);
        return End(Finish(residueOut, compareWithBase));
    }
    if (!resumed_) {
        ExactStart();
        if (!CarefulStart()) {
            *maxErrOut_ = MAXERR;
            return End(kPrpNumericError);
        }
    }
    const int64_t stopped = MainLoop(residueAt20Out);
    if (stopped != 0) return End(stopped);
    return End(Finish(residueOut, compareWithBase));
}

}  // namespace

int64_t RunPrp(const char* label, const char* expr, uint32_t base, const Integer* E, const Integer* N,
               Integer* residueOut, int* isPrpOut, int nSquarings, double* maxErrOut, bool compareWithBase,
               Integer* residueAt20Out) {
    // The bits of a negative E are those of |E| (GMP would test its two's complement).
    const Integer magnitude = GmpTable.__gmpz_cmp_si(E->mpz, 0) < 0 ? abs(*E) : Integer();
    const Integer& exponent = GmpTable.__gmpz_cmp_si(E->mpz, 0) < 0 ? magnitude : *E;
    PrpRun run(label, expr, base, exponent, *N, isPrpOut, maxErrOut);
    return run.Run(residueOut, nSquarings, compareWithBase, residueAt20Out);
}
