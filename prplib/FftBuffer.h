// Buffers for FFTW, aligned as its planner expects, and the plans kept per transform length:
// a plan is made once for each length the process uses and reused by every product.
#pragma once
#include <fftw3.h>

#include <cstddef>
#include <cstdint>

template <typename T>
class FftAligned {
public:
    FftAligned() = default;
    explicit FftAligned(size_t count) { Resize(count); }
    ~FftAligned() { fftw_free(data_); }
    FftAligned(const FftAligned&) = delete;
    FftAligned& operator=(const FftAligned&) = delete;
    FftAligned(FftAligned&& other) noexcept : data_(other.data_), size_(other.size_) {
        other.data_ = nullptr;
        other.size_ = 0;
    }
    FftAligned& operator=(FftAligned&& other) noexcept {
        if (this != &other) {
            fftw_free(data_);
            data_ = other.data_;
            size_ = other.size_;
            other.data_ = nullptr;
            other.size_ = 0;
        }
        return *this;
    }

    void Resize(size_t count) {
        if (count == size_) return;
        fftw_free(data_);
        data_ = static_cast<T*>(fftw_malloc(count * sizeof(T)));
        size_ = data_ ? count : 0;
    }
    T* data() { return data_; }
    const T* data() const { return data_; }
    size_t size() const { return size_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }

private:
    T* data_ = nullptr;
    size_t size_ = 0;
};

using FftRealBuffer = FftAligned<double>;
using FftComplexBuffer = FftAligned<fftw_complex>;

struct FftPlans {
    fftw_plan forward = nullptr;  // real length -> length/2 + 1 bins
    fftw_plan inverse = nullptr;  // bins -> real, unscaled
    // Complex plans only: the forward transform out of place, which leaves its input as it
    // was (a product kept in transform form must survive until its result is trusted).
    fftw_plan forwardApart = nullptr;
};

// The plans for one even real length, made on first use and kept for the process: measured
// ones for the products of every squaring, FFTW's estimate for rare ones (measuring costs
// up to kPlanSeconds a plan).
const FftPlans& PlansForLength(uint32_t length, bool measured);

// The same for complex transforms of `length` points, in place (forward: e^-, inverse: e^+,
// unscaled), and the forward one out of place.
const FftPlans& ComplexPlansForLength(uint32_t length, bool measured);

// Lengths from which plans asked to be measured are (below, the estimate is as good).
inline constexpr uint32_t kDefaultMeasureFromLength = 8192;
inline constexpr double kPlanSeconds = 3.0;
void SetMeasuredPlansFrom(uint32_t length);

// Pointwise products of the bins of two real transforms, as a cyclic convolution needs them:
// z = z*z, and z = z*y.
void SquareBins(fftw_complex* z, size_t count);
void MultiplyBins(fftw_complex* z, const fftw_complex* y, size_t count);
