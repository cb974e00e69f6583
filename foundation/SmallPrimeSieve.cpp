// The small sieve behind PrimeIterator: the primes below 2^20 from a table, then a
// segmented sieve that touches only the numbers prime to 30 and presieves 7 by a pattern.
#include "foundation/SmallPrimeSieve.h"

#include <algorithm>
#include <cstring>

namespace {

// Table of the primes 2 .. 1,048,559, indexed from 1. The primes 1,048,571 and 1,048,573
// share their block of 30 with numbers above 2^20, so the segment phase yields them.
constexpr uint32_t kTableRange = 1u << 20;
constexpr uint32_t kTableCount = 82023;
constexpr uint32_t kFirstSegmentBlock = kSmallSieveLastTablePrime / 30 + 1;  // 34,952

// The wheel: eight classes of residues prime to 30. Each class has a bitmap of 32,000
// blocks of 30 (1,000 words), block m held in bit 31,999 - m so that word 999 holds the
// first 32 blocks with block 0 in its top bit.
constexpr int kClasses = 8;
constexpr uint32_t kResidues[kClasses] = {1, 7, 11, 13, 17, 19, 23, 29};
constexpr uint32_t kWords = 1000;
constexpr uint32_t kBlocks = kWords * 32;
constexpr uint64_t kSegmentSpan = uint64_t{kBlocks} * 30;  // 960,000 numbers
constexpr uint64_t kWordSpan = 32 * 30;

// Sieving primes 7 .. 32,749 (table entries 4 .. 3,512); 7 is presieved by a rotating
// 32-bit pattern kept in its offset entry, the others are crossed off.
constexpr uint32_t kSievingCount = 3509;
constexpr uint32_t kFirstSievingEntry = 4;
constexpr uint32_t kOutputRoom = kClasses * 32;

enum class Phase : uint8_t { NotBuilt, Table, Segment };

struct SmallSieveState {
    Phase phase;
    uint32_t* table;     // kTableCount + 1 entries, entry 0 unused
    uint32_t cursor;     // table index of the prime last yielded (0: before 2)
    uint32_t* bitmaps;   // kClasses * kWords; bit set = composite
    uint32_t* offsets;   // kClasses * kSievingCount: 7's pattern, then block of next multiple
    uint32_t active;     // sieving primes taking part; the rest keep p^2 in class 0
    uint32_t wordPos;    // next word to extract is wordPos - 1; 0: sieve a segment first
    uint64_t current;    // number at which the next word of 32 blocks starts
    uint64_t output[kOutputRoom];  // primes of one word, descending, consumed from the end
    uint32_t outputCount;
};

// Plain zero-initialised state: nothing here runs before main, whatever the order of
// static construction.
constinit SmallSieveState g{};

uint32_t& OffsetOf(int cls, uint32_t sieving) { return g.offsets[cls * kSievingCount + sieving]; }
uint32_t* BitmapOf(int cls) { return g.bitmaps + cls * kWords; }
uint32_t SievingPrime(uint32_t sieving) { return g.table[kFirstSievingEntry + sieving]; }

void BuildTable() {
    // A plain sieve over the odd numbers below 2^20 takes about a millisecond.
    auto* composite = new bool[kTableRange]();
    for (uint32_t i = 3; i * i < kTableRange; i += 2)
        if (!composite[i])
            for (uint32_t j = i * i; j < kTableRange; j += 2 * i) composite[j] = true;
    g.table = new uint32_t[kTableCount + 1];
    g.table[0] = 0;
    g.table[1] = 2;
    uint32_t n = 2;
    for (uint32_t i = 3; i <= kSmallSieveLastTablePrime; i += 2)
        if (!composite[i]) g.table[n++] = i;
    delete[] composite;
}

// Inverse of p modulo 30 (p prime to 30).
uint32_t InverseMod30(uint32_t p) {
    for (uint32_t k = 1; k < 30; k += 2)
        if ((p * k) % 30 == 1) return k;
    return 1;
}

// Block, relative to start, of the first multiple of p that is at least from and lies
// in class cls. Multiples below p^2 are left to the smaller primes.
uint32_t FirstBlock(uint32_t p, int cls, uint64_t start, uint64_t from) {
    const uint64_t wantedK = (uint64_t{kResidues[cls]} * InverseMod30(p % 30)) % 30;
    const uint64_t k0 = (from + p - 1) / p;
    const uint64_t k = k0 + (wantedK + 30 - k0 % 30) % 30;
    return static_cast<uint32_t>((k * p - start) / 30);
}

// The 7-pattern of a class whose first multiple of 7 lies at block first (0 to 6).
uint32_t SevenPattern(uint32_t first) {
    uint32_t pattern = 0;
    for (uint32_t block = first; block < 32; block += 7) pattern |= 1u << (31 - block);
    return pattern;
}

// Moves the 7-pattern on by one word of 32 blocks (32 = 4 mod 7).
uint32_t RotateSeven(uint32_t pattern) { return (pattern >> 3) | (pattern << 4); }

void ActivatePrime(uint32_t sieving, uint64_t start) {
    const uint32_t p = SievingPrime(sieving);
    const uint64_t from = std::max<uint64_t>(start, uint64_t{p} * p);
    for (int cls = 0; cls < kClasses; ++cls) {
        const uint32_t block = FirstBlock(p, cls, start, from);
        OffsetOf(cls, sieving) = sieving == 0 ? SevenPattern(block) : block;
    }
}

// Activates the pending primes whose square falls below the end of the segment at start.
void ActivatePending(uint64_t start) {
    while (g.active < kSievingCount && OffsetOf(0, g.active) < start + kSegmentSpan) {
        ActivatePrime(g.active, start);
        ++g.active;
    }
}

void StartSegmentPhase(uint64_t block) {
    const uint64_t start = 30 * block;
    g.active = 0;
    for (uint32_t i = 0; i < kSievingCount; ++i) {
        const uint32_t p = SievingPrime(i);
        OffsetOf(0, i) = p * p;  // pending: its square, until it becomes active
    }
    ActivatePending(start);
    g.phase = Phase::Segment;
    g.wordPos = 0;
    g.current = start;
    g.outputCount = 0;
}

void PresieveSeven() {
    for (int cls = 0; cls < kClasses; ++cls) {
        uint32_t* bitmap = BitmapOf(cls);
        uint32_t pattern = OffsetOf(cls, 0);
        for (uint32_t w = 0; w < kWords; ++w) {
            bitmap[kWords - 1 - w] = pattern;
            pattern = RotateSeven(pattern);
        }
        OffsetOf(cls, 0) = pattern;
    }
}

void CrossOff() {
    for (int cls = 0; cls < kClasses; ++cls) {
        uint32_t* bitmap = BitmapOf(cls);
        uint32_t* offsets = g.offsets + cls * kSievingCount;
        for (uint32_t i = 1; i < g.active; ++i) {
            uint32_t offset = offsets[i];
            if (offset < kBlocks) {
                const uint32_t p = SievingPrime(i);
                for (; offset < kBlocks; offset += p) {
                    const uint32_t bit = kBlocks - 1 - offset;
                    bitmap[bit >> 5] |= 1u << (bit & 31);
                }
            }
            offsets[i] = offset - kBlocks;
        }
    }
}

void SieveSegment() {
    ActivatePending(g.current);
    PresieveSeven();
    CrossOff();
}

// Fills the output buffer with the primes of the next word of 32 blocks.
void ExtractWord() {
    if (g.wordPos == 0) {
        SieveSegment();
        g.wordPos = kWords;
    }
    --g.wordPos;
    uint32_t candidates[kClasses];
    for (int cls = 0; cls < kClasses; ++cls) candidates[cls] = ~BitmapOf(cls)[g.wordPos];
    // Highest number first, so the buffer is consumed smallest first from its end.
    for (uint32_t bit = 0; bit < 32; ++bit) {
        const uint64_t blockBase = g.current + 30 * uint64_t{31 - bit};
        for (int cls = kClasses - 1; cls >= 0; --cls)
            if ((candidates[cls] >> bit) & 1) g.output[g.outputCount++] = blockBase + kResidues[cls];
    }
    g.current += kWordSpan;
}

void EnsureBuilt() {
    if (g.phase == Phase::NotBuilt) SmallPrimeSieveInit();
}

}  // namespace

void SmallPrimeSieveInit() {
    if (g.table == nullptr) {
        BuildTable();
        g.bitmaps = new uint32_t[kClasses * kWords];
        g.offsets = new uint32_t[kClasses * kSievingCount];
    }
    g.phase = Phase::Table;
    g.cursor = 0;
    g.outputCount = 0;
}

void SmallPrimeSieveReset() {
    delete[] g.table;
    delete[] g.bitmaps;
    delete[] g.offsets;
    g = SmallSieveState{};
}

uint64_t SmallPrimeSievePeek() {
    EnsureBuilt();
    if (g.phase == Phase::Table) {
        if (g.cursor < kTableCount) return g.table[g.cursor + 1];
        StartSegmentPhase(kFirstSegmentBlock);
    }
    while (g.outputCount == 0) ExtractWord();
    return g.output[g.outputCount - 1];
}

uint64_t SmallPrimeSieveNext() {
    const uint64_t prime = SmallPrimeSievePeek();
    if (g.phase == Phase::Table)
        ++g.cursor;
    else
        --g.outputCount;
    return prime;
}

uint64_t SmallPrimeSieveSkipTo(uint64_t v) {
    if (v <= kTableRange - 3) {  // 1,048,573, the largest prime below 2^20
        // Re-enter the table phase here, so a missed Restart cannot leave a stale position.
        if (g.phase != Phase::Table) SmallPrimeSieveInit();
        const uint32_t* first = g.table + 1;
        const uint32_t* end = first + kTableCount;
        g.cursor = static_cast<uint32_t>(std::lower_bound(first, end, v) - first);
    } else {
        EnsureBuilt();
        StartSegmentPhase(v / 30);
    }
    while (SmallPrimeSievePeek() < v) SmallPrimeSieveNext();
    return SmallPrimeSievePeek();
}
