// Decimal numbers in the readers' text formats, as the original run-time library read and wrote
// them: a parser that takes plain decimal notation only (no "inf", "nan" or hexadecimal, which
// glibc's %lf would accept) and finite values only, and the "%.0f" text with halves rounded away
// from zero (glibc rounds them to even).
#pragma once
#include <string>

// Skips white space, then reads [+-] digits [. digits] [e|E [+-] digits] with at least one
// mantissa digit. On success *out is the value, p is moved past it and the result is true; a
// text that is no such number, or whose value is not finite, gives false and leaves p alone.
bool ParseDecimal(const char*& p, double* out);

// The value rounded to a whole number, halves away from zero, as "%.0f" writes it ("-0" for
// -0.4).
std::string FormatWhole(double v);
