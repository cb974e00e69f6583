// Reading the PrZ header and the sub-headers of the four sieve kinds.
#include "inputfiles/PrzFormat.h"

#include <cinttypes>

#include "inputfiles/InputFile.h"

namespace {

// Stored header texts hold at most this many characters before their NUL.
constexpr size_t kAbcdTextMax = 49998;
constexpr size_t kShortTextMax = 4999;

[[noreturn]] void NotValid() { throw ReaderError(kPrzNotValid); }

// Lowest byte first: the bytes 01 02 00 00 give 0x0201 = 513.
uint64_t ReadLittleEndian(FILE* f, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        const int c = std::fgetc(f);
        if (c == EOF) NotValid();
        // The widening must come before the shift: c is an int, and an 8-byte field shifts by up
        // to 56 bits.
        v |= static_cast<uint64_t>(c) << (8 * i);
    }
    return v;
}

uint64_t ReadU64(FILE* f) { return ReadLittleEndian(f, 8); }
uint32_t ReadU32(FILE* f) { return static_cast<uint32_t>(ReadLittleEndian(f, 4)); }

}  // namespace

void PrzHeader::Read(FILE* f) {
    if (!f || std::fread(bytes, 1, kSize, f) != kSize) NotValid();
}

uint32_t PrzHeader::Count() const {
    // Each byte is widened to unsigned first, so a top byte of 0x80 or more does not shift into
    // the sign bit of an int.
    return static_cast<uint32_t>(bytes[8]) | static_cast<uint32_t>(bytes[9]) << 8 |
           static_cast<uint32_t>(bytes[10]) << 16 | static_cast<uint32_t>(bytes[11]) << 24;
}

bool PrzHeader::CodesUsable() const {
    // The mask is also the highest code, and mask - E is the number of plain codes. W = 3 with E =
    // 6 gives 7 > 6, one plain code; E = 7 gives 7 > 7, none. The 64-bit one is needed because W
    // reaches 34.
    const uint64_t mask = (uint64_t{1} << CodeWidth()) - 1;
    return mask > static_cast<uint64_t>(EscapeCount());
}

PrzSubHeader::PrzSubHeader(FILE* f, uint32_t n) : count(n) {
    if (!f) NotValid();
    // Runs before the body of the kind's constructor, which therefore goes on reading right after
    // these 8 bytes.
    firstValue = ReadU64(f);
}

void PrzSubHeader::ReadHeaderText(FILE* f, size_t maxLength) {
    headerText.clear();
    for (;;) {
        const int c = std::fgetc(f);
        if (c == EOF) NotValid();  // no NUL before the end of the file
        if (c == 0) return;
        // Tested after the NUL, so a text of exactly maxLength characters is still accepted when
        // its NUL comes next.
        if (headerText.size() == maxLength) NotValid();
        headerText += static_cast<char>(c);
    }
}

PrzAbcdHeader::PrzAbcdHeader(FILE* f, uint32_t n) : PrzSubHeader(f, n) {
    ReadHeaderText(f, kAbcdTextMax);
}

PrzFermfactHeader::PrzFermfactHeader(FILE* f, uint32_t n) : PrzSubHeader(f, n) {
    const uint32_t exponent = ReadU32(f);
    const uint64_t lowestK = ReadU64(f);
    const uint64_t highestK = ReadU64(f);
    const uint64_t sieveLimit = ReadU64(f);
    // The ')' after the k range is what the sieve writes.
    char text[256];
    // With 20 digits for each 64-bit number and 10 for each 32-bit one, the text still fits in the
    // buffer.
    std::snprintf(text, sizeof text,
                  "ABCD $a*2^%u+1 [%" PRIu64 "] // FFact {prime,%" PRIu64 "}{vals,%u}{k,%" PRIu64
                  ",%" PRIu64 "){n,%u,%u}",
                  exponent, firstValue, sieveLimit, count, lowestK, highestK, exponent, exponent);
    headerText = text;
}

PrzApSieveHeader::PrzApSieveHeader(FILE* f, uint32_t n) : PrzSubHeader(f, n) {
    // Read only to move the file position on to the text.
    ReadU64(f);  // sieve limit
    ReadU64(f);  // highest k
    ReadHeaderText(f, kShortTextMax);
}

PrzNewPGenHeader::PrzNewPGenHeader(FILE* f, uint32_t count) : PrzSubHeader(f, count) {
    // This n is the member, which is why the parameter is named count here.
    n = ReadU32(f);
    ReadU64(f);  // highest k
    ReadHeaderText(f, kShortTextMax);
}
