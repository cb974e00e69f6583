// Raw line reading shared by the hand-out and the input-file queue.
#include "server/InputLines.h"

namespace inputlines {

bool ReadRawLine(FILE* f, std::string& line) {
    line.clear();
    char buf[4096];
    while (std::fgets(buf, sizeof buf, f)) {
        line += buf;
        if (line.back() == '\n') break;
    }
    if (line.empty()) return false;
    if (line.size() >= 2 && line[line.size() - 2] == '\r' && line.back() == '\n') line.erase(line.size() - 2, 1);
    return true;
}

std::string DataPart(const std::string& line) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) return {};
    std::string body = line.substr(start);
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
    return body;
}

bool IsBlankLine(const std::string& line) { return DataPart(line).empty(); }

}  // namespace inputlines
