// ArrayBudget: the memory that the arrays of all open scripts hold together (element records,
// and the values and texts stored in them). A script reading a script that reads a script...
// would otherwise multiply whatever one script may hold; with one budget no set of scripts
// takes more than its limit, while a script alone may use all of it.
#pragma once
#include <atomic>
#include <cstdint>

// All arrays of all open scripts together, in bytes. Half a gigabyte holds some twenty million
// integer elements, far beyond what a script's tables of bases or exponents need, and leaves
// memory for the tests the script feeds.
inline constexpr uint64_t kMaxScriptArrayBytes = uint64_t{1} << 29;

class ArrayBudget {
public:
    explicit ArrayBudget(uint64_t limit) : limit_(limit) {}
    ArrayBudget(const ArrayBudget&) = delete;
    ArrayBudget& operator=(const ArrayBudget&) = delete;

    // Takes bytes from the budget; false, taking nothing, when the total would pass the limit.
    bool Take(uint64_t bytes);
    // Gives back bytes taken before.
    void Give(uint64_t bytes);
    uint64_t InUse() const { return inUse_.load(); }
    // Sets a new limit (tests use a small one) and returns the old one; what is in use stays.
    uint64_t SetLimit(uint64_t limit) { return limit_.exchange(limit); }

private:
    std::atomic<uint64_t> limit_;
    std::atomic<uint64_t> inUse_{0};
};

// The budget the scripts of this process share, with the limit kMaxScriptArrayBytes.
ArrayBudget& ScriptArrayBudget();
