// Integer: the system's arbitrary-precision signed integer, a thin class around one GMP integer
// with text conversion in bases 2 to 36. Objects cross the boundary between mulkern and its host
// by pointer, so the layout (vptr, then GMP's record) is part of that interface.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/GmpTable.h"

class Integer {
public:
    Integer();                 // 0, with room for 255 bits
    Integer(int v);            // implicit: readers and the script build Integers from ints
    Integer(const Integer& other);
    Integer(Integer&& other) noexcept;
    virtual ~Integer();

    // Deep copy; a member-wise copy would share limbs and free them twice.
    Integer& operator=(const Integer& other);
    // Exchanges the two records.
    Integer& operator=(Integer&& other) noexcept;

    // Text of the value: lower-case digits above 9, a leading '-' for negative values, no '+'.
    // A base outside 2..36 is reported and base 10 is used. The caller owns the buffer and
    // releases it with delete[]. An allocation failure is reported and thrown on.
    char* Itoa(int base) const;
    // Value from the text; 0 when the whole text is a valid number in the base, -1 otherwise
    // (the value is then left as it was). A base outside 2..36 is reported and base 10 used.
    int atoI(const char* text, int base);
    // Value becomes the quotient truncated toward zero; returns the remainder, which has the
    // sign of the old value. d must not be 0.
    int DivRemInt(int d);
    // Value becomes b^e.
    void SetPower(int b, uint32_t e);
    // |value| mod d; d must not be 0. Bit-identical to the 32-bit build (restore-file names).
    uint32_t ModWord(uint32_t d) const;
    // n >= 0: value / 2^n truncated toward zero; n < 0: value * 2^-n.
    void ShiftBits(int n);

    mpz_t mpz;  // GMP's record; other code passes it straight to GmpTable entries
};

// The host shares this layout: the vptr, then GMP's record {int alloc; int size; limbs*}.
static_assert(sizeof(Integer) == 24, "Integer layout is shared with the host program");

Integer operator+(const Integer& a, int b);
Integer operator-(const Integer& a, int b);
Integer operator+(const Integer& a, const Integer& b);
Integer operator-(const Integer& a, const Integer& b);
Integer operator*(const Integer& a, const Integer& b);
Integer abs(const Integer& a);

// Remainder by d of the count-word number at limbs (32-bit words, least significant first).
// count 0 gives 0; d must not be 0.
uint32_t LimbsModWord(const uint32_t* limbs, uint32_t d, uint32_t count);
