// AbcdFile: the reader of ABCD sieve files ("ABCD_FILE"), the compact form of ABC files. The
// header is an ABC header plus a bracket "[v1 v2 ...]" holding the first candidate's values;
// every later line holds one signed increment per value, and the running sums are the next
// candidate. A line starting with "ABCD" inside the data starts a new header. ReadLine turns the
// file into plain ABC data lines; everything else is AbcFile's.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "inputfiles/AbcFile.h"

class AbcdFile : public AbcFile {
public:
    explicit AbcdFile(const char* path);
    ~AbcdFile() override;

    // Whether a signature line (an "ABCD" line, leading blanks removed) is taken as a new
    // header: its bracket and its templates parse. The reader skips any other.
    static bool AcceptsHeader(const char* line);

    // Positions so that the next GetNextLine hands out candidate n (the first bracket's text is
    // candidate 1); always reads again from the start of the file, since every candidate
    // depends on all increments before it.
    int SkipToLine(int n) override;
    String GetTypeName() override;
    void ParseHeader() override;
    // The next candidate line: the bracket's text as written, then the running values as
    // unsigned decimals separated by single blanks, with "\n". True at the end of the data.
    bool ReadLine(char* buf, int size) override;

    // The start of a header: its bracket's values and text, and the line as the ABC header
    // parser is to see it.
    struct Bracket {
        uint64_t values[kMaxVariables] = {};
        int valueCount = 0;
        std::string text;
        std::string abcHeader;
    };

    // Parses the bracket of a header line; throws ReaderError with the bracket texts, which
    // begin with notValid. With firstOnly only the first value is read and checked (the PrZ
    // readers decode single values after it).
    static constexpr char kNotValidAbcd[] = "Error, Not a valid ABCD Sieve file";
    static Bracket ParseBracket(const char* line, const char* notValid = kNotValidAbcd,
                                bool firstOnly = false);

protected:
    // Parses a whole header line into the reader, or changes nothing and throws.
    void ParseAbcdHeader(const char* line);
    // Adds an increment line to the running values; false (values unchanged) when the line is
    // refused, after its warning.
    bool AddIncrements(const char* line);
    // Positions past the header; false when it no longer parses.
    bool RestartFromHeader();

    uint64_t runningValues[kMaxVariables] = {};  // sums wrap modulo 2^64
    int valueCount = 0;
    bool startPending = false;
    bool skipMode = false;
    std::string lineText;  // the bracket's text, handed out as the first candidate
    std::unique_ptr<char[]> headerBuffer;
};
