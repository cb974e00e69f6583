// Byte-by-byte packing of the 68-byte frame header and the texts of the line commands.
#include "inputfiles/XferHeader.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

// Field offsets on the wire; peers of every build rely on these bytes.
constexpr size_t kTextLenAt = 0;
constexpr size_t kDataLenAt = 4;
constexpr size_t kReservedAt = 8;
constexpr size_t kCompressedAt = 10;
constexpr size_t kCanCompressAt = 11;
constexpr size_t kNameAt = 12;
// The name is the last field: 12 + 56 = 68, so a changed offset or name size stops the build.
static_assert(kNameAt + kXferNameSize == kXferHeaderSize);

// Lowest byte first whatever the machine's own order: 0x00040000 goes out as 00 00 04 00.
void Put32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

void Put16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

uint32_t Get32(const unsigned char* p) {
    // Widened before shifting, so a top byte of 0x80 or more stays out of an int's sign bit.
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// A null argument leaves the bare command, its trailing blank included: "PR " becomes "PR \n".
std::string Line(const char* command, const char* argument) {
    std::string line(command);
    if (argument) line += argument;
    line += '\n';
    return line;
}

}  // namespace

void XferHeader::Pack(unsigned char* out) const {
    Put32(out + kTextLenAt, nTextLen);
    Put32(out + kDataLenAt, nDataLen);
    Put16(out + kReservedAt, reserved);
    out[kCompressedAt] = bCompressed;
    out[kCanCompressAt] = bCanCompress;
    // The whole field is copied, not just the name, so all 56 bytes must be set; SetName and the
    // initializer see to that.
    std::memcpy(out + kNameAt, szName, kXferNameSize);
}

XferHeader XferHeader::Unpack(const void* in) {
    const auto* p = static_cast<const unsigned char*>(in);
    XferHeader h;
    h.nTextLen = Get32(p + kTextLenAt);
    h.nDataLen = Get32(p + kDataLenAt);
    h.reserved = Get16(p + kReservedAt);
    h.bCompressed = p[kCompressedAt];
    h.bCanCompress = p[kCanCompressAt];
    std::memcpy(h.szName, p + kNameAt, kXferNameSize);
    return h;
}

void XferHeader::SetName(const char* name) {
    // Cleared first, so a short name set over a longer one leaves none of the old characters to be
    // sent.
    std::memset(szName, 0, sizeof szName);
    if (!name) return;
    // A longer name is cut without notice; at least 56 - 39 = 17 zero bytes always follow it.
    size_t n = strnlen(name, kXferMaxNameLength);
    std::memcpy(szName, name, n);
}

// The bound matters after Unpack, which copies the field as received: it may hold 56 characters
// and no NUL.
std::string XferHeader::Name() const { return std::string(szName, strnlen(szName, sizeof szName)); }

// For the name "bob" with compression this gives three lines: "LI bob", "OP CompressionOK" and "OP
// Proto_v_2_01".
std::string LoginText(const char* name, bool compressionOK) {
    return Line("LI ", name) + (compressionOK ? "OP CompressionOK\n" : "OP NOCompression\n") +
           "OP Proto_v_2_01\n";
}

std::string GetWorkLine(int32_t count) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "GN %" PRId32 "\n", count);
    return buf;
}

std::string PrimeLine(const char* expression) { return Line("PR ", expression); }

// Shares the PR command with PrimeLine; only the "C_" before the expression tells the two apart.
std::string CompositeLine(const char* expression) { return Line("PR C_", expression); }

std::string CompositeLine(const char* expression, uint64_t residue) {
    char hex[32];
    // The low half needs its zeros to keep its place: 0x500000ABC prints as [500000ABC], and a
    // residue of 0 as nine zeros. The text brings its own line end, so Line is not used.
    std::snprintf(hex, sizeof hex, " [%" PRIX32 "%08" PRIX32 "]\n", static_cast<uint32_t>(residue >> 32),
                  static_cast<uint32_t>(residue));
    std::string line("PR C_");
    if (expression) line += expression;
    return line + hex;
}

std::string NotDoneLine(const char* expression) { return Line("ND ", expression); }

std::string LogoutLine(const char* name) { return Line("LO ", name); }
