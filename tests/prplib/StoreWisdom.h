// The wisdom in FFTW's store, for tests that check that a host's wisdom comes through a test
// of the library unchanged.
#pragma once
#include <fftw3.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

// The store's export with its lines sorted. FFTW writes one entry a line in the order of its
// hash table, and importing the same text can put them in another order (it does when plans
// measured on a busy machine take other sizes of table), so only the set of lines means
// anything.
inline std::string StoreWisdom() {
    char* text = fftw_export_wisdom_to_string();
    std::istringstream in(text ? text : "");
    std::free(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}
