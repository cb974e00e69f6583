// PrzAbcdFile: the reader of PrZ files of the generic ABCD, Fermfact and APSieve kinds
// ("PrZ_FILE"). The header line comes from the sub-header and its bracket is the first
// candidate, as in an ABCD file; the decoder yields the single values after it. Everything from
// the data line on is AbcFile's, so the caller sees what the uncompressed ABCD file would give.
#pragma once
#include <cstdint>
#include <string>

#include "inputfiles/AbcFile.h"
#include "inputfiles/PrzDecoder.h"

class PrzAbcdFile : public AbcFile {
public:
    explicit PrzAbcdFile(const char* path);
    ~PrzAbcdFile() override;

    // Positions so that the next GetNextLine hands out candidate n (the first is 1), decoding
    // again from the start of the file; reopens a file that was closed at its end.
    int SkipToLine(int n) override;
    String GetTypeName() override;
    // Header, sub-header, bracket, templates and decoder; throws ReaderError.
    void ParseHeader() override;
    // The bracket's text first, then the decoded values. True when the data has ended.
    bool ReadLine(char* buf, int size) override;

protected:
    // Reads the header and sub-header from the start of the file and sets the reader up, or
    // throws; announce prints the kind's "Recognized" text.
    void LoadHeader(bool announce);

    uint64_t count = 0;
    bool startPending = false;
    bool skipMode = false;
    std::string startText;
    PrzDecoder decoder;
};
