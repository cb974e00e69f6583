// FFTW plans of the kit's transforms, one set per length and effort, shared by every product
// of that length: made on first use (under the library's wisdom, FftWisdom.h) and kept while a
// convolver holds them, plus the few last used beyond that, so that a long run over many
// lengths does not keep the plans of all of them.
#pragma once
#include <fftw3.h>

#include <cstddef>
#include <cstdint>
#include <memory>

struct FftPlans {
    FftPlans() = default;
    ~FftPlans();
    FftPlans(const FftPlans&) = delete;
    FftPlans& operator=(const FftPlans&) = delete;

    fftw_plan forward = nullptr;  // real length -> length/2 + 1 bins
    fftw_plan inverse = nullptr;  // bins -> real, unscaled
    // Complex plans only: the forward transform out of place, which leaves its input as it
    // was (a product kept in transform form must survive until its result is trusted).
    fftw_plan forwardApart = nullptr;
};
using FftPlansRef = std::shared_ptr<const FftPlans>;

// The plans for one even real length: measured ones for the products of every squaring,
// FFTW's estimate for rare ones (measuring a length for the first time costs up to
// kPlanSeconds a plan; with the wisdom file it costs milliseconds).
FftPlansRef PlansForLength(uint32_t length, bool measured);

// The same for complex transforms of `length` points, in place (forward: e^-, inverse: e^+,
// unscaled), and the forward one out of place.
FftPlansRef ComplexPlansForLength(uint32_t length, bool measured);

// Lengths from which plans asked to be measured are (below, the estimate is as good).
inline constexpr uint32_t kDefaultMeasureFromLength = 8192;
inline constexpr double kPlanSeconds = 3.0;
void SetMeasuredPlansFrom(uint32_t length);

// Plan sets kept after their last convolver let them go, besides the one asked for last: a
// set-up's normal and careful lengths and those of the set-up before, so that tests of
// alternating sizes plan each once. (At 10^7 bits a set holds some 10 MB of FFTW's tables.)
inline constexpr size_t kKeptIdlePlanSets = 4;

// Plan sets that exist now (held by a convolver or kept idle); for tests.
size_t LivePlanSets();
