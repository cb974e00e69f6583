// Names made of a prefix and a number ("k7", "q2"), for tests that make many keys or files.
// Built by appending: g++ 12 at -O3 warns falsely (-Wrestrict) on "text" + std::to_string(n).
#pragma once
#include <string>

inline std::string Numbered(const char* prefix, long long n) {
    std::string name = prefix;
    name += std::to_string(n);
    return name;
}
