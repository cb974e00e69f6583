// The check's prime, its factors per digit, and the images of digits.
#include "prplib/FftImage.h"

#include "prplib/FftImageSum.h"

#include <gmp.h>

#include <random>
#include <stdexcept>

namespace {

// Primes between 2^52 and 2^53: above every error a single output can carry (outputs stay
// below 2^51 on both sides), and with factors of at most 53 bits, so that the wide sums
// need one lane for the bit above the multiply-adds' 52.
constexpr uint64_t kPrimeFloor = uint64_t{1} << 52;

uint64_t RandomStart() {
    std::random_device device;
    const uint64_t bits = (static_cast<uint64_t>(device()) << 32) ^ device();
    return kPrimeFloor | (bits & (kPrimeFloor - 1));
}

uint64_t NextPrime(uint64_t from) {
    mpz_t p;
    mpz_init_set_ui(p, from);
    mpz_nextprime(p, p);
    const uint64_t prime = mpz_get_ui(p);
    mpz_clear(p);
    return prime >= 2 * kPrimeFloor ? NextPrime(kPrimeFloor) : prime;
}

uint64_t Gcd(uint64_t a, uint64_t b) {
    while (b) {
        const uint64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

uint64_t MulMod(uint64_t a, uint64_t b, uint64_t m) {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(a) * b % m);
}

// The inverse of a modulo m (gcd 1).
uint64_t Inverse(uint64_t a, uint64_t m) {
    __int128 r0 = m, r1 = a % m, t0 = 0, t1 = 1;
    while (r1) {
        const __int128 q = r0 / r1, r2 = r0 - q * r1, t2 = t0 - q * t1;
        r0 = r1;
        r1 = r2;
        t0 = t1;
        t1 = t2;
    }
    if (t0 < 0) t0 += m;
    return static_cast<uint64_t>(t0);
}

}  // namespace

uint64_t FftImage::Mul(uint64_t a, uint64_t b) const {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(a) * b % prime_);
}

uint64_t FftImage::Reduce(__int128 total) const {
    __int128 r = total % static_cast<__int128>(prime_);
    if (r < 0) r += prime_;
    return static_cast<uint64_t>(r);
}

uint64_t FftImage::Power(uint64_t a, uint64_t e) const {
    uint64_t result = 1 % prime_;
    for (a %= prime_; e; e >>= 1) {
        if (e & 1) result = Mul(result, a);
        a = Mul(a, a);
    }
    return result;
}

uint64_t FftImage::SmallRoot(uint64_t u, uint64_t q, uint64_t d, uint64_t length) const {
    // A generator of the small group: some x^q of order d.
    uint64_t h = 0;
    for (uint64_t x = 2; h == 0; ++x) {
        h = Power(x, q);
        for (uint64_t r : {2, 3, 5, 7}) {
            if (d % r == 0 && Power(h, d / r) == 1) h = 0;
        }
    }
    std::vector<uint64_t> roots;
    uint64_t t = 1;
    for (uint64_t i = 0; i < d; ++i, t = Mul(t, h)) {
        if (Power(t, length) == u) roots.push_back(t);
    }
    return roots.empty() ? 0 : roots[RandomStart() % roots.size()];
}

uint64_t FftImage::Of(const int64_t* digits, uint32_t count, uint32_t first) const {
    FftImageSum sum(prime_);
    sum.Add(digits, factors_.data() + first, count);
    return sum.Value();
}

void FftImage::PreparePlain(uint32_t length) {
    prime_ = NextPrime(RandomStart());
    const uint64_t r = 2 + RandomStart() % (prime_ - 3);
    factors_.resize(length);
    uint64_t f = 1;
    for (uint32_t j = 0; j < length; ++j) {
        factors_[j] = f;
        f = Mul(f, r);
    }
}

void FftImage::PrepareWeighted(const std::vector<uint8_t>& bits, uint64_t k, uint32_t n, int c) {
    const auto length = static_cast<uint64_t>(bits.size());
    if (length == 0 || length % 2 != 0) throw std::invalid_argument("bad weighted image shape");
    uint64_t s = 0;
    for (uint64_t from = RandomStart(); s == 0; from = prime_ + 1) {
        prime_ = NextPrime(from);
        // F_p* = (a small group, of the order d made of 2, 3, 5 and 7 in p - 1) x (one of
        // order q prime to L). On the second x -> x^L is one to one, so u = -c/(k*2^n) has an
        // L-th root there, u^(L^-1 mod q), for its part in it; its part in the small group has
        // one only sometimes (a prime where it has none is passed over), found by trying all.
        uint64_t q = prime_ - 1, d = 1;
        for (uint64_t r : {2, 3, 5, 7}) {
            while (q % r == 0) {
                q /= r;
                d *= r;
            }
        }
        if (d > kLargestSmallOrder || Gcd(q, length) != 1) continue;
        uint64_t u = Inverse(Mul(k % prime_, Power(2, n)), prime_);
        if (c > 0) u = prime_ - u;
        // u's parts: u^e with e = 1 mod one order and 0 mod the other.
        const uint64_t large = Power(Power(u, MulMod(d, Inverse(d % q, q), prime_ - 1)), Inverse(length % q, q));
        const uint64_t small = Power(u, MulMod(q, Inverse(q % d, d), prime_ - 1));
        const uint64_t root = SmallRoot(small, q, d, length);
        if (root) s = Mul(large, root);
    }
    uint64_t steps[64];  // 2^b s for a digit of b bits
    for (unsigned b = 0; b < 64; ++b) steps[b] = Mul(Power(2, b), s);
    factors_.resize(length);
    uint64_t f = 1;  // 2^(p_j) s^j
    for (uint64_t j = 0; j < length; ++j) {
        factors_[j] = f;
        f = Mul(f, steps[bits[j] & 63]);
    }
    pairFactors_.resize(length);
    for (uint64_t j = 0; j < length / 2; ++j) {
        pairFactors_[2 * j] = factors_[j];
        pairFactors_[2 * j + 1] = factors_[j + length / 2];
    }
}
