// Raw line reading shared by the hand-out and the input-file queue.
#include "server/InputLines.h"

#include "inputfiles/AbcFile.h"
#include "inputfiles/OpenInputFile.h"

namespace inputlines {

bool ReadRawLine(FILE* f, std::string& line) {
    line.clear();
    char buf[4096];
    // Read as bytes (with their count), so that a NUL is seen rather than ending the text.
    bool ended = false;
    while (!ended) {
        size_t n = 0;
        for (int c; n < sizeof buf && (c = getc_unlocked(f)) != EOF;) {
            buf[n++] = static_cast<char>(c);
            if (c == '\n') {
                ended = true;
                break;
            }
        }
        if (n == 0) break;
        line.append(buf, n);
    }
    if (line.empty()) return false;
    if (line.size() >= 2 && line[line.size() - 2] == '\r' && line.back() == '\n') line.erase(line.size() - 2, 1);
    // A NUL ends the line's text; the raw line still ends at its line end.
    const size_t nul = line.find('\0');
    if (nul != std::string::npos) line.erase(nul, line.size() - nul - (ended ? 1 : 0));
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

ItemRule ItemRule::For(bool hasHeader, const std::string& headerLine) {
    ItemRule rule;
    if (!hasHeader) return rule;
    switch (ClassifyFirstLine(headerLine.c_str(), 0)) {
        case InputKind::NewPGen: rule.kind_ = Kind::NewPGen; break;
        case InputKind::Abc:
            rule.kind_ = Kind::Abc;
            rule.abcValues_ = AbcFile::ValuesUsed(DataPart(headerLine));
            break;
        default: rule.kind_ = Kind::Other; break;
    }
    return rule;
}

bool ItemRule::IsItem(const std::string& line) const {
    switch (kind_) {
        case Kind::Plain:
        case Kind::NewPGen: return !IsBlankLine(line);
        // A header the reader refuses expands to nothing: its lines are counted as they are.
        case Kind::Abc: return abcValues_ < 0 || AbcFile::GivesValues(DataPart(line).c_str(), abcValues_);
        case Kind::Other: return true;
    }
    return true;
}

}  // namespace inputlines
