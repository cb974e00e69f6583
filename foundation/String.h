// String: the byte string of the whole system, a PodArray of char with a length and a NUL
// at data[length]. Other code may fill data directly (after Reserve or At) and then set
// length, leaving a NUL at data[length].
#pragma once
#include <cstdint>
#include "foundation/Boolean.h"
#include "foundation/PodArray.h"

// Bytes before the NUL; 0 for a null pointer.
int32_t SafeStrLen(const char* text);

class String : public PodArray<char> {
public:
    uint32_t length;

    // Empty: capacity 64, growBy 256, NUL at index 0.
    String();
    // A copy of text; a null pointer gives the empty string.
    String(const char* text);
    // Takes the source's capacity, growBy and length.
    String(const String& other);
    // As for PodArray, then takes the source's length.
    String& operator=(const String& other);
    ~String() override = default;

    // Appends other; appending a string to itself doubles it.
    String& operator+=(const String& other);
    String operator+(const String& other) const;

    // Bytes start..end-1; a start with its top bit set counts as 0, an end past length as
    // length. A NUL inside the range ends the result.
    String Mid(uint32_t start, uint32_t end) const;
    String Left(uint32_t n) const;
    // The last n bytes; the whole string when n exceeds length.
    String Right(uint32_t n) const;

    // -1, 0 or 1, comparing bytes as signed 8-bit values up to a common NUL, so bytes
    // 0x80-0xFF sort below ASCII and below the end of the string. Lengths are not used.
    int32_t Compare(const String& other) const;
    // Compare with only a-z folded to A-Z.
    int32_t CompareNoCase(const String& other) const;
    // a-z to A-Z in place over the first length bytes.
    void MakeUpper();

    Boolean operator==(const String& other) const;
    Boolean operator==(const char* text) const;  // null compares as empty
    Boolean operator!=(const String& other) const;
    Boolean operator!=(const char* text) const;
};
