// The two line shapes of a NewPGen file, converted as "%I64u:%c:%d:%d:%d" and "%I64u %I64u"
// would convert them, but with every number range-checked: the lines come from outside (a
// server's chunk, a peer's batch), and a value that does not fit its field is not a value.
#pragma once
#include <cstdint>

struct NewPGenHeader {
    uint64_t sieveLimit = 0;  // read and not used
    char type = 0;
    int32_t chainLength = 0;
    int32_t base = 0;
    int32_t mode = 0;
};

// True when all five fields convert. Numbers may be preceded by white space; the signed
// fields take a sign, the sieve limit a '+'. A number outside its field's range fails.
bool ScanNewPGenHeader(const char* line, NewPGenHeader* out);

// How a line reads as a NewPGen header: not one at all (it lacks the shape of the five
// fields), one whose fields all convert, or one of that shape with a field out of range,
// which is a NewPGen file that no reader can use.
enum class NewPGenHeaderShape { None, Valid, OutOfRange };
NewPGenHeaderShape ScanNewPGenHeaderShape(const char* line);

// Converts "k n" into k and n, stopping at the first number that does not convert, which
// keeps its old value (as does every number after it). A sign other than '+' or a value
// above 2^64 - 1 does not convert. Returns how many numbers converted.
int ScanNewPGenData(const char* line, uint64_t* k, uint64_t* n);
