// The PrZ bit-stream decoder: codes are read lowest bit first, bytes in file order.
#include "inputfiles/PrzDecoder.h"

#include <cinttypes>

namespace {

void WriteCandidate(const PrzDecoder& d, char* line) {
    if (d.twoValues) std::snprintf(line, kPrzLineSize, "%" PRIu64 " %u", d.value, d.second);
    else std::snprintf(line, kPrzLineSize, "%" PRIu64, d.value);
}

// A null file, a read error and the end of the file all look the same here: no byte.
bool FetchByte(PrzDecoder& d, FILE* f, unsigned char* byte) {
    if (d.bufferPosition == d.bufferLength) {
        d.bufferLength = f ? std::fread(d.byteBuffer.get(), 1, PrzDecoder::kBlockSize, f) : 0;
        d.bufferPosition = 0;
        if (d.bufferLength == 0) return false;
    }
    *byte = d.byteBuffer[d.bufferPosition++];
    return true;
}

// One W-bit code; false when the file ends before all its bits are read.
bool ReadCode(PrzDecoder& d, FILE* f, uint64_t* code) {
    // With width 5, byte 0xB4 gives code 20 from its low five bits and leaves 5 in three bits; the
    // next byte is placed above those.
    while (d.bitsLeft < d.width) {
        unsigned char byte;
        if (!FetchByte(d, f, &byte)) return false;
        d.bitBuffer |= static_cast<uint64_t>(byte) << d.bitsLeft;
        d.bitsLeft += 8;
    }
    *code = d.bitBuffer & d.mask;
    d.bitBuffer >>= d.width;
    d.bitsLeft -= d.width;
    return true;
}

}  // namespace

bool PrzDecoderInit(PrzDecoder& d, int width, int escapes, uint64_t first, uint32_t second,
                    uint32_t count, char* firstLine, bool stepBy2, bool twoValues) {
    d.width = width;
    d.mask = (uint64_t{1} << width) - 1;
    d.escapeCount = escapes;
    // Width 4 with 2 escapes gives mask 15 and 13 plain codes, 0 to 12. Codes 13, 14 and 15 are
    // escapes adding 39, 26 and 13.
    d.plainCodes = d.mask - static_cast<uint64_t>(escapes);
    // The table has eight entries and an escape code's index reaches escapes, so escapes must not
    // exceed 7.
    for (int i = 0; i < 8; ++i) {
        const uint64_t gap = i <= escapes ? static_cast<uint64_t>(escapes - i + 1) * d.plainCodes : 0;
        d.escapeGaps[i] = stepBy2 ? 2 * gap : gap;
    }
    d.stepBy2 = stepBy2;
    d.twoValues = twoValues;
    d.value = first;
    d.second = second;
    // The first value counts as candidate 1, so a count of 1 leaves nothing to decode.
    d.counter = 1;
    d.limit = count;
    if (!d.byteBuffer) d.byteBuffer = std::make_unique<unsigned char[]>(PrzDecoder::kBlockSize);
    // Leftover bytes and bits would otherwise be decoded ahead of the file's codes after a
    // restart.
    d.bufferLength = d.bufferPosition = 0;
    d.bitBuffer = 0;
    d.bitsLeft = 0;
    if (!twoValues) return false;
    WriteCandidate(d, firstLine);
    return true;
}

bool PrzDecodeNext(PrzDecoder& d, FILE* f, char* line, bool noText) {
    uint64_t code;
    if (!ReadCode(d, f, &code)) return false;
    if (d.counter >= d.limit) return false;  // the code just read is not used
    uint64_t gap = 0;
    // Escapes add up until a plain code ends the gap: in the example above, 15 then 0 gives 13 + 1
    // = 14.
    while (code >= d.plainCodes) {
        gap += d.escapeGaps[code - d.plainCodes];
        if (!ReadCode(d, f, &code)) return false;
    }
    gap += d.stepBy2 ? 2 * code + 2 : code + 1;
    // Updated even without text, since each value builds on the one before.
    d.value += gap;
    if (!noText) WriteCandidate(d, line);
    d.counter += 1;
    return true;
}
