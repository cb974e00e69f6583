// The exact check of every FFT product. A product's rounded outputs c_j, read modulo a prime
// p above 2^52 at the point the digits sit at, must equal its operands' images multiplied:
// sum c_j f_j = g * (sum a_j f_j) * (sum b_j f_j) (mod p), the f_j fixed per transform.
// Rounding checks how near the outputs are to integers, the sums within how much they may
// differ; this identity is exact, so one wrong output, of any size, makes it fail (the error
// is below 2^52 < p and no f_j is 0 mod p).
//
// Zero-padded products: f_j = r^j for a random r; nothing wraps, so the identity is that of
// the polynomials at r. Weighted products modulo k*2^n + c (c = -1, +1): digit j starts at
// bit p_j, and a wrapped part of the convolution comes out divided by k*2^n (times -1 for
// c = +1), so f_j = 2^(p_j) s^j with s^L = -c / (k*2^n): wrapped terms then meet the same
// factor as unwrapped ones, and the products, taken times k, give g = k. The prime is drawn
// at random among those where such an s is easily found.
#pragma once
#include <cstdint>
#include <vector>

class FftImage {
public:
    // For zero-padded products of `length` outputs.
    void PreparePlain(uint32_t length);
    // For weighted products modulo k*2^n + c whose L = bits.size() digits have these sizes.
    void PrepareWeighted(const std::vector<uint8_t>& bits, uint64_t k, uint32_t n, int c);

    uint64_t Prime() const { return prime_; }
    const uint64_t* Factors() const { return factors_.data(); }
    // Weighted products' factors in pairs, f_j and f_(j + L/2) at 2j: a point's two digits.
    const uint64_t* PairFactors() const { return pairFactors_.data(); }
    // sum digits_j f_(first + j) mod p, the digits below 2^52 in size.
    uint64_t Of(const int64_t* digits, uint32_t count, uint32_t first = 0) const;
    // a*b mod p and a + b mod p (both below p).
    uint64_t Mul(uint64_t a, uint64_t b) const;
    uint64_t Add(uint64_t a, uint64_t b) const { return a >= prime_ - b ? a - (prime_ - b) : a + b; }
    // A signed 128-bit total mod p.
    uint64_t Reduce(__int128 total) const;

private:
    // Orders of the part of F_p* whose L-th roots are found by trying each element.
    static constexpr uint64_t kLargestSmallOrder = 4096;
    uint64_t Power(uint64_t a, uint64_t e) const;
    // A random one of the L-th roots of u in the subgroup of order d (p - 1 = d*q), 0 if none.
    uint64_t SmallRoot(uint64_t u, uint64_t q, uint64_t d, uint64_t length) const;

    uint64_t prime_ = 0;
    std::vector<uint64_t> factors_;
    std::vector<uint64_t> pairFactors_;
};
