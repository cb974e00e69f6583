// Shared ground for reader tests: a fresh working directory, a capturing sink, fixture files
// written as bytes, each case run with both line ends, and a drain that collects every line a
// reader returns.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/String.h"
#include "inputfiles/InputFile.h"
#include "support/CapturingSink.h"
#include "support/ScopedWorkDir.h"

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "\n" -> "\r\n": the same fixture as a file made on Windows.
inline std::string WithCrLf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Runs body with text as it is and again with "\r\n" line ends, under a trace that names the
// case and the line end: every reader takes files made on either system.
template <typename Body>
void ForEachLineEnd(const std::string& name, const std::string& text, Body&& body) {
    for (bool crlf : {false, true}) {
        SCOPED_TRACE((name.empty() ? "" : name + " ") + (crlf ? "(CRLF)" : "(LF)"));
        body(crlf ? WithCrLf(text) : text);
    }
}

// Every line up to the end; a reader that goes on past limit lines is a fault, not a hang.
inline std::vector<std::string> DrainLines(InputFile& reader, size_t limit = 10000) {
    std::vector<std::string> lines;
    String line;
    while (lines.size() < limit && reader.GetNextLine(line, nullptr, nullptr) == 0)
        lines.emplace_back(line.data, line.length);
    return lines;
}

class ReaderTest : public ::testing::Test {
protected:
    // Writes a fixture into the working directory and returns its path.
    std::string Fixture(const std::string& name, const std::string& bytes) {
        std::string path = dir_.File(name);
        WriteFileBytes(path, bytes);
        return path;
    }

    ScopedWorkDir dir_;
    CapturingSink sink_;
};
