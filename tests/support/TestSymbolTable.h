// A working symbol store for tests of the readers and the script: integer and string variables,
// labels, file variables, an integer Evaluate, recording engine hooks and failures on demand.
// While it lives it is the store behind the symbol-table functions; the store installed before
// (normally the stub) comes back when it is destroyed.
//
// Names and paths are kept without the blanks and tabs around them (letter case counts); a
// definition of a name in use replaces the symbol, closing its file.
//
// Evaluate reads decimal numbers, integer variables of the table (names as written, letter case
// counts), parentheses, unary + and -, ^ (right-associative, exponent 0..65535), * and /
// (truncating; /0 fails), + and -, and the comparisons == = != <> < <= > >= (1 or 0, lowest
// precedence, left to right). Anything else fails and leaves the result untouched, and so does
// nesting deeper than 256 levels or a value of more than 2^20 bits.
#pragma once
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "inputfiles/script/store/SymbolTable.h"

class TestSymbolTable : public SymbolStore {
public:
    // One engine-hook call with the client-core globals as the engine saw them.
    struct HookCall {
        std::string hook;                  // "SetTestType", "ExpMod" or "FactorNumber"
        std::vector<std::string> args;     // decimal texts / the texts passed, in order
        std::string testDescription;       // TestDescription during the call
        std::string modularCondition;      // ModularConditionText during the call
        std::string statusLine;            // StatusLine during the call
        int progressInterval = 0;          // ProgressInterval during the call
    };

    TestSymbolTable();
    ~TestSymbolTable() override;
    TestSymbolTable(const TestSymbolTable&) = delete;
    TestSymbolTable& operator=(const TestSymbolTable&) = delete;

    // ---- Configuration ----
    // The named operation (e.g. "Evaluate", "SetIntVar", "ExpMod") fails from now on: bool
    // operations return false with outputs untouched, AllocSymbolTable returns -1.
    void Fail(const std::string& operation);
    // The named operation throws std::bad_alloc from now on, as a store whose memory has run
    // out would; Heal ends this too.
    void ThrowBadAlloc(const std::string& operation);
    void Heal(const std::string& operation);
    // Handles AllocSymbolTable still hands out (1, 2, ... in turn).
    int tablesLeft = 16;
    // What FactorNumber writes into the factors text, and the _Q it defines (none when unset).
    std::string factorsText = "1";
    std::unique_ptr<int> factorQ;

    // ---- Inspection ----
    std::vector<HookCall> hookCalls;
    // Every operation called, by name, in order.
    std::vector<std::string> calls;
    bool HasSymbol(int table, const std::string& name) const;
    // Decimal text of an integer variable, "" when there is none.
    std::string IntText(int table, const std::string& name) const;
    // A string variable's text, "" when there is none.
    std::string StrText(int table, const std::string& name) const;
    // Symbols in a table (labels and files included).
    size_t SymbolCount(int table) const;

    // ---- SymbolStore ----
    int AllocSymbolTable() override;
    void FreeSymbolTable(int table) override;
    void ClearSymbolTable(int table) override;
    void DefineIntVar(int table, const String& name, const Integer* initial) override;
    void DefineStrVar(int table, const String& name, String value) override;
    void DefineLabel(int table, const String& name, int lineIndex) override;
    void RemoveSymbol(int table, const String& name) override;
    bool SymbolExists(int table, const String& name, SymbolType type) override;
    bool GetIntVar(int table, const String& name, Integer* value) override;
    bool SetIntVar(int table, const String& name, const Integer& value) override;
    bool GetStrVar(int table, const String& name, String* value) override;
    bool SetStrVar(int table, const String& name, const String& value) override;
    bool GetLabelLine(int table, const String& name, int* lineIndex) override;
    bool GetInputFileVar(int table, const String& name, InputFile** reader) override;
    bool GetOutputFileVar(int table, const String& name, FILE** stream) override;
    bool OpenInputFileVar(int table, const String& name, const String& path,
                          String* errorText) override;
    bool OpenOutputFileVar(int table, const String& name, const String& path, String* errorText,
                           int append) override;
    bool Evaluate(const String& expression, Integer* result, int table) override;
    void SetTestType(int type) override;
    bool ExpMod(const char* kind, char* description, Integer* result, Integer a, Integer b,
                Integer c) override;
    void FactorNumber(int table, Integer* number, String* factors, int a1, int a2, int a3,
                      int a4, int a5, int a6) override;

private:
    struct Symbol;
    using Table = std::map<std::string, std::unique_ptr<Symbol>>;

    bool Failing(const char* operation);
    Table& TableOf(int table);
    Symbol* Find(int table, const String& name, SymbolType type);
    const Symbol* Find(int table, const std::string& name, SymbolType type) const;
    void Put(int table, const String& name, std::unique_ptr<Symbol> symbol);
    HookCall Snapshot(const char* hook) const;

    std::map<int, Table> tables_;
    std::set<int> allocated_;
    int nextTable_ = 1;
    std::set<std::string> failing_;
    std::set<std::string> throwing_;
    SymbolStore* previous_;
};
