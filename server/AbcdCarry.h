// The running start value of an ABCD sieve file as the server hands it out in chunks: each
// chunk starts with the file's header, its bracket rewritten to hold the values of the
// chunk's first candidate. Lines are read with the ABCD reader's own rules, so the server
// counts exactly the candidates the client will test.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct AbcdBracket {
    size_t open = 0;              // position of '[' in the header
    size_t close = 0;             // position of the first ']' after it
    std::vector<int64_t> values;  // the bracket's values
};

enum class BracketStatus { Ok, NoOpen, NoClose, BadValue };

// Parses the bracket of an "ABCD" header line: after '[' blanks and tabs are skipped, the
// first value starts there and every blank starts a further one.
BracketStatus ParseAbcdBracket(const std::string& header, AbcdBracket& bracket);

// Whether a data line (leading blanks and tabs already skipped) starts a new header.
bool IsAbcdSignature(const char* line);

// The increments of a data line (leading blanks skipped, line end removed), expecting
// valueCount values; false when the line yields no candidate (a value invalid, or a
// different number of values when more than one is expected).
bool ReadAbcdIncrements(const std::string& line, size_t valueCount, std::vector<int64_t>& increments);

// Adds increments to values modulo 2^64, as the reader's running values do.
void AddIncrements(std::vector<int64_t>& values, const std::vector<int64_t>& increments);

// The header with its bracket replaced by "[v1 v2 ...]" (unsigned decimals, as the reader
// prints its sums), the text after the old ']' (line end included) kept.
std::string RewriteAbcdHeader(const std::string& header, const AbcdBracket& bracket,
                              const std::vector<int64_t>& values);

// One walk over the data lines of an ABCD file as its reader takes them, for everything the
// server does with such a file (the Add File count, the resume by count, the chunk and the
// carry after it): blank lines give nothing, a signature line the reader takes becomes the
// header (its bracket read again) and is a candidate, and any other line is a candidate when
// its increments read, moving the running values on.
class AbcdWalk {
public:
    // Starts at a header line, whose bracket names the first candidate.
    explicit AbcdWalk(const std::string& header);
    // How the first header's bracket parsed; without its values no increment line is read.
    BracketStatus Status() const { return status_; }
    bool HasValues() const { return !values_.empty(); }

    enum class Line { Nothing, Header, Candidate };
    Line Take(const std::string& rawLine);

    // The header as it now stands: the last one taken, its bracket rewritten to the running
    // values once a candidate has moved them.
    std::string Header() const;

private:
    std::string header_;
    AbcdBracket bracket_;
    std::vector<int64_t> values_;
    std::vector<int64_t> increments_;
    BracketStatus status_;
    bool moved_ = false;
};
