// The frame of the work protocol between clients and the work server: a 68-byte header,
// always packed and unpacked byte by byte (little-endian), then the payload; and the text
// of the line commands the payload carries.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Header bytes on the wire; the same layout in both directions.
constexpr size_t kXferHeaderSize = 68;
constexpr size_t kXferNameSize = 56;
// Longest client name sent in szName; the field is NUL-terminated and zero-filled after it.
constexpr size_t kXferMaxNameLength = 39;
// A reply may carry up to this many payload bytes (the client accepts exactly this much);
// a request must stay below it (the server refuses this much or more).
constexpr uint32_t kXferMaxData = 0x40000;
// Room the client deflates a request into: with the header it fills exactly kXferMaxData.
constexpr unsigned kXferDeflateRoom = 262044;

struct XferHeader {
    uint32_t nTextLen = 0;      // text length with its NUL, before compression
    uint32_t nDataLen = 0;      // payload bytes after the header
    uint16_t reserved = 0;
    uint8_t bCompressed = 0;    // 1: the payload is one zlib stream inflating to nTextLen bytes
    uint8_t bCanCompress = 0;   // request only: the server may deflate its reply
    char szName[kXferNameSize] = {};  // request only: the client's name

    // Writes the 68 header bytes to out.
    void Pack(unsigned char* out) const;
    // Reads a header from 68 bytes at in.
    static XferHeader Unpack(const void* in);

    // Sets szName to the first 39 characters of name (nullptr: empty), zero-filling the rest.
    void SetName(const char* name);
    // szName up to its first NUL (at most the whole field).
    std::string Name() const;
};

// The one reply text that means "no input file is being served".
inline constexpr char kNoDataReply[] = "NoData\n";

// Line commands; each text ends with its line end.
// The login frame: "LI name", then whether the client has zlib, then the protocol version.
std::string LoginText(const char* name, bool compressionOK);
std::string GetWorkLine(int32_t count);                 // "GN n"
std::string PrimeLine(const char* expression);          // "PR expr"
std::string CompositeLine(const char* expression);      // "PR C_expr"
// "PR C_expr [residue]": the 64-bit residue as its high half in hex without leading zeros
// followed by the low half as eight hex digits.
std::string CompositeLine(const char* expression, uint64_t residue);
std::string NotDoneLine(const char* expression);        // "ND expr"
std::string LogoutLine(const char* name);               // "LO name"
