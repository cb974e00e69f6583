// The report a NewPGen group earns: once the i-th member of a data line's group is known (the
// i-th prime, or for types J, K, Y and Z the i-th member tested after a prime first member),
// the text that names what the primes found make up, such as "  - Twin -".
#pragma once
#include <cstdint>

// The text for member count i, or null when there is none. mode is the reader's mode (15 for
// types Y and Z).
const char* NewPGenReport(int32_t i, char type, int32_t mode, bool biTwin);
