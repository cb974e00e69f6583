// The script's character classes, field splitters, number reads and error report.
#include "inputfiles/script/ScriptText.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <vector>

#include "foundation/Integer.h"
#include "foundation/OutputSink.h"

namespace script {

// Walks script text with a cursor: the character tests steer it, the field splitters write NULs
// into the text and move it on, so repeated calls peel off one argument after another. Returned
// fields point into that same text and live as long as it does. Number helpers clamp out-of-range
// values, and Error builds its message before PrintError sees it.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool IsNameChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }

const char* SkipSpace(const char* p) {
    while (IsSpace(*p)) ++p;
    return p;
}

char* SkipSpace(char* p) {
    while (IsSpace(*p)) ++p;
    return p;
}

// "set n, 5" gives "SET" with p at "n, 5". Text that starts with a non-letter gives an empty word,
// and that one character is still consumed.
std::string TakeCommandWord(char*& p) {
    p = SkipSpace(p);
    std::string word;
    while (IsLetter(*p)) {
        char c = *p++;
        word += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    if (*p) ++p;
    p = SkipSpace(p);
    return word;
}

namespace {

// Cuts the field [start, end) at end; p goes past the character that ended it.
char* CutField(char* start, char* end, char*& p) {
    // At the end of the text p stays on the NUL, so the next splitter call reports a missing field
    // instead of reading past the end.
    if (*end) {
        *end = '\0';
        p = end + 1;
    } else {
        p = end;
    }
    return start;
}

}  // namespace

char* FieldToBlankOrComma(char*& p) {
    while (*p == ' ' || *p == ',') ++p;
    if (!*p) return nullptr;
    char* end = p;
    while (*end && *end != ' ' && *end != ',') ++end;
    // start is passed by value, so moving p inside CutField does not change the field returned.
    return CutField(p, end, p);
}

char* FieldToComma(char*& p) {
    while (*p == ',') ++p;
    if (!*p) return nullptr;
    char* end = p;
    while (*end && *end != ',') ++end;
    return CutField(p, end, p);
}

char* RestOfLine(char*& p) {
    if (!*p) return nullptr;
    char* start = p;
    while (*p) ++p;
    return start;
}

uint64_t ReadDecimal(const char*& p) {
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    uint64_t value = 0;
    for (; IsDigit(*p); ++p) {
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        // The test is value * 10 + digit > kMax, rearranged so it cannot overflow. After
        // 1844674407370955161 a digit 5 still fits exactly, a 6 saturates, and further digits keep
        // kMax.
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return value;
}

int32_t RoundoffToInt32(double value) {
    const double scaled = value * 100000.0;
    // Converting an out-of-range double to int is undefined, so the limits are tested before the
    // cast; NaN fails every comparison and needs its own test.
    if (std::isnan(scaled) || scaled >= 2147483648.0) return std::numeric_limits<int32_t>::max();
    if (scaled <= -2147483649.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(scaled);
}

std::string IntegerText(const Integer& value, int base) {
    char* digits = value.Itoa(base);
    std::string text(digits);
    delete[] digits;
    return text;
}

Integer IntegerFromU64(uint64_t value) {
    Integer result;
    GmpTable.__gmpz_set_ui(result.mpz, static_cast<unsigned long>(value >> 32));
    // Two multiplications by 2^16 shift the high half up, because 1ul << 32 is not valid where
    // long has 32 bits.
    GmpTable.__gmpz_mul_ui(result.mpz, result.mpz, 1ul << 16);
    GmpTable.__gmpz_mul_ui(result.mpz, result.mpz, 1ul << 16);
    GmpTable.__gmpz_add_ui(result.mpz, result.mpz, static_cast<unsigned long>(value & 0xFFFFFFFFu));
    return result;
}

int Compare(const Integer& a, const Integer& b) {
    // GMP promises only the sign of the result, hence the reduction to -1, 0 or 1.
    const int c = GmpTable.__gmpz_cmp(a.mpz, b.mpz);
    return (c > 0) - (c < 0);
}

int Sign(const Integer& a) {
    const int c = GmpTable.__gmpz_cmp_si(a.mpz, 0);
    return (c > 0) - (c < 0);
}

void Error(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_copy(again, args);
    const int len = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::vector<char> text(len > 0 ? static_cast<size_t>(len) + 1 : 1, '\0');
    if (len > 0) std::vsnprintf(text.data(), text.size(), fmt, again);
    va_end(again);
    ForceNextError = true;
    // Going through "%s" keeps a percent sign in the finished text from being read as a format.
    PrintError("%s", text.data());
}

}  // namespace script
