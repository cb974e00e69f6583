// CRC-32 over a table made at compile time, so no thread can see a half-built table.
#include "foundation/Crc32.h"

#include <array>

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;  // reflected form of 0x04C11DB7

// Eight shifts, lowest bit first, carry one byte through the division: 0x80 shifts down to 1 in
// seven steps and the eighth yields the polynomial, so entry 128 is 0xEDB88320.
constexpr uint32_t tableEntry(uint32_t value) {
    for (int bit = 0; bit < 8; ++bit) value = (value & 1u) ? (value >> 1) ^ kPolynomial : value >> 1;
    return value;
}

constexpr std::array<uint32_t, 256> makeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) table[i] = tableEntry(i);
    return table;
}

constexpr std::array<uint32_t, 256> kTable = makeTable();
static_assert(kTable[1] == 0x77073096u, "standard CRC-32 table");

}  // namespace

uint32_t Crc32TableEntry(uint8_t index) { return kTable[index]; }

uint32_t Crc32Update(uint32_t reg, const unsigned char* data, size_t len) {
    if (!data) return reg;
    // The low register byte and the data byte pick the entry that replaces eight single-bit steps;
    // a message fed in pieces gives the same register as in one call.
    for (size_t i = 0; i < len; ++i) reg = (reg >> 8) ^ kTable[(reg ^ data[i]) & 0xFFu];
    return reg;
}

uint32_t Crc32(const unsigned char* data, int len) {
    // Tested before the cast, since a negative len would become a huge size_t; 0 equals
    // ~kCrc32Start, the result of feeding no bytes.
    if (!data || len <= 0) return 0;
    return ~Crc32Update(kCrc32Start, data, static_cast<size_t>(len));
}

uint32_t Crc32NoComplement(const unsigned char* data, int len) {
    if (!data || len <= 0) return kCrc32Start;
    return Crc32Update(kCrc32Start, data, static_cast<size_t>(len));
}
