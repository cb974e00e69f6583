// The largest number, in bits, that a test of this system can take. Readers refuse to build a
// number beyond it: such a number could only cost memory and time, never be tested.
#pragma once
#include <cstdint>

// The library's set-up refuses a number beyond 18.6 bits for each of its 2^25 longest words,
// and 64 more (at the lowest bit adjustment a test may ask for): (18.6 * 2^25 + 64) bits,
// rounded up. Its longest transforms hold less (the weighted one about 488 million bits, the
// zero-padded one 249561071); no set-up takes a larger number (a test in tests/prplib holds
// the library to this figure).
inline constexpr uint64_t kLargestTestableBits = 624112500;
