// The ABC2 reader: range lines, the odometer and its mixed-radix positioning.
#include "inputfiles/Abc2File.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "foundation/IniStore.h"
#include "foundation/PrimeIterator.h"
#include "inputfiles/DecimalNumber.h"

namespace {

constexpr char kNotEnough[] = "Not enough range information in ABC2 file";
constexpr char kInvalid[] = "Invalid range information in ABC2 file";
constexpr char kWrongOrder[] = "Lines in wrong order in ABC2 file";
// Beyond 2^53 a double no longer holds every whole number, and neither stepping nor
// positioning could be exact.
constexpr double kMaxMagnitude = 9007199254740992.0;

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The conversions of the range-line formats: "%1s" (one character after white space), literal
// text where a blank matches any white space, and decimal numbers.
class RangeScan {
public:
    explicit RangeScan(const char* line) : p_(line) {}

    bool Letter(char* c) {
        SkipSpace();
        if (!*p_) return false;
        *c = *p_++;
        return true;
    }
    bool Literal(const char* text) {
        for (; *text; ++text) {
            if (*text == ' ') SkipSpace();
            else if (*p_ == *text) ++p_;
            else return false;
        }
        return true;
    }
    bool Number(double* v) { return ParseDecimal(p_, v); }
    const char* Position() const { return p_; }

private:
    void SkipSpace() {
        while (*p_ && IsSpace(*p_)) ++p_;
    }
    const char* p_;
};

// Fields of "%1s: from %lf <middle> %lf step %lf".
int ScanArithmetic(const char* line, const char* middle, char* letter, double* from, double* to,
                   double* step) {
    RangeScan s(line);
    if (!s.Letter(letter)) return 0;
    if (!s.Literal(": from ") || !s.Number(from)) return 1;
    if (!s.Literal(middle) || !s.Number(to)) return 2;
    if (!s.Literal(" step ") || !s.Number(step)) return 3;
    return 4;
}

// Fields of "%1s: primes from %lf to %lf".
int ScanPrimes(const char* line, char* letter, double* from, double* to) {
    RangeScan s(line);
    if (!s.Letter(letter)) return 0;
    if (!s.Literal(": primes from ") || !s.Number(from)) return 1;
    if (!s.Literal(" to ") || !s.Number(to)) return 2;
    return 3;
}

// "%1s: in { " and the items up to "}": a word "}" ends the list; a word holding '}' is the
// last item, cut at the first '}' after a character other than '}'. False when the line is not
// of this form (no word after the brace).
bool ScanList(const char* line, char* letter, std::vector<std::string>* items) {
    RangeScan s(line);
    if (!s.Letter(letter) || !s.Literal(": in {")) return false;
    const char* p = s.Position();
    while (*p && IsSpace(*p)) ++p;
    if (!*p) return false;
    while (*p) {
        const char* end = p;
        while (*end && !IsSpace(*end)) ++end;
        std::string word(p, static_cast<size_t>(end - p));
        if (word == "}") break;
        const size_t brace = word.find('}', word.find_first_not_of('}'));
        if (word.find('}') != std::string::npos) {
            if (brace != std::string::npos) word.erase(brace);
            items->push_back(std::move(word));
            break;
        }
        items->push_back(std::move(word));
        // An item past the limit refuses the line; there is no need to read on.
        if (items->size() > static_cast<size_t>(Abc2File::kMaxListItems)) break;
        p = end;
        while (*p && IsSpace(*p)) ++p;
    }
    return true;
}

bool TooLarge(double v) { return std::fabs(v) > kMaxMagnitude; }

// Values from + i * step while they do not pass to: floor((to - from) / step) + 1, corrected
// so that exactly the values the rule admits are counted.
uint64_t ArithmeticCount(double from, double to, double step) {
    const double span = std::floor((to - from) / step);
    if (!(span >= 0) || span >= kMaxMagnitude) throw ReaderError(kInvalid);
    uint64_t count = static_cast<uint64_t>(span) + 1;
    auto admitted = [&](uint64_t i) {
        const double v = from + static_cast<double>(i) * step;
        return step > 0 ? v <= to : v >= to;
    };
    while (count > 1 && !admitted(count - 1)) --count;
    while (admitted(count)) ++count;
    return count;
}

uint64_t FirstPrimeFrom(double from) {
    GlobalPrimeIterator.Restart();
    GlobalPrimeIterator.SkipTo(static_cast<uint64_t>(from));
    return GlobalPrimeIterator.Next();
}

uint64_t SaturatingProduct(uint64_t a, uint64_t b) {
    uint64_t p;
    return __builtin_mul_overflow(a, b, &p) ? UINT64_MAX : p;
}

}  // namespace

Abc2File::Abc2File(const char* path) : AbcFile(path) { description = "ABC2 File"; }

Abc2File::~Abc2File() = default;

String Abc2File::GetTypeName() { return String("ABC2_FILE"); }

Abc2File::Range Abc2File::ParseRange(const char* line, int v) {
    Range r;
    char letter = 0;
    bool known = false;
    if (std::strstr(line, " downto ")) {
        const int fields = ScanArithmetic(line, " downto ", &letter, &r.from, &r.to, &r.step);
        if (fields >= 3) {
            r.rangeKind = kDownward;
            if (fields == 3) r.step = -1;
            known = true;
        }
    }
    if (!known) {
        const int fields = ScanArithmetic(line, " to ", &letter, &r.from, &r.to, &r.step);
        if (fields >= 3) {
            r.rangeKind = kUpward;
            if (fields == 3) r.step = 1;
            known = true;
        }
    }
    if (!known && ScanPrimes(line, &letter, &r.from, &r.to) == 3) {
        r.rangeKind = kPrimes;
        r.step = 1;
        known = true;
    }
    if (!known) {
        if (!ScanList(line, &letter, &r.listItems)) throw ReaderError(kInvalid);
        r.rangeKind = kList;
        r.step = 1;
    }
    if (VariableIndex(letter) != v) throw ReaderError(kWrongOrder);

    // Nothing that would never end, overrun a value text or lose exactness is accepted.
    switch (r.rangeKind) {
        case kUpward:
        case kDownward: {
            if (TooLarge(r.from) || TooLarge(r.to) || TooLarge(r.step)) throw ReaderError(kInvalid);
            const bool up = r.rangeKind == kUpward;
            if (up ? (r.step <= 0 || r.from > r.to) : (r.step >= 0 || r.from < r.to))
                throw ReaderError(kInvalid);
            r.count = ArithmeticCount(r.from, r.to, r.step);
            break;
        }
        case kPrimes:
            if (TooLarge(r.from) || TooLarge(r.to)) throw ReaderError(kInvalid);
            if (r.from < 0) r.from = 0;
            r.firstPrime = FirstPrimeFrom(r.from);
            if (static_cast<double>(r.firstPrime) > r.to) throw ReaderError(kInvalid);
            r.current = r.firstPrime;
            break;
        case kList:
            if (r.listItems.empty() || r.listItems.size() > static_cast<size_t>(kMaxListItems))
                throw ReaderError(kInvalid);
            r.count = r.listItems.size();
            break;
    }
    return r;
}

void Abc2File::ParseHeader() {
    AbcFile::ParseHeader();
    for (int v = 0; v <= maxVariable; ++v) {
        if (ReadLine(lineBuffer.get(), kLineBufferSize)) throw ReaderError(kNotEnough);
        ranges[v] = ParseRange(lineBuffer.get(), v);
        SetValueText(v);
    }
    // The odometer stands one step before the first combination.
    if (maxVariable >= 0) ranges[0].index = -1;
}

void Abc2File::SetValueText(int v) {
    const Range& r = ranges[v];
    if (r.index < 0) return;
    switch (r.rangeKind) {
        case kUpward:
        case kDownward:
            values[v] = FormatWhole(r.from + static_cast<double>(r.index) * r.step);
            break;
        case kPrimes:
            values[v] = std::to_string(r.current);
            break;
        case kList:
            values[v] = r.listItems[static_cast<size_t>(r.index)];
            break;
    }
}

bool Abc2File::Advance() {
    for (int v = 0; v <= maxVariable; ++v) {
        Range& r = ranges[v];
        bool carry = false;
        if (r.rangeKind != kPrimes) {
            if (static_cast<uint64_t>(r.index + 1) >= r.count) {
                r.index = 0;
                carry = true;
            } else {
                r.index += 1;
            }
        } else if (r.index < 0) {
            r.current = r.firstPrime;
            r.index = 0;
        } else {
            // Restarted every time, so other users of the iterator in between do not matter.
            GlobalPrimeIterator.Restart();
            GlobalPrimeIterator.SkipTo(r.current + 1);
            const uint64_t p = GlobalPrimeIterator.Next();
            if (static_cast<double>(p) > r.to) {
                r.current = r.firstPrime;
                r.index = 0;
                carry = true;
            } else {
                r.current = p;
                r.index += 1;
            }
        }
        SetValueText(v);
        if (!carry) return true;
    }
    return false;
}

int Abc2File::GetNextLine(String& out, Integer*, char* valueSet) {
    for (;;) {
        if (valueSet) *valueSet = 0;
        if (atEnd) {
            curLine = "";
            return -1;
        }
        const bool advanced = currentExpression == 0;
        if (advanced) {
            primesInLine = 0;
            if (!Advance()) {
                if (ini) ini->SetCurFileProcessing(false);
                atEnd = true;
                curLine = "";
                return -1;
            }
            lineNumber += 1;
            if (ini) ini->SetCurLineNum(lineNumber);
            if (!LineWanted()) continue;
        }
        BuildExpression(out);
        if (advanced) curLine = out;
        PrepareCondition();
        return 0;
    }
}

uint64_t Abc2File::ValueCount(int v, uint64_t enough) {
    Range& r = ranges[v];
    if (r.rangeKind != kPrimes || r.count != 0) return r.count;
    // The interval never changes, so a complete count is kept. A count that reaches enough
    // already decides the positioning: an interval up to 2^53 is not walked to its end.
    GlobalPrimeIterator.Restart();
    GlobalPrimeIterator.SkipTo(static_cast<uint64_t>(r.from));
    uint64_t count = 0;
    for (uint64_t p = GlobalPrimeIterator.Next(); static_cast<double>(p) <= r.to; p = GlobalPrimeIterator.Next())
        if (++count >= enough) return count;
    r.count = count;
    return count;
}

int Abc2File::SkipToLine(int n) {
    lineNumber = n;
    if (ini) {
        ini->SetCurLineNum(n);
        ini->SetCurFileProcessing(true);
    }
    atEnd = false;

    // R[v]: combinations of the variables 0..v; saturating, since any R[v] > n - 1 will do.
    uint64_t combinations[kMaxVariables];
    uint64_t product = 1;
    const uint64_t enough = n > 1 ? static_cast<uint64_t>(n) : 1;
    for (int v = 0; v <= maxVariable; ++v)
        combinations[v] = product = SaturatingProduct(product, ValueCount(v, enough));

    int64_t index[kMaxVariables] = {};
    index[0] = -1;
    uint64_t m = n > 1 ? static_cast<uint64_t>(n) - 1 : 0;
    while (m > 0) {
        int v = 0;
        while (v <= maxVariable && combinations[v] <= m) ++v;
        if (v > maxVariable) {
            if (ini) ini->SetCurFileProcessing(false);
            atEnd = true;
            return -1;
        }
        if (v == 0) {
            index[0] += static_cast<int64_t>(m);
            break;
        }
        index[v] += static_cast<int64_t>(m / combinations[v - 1]);
        m %= combinations[v - 1];
    }

    for (int v = 0; v <= maxVariable; ++v) {
        Range& r = ranges[v];
        r.index = index[v];
        if (r.rangeKind == kPrimes && r.index >= 0) {
            GlobalPrimeIterator.Restart();
            GlobalPrimeIterator.SkipTo(static_cast<uint64_t>(r.from));
            for (int64_t i = 0; i < r.index; ++i) GlobalPrimeIterator.Next();
            r.current = GlobalPrimeIterator.Next();
        }
        SetValueText(v);
    }
    return 0;
}
