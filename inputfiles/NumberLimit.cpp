// The result limit's option parsing, counting and done lists.
#include "inputfiles/NumberLimit.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

namespace {

// Keys compare as unsigned 64-bit numbers.
bool KeyLess(int64_t a, int64_t b) { return static_cast<uint64_t>(a) < static_cast<uint64_t>(b); }

// The cast is needed because isspace is undefined for a negative char other than EOF.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// "%d" of the option: white space, optional sign, digits; false when there are no digits or
// the number does not fit an int.
bool ReadInt(const char* p, int* out) {
    while (IsSpace(*p)) ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    long long v = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        v = v * 10 + (*p - '0');
        // Checked after each digit, so v cannot overflow however long the number is. One past
        // INT_MAX passes here so that "-2147483648" converts; without the sign the range test
        // below refuses it.
        if (v > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (negative) v = -v;
    if (v < INT_MIN || v > INT_MAX) return false;
    *out = static_cast<int>(v);
    return true;
}

}  // namespace

NumberLimit::NumberLimit(int variable_, int maxCount_, bool countPrimes_)
    : variable(variable_), maxCount(maxCount_), countPrimes(countPrimes_) {}

std::unique_ptr<NumberLimit> NumberLimit::Parse(const char* text) {
    static const char kPrimes[] = "{number_primes,$";
    static const char kComps[] = "{number_comps,$";
    // The length leaves out the '$' and the terminator. This only picks the prefix; the whole of
    // it, '$' included, is compared below.
    const bool primes = std::strncmp(text, kPrimes, sizeof kPrimes - 2) == 0;
    const char* prefix = primes ? kPrimes : kComps;
    const size_t prefixLen = std::strlen(prefix);
    if (std::strncmp(text, prefix, prefixLen) != 0) return nullptr;
    const char letter = text[prefixLen];
    // The terminator fails the letter test, so the character after the letter is read only when
    // there is a letter.
    if (letter < 'a' || letter > 'z' || text[prefixLen + 1] != ',') return nullptr;
    int n = 0;
    if (!ReadInt(text + prefixLen + 2, &n)) return nullptr;
    // The constructor is private, which rules out std::make_unique. Letter 'c' becomes index 2.
    return std::unique_ptr<NumberLimit>(new NumberLimit(letter - 'a', n, primes));
}

int64_t NumberLimit::KeyOf(const std::string& text) {
    const char* p = text.c_str();
    while (IsSpace(*p)) ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    uint64_t v = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) v = v * 10u + static_cast<uint64_t>(*p - '0');
    // Negating in unsigned arithmetic is defined for every v: "-1" becomes 2^64-1, the last key in
    // the sorted order.
    if (negative) v = 0u - v;
    return static_cast<int64_t>(v);
}

// The pending keys are unsorted and need a linear scan; only the merged ones can be searched by
// halving.
bool NumberLimit::IsWanted(const std::string* values) const {
    if (doneKeys.empty() && donePending.empty()) return true;
    const int64_t key = KeyOf(values[variable]);
    if (std::find(donePending.begin(), donePending.end(), key) != donePending.end()) return false;
    return !std::binary_search(doneKeys.begin(), doneKeys.end(), key, KeyLess);
}

// The pointer leads into one of the two vectors, so it holds only until the next insertion or
// merge.
NumberLimit::Counter* NumberLimit::FindCounter(int64_t key) {
    for (Counter& c : countersPending)
        if (c.key == key) return &c;
    auto it = std::lower_bound(counters.begin(), counters.end(), key,
                               [](const Counter& c, int64_t k) { return KeyLess(c.key, k); });
    if (it != counters.end() && it->key == key) return &*it;
    return nullptr;
}

void NumberLimit::CountResult(const std::string* values, bool isPrime) {
    if (isPrime != countPrimes) return;
    const int64_t key = KeyOf(values[variable]);
    if (Counter* c = FindCounter(key)) {
        // Counts past maxCount cannot happen for a done value (its lines are not handed out),
        // but a stale count must not wrap either.
        if (c->count < INT32_MAX) c->count += 1;
        // With a limit of 3, the first result stores a counter of 1 and the third brings it to 3.
        // Testing for equality marks the key once, not again for later results.
        if (c->count == maxCount) MarkDone(key);
        return;
    }
    if (countersPending.size() == kPending) MergeCounters();
    // The first result already reaches a limit of one, so no counter is stored.
    if (maxCount == 1) {
        MarkDone(key);
        return;
    }
    countersPending.push_back(Counter{key, 1});
}

void NumberLimit::MarkDone(int64_t key) {
    if (donePending.size() == kPending) MergeDone();
    donePending.push_back(key);
}

void NumberLimit::MergeCounters() {
    auto byKey = [](const Counter& a, const Counter& b) { return KeyLess(a.key, b.key); };
    std::sort(countersPending.begin(), countersPending.end(), byKey);
    // insert returns the start of the added run, even after a reallocation. That is the border
    // between the two sorted runs inplace_merge needs.
    const auto middle = counters.insert(counters.end(), countersPending.begin(), countersPending.end());
    std::inplace_merge(counters.begin(), middle, counters.end(), byKey);
    countersPending.clear();
}

void NumberLimit::MergeDone() {
    // The order must be the one IsWanted searches with. A key marked twice stays twice, which does
    // not disturb the search.
    std::sort(donePending.begin(), donePending.end(), KeyLess);
    const auto middle = doneKeys.insert(doneKeys.end(), donePending.begin(), donePending.end());
    std::inplace_merge(doneKeys.begin(), middle, doneKeys.end(), KeyLess);
    donePending.clear();
}
