// ABCD bracket and increment parsing with the reader's value rules, and the header rewrite.
#include "server/AbcdCarry.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "inputfiles/AbcdFile.h"
#include "server/InputLines.h"

namespace {

bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// A value as the ABCD reader reads it: white space skipped, optional sign, decimal digits,
// wrapping modulo 2^64. Invalid when it reads as 0 while its first character is not '0'
// ("x", "-0" and an empty text are invalid, "0" is valid).
bool readValue(const std::string& text, int64_t& value) {
    size_t i = 0;
    while (i < text.size() && (isBlankOrTab(text[i]) || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    uint64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        magnitude = magnitude * 10u + static_cast<uint64_t>(text[i] - '0');
    if (negative) magnitude = 0u - magnitude;
    value = static_cast<int64_t>(magnitude);
    return !(value == 0 && (text.empty() || text[0] != '0'));
}

// Where the values of a bracket or an increment line start: the first at the beginning,
// one after every blank. Each value reads from its start as far as its number goes, so
// "1  2" holds the three values 1, 2 and 2.
std::vector<std::string> valueTexts(const std::string& text) {
    std::vector<std::string> starts{text};
    for (size_t blank = text.find(' '); blank != std::string::npos; blank = text.find(' ', blank + 1))
        starts.push_back(text.substr(blank + 1));
    return starts;
}

}  // namespace

BracketStatus ParseAbcdBracket(const std::string& header, AbcdBracket& bracket) {
    bracket = AbcdBracket{};
    size_t open = header.find('[');
    if (open == std::string::npos) return BracketStatus::NoOpen;
    size_t close = header.find(']', open + 1);
    if (close == std::string::npos) return BracketStatus::NoClose;
    size_t first = open + 1;
    while (first < close && isBlankOrTab(header[first])) ++first;
    bracket.open = open;
    bracket.close = close;
    for (const std::string& part : valueTexts(header.substr(first, close - first))) {
        int64_t v = 0;
        if (!readValue(part, v)) return BracketStatus::BadValue;
        bracket.values.push_back(v);
    }
    return BracketStatus::Ok;
}

bool IsAbcdSignature(const char* line) { return std::strncmp(line, "ABCD", 4) == 0; }

bool ReadAbcdIncrements(const std::string& line, size_t valueCount, std::vector<int64_t>& increments) {
    increments.clear();
    std::vector<std::string> parts = valueTexts(line);
    // With one value the rest of the line is ignored.
    if (valueCount == 1) parts.resize(1);
    for (const std::string& part : parts) {
        int64_t v = 0;
        if (!readValue(part, v)) return false;
        increments.push_back(v);
    }
    return increments.size() == valueCount;
}

void AddIncrements(std::vector<int64_t>& values, const std::vector<int64_t>& increments) {
    for (size_t i = 0; i < values.size() && i < increments.size(); ++i)
        values[i] = static_cast<int64_t>(static_cast<uint64_t>(values[i]) + static_cast<uint64_t>(increments[i]));
}

std::string RewriteAbcdHeader(const std::string& header, const AbcdBracket& bracket,
                              const std::vector<int64_t>& values) {
    std::string out = header.substr(0, bracket.open);
    out += '[';
    for (size_t i = 0; i < values.size(); ++i) {
        char buf[32];
        // Unsigned, as the reader prints its sums: the next chunk's first candidate then has
        // the text a client reading the whole file would get.
        std::snprintf(buf, sizeof buf, "%s%" PRIu64, i ? " " : "", static_cast<uint64_t>(values[i]));
        out += buf;
    }
    out += ']';
    out += header.substr(bracket.close + 1);
    return out;
}

namespace {

// A signature line the reader took, as the next header: without its leading blanks, and
// beginning with "ABCD " so that the next hand-out and the client's reader factory both know
// it as an ABCD header. The reader takes any line beginning with "ABCD" and ignores the
// character after it, so "ABCDx$a+1 [7]" becomes "ABCD $a+1 [7]"; where that character is the
// bracket's '[', the bracket moves behind the blank and the character the reader ignored
// after it is dropped: "ABCD[7]x$a+1" becomes "ABCD [7]$a+1".
std::string asHeader(const std::string& line) {
    size_t start = line.find_first_not_of(" \t");
    std::string header = start == std::string::npos ? line : line.substr(start);
    if (header.size() < 5 || header.compare(0, 5, "ABCD ") == 0) return header;
    if (header[4] != '[') {
        header[4] = ' ';
        return header;
    }
    const size_t close = header.find(']', 5);
    if (close == std::string::npos || close + 1 >= header.size()) return header;
    return "ABCD " + header.substr(4, close - 3) + header.substr(close + 2);
}

}  // namespace

AbcdWalk::AbcdWalk(const std::string& header) : header_(header) {
    status_ = ParseAbcdBracket(header_, bracket_);
    values_ = bracket_.values;
}

AbcdWalk::Line AbcdWalk::Take(const std::string& rawLine) {
    const std::string body = inputlines::DataPart(rawLine);
    if (body.empty()) return Line::Nothing;
    if (IsAbcdSignature(body.c_str())) {
        // A signature the reader refuses is skipped by it, so it is no header here either.
        AbcdBracket next;
        if (ParseAbcdBracket(rawLine, next) != BracketStatus::Ok || !AbcdFile::AcceptsHeader(body.c_str()))
            return Line::Nothing;
        header_ = asHeader(rawLine);
        // Positions in the header as it now reads, for the rewrite.
        ParseAbcdBracket(header_, bracket_);
        values_ = bracket_.values;
        moved_ = false;
        return Line::Header;
    }
    if (values_.empty() || !ReadAbcdIncrements(body, values_.size(), increments_)) return Line::Nothing;
    AddIncrements(values_, increments_);
    moved_ = true;
    return Line::Candidate;
}

std::string AbcdWalk::Header() const { return moved_ ? RewriteAbcdHeader(header_, bracket_, values_) : header_; }
