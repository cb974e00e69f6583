// Checked conversion of NewPGen header and data lines.
#include "inputfiles/NewPGenScan.h"

#include <cctype>
#include <cstdio>

namespace {

void SkipSpace(const char*& p) {
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits into a 64-bit value; false when there are none or the value overflows.
bool ScanDigits(const char*& p, uint64_t* value) {
    if (!IsDigit(*p)) return false;
    uint64_t v = 0;
    for (; IsDigit(*p); ++p) {
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        if (v > (UINT64_MAX - digit) / 10) return false;
        v = v * 10 + digit;
    }
    *value = v;
    return true;
}

bool ScanUnsigned(const char*& p, uint64_t* value) {
    SkipSpace(p);
    if (*p == '+') ++p;
    return ScanDigits(p, value);
}

bool ScanSigned32(const char*& p, int32_t* value) {
    SkipSpace(p);
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    uint64_t magnitude;
    if (!ScanDigits(p, &magnitude)) return false;
    const uint64_t limit = negative ? uint64_t{INT32_MAX} + 1 : uint64_t{INT32_MAX};
    if (magnitude > limit) return false;
    *value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
    return true;
}

bool Expect(const char*& p, char c) {
    if (*p != c) return false;
    ++p;
    return true;
}

}  // namespace

bool ScanNewPGenHeader(const char* line, NewPGenHeader* out) {
    if (!line) return false;
    const char* p = line;
    NewPGenHeader h;
    if (!ScanUnsigned(p, &h.sieveLimit) || !Expect(p, ':')) return false;
    // The type is the one character after the colon, white space included, as %c takes it.
    if (!*p) return false;
    h.type = *p++;
    if (!Expect(p, ':') || !ScanSigned32(p, &h.chainLength) || !Expect(p, ':') ||
        !ScanSigned32(p, &h.base) || !Expect(p, ':') || !ScanSigned32(p, &h.mode))
        return false;
    if (out) *out = h;
    return true;
}

NewPGenHeaderShape ScanNewPGenHeaderShape(const char* line) {
    if (!line) return NewPGenHeaderShape::None;
    if (ScanNewPGenHeader(line, nullptr)) return NewPGenHeaderShape::Valid;
    // The shape alone, as the format's own "%I64u:%c:%d:%d:%d" reads it (wrapping overflows).
    unsigned long long k;
    char c;
    int a, b, d;
    return std::sscanf(line, "%llu:%c:%d:%d:%d", &k, &c, &a, &b, &d) == 5 ? NewPGenHeaderShape::OutOfRange
                                                                          : NewPGenHeaderShape::None;
}

int ScanNewPGenData(const char* line, uint64_t* k, uint64_t* n) {
    if (!line) return 0;
    const char* p = line;
    uint64_t value;
    if (!ScanUnsigned(p, &value)) return 0;
    *k = value;
    if (!ScanUnsigned(p, &value)) return 1;
    *n = value;
    return 2;
}
