// PrZ fixtures built as bytes from the layout: the 16-byte header, the sub-header of each kind
// and a code stream.
#pragma once
#include <cstdint>
#include <string>

inline std::string LittleEndian(uint64_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

inline std::string PrzHeaderBytes(unsigned char code, unsigned char flags, uint32_t count) {
    std::string h = "PrZ";
    h += std::string(2, '\0');
    h += static_cast<char>(code);
    h += static_cast<char>(flags);
    h += '\0';
    h += LittleEndian(count, 4);
    h += std::string(4, '\0');
    return h;
}

// Generic ABCD sub-header: the first value and the NUL-terminated header text.
inline std::string PrzAbcdSub(uint64_t first, const std::string& text) {
    return LittleEndian(first, 8) + text + std::string(1, '\0');
}

inline std::string PrzFermfactSub(uint64_t first, uint32_t n, uint64_t lowK, uint64_t highK,
                                  uint64_t sieveLimit) {
    return LittleEndian(first, 8) + LittleEndian(n, 4) + LittleEndian(lowK, 8) +
           LittleEndian(highK, 8) + LittleEndian(sieveLimit, 8);
}

inline std::string PrzApSieveSub(uint64_t first, uint64_t sieveLimit, uint64_t highK,
                                 const std::string& text) {
    return LittleEndian(first, 8) + LittleEndian(sieveLimit, 8) + LittleEndian(highK, 8) + text +
           std::string(1, '\0');
}

inline std::string PrzNewPGenSub(uint64_t firstK, uint32_t n, uint64_t highK, const std::string& text) {
    return LittleEndian(firstK, 8) + LittleEndian(n, 4) + LittleEndian(highK, 8) + text +
           std::string(1, '\0');
}

// Codes of width bits packed lowest bit first, bytes in order; a last partial byte is padded
// with zero bits.
inline std::string PackCodes(const std::initializer_list<uint64_t>& codes, int width) {
    std::string out;
    unsigned __int128 acc = 0;
    int bits = 0;
    for (uint64_t c : codes) {
        acc |= static_cast<unsigned __int128>(c) << bits;
        bits += width;
        while (bits >= 8) {
            out += static_cast<char>(static_cast<unsigned>(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0) out += static_cast<char>(static_cast<unsigned>(acc & 0xFF));
    return out;
}
