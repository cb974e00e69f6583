// The PrZ code stream: fixed-width bit codes, each the gap from one candidate to the next. The
// codes 0 .. B-1 are plain gaps 1 .. B; the E + 1 codes above them are escapes that add a
// multiple of B and are followed by further codes. Codes are up to 34 bits wide, so the mask,
// the escape gaps and the bit accumulator are 64-bit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

struct PrzDecoder {
    // File bytes are read ahead in blocks of this size.
    static constexpr size_t kBlockSize = 61440;

    int width = 0;
    uint64_t mask = 0;
    uint64_t plainCodes = 0;  // B
    int escapeCount = 0;
    // Escape code B + i adds escapeGaps[i] = (E - i + 1) * B, doubled when stepBy2.
    uint64_t escapeGaps[8] = {};
    bool stepBy2 = false;
    bool twoValues = false;
    uint64_t value = 0;  // the last candidate, modulo 2^64
    uint32_t second = 0;
    uint32_t counter = 0;  // candidates produced so far, the first included
    uint32_t limit = 0;
    std::unique_ptr<unsigned char[]> byteBuffer;
    size_t bufferLength = 0;
    size_t bufferPosition = 0;
    uint64_t bitBuffer = 0;  // unread bits, lowest first
    int bitsLeft = 0;
};

// Longest candidate text: a 20-digit value, a blank, a 10-digit second number and the NUL.
inline constexpr size_t kPrzLineSize = 32;

// Sets d up for a new stream (W 3..34, E 0..7). With twoValues, writes "first second" into
// firstLine (kPrzLineSize bytes) and returns true; otherwise leaves it alone and returns false.
bool PrzDecoderInit(PrzDecoder& d, int width, int escapes, uint64_t first, uint32_t second,
                    uint32_t count, char* firstLine, bool stepBy2, bool twoValues);

// The next candidate into line (kPrzLineSize bytes; left alone when noText): "value", or
// "value second" with twoValues. False when the stream has ended: the count is reached, or the
// file ends inside a code or after an escape code.
bool PrzDecodeNext(PrzDecoder& d, FILE* f, char* line, bool noText);
