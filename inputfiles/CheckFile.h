// CheckFile: the reader of earlier result files, for double verification ("CHECK_FILE"). From
// each result line it hands out the tested expression and keeps what the earlier run found
// (probable prime, or composite with its 64-bit residue); after the new test ProcessResult
// compares the outcome, and the residue the test left in LastResidue, with the recorded one.
#pragma once
#include <cstdint>

#include "inputfiles/InputFile.h"

class CheckFile : public InputFile {
public:
    explicit CheckFile(const char* path);
    ~CheckFile() override;

    // 0 with out = the next tested expression; 1 for a bad line ("Bad line at line %d", forced;
    // out empty, the line not counted); -1 at the end. Lines without a result are passed over.
    int GetNextLine(String& out, Integer* value, char* valueSet) override;
    // On a difference from the recorded outcome the report text goes into *report with
    // *hasReport = 1, else *hasReport = 0; nothing when either pointer is null.
    void ProcessResult(int result, char* hasReport, String* report) override;
    // "Check File", forced through PrintError.
    void PrintDescription() override;
    String GetTypeName() override;

protected:
    enum class Examined { Good, Bad, Dropped };
    // Takes the expression and the recorded outcome from a logical line.
    Examined Examine(const char* text, String& expression);

    uint64_t expectedResidue = 0;
    bool expectPrp = false;
    // The current line carried its residue in brackets after "composite"; kept per reader so
    // that two checkers never see each other's form.
    bool bracketForm = false;
};
