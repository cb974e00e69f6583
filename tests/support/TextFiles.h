// Whole files as text for tests that set up and check what the program reads and writes.
#pragma once
#include <fstream>
#include <iterator>
#include <string>

// Replaces the file with exactly these bytes.
inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The file's bytes; "<missing>" when it cannot be opened, so a check shows that it is absent.
inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) { return static_cast<bool>(std::ifstream(path)); }
