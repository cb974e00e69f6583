// The pointwise products of two transforms.
#include "prplib/FftBuffer.h"

// Multiplies spectra bin by bin in place as complex numbers; re and im are copied first because
// z[i][0] is overwritten before z[i][1] is computed.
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
