// The NewPGen sieve types as data: for every type letter and mode, the expression templates of
// a data line's group, the description text and the flags the reader needs. Kept apart from
// the reader so that the PrZ reader's NewPGen form selects from the same table.
#pragma once
#include <cstdint>

// Mode bits of the header that choose forms (the low six bits choose report texts).
constexpr int32_t kNewPGenPrimorial = 0x40;   // k*n# in place of k*b^n
constexpr int32_t kNewPGenTuple = 0x80;       // type T: a tuple, not a twin pair
constexpr int32_t kNewPGenModeK = 0x100;      // "PrimoProth " / "mode-K sieve "; no value
constexpr int32_t kNewPGenDoubleK = 0x400;    // chains go on with 2k rather than n+1
constexpr int32_t kNewPGenQuad = 0x800;       // with kNewPGenTuple: four members
constexpr int32_t kNewPGenSgPair = 0x1000;    // type P: k*b^n+1 and 2k*b^n+3
constexpr int32_t kNewPGenFixedK = 0x8000;    // types P and M: b^n+k or b^n-k

// Which numbers a description text is formatted with: k and n of the first data line, the
// base b, the chain length L, and n-1 taken in 64 bits.
enum class NewPGenDescriptionArgs { None, BN, N, KB, K, BNBN, NN, LBNm1, LN };

struct NewPGenRow {
    static constexpr int kMaxMembers = 10;

    // Members per data line; 0 for a type that hands out one expression per line. For the
    // chain types the largest group; the header's chain length chooses the size.
    int32_t groupSize = 0;
    // printf formats over the line's numbers, in the order the reader's argument rule gives
    // (k, b, n; b, n, k; k, n; n, k). Unused entries are null.
    const char* templates[kMaxMembers] = {};
    const char* description = "";
    NewPGenDescriptionArgs descriptionArgs = NewPGenDescriptionArgs::None;
    bool powerFirst = false;  // the templates begin with the power or the primorial
    bool biTwin = false;
    // The form is k*b^n+c or k*n#+c, so the reader may hand over its number.
    bool valueForm = false;
    // A primorial multiplier is divided by this before k multiplies it (0: not divided).
    int32_t divisor = 0;
    // The templates take k, b, n even in a primorial file (the SG pair of type P).
    bool baseArguments = false;
    // The primorial is of k, not of n (k#*2^n+-1, the PrimoProth forms).
    bool primorialOfK = false;
    // Chain types: members per unit of the chain length (1, or 2 for BiTwin chains); 0 else.
    int32_t membersPerLength = 0;
    // Chain types: the notice for a chain length above the cap, and whether it replaces the
    // whole description rather than being appended.
    const char* capNotice = nullptr;
    bool capReplaces = false;
    // Replaces the header's mode bits, so that the report table treats the group as a
    // combination of twins and chains (types Y and Z); 0 keeps them.
    int32_t modeOverride = 0;
};

// The row for a header's type letter, mode bits and base, primorial forms when mode bit 0x40
// is set; valueForm already accounts for the mode bits that take the number's form away. Throws ReaderError "Unknown NewPGen sieve Type" for a letter outside the table and
// "Error! Unknown NewPGen Twin Type file" for a type T tuple mode that is neither a triplet
// nor a quadruplet.
NewPGenRow FindNewPGenRow(char type, int32_t mode, int32_t base);
