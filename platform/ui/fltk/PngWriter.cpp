// A minimal PNG encoder: signature, IHDR, one IDAT of zlib data (every row with filter 0)
// and IEND, each chunk with its CRC-32 over type and data.
#include "platform/ui/fltk/PngWriter.h"

#include <zlib.h>

#include <cstdio>
#include <limits>

namespace ui::fltk {
namespace {

// Images beyond this are refused rather than risk overflowing a size (a screen is far smaller).
constexpr int kMaxDimension = 16384;

void putBigEndian32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void putChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    putBigEndian32(out, static_cast<uint32_t>(data.size()));
    const size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, out.data() + typeAt, static_cast<uInt>(4 + data.size()));
    putBigEndian32(out, static_cast<uint32_t>(crc));
}

std::vector<uint8_t> header(int width, int height) {
    std::vector<uint8_t> h;
    putBigEndian32(h, static_cast<uint32_t>(width));
    putBigEndian32(h, static_cast<uint32_t>(height));
    h.push_back(8);  // bits per sample
    h.push_back(2);  // colour type: RGB
    h.push_back(0);  // deflate
    h.push_back(0);  // adaptive filtering (each row says its filter)
    h.push_back(0);  // no interlace
    return h;
}

}  // namespace

std::vector<uint8_t> EncodePng(int width, int height, const uint8_t* rgb) {
    if (width < 1 || height < 1 || width > kMaxDimension || height > kMaxDimension || !rgb) return {};
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    std::vector<uint8_t> raw;
    raw.reserve((rowBytes + 1) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // filter: none
        const uint8_t* row = rgb + rowBytes * static_cast<size_t>(y);
        raw.insert(raw.end(), row, row + rowBytes);
    }
    if (raw.size() > std::numeric_limits<uLong>::max() / 2) return {};
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_SPEED) != Z_OK)
        return {};
    packed.resize(packedSize);

    static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> png(kSignature, kSignature + 8);
    putChunk(png, "IHDR", header(width, height));
    putChunk(png, "IDAT", packed);
    putChunk(png, "IEND", {});
    return png;
}

bool WritePng(const std::string& path, int width, int height, const uint8_t* rgb) {
    std::vector<uint8_t> png = EncodePng(width, height, rgb);
    if (png.empty()) return false;
    const std::string temp = path + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    ok = std::fclose(f) == 0 && ok;
    if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) std::remove(temp.c_str());
    return ok;
}

}  // namespace ui::fltk
