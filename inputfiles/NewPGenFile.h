// NewPGenFile: the reader of NewPGen sieve output ("NEWPGEN_FILE"). The header names the kind
// of sieve (type letter, chain length, base, mode bits); every data line "k n" stands for one
// number or for a group of related numbers (twins, tuples, chains, BiTwins), handed out one
// after the other while ProcessResult reports each member prime. A caller that never calls
// ProcessResult (the server expanding a chunk) gets the first member of every data line.
#pragma once
#include <cstdint>
#include <memory>

#include "foundation/Integer.h"
#include "inputfiles/InputFile.h"

class NewPGenFile : public InputFile {
public:
    static constexpr int kMaxGroup = 10;

    // Opens path (throws ReaderError "Can't find input file"); the header is read later, by
    // ParseHeader.
    explicit NewPGenFile(const char* path);
    ~NewPGenFile() override;

    // The next member of the current group, or the first member of the next data line. With
    // value and valueSet given, forms k*b^n+c and k*n#+c (and the tuple forms divided by 5 or
    // 35) also hand over the number itself while the line's n is the first line's n.
    // A caller that gives value and valueSet tests what it gets: a data line whose number is
    // beyond kLargestTestableBits is then refused with an error and skipped, unbuilt. A caller
    // that asks for texts alone (the server expanding a chunk) gets every line.
    int GetNextLine(String& out, Integer* value, char* valueSet) override;
    // File lines, the header being line 1: afterwards line n has been read and the next
    // GetNextLine reads line n + 1 (lineNumber is the current line). 0, or -1 when the file
    // ended first. The group state is left as it is: resuming never happens mid-group.
    int SkipToLine(int n) override;
    // The current line's k and n and the header's base; 0.
    int GetParams(uint64_t* k, uint64_t* n, int* base) override;
    // Moves the group on after a prime member, ends it after a composite one (types J, K, Y,
    // Z go on once their first member was prime), and names what the primes found make up.
    void ProcessResult(int isPrime, char* hasReport, String* report) override;
    // The description, forced through PrintError.
    void PrintDescription() override;
    String GetTypeName() override;
    // Reads the header and the first data line; throws ReaderError with the format's texts.
    void ParseHeader() override;

    // Interprets a header line: templates, group size, flags and the description (appended
    // again on every call). Throws ReaderError when the header is not a known sieve type.
    void SelectTemplate(const char* header, uint64_t firstK, uint64_t firstN);

protected:
    // The number of the current text, when the form and the line allow it.
    void SetDirectValue(const String& text, Integer* value, char* valueSet);
    // b^n or n# for the first n, divided for the tuple forms; made at its first use, because
    // the server never asks for a value and b^n can be large.
    const Integer& Multiplier();
    void FormatMember(char* buf, size_t size) const;
    // Reads the next data line into curK and curN; false at the end of the file.
    bool ReadDataLine();
    // About how many bits the current line's number has (its first member's).
    double NumberBits() const;
    // True, with the refusal printed, when no test could take the current line's number.
    bool RefuseUntestable();
    // Reads the header line into buf, as ParseHeader and SkipToLine both do.
    bool ReadHeaderLine(char* buf, int size);

    uint64_t curK = 0;
    uint64_t curN = 0;
    uint64_t firstN = 0;
    bool groupActive = false;
    bool primorial = false;
    bool primorialOfK = false;  // k#*2^n forms
    bool biTwin = false;
    bool powerFirst = false;
    bool grouped = false;
    int32_t groupIndex = 0;
    int32_t groupSize = 0;
    const char* templates[kMaxGroup] = {};
    char sieveType = 0;
    int32_t chainLength = 0;
    int32_t base = 0;
    int32_t mode = 0;
    // 0, or the divisor of a tuple's primorial multiplier (5 or 35).
    int32_t divisor = 0;
    std::unique_ptr<Integer> multiplier;
    const Integer one{1};
    const Integer minusOne{-1};
    const Integer five{5};
    const Integer seven{7};
    bool directValue = false;
};
