// Buffers for FFTW, aligned as its planner expects, the plans they are transformed with
// (FftPlans.h), and the pointwise products of transforms.
#pragma once
#include <fftw3.h>

#include <cstddef>
#include <cstdint>

#include "prplib/FftPlans.h"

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

// Pointwise products of the bins of two real transforms, as a cyclic convolution needs them:
// z = z*z, and z = z*y.
void SquareBins(fftw_complex* z, size_t count);
void MultiplyBins(fftw_complex* z, const fftw_complex* y, size_t count);
