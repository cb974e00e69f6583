// CRC-32 of the reflected polynomial 0xEDB88320 (the one zlib computes). The ini store
// guards its stored resume line with the finished value; the library's restore files
// keep the raw register (no final complement), so both forms are offered here.
#pragma once
#include <cstddef>
#include <cstdint>

// Register value every CRC run starts from.
inline constexpr uint32_t kCrc32Start = 0xFFFFFFFFu;

// Entry i of the standard 256-entry table (entry 1 is 0x77073096).
uint32_t Crc32TableEntry(uint8_t index);

// Feeds len bytes into a running register and returns the new register. Start with
// kCrc32Start; the register itself is the "no final complement" form.
uint32_t Crc32Update(uint32_t reg, const unsigned char* data, size_t len);

// Standard CRC-32 (final complement): "123456789" gives 0xCBF43926. A null pointer or a
// len of 0 or less gives 0.
uint32_t Crc32(const unsigned char* data, int len);

// The same bytes without the final complement: the bitwise complement of Crc32 for any
// non-empty input ("abc" gives 0xCADBBE3D). A null pointer or len <= 0 gives kCrc32Start.
uint32_t Crc32NoComplement(const unsigned char* data, int len);
