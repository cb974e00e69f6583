// Abc2File: the reader of ABC2 files ("ABC2_FILE"). The header names templates as an ABC header
// does; one range line per variable, in the order $a, $b, ..., says which values it runs
// through: an arithmetic range up or down, the primes of an interval, or a list. The reader
// enumerates every combination like an odometer, $a changing fastest, and hands each out as an
// ABC data line; substitution, results, limit and condition are AbcFile's.
//
// Every variable keeps an index into its values, and a range value is from + index * step in
// both stepping and positioning, so a resumed reader sees exactly the sequence of a fresh one.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "inputfiles/AbcFile.h"

class Abc2File : public AbcFile {
public:
    static constexpr int kMaxListItems = 1000;

    explicit Abc2File(const char* path);
    ~Abc2File() override;

    // The next expression: the same combination while ProcessResult wants further templates,
    // else the next combination.
    int GetNextLine(String& out, Integer* value, char* valueSet) override;
    // Makes combination n (the first is 1) the next one, by mixed-radix arithmetic; 0, or -1
    // with atEnd set when there are fewer combinations.
    int SkipToLine(int n) override;
    String GetTypeName() override;
    // The ABC header and the range lines; throws ReaderError. Ranges that would never end,
    // empty or oversized lists, prime intervals without a prime, and numbers that are not
    // finite or exceed 2^53 in magnitude are refused as invalid.
    void ParseHeader() override;

protected:
    enum RangeKind { kUpward = 0, kPrimes = 1, kDownward = 2, kList = 3 };

    struct Range {
        int rangeKind = kUpward;
        double from = 0;
        double to = 0;
        double step = 1;
        std::vector<std::string> listItems;
        // Index of the current value; -1 before the first (variable 0 before the first
        // combination). For a list it indexes listItems.
        int64_t index = 0;
        // Number of values; for primes counted when first needed (0 until then).
        uint64_t count = 0;
        uint64_t firstPrime = 0;
        uint64_t current = 0;  // the current prime
    };

    // The range of variable v from its line; throws ReaderError.
    static Range ParseRange(const char* line, int v);
    // One step of the odometer; false when the last variable carries.
    bool Advance();
    // The value text of variable v for its index.
    void SetValueText(int v);
    // The number of values of variable v, or for primes any count of at least enough.
    uint64_t ValueCount(int v, uint64_t enough);

    Range ranges[kMaxVariables];
};
