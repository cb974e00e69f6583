// Raw line lists in and out of the server's work files.
#include "server/WorkFiles.h"

#include <cstdio>
#include <cstring>

#include "platform/DeferredRelease.h"
#include "platform/DiskFile.h"
#include "platform/FileSystem.h"

namespace workfiles {

bool MakeFolder(const std::string& path) { return platform::MakeDirectory(path); }

bool Exists(const std::string& path) { return platform::PathExists(path); }

bool Remove(const std::string& path) { return platform::RemoveFile(path); }

bool ReadLines(const std::string& path, std::vector<std::string>& lines, bool keepUnterminated) {
    lines.clear();
    std::string text;
    if (!platform::ReadWholeFile(path, text)) return false;
    size_t start = 0;
    while (start < text.size()) {
        size_t lf = text.find('\n', start);
        if (lf == std::string::npos) {
            if (keepUnterminated) lines.push_back(text.substr(start));
            break;
        }
        size_t end = lf;
        if (end > start && text[end - 1] == '\r') --end;
        lines.push_back(text.substr(start, end - start));
        start = lf + 1;
    }
    return true;
}

namespace {

bool writeAll(const std::string& path, const char* mode, const std::vector<std::string>& lines,
              const char* lineEnd) {
    FILE* f = std::fopen(path.c_str(), mode);
    if (!f) return false;
    bool ok = true;
    const size_t endLen = std::strlen(lineEnd);
    for (const std::string& line : lines) {
        ok = ok && std::fwrite(line.data(), 1, line.size(), f) == line.size();
        ok = ok && std::fwrite(lineEnd, 1, endLen, f) == endLen;
    }
    return std::fclose(f) == 0 && ok;
}

}  // namespace

bool WriteLines(const std::string& path, const std::vector<std::string>& lines, const char* lineEnd) {
    return writeAll(path, "wb", lines, lineEnd);
}

bool AppendLines(const std::string& path, const std::vector<std::string>& lines, const char* lineEnd) {
    if (lines.empty()) return true;
    return writeAll(path, "ab", lines, lineEnd);
}

bool Touch(const std::string& path) { return writeAll(path, "wb", {}, ""); }

}  // namespace workfiles
