// Definitions of the client core's status globals and the bounded writers of its text buffers.
#include "inputfiles/ClientGlobals.h"

#include <cstring>

static_assert(std::atomic<bool>::is_always_lock_free, "the abort flag must be a plain byte");

std::atomic<bool> bAbortRequested{false};
uint64_t LastResidue = 0;
int32_t ProgressInterval = 0;
char TestDescription[kTestDescriptionSize] = {};
String StatusLine;
double LastMaxRoundoff = 0.0;
uint64_t DefaultFactorMax = 0;
uint64_t DefaultFactorMin = 0;
char ModularConditionText[kModularConditionSize] = {};
bool ShowSieveWarnings = false;

namespace {

// Copies at most size - 1 bytes and the NUL; true when the whole text fitted.
bool CopyBounded(char* dst, size_t size, const char* text) {
    size_t len = text ? std::strlen(text) : 0;
    bool fits = len < size;
    if (!fits) len = size - 1;
    if (len > 0) std::memcpy(dst, text, len);
    dst[len] = '\0';
    return fits;
}

}  // namespace

bool SetTestDescription(const char* text) {
    return CopyBounded(TestDescription, kTestDescriptionSize, text);
}

bool SetModularCondition(const char* text) {
    if (text && std::strlen(text) >= kModularConditionSize) {
        ModularConditionText[0] = '\0';
        return false;
    }
    return CopyBounded(ModularConditionText, kModularConditionSize, text);
}
