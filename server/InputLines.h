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

}  // namespace inputlines
