// Boolean: the result value of string comparisons and flags, -1 for true and 0 for false.
// It has no implicit conversion from or to bool, because a value of 1 is not true.
#pragma once
#include <cstdint>

class Boolean {
public:
    int32_t value;  // -1 true, 0 false; anything else counts as false

    explicit Boolean(const int32_t& v) : value(v) {}
    // Building one from a C++ bool would give 1, which is false: use Of instead.
    Boolean(bool) = delete;
    Boolean(const Boolean&) = default;
    Boolean& operator=(const Boolean&) = default;
    virtual ~Boolean() = default;

    // The Boolean of a C++ condition: -1 when b holds, else 0.
    static Boolean Of(bool b) { return Boolean(static_cast<int32_t>(b ? -1 : 0)); }

    // True only for exactly -1.
    bool IsTrue() const { return value == -1; }
    explicit operator bool() const { return IsTrue(); }
};
