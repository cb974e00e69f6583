// Decimal-only number reading and whole-number text.
#include "inputfiles/DecimalNumber.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool ParseDecimal(const char*& p, double* out) {
    const char* s = p;
    while (*s && std::isspace(static_cast<unsigned char>(*s))) ++s;
    const char* start = s;
    if (*s == '+' || *s == '-') ++s;
    int digits = 0;
    while (IsDigit(*s)) ++s, ++digits;
    if (*s == '.') {
        ++s;
        while (IsDigit(*s)) ++s, ++digits;
    }
    if (digits == 0) return false;
    if (*s == 'e' || *s == 'E') {
        const char* e = s + 1;
        if (*e == '+' || *e == '-') ++e;
        if (IsDigit(*e)) {
            while (IsDigit(*e)) ++e;
            s = e;
        }
    }
    // strtod sees only the decimal text checked above.
    const std::string text(start, static_cast<size_t>(s - start));
    const double v = std::strtod(text.c_str(), nullptr);
    if (!std::isfinite(v)) return false;
    *out = v;
    p = s;
    return true;
}

double RoundHalfEven(double v) {
    // From 2^52 on every double is whole; below it v - floor(v) is exact.
    if (!std::isfinite(v) || std::fabs(v) >= 4503599627370496.0) return v;
    const double below = std::floor(v);
    const double fraction = v - below;
    double r = below;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0)) r = below + 1.0;
    return std::copysign(r, v);
}

std::string FormatWhole(double v) {
    const double r = RoundHalfEven(v);
    // Whole numbers of the readers' ranges are far below 2^63: an integer conversion writes
    // the same digits as "%.0f", only faster.
    if (std::fabs(r) < 9.2e18 && !(r == 0 && std::signbit(r))) return std::to_string(static_cast<long long>(r));
    char text[400];
    std::snprintf(text, sizeof text, "%.0f", r);
    return text;
}
