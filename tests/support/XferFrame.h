// A request frame as a client sends it uncompressed: the packed header, the text and its NUL.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "inputfiles/XferHeader.h"

inline std::vector<unsigned char> XferFrame(const std::string& name, const std::string& text) {
    XferHeader h;
    h.SetName(name.c_str());
    h.nTextLen = h.nDataLen = static_cast<uint32_t>(text.size() + 1);
    std::vector<unsigned char> bytes(kXferHeaderSize);
    h.Pack(bytes.data());
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}
