// The largest number, in bits, that a test of this system can take. Readers refuse to build a
// number beyond it: such a number could only cost memory and time, never be tested.
#pragma once
#include <cstdint>

// The library's longest FFT product has 7 * 2^22 digits of 17 bits, half of them the zero
// padding of a product of two operands: (7 * 2^21 - 1) * 17 bits. No set-up of the library
// takes a larger number (a test in tests/prplib holds the library to this figure).
inline constexpr uint64_t kLargestTestableBits = 249561071;
