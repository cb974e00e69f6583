// Times Integer text conversion (Itoa and atoI) of a number of a million decimal digits, in
// base 10 and in other bases, and prints the figures. Script variables and residues of large
// PRP tests go through these conversions.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/Integer.h"

namespace {

constexpr int kRepeats = 3;  // the best of a few runs hides a cold cache on the first

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A value of exactly 10^6 decimal digits whose digits are not a simple pattern: 3^2095903 has
// 1,000,000 digits.
Integer MillionDigitNumber() {
    Integer n;
    n.SetPower(3, 2095903);
    return n;
}

void TimeBase(const Integer& value, int base) {
    double bestItoa = 1e300;
    double bestAtoI = 1e300;
    std::unique_ptr<char[]> text;
    bool roundTrip = true;
    for (int i = 0; i < kRepeats; ++i) {
        auto start = std::chrono::steady_clock::now();
        text.reset(value.Itoa(base));
        bestItoa = std::min(bestItoa, MillisecondsSince(start));

        Integer back;
        start = std::chrono::steady_clock::now();
        const int status = back.atoI(text.get(), base);
        bestAtoI = std::min(bestAtoI, MillisecondsSince(start));
        roundTrip = roundTrip && status == 0 && GmpTable.__gmpz_cmp(back.mpz, value.mpz) == 0;
    }
    const double digits = static_cast<double>(std::strlen(text.get()));
    std::printf("base %2d  %9.0f digits  Itoa %8.2f ms (%6.1f Mdigit/s)  atoI %8.2f ms (%6.1f Mdigit/s)%s\n",
                base, digits, bestItoa, digits / bestItoa / 1e3, bestAtoI, digits / bestAtoI / 1e3,
                roundTrip ? "" : "  ROUND TRIP FAILED");
}

}  // namespace

int main() {
    const Integer value = MillionDigitNumber();
    std::printf("Integer text conversion of 3^2095903 (10^6 decimal digits), best of %d runs\n",
                kRepeats);
    for (int base : {10, 2, 7, 16, 36}) TimeBase(value, base);
    return 0;
}
