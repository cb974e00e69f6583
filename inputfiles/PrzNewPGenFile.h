// PrzNewPGenFile: the reader of PrZ files of the NewPGen kind ("PrZ_NPG_FILE"). The sub-header
// gives the NewPGen header line, the first k and the fixed n; the decoder yields the data lines
// "k n" after the first. Everything from the data line on is NewPGenFile's.
#pragma once
#include <cstdint>

#include "inputfiles/NewPGenFile.h"
#include "inputfiles/PrzDecoder.h"

class PrzNewPGenFile : public NewPGenFile {
public:
    explicit PrzNewPGenFile(const char* path);
    ~PrzNewPGenFile() override;

    // Counts lines as NewPGenFile does (the header is line 1, the first candidate line 2),
    // decoding again from the start; reopens a file that was closed at its end.
    int SkipToLine(int n) override;
    String GetTypeName() override;
    // Header, sub-header, templates and decoder; throws ReaderError.
    void ParseHeader() override;
    // The first candidate's "k n", then the decoded ones. True when the data has ended.
    bool ReadLine(char* buf, int size) override;

protected:
    // Reads the header and sub-header from the start of the file and sets the reader up, or
    // throws.
    void LoadHeader();

    uint64_t count = 0;
    bool startPending = false;
    bool skipMode = false;
    char startText[kPrzLineSize] = {};
    PrzDecoder decoder;
};
