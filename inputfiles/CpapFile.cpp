// The CPAP reader: header, the sieve of the numbers between the terms, the search states and
// their texts.
#include "inputfiles/CpapFile.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/GmpTable.h"
#include "foundation/IniStore.h"
#include "foundation/OutputSink.h"
#include "foundation/PrimeIterator.h"
#include "inputfiles/DecimalNumber.h"
#include "inputfiles/script/store/SymbolTable.h"

namespace {

constexpr char kInvalidHeader[] = "Invalid QK CPAP-? file.  The first line is not of a valid format!\n";
constexpr int kHeaderBufferSize = 4096;
// Data lines are read 127 characters at a time.
constexpr int kDataBufferSize = 128;
// Offsets beyond 2^53 are not whole numbers a double holds exactly.
constexpr double kMaxOffset = 9007199254740992.0;

// The first term tested, by k (0..12); k = 11 starts at term 5.
constexpr int kCpapMiddleTerm[CpapFile::kMaxLength + 1] = {0, 0, 0, 2, 2, 3, 3, 4, 4, 5, 5, 5, 6};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal int at p (white space skipped, optional sign); false when there are no digits or
// it does not fit.
bool ReadInt(const char*& p, long long lo, long long hi, long long* out) {
    const char* s = p;
    while (*s == ' ' || *s == '\t') ++s;
    char* end = nullptr;
    if (!(IsDigit(*s) || ((*s == '-' || *s == '+') && IsDigit(s[1])))) return false;
    errno = 0;
    const long long v = std::strtoll(s, &end, 10);
    if (errno != 0 || v < lo || v > hi) return false;
    *out = v;
    p = end;
    return true;
}

uint64_t PowerMod(uint64_t b, uint64_t e, uint64_t m) {
    uint64_t result = 1 % m, x = b % m;
    for (; e; e >>= 1) {
        if (e & 1) result = result * x % m;
        x = x * x % m;
    }
    return result;
}

Integer IntegerOf(int64_t v) {
    Integer r;
    GmpTable.__gmpz_set_si(r.mpz, static_cast<long>(v));
    return r;
}

// "offset gap": the offset up to the first blank, the gap after it. False for a line without a
// blank, an offset that does not convert or is out of range, or a gap that does not convert,
// is 2 or less, or does not fit an int.
bool ParseDataLine(const char* line, int64_t* offset, int* gap) {
    const char* blank = std::strchr(line, ' ');
    if (!blank) return false;
    const char* p = line;
    double value;
    if (!ParseDecimal(p, &value) || p > blank) return false;
    value = RoundHalfEven(value);  // the offset is used as its "%.0f" text
    if (std::fabs(value) > kMaxOffset) return false;
    const char* g = blank + 1;
    long long gapValue;
    if (!ReadInt(g, 3, INT32_MAX, &gapValue)) return false;
    *offset = static_cast<int64_t>(value);
    *gap = static_cast<int>(gapValue);
    return true;
}

}  // namespace

CpapFile::CpapFile(const char* path) : InputFile(path) { description = "Unknown CPAP type"; }

CpapFile::~CpapFile() = default;

String CpapFile::GetTypeName() { return String("CPAP_FILE"); }

void CpapFile::PrintDescription() {
    ForceNextError = true;
    PrintError("%s\n", description.data);
}

void CpapFile::ParseHeader() {
    description = "Recognized Gapsift file: ";
    char line[kHeaderBufferSize];
    if (ReadLine(line, sizeof line)) throw ReaderError("Error, Not a valid Gapsift file");
    if (std::strncmp(line, "QK CPAP-", 8) != 0) throw ReaderError(kInvalidHeader);
    const char* p = line + 8;
    long long k, b, e;
    // k must be a number: "QK CPAP-x" is no CPAP-0.
    if (!IsDigit(*p) || !ReadInt(p, 3, kMaxLength, &k)) throw ReaderError(kInvalidHeader);
    const char* blank = std::strchr(line + 8, ' ');
    if (!blank) throw ReaderError(kInvalidHeader);
    const char* s = blank;
    if (!ReadInt(s, INT32_MIN, INT32_MAX, &b) || *s != '^') throw ReaderError(kInvalidHeader);
    ++s;
    if (!ReadInt(s, INT32_MIN, INT32_MAX, &e)) throw ReaderError(kInvalidHeader);
    // A negative or unit base breaks the parity of the terms and the sieve starts.
    if (b < 2 || e < 1) throw ReaderError(kInvalidHeader);
    cpapLength = static_cast<int>(k);
    powerBase = static_cast<int>(b);
    powerExponent = static_cast<int>(e);

    line[std::strcspn(line, "\r\n")] = '\0';
    const String expression(blank);
    description += expression;

    headerValue = std::make_unique<Integer>(0);
    if (!Evaluate(expression, headerValue.get(), kDefaultSymbolTable)) {
        headerValue.reset();
        char text[kHeaderBufferSize + 80];
        std::snprintf(text, sizeof text, "Gapsift file format failed to process the expression \"%s\"\n",
                      expression.data);
        throw ReaderError(text);
    }
    // The texts and the sieve are for b^e: an expression with another value would make every
    // text and every sieve mark wrong.
    Integer power;
    power.SetPower(powerBase, static_cast<uint32_t>(powerExponent));
    if (GmpTable.__gmpz_cmp(power.mpz, headerValue->mpz) != 0) throw ReaderError(kInvalidHeader);
    if (GmpTable.__gmpz_cmp_ui(power.mpz, 1299721) <= 0)
        smallPower = GmpTable.__gmpz_get_ui(power.mpz);

    ComputeSieveStarts();
    ResetSearch();
    lineNumber = 1;
}

void CpapFile::ComputeSieveStarts() {
    bOddPower = (powerBase & 1) != 0;
    sievePrimes.resize(kSievePrimes);
    sieveStarts.resize(kSievePrimes);
    GlobalPrimeIterator.Restart();
    GlobalPrimeIterator.SkipTo(3);
    for (int i = 0; i < kSievePrimes; ++i) {
        const uint64_t p = GlobalPrimeIterator.Next();
        const uint64_t u = PowerMod(static_cast<uint64_t>(powerBase), static_cast<uint64_t>(powerExponent), p);
        uint64_t r = u == 0 ? p : p - u;
        // The terms are odd: b^e + r needs r odd for an even b and even for an odd b.
        if ((r & 1) != (bOddPower ? 0u : 1u)) r += p;
        sievePrimes[i] = static_cast<uint32_t>(p);
        sieveStarts[i] = r;  // p divides b^e + r and every b^e + r + 2mp
    }
}

int64_t CpapFile::TermOffset(int j) const { return offset + int64_t{j - 1} * gap; }

std::string CpapFile::TermText(int j) const {
    // "b^e+offset" and up to eleven "+gap": far below the buffer.
    char text[256];
    int n = std::snprintf(text, sizeof text, "%d^%d+%s", powerBase, powerExponent,
                          FormatWhole(static_cast<double>(offset)).c_str());
    for (int i = 1; i < j && n > 0 && static_cast<size_t>(n) < sizeof text; ++i)
        n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "+%d", gap);
    return text;
}

void CpapFile::Hand(const std::string& text, int64_t fromPower, String& out, Integer* value,
                    char* valueSet) {
    out = text.c_str();
    if (value && valueSet && headerValue) {
        *value = *headerValue + IntegerOf(fromPower);
        *valueSet = 1;
    }
}

bool CpapFile::ReadMiddleLine() {
    const int middle = kCpapMiddleTerm[cpapLength];
    char line[kDataBufferSize];
    for (;;) {
        lineNumber += 1;
        if (ini) ini->SetCurLineNum(lineNumber);
        if (ReadLine(line, sizeof line)) return false;
        if (!ParseDataLine(line, &offset, &gap)) continue;
        // The same middle term was just found composite.
        if (static_cast<double>(TermOffset(middle)) == lastMiddle) continue;
        downIndex = upIndex = middle;
        primeCount = 0;
        return true;
    }
}

int CpapFile::GetNextLine(String& out, Integer* value, char* valueSet) {
    out = "";
    if (valueSet) *valueSet = 0;
    if (atEnd) {
        curLine = "";
        return -1;
    }
    if (state == kBetween) {
        const std::string base = TermText(primeTerms[0]);
        const int64_t lo = TermOffset(primeTerms[0]);
        for (; betweenIndex < betweenCount; ++betweenIndex) {
            const int32_t factor = betweenFactors[static_cast<size_t>(betweenIndex)];
            if (factor == -1) continue;  // a term of the progression, tested already
            const std::string text = base + "+" + std::to_string(2 * betweenIndex);
            // The last one is always tested: its result closes the progression.
            if (factor == 1 || betweenIndex + 1 == betweenCount) {
                Hand(text, lo + 2 * betweenIndex, out, value, valueSet);
                return 0;
            }
            PrintInfo("%s has factors: %d\n", text.c_str(), factor);
        }
        // Nothing left to test (the list ended on a term): no progression is claimed.
        ResetSearch();
    }
    if (state == kDown || state == kUp) {
        const int j = state == kDown ? downIndex : upIndex;
        Hand(TermText(j), TermOffset(j), out, value, valueSet);
        return 0;
    }
    if (!ReadMiddleLine()) {
        if (ini) ini->SetCurFileProcessing(false);
        atEnd = true;
        curLine = "";
        return -1;
    }
    Hand(TermText(downIndex), TermOffset(downIndex), out, value, valueSet);
    curLine = out;
    return 0;
}

void CpapFile::ResetSearch() {
    betweenFactors.clear();
    betweenFactors.shrink_to_fit();
    betweenIndex = betweenCount = 0;
    state = kMiddle;
    primeCount = 0;
    upIndex = downIndex = kCpapMiddleTerm[cpapLength];
}

void CpapFile::StartDown() {
    primeTerms[0] = downIndex;
    primeCount = 1;
    state = kDown;
    downIndex -= 1;
    if (downIndex == 0) StartUp();
}

void CpapFile::StartUp() {
    state = kUp;
    // No progression of three can still be reached.
    if (cpapLength - upIndex + primeCount < 3) {
        ResetSearch();
        return;
    }
    upIndex += 1;
    if (upIndex > cpapLength) EndUpward();
}

void CpapFile::EndUpward() {
    if (primeCount <= 2) ResetSearch();
    else StartBetween();
}

void CpapFile::StartBetween() {
    std::sort(primeTerms, primeTerms + primeCount);
    const int64_t count = (int64_t{primeCount - 1} * gap) / 2;
    if (count > kMaxBetween) {
        ForceNextError = true;
        PrintError("CPAP line %d: gap %d is too large to sieve the numbers between its terms\n", lineNumber, gap);
        ResetSearch();
        return;
    }
    state = kBetween;
    betweenIndex = 0;
    betweenCount = count;
    betweenFactors.assign(static_cast<size_t>(count), 1);
    for (int64_t i = 0; i < count; ++i)
        if ((2 * i) % gap == 0) betweenFactors[static_cast<size_t>(i)] = -1;
    if (count == 0) return;

    const int64_t lo = TermOffset(primeTerms[0]);
    const int64_t hi = lo + 2 * (count - 1);
    for (int i = 0; i < kSievePrimes; ++i) {
        const int64_t p = sievePrimes[static_cast<size_t>(i)];
        const int64_t step = 2 * p;
        int64_t r = static_cast<int64_t>(sieveStarts[static_cast<size_t>(i)]);
        if (r < lo) r += (lo - r + step - 1) / step * step;
        // Of another parity than lo, these multiples fall between the between-numbers.
        if ((r - lo) & 1) continue;
        for (; r <= hi; r += step) {
            // A sieve prime that is the number itself is no factor of it.
            if (smallPower && static_cast<int64_t>(smallPower) + r == p) continue;
            int32_t& entry = betweenFactors[static_cast<size_t>((r - lo) / 2)];
            if (entry == 1) entry = static_cast<int32_t>(p);
        }
    }
}

void CpapFile::ProcessResult(int isPrime, char* hasReport, String* report) {
    if (hasReport) *hasReport = 0;
    char text[512] = "";
    if (state == kMiddle && !isPrime) {
        lastMiddle = static_cast<double>(TermOffset(downIndex));
        primeCount = 0;
        return;
    }
    lastMiddle = -1.0;
    switch (state) {
        case kMiddle:
            StartDown();
            break;
        case kDown:
            if (!isPrime) {
                StartUp();
                break;
            }
            primeTerms[primeCount++] = downIndex;
            if (primeCount > 2) std::snprintf(text, sizeof text, " - AP-%d (Gap %d) -\n", primeCount, gap);
            downIndex -= 1;
            if (downIndex == 0) StartUp();
            break;
        case kUp:
            if (!isPrime) {
                EndUpward();
                break;
            }
            primeTerms[primeCount++] = upIndex;
            if (primeCount > 2) std::snprintf(text, sizeof text, " - AP-%d (Gap %d) -\n", primeCount, gap);
            upIndex += 1;
            if (upIndex > cpapLength) EndUpward();
            break;
        case kBetween: {
            const int64_t lo = TermOffset(primeTerms[0]);
            if (isPrime) {
                int n = std::snprintf(text, sizeof text, " - Last AP is not CPAP-%d -  (Gap was %d)\n",
                                      primeCount, gap);
                if (primeCount > 3) {
                    // The terms below the prime between-number are consecutive primes.
                    int i = 2;
                    while ((int64_t{i} * gap) / 2 < betweenIndex) ++i;
                    if (i > 2)
                        std::snprintf(text + n, sizeof text - static_cast<size_t>(n),
                                      " !!But it is:\n - !!CPAP-%d!! -  (Gap %d, base=%d^%d+%" PRId64 ")\n", i,
                                      gap, powerBase, powerExponent, lo);
                }
                ResetSearch();
            } else {
                betweenIndex += 1;
                if (betweenIndex >= betweenCount) {
                    std::snprintf(text, sizeof text, " - !!CPAP-%d!! -  (Gap %d, base=%d^%d+%" PRId64 ")\n",
                                  primeCount, gap, powerBase, powerExponent, lo);
                    ResetSearch();
                }
            }
            break;
        }
    }
    if (text[0] && hasReport && report) {
        *report = text;
        *hasReport = 1;
    }
}

int CpapFile::SkipToLine(int n) {
    char line[kDataBufferSize];
    if (n < lineNumber) {
        if (!RestartFile()) return -1;
        // The whole header line, however long.
        while (!ReadLine(line, sizeof line) && !std::strchr(line, '\n')) {
        }
        lineNumber = rawLineNumber = 1;
    }
    return ReadForwardTo(n, [&] { return ReadLine(line, sizeof line); });
}
