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
};

// The plans for one even real length, made on first use and kept for the process: measured
// ones for the products of every squaring, FFTW's estimate for rare ones (measuring costs
// up to kPlanSeconds a plan).
const FftPlans& PlansForLength(uint32_t length, bool measured);

// Lengths from which plans asked to be measured are (below, the estimate is as good).
inline constexpr uint32_t kDefaultMeasureFromLength = 8192;
inline constexpr double kPlanSeconds = 3.0;
void SetMeasuredPlansFrom(uint32_t length);
