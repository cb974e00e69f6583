// Decimal numbers in the readers' text formats, as the original run-time library read and wrote
// them: a parser that takes plain decimal notation only (no "inf", "nan" or hexadecimal, which
// glibc's %lf would accept) and finite values only, and whole numbers rounded as "%.0f" rounds
// them: to the nearest, a half to the even neighbour.
#pragma once
#include <string>

// Skips white space, then reads [+-] digits [. digits] [e|E [+-] digits] with at least one
// mantissa digit. On success *out is the value, p is moved past it and the result is true; a
// text that is no such number, or whose value is not finite, gives false and leaves p alone.
bool ParseDecimal(const char*& p, double* out);

// The whole number nearest to v, a half going to the even one (2.5 -> 2, 3.5 -> 4), whatever
// the floating-point rounding mode; the sign of a zero result is v's.
double RoundHalfEven(double v);

// The "%.0f" text of v: RoundHalfEven's value ("-0" for -0.4 and -0.5).
std::string FormatWhole(double v);
