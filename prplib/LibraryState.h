// The library's process-wide state shared by the set-up, the tests, the chain and the restore
// files. One instance per process, unguarded: the host runs one test at a time on one
// thread; only bTestAbort is written from another thread.
#pragma once
#include <atomic>
#include <cstdint>

extern bool bEnvironmentReady;      // the first environment set-up has run
extern bool bVerbose;               // print the FFT description before each test
extern bool bErrorCheck;            // round-off check on every squaring, " mro=" in status lines
extern int ClockTicksPerSecond;     // units of the restore save clock (ms); 1000 once set up
extern std::atomic<bool> bTestAbort;  // set by mulk_AbortTest, never cleared
extern int ePRPType;                // restore-file type; kNoRestoreFiles writes none
extern uint32_t StatusInterval;     // squarings between progress checks; 0 = none
extern int CurBitAdjustLevel;       // level of the running test (chooses the error advice)
extern double SavedBitAdjust;       // KitBitAdjust before the running test
extern const char* FftKindLabel;    // "mulkGen", "mulkProth" or "mulkIBDWT"
extern char FftDescription[256];
extern unsigned LastStatusLength;   // length of the last status line shown
extern int64_t LastStatusTime;      // seconds (NowSeconds) of the last throttled status line

inline constexpr int kNoRestoreFiles = 6;

// Seconds on the monotonic clock, for the status throttles.
int64_t NowSeconds();

// Puts every item above, the restore and chain state and the two data exports back to their
// load-time values. Tests only: a loaded library never calls it, and it is not exported.
void ResetLibraryState();
