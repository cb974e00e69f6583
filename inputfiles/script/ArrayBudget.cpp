// The shared budget of the scripts' arrays: a counter that never passes its limit.
#include "inputfiles/script/ArrayBudget.h"

bool ArrayBudget::Take(uint64_t bytes) {
    uint64_t used = inUse_.load();
    do {
        const uint64_t limit = limit_.load();
        if (used > limit || bytes > limit - used) return false;
    } while (!inUse_.compare_exchange_weak(used, used + bytes));
    return true;
}

void ArrayBudget::Give(uint64_t bytes) { inUse_.fetch_sub(bytes); }

ArrayBudget& ScriptArrayBudget() {
    static ArrayBudget budget(kMaxScriptArrayBytes);
    return budget;
}
