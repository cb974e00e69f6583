// The PrZ file layout: the fixed 16-byte header that every PrZ file starts with, and the
// sub-header of each sieve kind, which gives the first candidate and the header line of the
// equivalent text file. Every field is read byte by byte, little-endian: the Fermfact sub-header
// has a uint64 right after a uint32, which no plain struct would lay out the same way.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// Header flags (byte 6). The kinds are tested in the order Fermfact, APSieve, NewPGen.
inline constexpr unsigned kPrzStepBy2 = 0x01;
inline constexpr unsigned kPrzFermfact = 0x02;
inline constexpr unsigned kPrzApSieve = 0x04;
inline constexpr unsigned kPrzNewPGen = 0x08;

// Thrown (as ReaderError) for a file too short for its header or sub-header, a stored header
// text without its NUL or longer than its kind allows, or a code byte that leaves no plain code.
inline constexpr char kPrzNotValid[] = "Error, Not a valid PrZ file";

struct PrzHeader {
    static constexpr size_t kSize = 16;
    unsigned char bytes[kSize] = {};

    // Reads the 16 bytes from the current position; throws ReaderError on a short read.
    void Read(FILE* f);
    // Code width W (3..34) and escape count E (0..7) of the code byte.
    int CodeWidth() const { return (bytes[5] & 0x1F) + 3; }
    int EscapeCount() const { return bytes[5] >> 5; }
    unsigned Flags() const { return bytes[6]; }
    uint32_t Count() const;
    // Whether the code byte leaves at least one plain code (W = 3 with E = 7 leaves none, and
    // the escape loop would then eat the whole stream).
    bool CodesUsable() const;
};

// What every kind's sub-header begins with (the first value) and what it yields (the header
// text). The constructors of the kinds read their fields from the current position of f and
// throw ReaderError when the file ends inside them.
class PrzSubHeader {
public:
    virtual ~PrzSubHeader() = default;
    virtual uint64_t GetCount() const { return count; }
    // The fixed n of the NewPGen kind, 0 for every other kind.
    virtual uint32_t FixedN() const { return 0; }
    uint64_t FirstValue() const { return firstValue; }
    const char* HeaderText() const { return headerText.c_str(); }

protected:
    PrzSubHeader(FILE* f, uint32_t count);
    // A stored, NUL-terminated header text of at most maxLength characters.
    void ReadHeaderText(FILE* f, size_t maxLength);

    uint32_t count;
    uint64_t firstValue = 0;
    std::string headerText;
};

// Generic ABCD kind: the first value and an ABCD header line of at most 49998 characters.
class PrzAbcdHeader : public PrzSubHeader {
public:
    PrzAbcdHeader(FILE* f, uint32_t count);
};

// Fermfact kind: first value, n, lowest k, highest k and sieve limit (36 bytes); the header
// text is made from them.
class PrzFermfactHeader : public PrzSubHeader {
public:
    PrzFermfactHeader(FILE* f, uint32_t count);
};

// APSieve kind: first value, sieve limit, highest k, then an ABCD header line of at most 4999
// characters.
class PrzApSieveHeader : public PrzSubHeader {
public:
    PrzApSieveHeader(FILE* f, uint32_t count);
};

// NewPGen kind: first k, the fixed n, highest k, then a NewPGen header line of at most 4999
// characters.
class PrzNewPGenHeader : public PrzSubHeader {
public:
    PrzNewPGenHeader(FILE* f, uint32_t count);
    uint32_t FixedN() const override { return n; }

private:
    uint32_t n = 0;
};
