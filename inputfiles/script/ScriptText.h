// Small text and number helpers shared by the script interpreter's command families: ASCII
// character classes (never the locale's), the ways a command's argument text is cut into
// fields, saturating number reads, and the forced error report every failing command makes.
#pragma once
#include <cstdint>
#include <string>

class Integer;

namespace script {

// ASCII only, whatever the locale and the sign of char.
bool IsLetter(char c);
bool IsDigit(char c);
bool IsHexDigit(char c);
// " \t\r\n\v\f"
bool IsSpace(char c);
// A letter, a digit or '_': the characters of variable and label names.
bool IsNameChar(char c);

const char* SkipSpace(const char* p);
char* SkipSpace(char* p);

// The command word at p: the run of letters after white space, upper-cased. The character that
// ends the word is passed over unless the text ends there, then white space; p is left at the
// command's argument text.
std::string TakeCommandWord(char*& p);

// Field splitters over a writable argument text. Each starts at p, cuts the field it returns
// with a NUL and leaves p just after the character that ended it. Null when nothing but
// skipped characters is left (a missing field).
// Leading blanks and commas skipped; the field ends at the next blank or comma.
char* FieldToBlankOrComma(char*& p);
// Leading commas skipped, blanks kept; the field ends at the next comma.
char* FieldToComma(char*& p);
// Everything that is left, blanks and commas included; null when nothing is.
char* RestOfLine(char*& p);

// The run of decimal digits at p (p moves past it), saturating at UINT64_MAX.
uint64_t ReadDecimal(const char*& p);

// value * 100000.0 truncated toward zero, defined for every double: NaN and values above the
// range give INT32_MAX (a round-off that cannot be stored must never read as a good one),
// values below it INT32_MIN.
int32_t RoundoffToInt32(double value);

// The value in a base of Integer::Itoa.
std::string IntegerText(const Integer& value, int base);
// An Integer holding all 64 bits of value, also where long has 32.
Integer IntegerFromU64(uint64_t value);
// -1, 0 or 1.
int Compare(const Integer& a, const Integer& b);
int Sign(const Integer& a);

// The convention of every failing command: ForceNextError set, then the text through
// PrintError.
void Error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace script
