// Process-wide status shared by the client core (readers, network sources, script) and the test
// driver and engine that run it. All start zero, false or empty. Only bAbortRequested is set
// from another thread; the others are used by one thread at a time.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/String.h"

// Set by the test driver (release store) to stop a script or a NETWORK2 wait; the loops read
// it with relaxed loads before each step.
extern std::atomic<bool> bAbortRequested;
// The residue of the last test.
extern uint64_t LastResidue;
// The engine's progress-report interval.
extern int32_t ProgressInterval;
// The description of the running engine call, at most 75 characters and a NUL.
constexpr size_t kTestDescriptionSize = 76;
extern char TestDescription[kTestDescriptionSize];
// Shown by a test driver while a factoring job runs; nothing in this system reads it.
extern String StatusLine;
// The largest rounding error of the last engine computation.
extern double LastMaxRoundoff;
// Default factoring limits, 0 = none.
extern uint64_t DefaultFactorMax;
extern uint64_t DefaultFactorMin;
// A modular factoring condition in braces, at most 79 characters and a NUL.
constexpr size_t kModularConditionSize = 80;
extern char ModularConditionText[kModularConditionSize];
// When set, the ABCD and PrZ readers warn about skipped lines and header switches.
extern bool ShowSieveWarnings;

// The writers of the two fixed buffers go through these, so no text can overrun them.
// Copies text (null = empty) cut to 75 characters; false when it had to be cut.
bool SetTestDescription(const char* text);
// Stores text (null = empty) when it fits in 79 characters; a longer condition would be a
// different condition once cut, so it is refused (false) and the text becomes empty.
bool SetModularCondition(const char* text);
