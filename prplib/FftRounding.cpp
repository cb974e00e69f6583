// Four outputs a step: in one AVX2 register where the processor has it, elsewhere in two
// pairs (lanes 0 and 1 in one, 2 and 3 in the other); both do the same operations on each
// lane, so they give the same figures to the bit. Adding
// 1.5 * 2^52 puts every value below 2^51 in size into the binade where the doubles are the
// integers: its nearest integer is then the difference of the two bit patterns, with no
// conversion instruction that would keep the loop scalar.
#include "prplib/FftRounding.h"

#include <cstring>

#include "prplib/FftConvolver.h"
#include "prplib/FftPair.h"

namespace {

// Running figures for two of the four lanes. `beyond` gathers comparison masks, all ones for a
// lane that ever saw an out-of-range value, and becomes a single bool only when the run ends.
struct Lanes {
    FftPair sum, magnitude, worst;
    FftPairBits beyond;
};

// Handles outputs k and k + 1. `kWeighted` is settled at compile time, so the loop carries no
// branch and a null `unweight` is never read when it is false.
template <bool kWeighted>
QORV_PAIR_INLINE void Step(const double* z, const double* unweight, FftPair scales, uint32_t k, int64_t* whole,
                           Lanes& p) {
    const FftPair rounder = FftSplat(kFftRounder);
    const FftPair raw = FftLoad(z + k);
    const FftPair scaled = raw * scales;
    // Both sums take the output times `scale`, before any unweighting, even when the integer comes
    // from the weighted value.
    p.sum += scaled;
    p.magnitude += FftAbs(scaled);
    const FftPair value = kWeighted ? raw * FftLoad(unweight + k) : scaled;
    // For 2.5 the addition ties to the even 2, so the error below is 0.5 and the bit patterns
    // differ by 2; for -1.25 they differ by -1, with an error of 0.25.
    const FftPair shifted = value + rounder;
    // The order of the arguments matters: a NaN error compares false and leaves the earlier
    // maximum standing, while swapped it would wipe that maximum out.
    p.worst = FftMax(FftAbs(value - (shifted - rounder)), p.worst);
    // All ones where the value is in range; a NaN compares false and counts as beyond.
    const FftPairBits inRange = FftAbs(value) < FftSplat(kFftLargestOutput);
    p.beyond |= ~inRange;
    const FftPairWords difference = reinterpret_cast<FftPairWords>(shifted) - reinterpret_cast<FftPairWords>(rounder);
    // The mask turns the meaningless difference of an out-of-range lane into 0.
    const FftPairBits integer = reinterpret_cast<FftPairBits>(difference) & inRange;
    std::memcpy(whole + k, &integer, sizeof integer);
}

// Continues from the figures already in `lanes`, so [0, 8) followed by [8, 16) does the same
// additions in the same order as [0, 16). There is no tail loop: a length that is not a multiple
// of 4 would read and write past `end`.
template <bool kWeighted>
void Run(const double* z, const double* unweight, double scale, uint32_t begin, uint32_t end, int64_t* whole,
         FftRoundingLanes& lanes) {
    Lanes low{FftLoad(lanes.sum), FftLoad(lanes.magnitude), FftLoad(lanes.worst), FftPairBits{}};
    Lanes high{FftLoad(lanes.sum + 2), FftLoad(lanes.magnitude + 2), FftLoad(lanes.worst + 2), FftPairBits{}};
    const FftPair scales = FftSplat(scale);
    for (uint32_t k = begin; k < end; k += 4) {
        Step<kWeighted>(z, unweight, scales, k, whole, low);
        Step<kWeighted>(z, unweight, scales, k + 2, whole, high);
    }
    FftStore(lanes.sum, low.sum);
    FftStore(lanes.sum + 2, high.sum);
    FftStore(lanes.magnitude, low.magnitude);
    FftStore(lanes.magnitude + 2, high.magnitude);
    FftStore(lanes.worst, low.worst);
    FftStore(lanes.worst + 2, high.worst);
    const FftPairBits beyond = low.beyond | high.beyond;
    // Once set by an earlier run, the flag stays set.
    lanes.beyond = lanes.beyond || (beyond[0] | beyond[1]) != 0;
}

// Enables AVX2 for the marked function alone, so the rest still runs on processors without it.
// Adding FMA here could fuse multiplications with additions and change the last bits against the
// portable path.
#define QORV_AVX2 __attribute__((target("avx2")))

using Quad = double __attribute__((vector_size(32)));
using QuadBits = int64_t __attribute__((vector_size(32)));
using QuadWords = uint64_t __attribute__((vector_size(32)));

// Mirrors Run and Step operation by operation; a change to the arithmetic of one belongs in the
// other too, or their figures part.
template <bool kWeighted>
QORV_AVX2 void RunAvx2(const double* z, const double* unweight, double scale, uint32_t begin, uint32_t end,
                       int64_t* whole, FftRoundingLanes& lanes) {
    const QuadBits noSign = QuadBits{} + INT64_MAX;
    const Quad scales = Quad{} + scale;
    const Quad rounder = Quad{} + kFftRounder;
    const Quad largest = Quad{} + kFftLargestOutput;
    Quad sum, magnitude, worst;
    std::memcpy(&sum, lanes.sum, sizeof sum);
    std::memcpy(&magnitude, lanes.magnitude, sizeof magnitude);
    std::memcpy(&worst, lanes.worst, sizeof worst);
    QuadBits beyond = QuadBits{};
    for (uint32_t k = begin; k < end; k += 4) {
        Quad raw;
        std::memcpy(&raw, z + k, sizeof raw);
        const Quad scaled = raw * scales;
        sum += scaled;
        magnitude += reinterpret_cast<Quad>(reinterpret_cast<QuadBits>(scaled) & noSign);
        Quad value = scaled;
        if constexpr (kWeighted) {
            Quad factor;
            std::memcpy(&factor, unweight + k, sizeof factor);
            value = raw * factor;
        }
        const Quad shifted = value + rounder;
        const Quad err = reinterpret_cast<Quad>(reinterpret_cast<QuadBits>(value - (shifted - rounder)) & noSign);
        // As in Step, a NaN error keeps the old maximum.
        worst = err > worst ? err : worst;
        const QuadBits inRange = reinterpret_cast<Quad>(reinterpret_cast<QuadBits>(value) & noSign) < largest;
        beyond |= ~inRange;
        const QuadWords difference = reinterpret_cast<QuadWords>(shifted) - reinterpret_cast<QuadWords>(rounder);
        const QuadBits integer = reinterpret_cast<QuadBits>(difference) & inRange;
        std::memcpy(whole + k, &integer, sizeof integer);
    }
    std::memcpy(lanes.sum, &sum, sizeof sum);
    std::memcpy(lanes.magnitude, &magnitude, sizeof magnitude);
    std::memcpy(lanes.worst, &worst, sizeof worst);
    lanes.beyond = lanes.beyond || (beyond[0] | beyond[1] | beyond[2] | beyond[3]) != 0;
}

bool gPortable = false;

// The processor is probed once, but `gPortable` is read at every call, so switching it takes
// effect from the next run.
bool UseAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has && !gPortable;
}

}  // namespace

void FftRoundingForcePortable(bool portable) { gPortable = portable; }

// Adds to `lanes` without clearing it, so each product needs a fresh one.
void FftRoundRun(const double* z, const double* unweight, double scale, uint32_t begin, uint32_t end,
                 int64_t* whole, FftRoundingLanes& lanes) {
    if (UseAvx2()) {
        if (unweight)
            RunAvx2<true>(z, unweight, scale, begin, end, whole, lanes);
        else
            RunAvx2<false>(z, nullptr, scale, begin, end, whole, lanes);
    } else if (unweight)
        Run<true>(z, unweight, scale, begin, end, whole, lanes);
    else
        Run<false>(z, nullptr, scale, begin, end, whole, lanes);
}
