// CpapFile: the reader of Gapsift sieve output ("CPAP_FILE"), for the search for consecutive
// primes in arithmetic progression near b^e. Each data line "offset gap" is a candidate
// progression; the line stream follows the test results: first the middle term, and only while
// terms come out prime the terms below and above it; once three or more consecutive terms are
// prime, every number between them that the reader's own sieve has not shown composite.
// ProcessResult moves the search on and reports progressions found.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Integer.h"
#include "inputfiles/InputFile.h"

class CpapFile : public InputFile {
public:
    static constexpr int kMaxLength = 12;
    static constexpr int kSievePrimes = 100000;
    // A progression whose between-numbers would pass this count is not searched (the gap of
    // its line is out of all proportion).
    static constexpr int64_t kMaxBetween = int64_t{1} << 22;

    explicit CpapFile(const char* path);
    ~CpapFile() override;

    // The next candidate; with value and valueSet given also its value (*valueSet = 1). Data
    // lines whose offset or gap does not convert, or whose gap is 2 or less, are skipped.
    int GetNextLine(String& out, Integer* value, char* valueSet) override;
    // Reads data lines until line n (the header is line 1) has been read; the search state is
    // left as it is. 0, or -1 when the file ends first.
    int SkipToLine(int n) override;
    // Moves the search on; the progress texts go into *report only when both pointers are
    // given.
    void ProcessResult(int isPrime, char* hasReport, String* report) override;
    void PrintDescription() override;
    String GetTypeName() override;
    // "QK CPAP-<k> <b>^<e>...": k from 3 to 12, b >= 2, e >= 1, and the expression, evaluated
    // by the symbol store, must be exactly b^e (the texts and the sieve use b^e). Throws
    // ReaderError.
    void ParseHeader() override;

protected:
    enum State { kMiddle = 0, kDown = 1, kUp = 2, kBetween = 3 };

    void ComputeSieveStarts();
    void StartDown();
    void StartUp();
    // After the upward walk: the between-numbers when three or more terms are prime.
    void EndUpward();
    void StartBetween();
    void ResetSearch();
    // Offset of term j (1..k) from b^e, and its text.
    int64_t TermOffset(int j) const;
    std::string TermText(int j) const;
    // out, curLine (when asked) and the value of a candidate at offset from b^e.
    void Hand(const std::string& text, int64_t fromPower, String& out, Integer* value, char* valueSet);
    // Reads data lines up to one that starts a search; false at the end of the file.
    bool ReadMiddleLine();

    int cpapLength = 0;
    int powerBase = 0;
    int powerExponent = 0;
    int gap = 0;
    int64_t offset = 0;  // the line's offset, a whole number
    int primeCount = 0;
    int upIndex = 0;
    int downIndex = 0;
    int primeTerms[kMaxLength] = {};
    int state = kMiddle;
    // Offset from the smallest prime term of the last middle term found composite; -1 none.
    double lastMiddle = -1.0;
    // Per between-number (offsets 0, 2, 4, ... from the smallest prime term): 1 no factor
    // known, -1 a term of the progression, else the smallest sieve prime dividing it.
    std::vector<int32_t> betweenFactors;
    int64_t betweenCount = 0;
    int64_t betweenIndex = 0;
    std::unique_ptr<Integer> headerValue;
    std::vector<uint32_t> sievePrimes;
    std::vector<uint64_t> sieveStarts;
    bool bOddPower = false;
    // b^e when it is below the largest sieve prime (a sieve prime can then be a between-number
    // itself), else 0.
    uint64_t smallPower = 0;
};
