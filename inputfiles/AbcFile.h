// AbcFile: the reader of ABC sieve files ("ABC_FILE"), and the base of the ABCD family. The
// header names expression templates over $a..$z joined by '|' (alternatives) and '&' (all must
// hold), with options after "//" (a result limit and a modular factoring condition); every data
// line gives the variables' values, separated by blanks. The reader substitutes them and hands
// the expressions out one at a time; ProcessResult decides whether the rest of the line is still
// wanted. A caller that never calls ProcessResult (the server) gets the first template of every
// data line.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "inputfiles/InputFile.h"
#include "inputfiles/NumberLimit.h"

class AbcFile : public InputFile {
public:
    static constexpr int kMaxExpressions = 200;
    static constexpr int kMaxVariables = 26;
    // Data lines are read in pieces of at most this many characters minus one.
    static constexpr int kLineBufferSize = 60000;

    explicit AbcFile(const char* path);
    ~AbcFile() override;

    // The next expression; value is not used. Throws ReaderError when the header's condition
    // holds an unknown tag. A data line with too few values yields "" (and still counts).
    int GetNextLine(String& out, Integer* value, char* valueSet) override;
    int SkipToLine(int n) override;
    void ProcessResult(int isPrime, char* hasReport, String* report) override;
    // The description, forced through PrintError.
    void PrintDescription() override;
    String GetTypeName() override;
    void ParseHeader() override;
    bool LineWanted() override;

    // 'A'..'Z' and 'a'..'z' give 0..25, anything else -1.
    static int VariableIndex(char c);
    // How many values ($a on) the templates of an ABC header line use; -1 when the reader
    // refuses the header.
    static int ValuesUsed(const std::string& headerLine);
    // Whether a data line (without its leading blanks) gives count values as the reader reads
    // them; a line that does not yields no expression. values (may be null) gets them.
    static bool GivesValues(const char* line, int count, std::string* values = nullptr);

protected:
    // What a header line sets, parsed apart from the reader so that a refused header changes
    // nothing.
    struct Header {
        std::vector<std::string> expressions;
        std::vector<int> orFollows;
        int maxVariable = -1;
        std::string options;
        std::string conditionText;
        bool hasLimitOption = false;
        std::unique_ptr<NumberLimit> limit;  // null also when the option is invalid
    };

    // Parses a header line (its first four characters are the signature); throws ReaderError
    // with the header's texts.
    static Header ParseAbcHeaderText(const std::string& line);
    // Makes a parsed header the reader's: templates, options, condition, counters; the limit
    // only when the header has a limit option.
    void CommitHeader(Header&& header);
    // ParseAbcHeaderText then CommitHeader.
    void ParseAbcHeader(const char* line);

    // The text of template currentExpression with the current values.
    void BuildExpression(String& out);
    // ModularConditionText for the current data line.
    void PrepareCondition();
    // Reads the values of a data line; false when a value is missing.
    bool ReadValues(const char* line);
    // Reopens filePath when the file was closed at its end; false when that fails.
    bool ReopenFile();

    std::vector<std::string> expressions;
    std::unique_ptr<char[]> lineBuffer;
    std::vector<int> orFollows;
    int maxVariable = -1;
    int expressionCount = 1;
    int currentExpression = 0;
    int primesInLine = 0;
    std::string values[kMaxVariables];  // 0..maxVariable are used
    std::string options;
    std::string conditionText;
    std::unique_ptr<NumberLimit> limit;
};
