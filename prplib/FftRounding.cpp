// Four outputs a step, two pairs (lanes 0 and 1 in one, 2 and 3 in the other). Adding
// 1.5 * 2^52 puts every value below 2^51 in size into the binade where the doubles are the
// integers: its nearest integer is then the difference of the two bit patterns, with no
// conversion instruction that would keep the loop scalar.
#include "prplib/FftRounding.h"

#include "prplib/FftConvolver.h"
#include "prplib/FftPair.h"

namespace {

struct Lanes {
    FftPair sum, magnitude, worst;
    FftPairBits beyond;
};

template <bool kWeighted>
QORV_PAIR_INLINE void Step(const double* z, const double* unweight, FftPair scales, uint32_t k, int64_t* whole,
                           Lanes& p) {
    const FftPair rounder = FftSplat(kFftRounder);
    const FftPair raw = FftLoad(z + k);
    const FftPair scaled = raw * scales;
    p.sum += scaled;
    p.magnitude += FftAbs(scaled);
    const FftPair value = kWeighted ? raw * FftLoad(unweight + k) : scaled;
    const FftPair shifted = value + rounder;
    p.worst = FftMax(FftAbs(value - (shifted - rounder)), p.worst);
    // All ones where the value is in range; a NaN compares false and counts as beyond.
    const FftPairBits inRange = FftAbs(value) < FftSplat(kFftLargestOutput);
    p.beyond |= ~inRange;
    const FftPairBits integer =
        (reinterpret_cast<FftPairBits>(shifted) - reinterpret_cast<FftPairBits>(rounder)) & inRange;
    std::memcpy(whole + k, &integer, sizeof integer);
}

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
    lanes.beyond = lanes.beyond || (beyond[0] | beyond[1]) != 0;
}

}  // namespace

void FftRoundRun(const double* z, const double* unweight, double scale, uint32_t begin, uint32_t end,
                 int64_t* whole, FftRoundingLanes& lanes) {
    if (unweight)
        Run<true>(z, unweight, scale, begin, end, whole, lanes);
    else
        Run<false>(z, nullptr, scale, begin, end, whole, lanes);
}
