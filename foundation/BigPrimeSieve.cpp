// The big sieve behind PrimeIterator: segments of 2^18 numbers held as odd-only bits,
// 3, 5, 7 and 11 removed by copying a periodic pattern, the other sieving primes crossed
// off from offsets carried over from segment to segment.
#include "foundation/BigPrimeSieve.h"

#include <algorithm>
#include <array>

namespace {

// Bit j of segment u stands for the odd number u * 2^18 - 1 + 2j.
constexpr uint32_t kSegmentBits = 1u << 17;
constexpr uint32_t kSegmentWords = kSegmentBits / 32;  // 4,096
constexpr uint64_t kSegmentSpan = uint64_t{kSegmentBits} * 2;
// 2^46 segments cover every odd number up to 2^64 - 3; 2^64 - 1 itself is composite.
constexpr uint64_t kLastSegment = (uint64_t{1} << 46) - 1;

// The pattern of 3 * 5 * 7 * 11 repeats every 73,920 numbers: 36,960 bits, 1,155 words.
constexpr uint32_t kPatternBits = 36960;
constexpr uint32_t kPatternWords = kPatternBits / 32;

// 2^20 sieving primes, plus the next one, whose square bounds what they sieve exactly.
constexpr uint32_t kTablePrimes = (1u << 20) + 1;
constexpr uint32_t kMaxActive = 1u << 20;
constexpr uint32_t kGrowStep = 5000;
constexpr uint32_t kFirstCrossedEntry = 4;  // 13: 3, 5, 7 and 11 are in the pattern
// A segment holds at most 22,999 primes (segment 0).
constexpr uint32_t kBufferRoom = 26400;
constexpr uint64_t kNoSegment = UINT64_MAX;

// The odd primes below 4,051: they sieve every table prime, all being below 4,051^2.
constexpr uint32_t kSeedCount = 557;
constexpr auto kSeeds = [] {
    std::array<uint32_t, kSeedCount> seeds{};
    uint32_t n = 0;
    for (uint32_t c = 3; n < kSeedCount; c += 2) {
        bool prime = true;
        for (uint32_t d = 3; d * d <= c; d += 2)
            if (c % d == 0) prime = false;
        if (prime) seeds[n++] = c;
    }
    return seeds;
}();
static_assert(kSeeds[kSeedCount - 1] == 4049);

struct BigSieveState {
    uint32_t* table = nullptr;
    uint32_t tableSize = 0;
    uint32_t* pattern = nullptr;
    uint32_t patternPos = 0;       // pattern word the next segment starts with
    uint32_t* segment = nullptr;
    uint32_t* offsets = nullptr;   // 2^17 + bit, in the next segment to fill, of the next odd multiple
    uint32_t active = 0;
    uint64_t limit = 0;            // square of the last active sieving prime
    uint64_t lastSegment = kNoSegment;
    uint64_t* buffer = nullptr;    // primes of the filled segment, ascending
    uint32_t count = 0;
    uint32_t readPos = 0;
    uint64_t nextNumber = 0;       // first number of the segment after the filled one
    bool exhausted = false;        // no prime at or above the sought value fits in 64 bits
    uint64_t fills = 0;
    uint64_t recomputes = 0;
};

// Constant-initialised before any code runs. The buffers are never freed: they stay
// reachable through these pointers until the process ends.
constinit BigSieveState g;

uint64_t Square(uint32_t p) { return uint64_t{p} * p; }

uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Arithmetic modulo an odd n in Montgomery form (R = 2^64), so that the Miller-Rabin
// squarings need no 128-bit division.
class Montgomery {
public:
    explicit Montgomery(uint64_t n) : n_(n), inverse_(InverseOf(n)) {
        one_ = (0 - n) % n;  // 2^64 mod n
        rSquared_ = static_cast<uint64_t>(static_cast<unsigned __int128>(one_) * one_ % n);
    }
    uint64_t To(uint64_t a) const { return Multiply(a % n_, rSquared_); }
    uint64_t One() const { return one_; }
    uint64_t MinusOne() const { return n_ - one_; }
    uint64_t Multiply(uint64_t a, uint64_t b) const {
        const unsigned __int128 t = static_cast<unsigned __int128>(a) * b;
        const uint64_t m = static_cast<uint64_t>(t) * inverse_;
        const uint64_t mnHigh = static_cast<uint64_t>((static_cast<unsigned __int128>(m) * n_) >> 64);
        const uint64_t tHigh = static_cast<uint64_t>(t >> 64);
        return tHigh >= mnHigh ? tHigh - mnHigh : tHigh - mnHigh + n_;
    }
    uint64_t Power(uint64_t base, uint64_t exp) const {
        uint64_t result = one_;
        for (; exp != 0; exp >>= 1) {
            if (exp & 1) result = Multiply(result, base);
            base = Multiply(base, base);
        }
        return result;
    }

private:
    static uint64_t InverseOf(uint64_t n) {  // n^-1 mod 2^64 by Newton steps
        uint64_t x = n;
        for (int i = 0; i < 5; ++i) x *= 2 - n * x;
        return x;
    }
    uint64_t n_, inverse_, one_ = 0, rSquared_ = 0;
};

// Deterministic for every odd 64-bit n above these bases (Sinclair's set). Used only on
// sieve survivors beyond the exact bound, which are odd and free of small factors.
bool IsPrime64(uint64_t n) {
    static constexpr uint64_t kBases[] = {2, 325, 9375, 28178, 450775, 9780504, 1795265022};
    uint64_t d = n - 1;
    int s = 0;
    while ((d & 1) == 0) {
        d >>= 1;
        ++s;
    }
    const Montgomery mont(n);
    for (uint64_t base : kBases) {
        uint64_t x = mont.Power(mont.To(base), d);
        if (x == mont.One() || x == mont.MinusOne()) continue;
        bool witness = true;
        for (int r = 1; r < s && witness; ++r) {
            x = mont.Multiply(x, x);
            if (x == mont.MinusOne()) witness = false;
        }
        if (witness) return false;
    }
    return true;
}

void BuildPattern() {
    g.pattern = new uint32_t[kPatternWords];
    std::fill(g.pattern, g.pattern + kPatternWords, ~0u);
    for (uint32_t p : {3u, 5u, 7u, 11u})
        for (uint32_t b = (3 * p + 1) / 2; b < kPatternBits; b += p) g.pattern[b >> 5] &= ~(1u << (b & 31));
    // Right for every period after the first: 73,919 and 73,921 are prime to 1,155,
    // 73,923 ... are not. Segment 0 puts the first period right itself.
    g.pattern[0] &= ~0x5Cu;  // bits 2, 3, 4, 6
    g.pattern[0] |= 0x03u;   // bits 0, 1
}

// In segment 0: -1 and 1 are no primes, 3, 5, 7, 11 and 13 are.
void CorrectSegmentZero() {
    g.segment[0] &= ~0x03u;
    g.segment[0] |= 0xDCu;
}

uint64_t NumberOfBit(uint64_t u, uint32_t bit) { return (u << 18) - 1 + 2 * uint64_t{bit}; }

// Puts the primes of the filled segment u into the buffer, ascending.
void CollectPrimes(uint64_t u) {
    g.count = 0;
    for (uint32_t w = 0; w < kSegmentWords; ++w) {
        for (uint32_t bits = g.segment[w]; bits != 0; bits &= bits - 1) {
            const uint64_t n = NumberOfBit(u, w * 32 + static_cast<uint32_t>(__builtin_ctz(bits)));
            if (n >= kBigSieveExactBound && !IsPrime64(n)) continue;
            g.buffer[g.count++] = n;
        }
    }
}

// Sets the offsets of the active primes for a jump to segment u, first growing the
// active count until the sieving primes cover v.
void RecomputeOffsets(uint64_t u, uint64_t v) {
    ++g.recomputes;
    g.active = kGrowStep;
    g.limit = Square(g.table[g.active - 1]);
    while (SaturatingAdd(v, kSegmentBits) > g.limit && g.active < kMaxActive) {
        g.active = std::min(g.active + kGrowStep, kMaxActive);
        g.limit = Square(g.table[g.active - 1]);
    }
    const uint64_t startBit = u * kSegmentBits;  // global bit of the segment's first number
    for (uint32_t i = kFirstCrossedEntry; i < g.active; ++i) {
        const uint32_t p = g.table[i];
        const uint64_t threeP = (3 * uint64_t{p} + 1) / 2;  // global bit of 3p
        uint64_t bit;
        if (threeP >= startBit)
            bit = threeP - startBit;
        else  // non-negative residue of threeP - startBit modulo p
            bit = (threeP % p + p - startBit % p) % p;
        g.offsets[i] = static_cast<uint32_t>(kSegmentBits + bit);
    }
    g.patternPos = static_cast<uint32_t>((u % kPatternWords) * kSegmentWords % kPatternWords);
}

}  // namespace

void BigPrimeSieveFill(uint64_t u) {
    (void)u;  // the segment is implied by the carried offsets and pattern position
    ++g.fills;
    for (uint32_t w = 0; w < kSegmentWords;) {
        const uint32_t run = std::min(kSegmentWords - w, kPatternWords - g.patternPos);
        std::copy(g.pattern + g.patternPos, g.pattern + g.patternPos + run, g.segment + w);
        w += run;
        g.patternPos = (g.patternPos + run) % kPatternWords;
    }
    for (uint32_t i = kFirstCrossedEntry; i < g.active; ++i) {
        const uint32_t p = g.table[i];
        uint32_t b = g.offsets[i] - kSegmentBits;
        for (; b < kSegmentBits; b += p) g.segment[b >> 5] &= ~(1u << (b & 31));
        g.offsets[i] = b;
    }
}

void BigPrimeSieveBuildTable() {
    BuildPattern();
    g.active = kSeedCount;
    g.limit = UINT32_MAX;
    g.patternPos = 0;
    g.tableSize = 0;
    for (uint64_t u = 0; g.tableSize < kTablePrimes; ++u) {
        BigPrimeSieveFill(u);
        if (u == 0) CorrectSegmentZero();
        for (uint32_t w = 0; w < kSegmentWords && g.tableSize < kTablePrimes; ++w)
            for (uint32_t bits = g.segment[w]; bits != 0 && g.tableSize < kTablePrimes; bits &= bits - 1)
                g.table[g.tableSize++] =
                    static_cast<uint32_t>(NumberOfBit(u, w * 32 + static_cast<uint32_t>(__builtin_ctz(bits))));
    }
    g.active = kGrowStep;
    g.limit = Square(g.table[g.active - 1]);
}

void BigPrimeSieveInit() {
    g.table = new uint32_t[kTablePrimes];
    g.offsets = new uint32_t[kMaxActive];
    g.segment = new uint32_t[kSegmentWords];
    g.buffer = new uint64_t[kBufferRoom];
    for (uint32_t i = 0; i < kSeedCount; ++i) {
        g.table[i] = kSeeds[i];
        g.offsets[i] = (3 * kSeeds[i] + 1) / 2 + kSegmentBits;  // 3p in segment 0
    }
    BigPrimeSieveBuildTable();
}

void BigPrimeSieveSeek(uint64_t v) {
    if (g.count > 0 && v > g.buffer[0] && v < g.buffer[g.count - 1]) {
        g.readPos = static_cast<uint32_t>(std::lower_bound(g.buffer, g.buffer + g.count, v) - g.buffer);
        return;
    }
    if (g.table == nullptr) BigPrimeSieveInit();
    g.count = 0;
    g.readPos = 0;
    g.exhausted = v == UINT64_MAX;  // 2^64 - 1 is composite and nothing lies above it
    if (g.exhausted) return;
    const uint64_t u = (v >> 18) + ((v & (kSegmentSpan - 1)) == kSegmentSpan - 1 ? 1 : 0);  // (v + 1) / 2^18
    const bool sequential = g.lastSegment != kNoSegment && u == g.lastSegment + 1 &&
                            (SaturatingAdd(v, kSegmentSpan) <= g.limit || g.active == kMaxActive);
    if (!sequential) RecomputeOffsets(u, v);
    g.lastSegment = u;
    BigPrimeSieveFill(u);
    if (u == 0) CorrectSegmentZero();
    CollectPrimes(u);
    g.nextNumber = u == kLastSegment ? UINT64_MAX : ((u + 1) << 18) - 1;
    g.readPos = static_cast<uint32_t>(std::lower_bound(g.buffer, g.buffer + g.count, v) - g.buffer);
}

uint64_t BigPrimeSieveNext() {
    while (g.readPos >= g.count) {
        if (g.exhausted) return kBigSieveNoPrime;
        BigPrimeSieveSeek(g.nextNumber);
    }
    return g.buffer[g.readPos++];
}

BigPrimeSieveStats BigPrimeSieveGetStats() { return {g.fills, g.recomputes, g.active}; }

uint32_t BigPrimeSieveTableSize() { return g.tableSize; }

uint32_t BigPrimeSieveTablePrime(uint32_t index) { return index < g.tableSize ? g.table[index] : 0; }
