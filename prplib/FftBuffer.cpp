// One pair of FFTW plans per length. FFTW's planner is not thread-safe; the library runs one
// test at a time on one thread, so a plain map suffices.
#include "prplib/FftBuffer.h"

#include <map>
#include <stdexcept>

const FftPlans& PlansForLength(uint32_t length) {
    // Kept to the end of the process: every kit number of any set-up may still use them.
    static auto* plans = new std::map<uint32_t, FftPlans>;
    auto it = plans->find(length);
    if (it != plans->end()) return it->second;
    FftRealBuffer real(length);
    FftComplexBuffer bins(length / 2 + 1);
    if (!real.data() || !bins.data()) throw std::bad_alloc();
    const int n = static_cast<int>(length);
    // Estimated plans: measuring would cost seconds per length at set-up and touch the
    // buffers; the execute calls below work on other buffers of the same alignment.
    FftPlans made;
    made.forward = fftw_plan_dft_r2c_1d(n, real.data(), bins.data(), FFTW_ESTIMATE);
    made.inverse = fftw_plan_dft_c2r_1d(n, bins.data(), real.data(), FFTW_ESTIMATE);
    if (!made.forward || !made.inverse) throw std::runtime_error("no FFTW plan for this length");
    return plans->emplace(length, made).first->second;
}
