// Definitions of the library's process-wide state and its test-only reset.
#include "prplib/LibraryState.h"

#include <cstring>

#include "platform/Clock.h"
#include "prplib/RestoreFile.h"
#include "prplib/ZexpmodChain.h"
#include "prplib/mulkern.h"

// Holds the load-time values of the shared state and repeats them by hand in the reset, so a
// changed initial value must be changed in both places.
bool bEnvironmentReady = false;
bool bVerbose = false;
bool bErrorCheck = false;
int ClockTicksPerSecond = 0;
std::atomic<bool> bTestAbort{false};
int ePRPType = 0;
uint32_t StatusInterval = 0;
int CurBitAdjustLevel = 0;
double SavedBitAdjust = 0.0;
const char* FftKindLabel = "mulkGen";
char FftDescription[256] = "";
unsigned LastStatusLength = 0;
int64_t LastStatusTime = 0;

// Division drops the fraction: 1999 ms gives 1.
int64_t NowSeconds() { return static_cast<int64_t>(platform::NowMs() / 1000u); }

void ResetLibraryState() {
    // While this is true, SetupRuntimeEnvironment returns early and ignores a new sink.
    bEnvironmentReady = false;
    bVerbose = false;
    bErrorCheck = false;
    ClockTicksPerSecond = 0;
    bTestAbort.store(false);
    ePRPType = 0;
    StatusInterval = 0;
    CurBitAdjustLevel = 0;
    SavedBitAdjust = 0.0;
    FftKindLabel = "mulkGen";
    FftDescription[0] = '\0';
    LastStatusLength = 0;
    LastStatusTime = 0;
    ResetRestoreState();
    ResetChainState();
    // A plain bool, so the builtin supplies the release store that pairs with AbortTest's acquire
    // load.
    __atomic_store_n(&mulk_bExited, false, __ATOMIC_RELEASE);
    std::memset(mulk_Version_String, 0, sizeof mulk_Version_String);
}
