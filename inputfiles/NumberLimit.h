// NumberLimit: the result limit of an ABC-family header, "{number_primes,$x,N}" or
// "{number_comps,$x,N}": once N results of the counted kind were reported for one value of
// variable x, later data lines with that value are no longer wanted.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class NumberLimit {
public:
    // The limit of the option text at text (which starts with "{number_primes," or
    // "{number_comps,"); null when the letter is not 'a'..'z' or N does not convert.
    static std::unique_ptr<NumberLimit> Parse(const char* text);

    int Variable() const { return variable; }
    int MaxCount() const { return maxCount; }
    bool CountsPrimes() const { return countPrimes; }

    // values: the reader's value texts, indexed by variable; values[Variable()] must exist.
    bool IsWanted(const std::string* values) const;
    // Counts a result of the limit's kind for the line's key; other results change nothing.
    void CountResult(const std::string* values, bool isPrime);
    void MarkDone(int64_t key);

    // The key of a value text: a signed decimal, wrapping modulo 2^64; 0 when it does not
    // convert.
    static int64_t KeyOf(const std::string& text);

private:
    struct Counter {
        int64_t key;
        int32_t count;
    };
    // Entries are merged into the sorted arrays 16 at a time, so a lookup stays a short scan
    // plus a binary search however many values the file has.
    static constexpr size_t kPending = 16;

    NumberLimit(int variable, int maxCount, bool countPrimes);
    Counter* FindCounter(int64_t key);
    void MergeCounters();
    void MergeDone();

    int variable;
    int maxCount;
    std::vector<int64_t> doneKeys;  // sorted by unsigned key order
    std::vector<int64_t> donePending;
    bool countPrimes;
    std::vector<Counter> counters;  // sorted by unsigned key order
    std::vector<Counter> countersPending;
};
