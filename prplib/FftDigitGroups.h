// The zero-padded product's ways between limbs and digits for the digit sizes the kit's
// lengths choose, a group of digits at a time: G digits of W bits fill exactly G*W/64 limbs,
// so within a group every digit's limb and offset are constants, and the shifts and masks
// are the processor's immediate ones instead of shifts by a register. Anything not a whole
// group (and any other size) is the caller's general loop.
#pragma once
#include <gmp.h>

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <type_traits>
#include <utility>

// Digit sizes with group code: those the lengths from 2^8 to 2^24 choose, normal and careful.
inline constexpr unsigned kFftFirstGroupBits = 15;
inline constexpr unsigned kFftLastGroupBits = 22;

namespace fft_groups {

template <unsigned W>
inline constexpr unsigned kDigits = 64 / std::gcd(W, 64u);
template <unsigned W>
inline constexpr unsigned kLimbs = kDigits<W> * W / 64;

// step(std::integral_constant<unsigned, i>) for each digit i of a group, in order.
template <unsigned W, typename Step>
inline __attribute__((always_inline)) void EachDigit(Step&& step) {
    [&]<unsigned... I>(std::integer_sequence<unsigned, I...>) {
        (step(std::integral_constant<unsigned, I>{}), ...);
    }(std::make_integer_sequence<unsigned, kDigits<W>>{});
}

// Balanced digits from whole groups of src, as FftMultiplier::LoadDigits takes them: out and
// kept get digits [0, done), carry (0 or 1) and sum go on. Returns done, at most `digits`.
template <unsigned W>
size_t LoadGroups(const mp_limb_t* src, size_t digits, double* out, int64_t* kept, int64_t& carry, int64_t& sum) {
    constexpr uint64_t kMask = (uint64_t{1} << W) - 1;
    constexpr int64_t kHalf = int64_t{1} << (W - 1);
    int64_t c = carry, s = sum;
    size_t j = 0;
    for (; j + kDigits<W> <= digits; j += kDigits<W>, src += kLimbs<W>) {
        EachDigit<W>([&](auto index) {
            constexpr unsigned kBit = decltype(index)::value * W;
            constexpr unsigned kLimb = kBit / 64, kOffset = kBit % 64;
            uint64_t raw = src[kLimb] >> kOffset;
            if constexpr (kOffset + W > 64) raw |= src[kLimb + 1] << (64 - kOffset);
            const auto low = static_cast<int64_t>(raw & kMask);
            // The carry out: whether low + c reaches half, bit W of low + half + c.
            const int64_t in = c;
            c = (low + kHalf + in) >> W;
            const int64_t digit = low + in - (c << W);
            out[j + decltype(index)::value] = static_cast<double>(digit);
            kept[j + decltype(index)::value] = digit;
            s += digit;
        });
    }
    carry = c;
    sum = s;
    return j;
}

// Carries whole groups of the rounded outputs into limbs, as FftDigitPacker does, in two
// streams side by side so that neither waits on the other's carries: the upper one starts
// with no carry, and the carry the lower one ends with belongs at limb `pendingLimb` (the
// caller adds it once every limb above is written). limbs get done * W / 64 limbs, carry
// the upper stream's last carry. Returns done, at most `count`.
template <unsigned W>
size_t CarryGroups(const int64_t* whole, size_t count, mp_limb_t* limbs, int64_t& carry, size_t& pendingLimb,
                   int64_t& pendingCarry) {
    constexpr uint64_t kMask = (uint64_t{1} << W) - 1;
    constexpr size_t kG = kDigits<W>;
    const size_t groups = count / kG, half = groups / 2;
    int64_t low = 0, high = 0;
    const int64_t* upper = whole + half * kG;
    mp_limb_t* upperLimbs = limbs + half * kLimbs<W>;
    // One output into a stream's limb: the digit from v, its carry on, the limb stored when full.
    const auto put = [](auto index, int64_t v, int64_t& c, uint64_t& acc, mp_limb_t* out) {
        constexpr unsigned kBit = decltype(index)::value * W;
        constexpr unsigned kLimb = kBit / 64, kOffset = kBit % 64;
        const uint64_t digit = static_cast<uint64_t>(v) & kMask;
        c = v >> W;  // floor division: the digit taken is never negative
        acc |= digit << kOffset;
        if constexpr (kOffset + W >= 64) {
            out[kLimb] = acc;
            if constexpr (kOffset + W > 64)
                acc = digit >> (64 - kOffset);
            else
                acc = 0;
        }
    };
    for (size_t g = 0; g < half; ++g) {
        uint64_t lowAcc = 0, highAcc = 0;
        const size_t k = g * kG;
        mp_limb_t* lowOut = limbs + g * kLimbs<W>;
        mp_limb_t* highOut = upperLimbs + g * kLimbs<W>;
        EachDigit<W>([&](auto index) {
            put(index, whole[k + decltype(index)::value] + low, low, lowAcc, lowOut);
            put(index, upper[k + decltype(index)::value] + high, high, highAcc, highOut);
        });
    }
    for (size_t g = 2 * half; g < groups; ++g) {  // an odd group out, on the upper stream
        uint64_t acc = 0;
        const size_t k = g * kG;
        mp_limb_t* out = limbs + g * kLimbs<W>;
        EachDigit<W>([&](auto index) { put(index, whole[k + decltype(index)::value] + high, high, acc, out); });
    }
    pendingLimb = half * kLimbs<W>;
    pendingCarry = low;
    carry = high;
    return groups * kG;
}

// limbs[at, count) += value, as a two's complement number of count limbs (what carries or
// borrows out of the top is dropped: the top limb's sign bit says the sign).
inline void AddSignedAt(mp_limb_t* limbs, size_t count, size_t at, int64_t value) {
    if (value >= 0) {
        uint64_t add = static_cast<uint64_t>(value);
        for (size_t i = at; add && i < count; ++i) {
            limbs[i] += add;
            add = limbs[i] < add;
        }
    } else {
        uint64_t take = static_cast<uint64_t>(-(value + 1)) + 1;
        for (size_t i = at; take && i < count; ++i) {
            const uint64_t before = limbs[i];
            limbs[i] = before - take;
            take = before < take;
        }
    }
}

}  // namespace fft_groups

// The group code for digits of w bits: load(std::integral_constant<unsigned, W>) when w has
// it (returning what load returns), otherwise fallback.
template <typename Result, typename Load>
Result WithFftDigitGroups(unsigned w, Result fallback, Load&& load) {
    Result result = fallback;
    [&]<unsigned... I>(std::integer_sequence<unsigned, I...>) {
        ((w == kFftFirstGroupBits + I ? (result = load(std::integral_constant<unsigned, kFftFirstGroupBits + I>{}),
                                         true)
                                      : false) ||
         ...);
    }(std::make_integer_sequence<unsigned, kFftLastGroupBits - kFftFirstGroupBits + 1>{});
    return result;
}
