// One pair of FFTW plans per length and effort. FFTW's planner is not thread-safe; the library runs one
// test at a time on one thread, so a plain map suffices.
#include "prplib/FftBuffer.h"

#include <map>
#include <utility>
#include <stdexcept>

namespace {

uint32_t gMeasureFromLength = kDefaultMeasureFromLength;

}  // namespace

void SetMeasuredPlansFrom(uint32_t length) { gMeasureFromLength = length; }

const FftPlans& PlansForLength(uint32_t length, bool measured) {
    // Kept to the end of the process: every kit number of any set-up may still use them.
    static auto* plans = new std::map<std::pair<uint32_t, bool>, FftPlans>;
    const bool measure = measured && length >= gMeasureFromLength;
    auto it = plans->find({length, measure});
    if (it != plans->end()) return it->second;
    FftRealBuffer real(length);
    FftComplexBuffer bins(length / 2 + 1);
    if (!real.data() || !bins.data()) throw std::bad_alloc();
    const int n = static_cast<int>(length);
    // Measured plans run up to twice as fast at large lengths; FFTW may take this long for
    // each, and then keeps the best plan it found. The plans are made on scratch buffers:
    // every product executes them on its own buffers of the same alignment.
    fftw_set_timelimit(kPlanSeconds);
    const unsigned effort = measure ? FFTW_MEASURE : FFTW_ESTIMATE;
    FftPlans made;
    made.forward = fftw_plan_dft_r2c_1d(n, real.data(), bins.data(), effort);
    made.inverse = fftw_plan_dft_c2r_1d(n, bins.data(), real.data(), effort);
    if (!made.forward || !made.inverse) throw std::runtime_error("no FFTW plan for this length");
    return plans->emplace(std::make_pair(length, measure), made).first->second;
}

const FftPlans& ComplexPlansForLength(uint32_t length, bool measured) {
    static auto* plans = new std::map<std::pair<uint32_t, bool>, FftPlans>;
    const bool measure = measured && 2 * length >= gMeasureFromLength;
    auto it = plans->find({length, measure});
    if (it != plans->end()) return it->second;
    FftComplexBuffer bins(length), apart(length);
    if (!bins.data() || !apart.data()) throw std::bad_alloc();
    const int n = static_cast<int>(length);
    fftw_set_timelimit(kPlanSeconds);
    const unsigned effort = measure ? FFTW_MEASURE : FFTW_ESTIMATE;
    FftPlans made;
    made.forward = fftw_plan_dft_1d(n, bins.data(), bins.data(), FFTW_FORWARD, effort);
    made.inverse = fftw_plan_dft_1d(n, bins.data(), bins.data(), FFTW_BACKWARD, effort);
    made.forwardApart = fftw_plan_dft_1d(n, apart.data(), bins.data(), FFTW_FORWARD, effort);
    if (!made.forward || !made.inverse || !made.forwardApart) throw std::runtime_error("no FFTW plan for this length");
    return plans->emplace(std::make_pair(length, measure), made).first->second;
}

void SquareBins(fftw_complex* z, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const double re = z[i][0], im = z[i][1];
        z[i][0] = re * re - im * im;
        z[i][1] = 2.0 * re * im;
    }
}

void MultiplyBins(fftw_complex* z, const fftw_complex* y, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const double re = z[i][0], im = z[i][1];
        z[i][0] = re * y[i][0] - im * y[i][1];
        z[i][1] = re * y[i][1] + im * y[i][0];
    }
}
