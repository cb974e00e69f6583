// Raw reading of the server's input files: the hand-out, the line count of Add File and the
// resume by line count must agree line for line, so they share these.
#pragma once
#include <cstdio>
#include <string>

namespace inputlines {

// One raw line with its line end, "\r\n" read as "\n" as Windows text mode does; false at the
// end of the file. A NUL ends the line's text: what follows it up to the line end is dropped.
bool ReadRawLine(FILE* f, std::string& line);

// The line without its leading blanks and tabs and without its line end.
std::string DataPart(const std::string& line);

// A line of nothing but blanks: the plain reader skips it and never reports it, and in a
// NewPGen list it only repeats the candidate before it, so it is never an item.
bool IsBlankLine(const std::string& line);

// Which data lines of a queued file are items, the same for the count of Add File, the resume
// by count and the hand-out: a blank line never is in a plain or NewPGen list, and an ABC data
// line is one only when it gives every value the header's templates use (the reader yields
// nothing for it otherwise, so no client could ever report it). ABCD files count their
// candidates apart (AbcdCarry).
class ItemRule {
public:
    // For a file with the given first line; hasHeader as the queue decided it.
    static ItemRule For(bool hasHeader, const std::string& headerLine);
    bool IsItem(const std::string& line) const;
    bool IsNewPGen() const { return kind_ == Kind::NewPGen; }

private:
    enum class Kind { Plain, NewPGen, Abc, Other };
    Kind kind_ = Kind::Plain;
    int abcValues_ = 0;
};

}  // namespace inputlines
