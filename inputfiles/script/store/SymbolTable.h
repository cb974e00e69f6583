// The expression and variable store of the script interpreter and of the ABC and CPAP readers:
// numbered tables of typed symbols, an evaluator over them, and the engine hooks of the script.
// Callers use the free functions below. They forward to the installed SymbolStore, which is the
// server build's stub (definitions discarded, every lookup and evaluation fails) unless a
// program or a test installs a store of its own.
#pragma once
#include <cstdint>
#include <cstdio>

#include "foundation/Integer.h"
#include "foundation/String.h"

class InputFile;

// The type code of SymbolExists: the ASCII letters of the name, first letter highest.
using SymbolType = int32_t;
inline constexpr SymbolType SYM_INT = 0x494E54;     // "INT": integer variables
inline constexpr SymbolType SYM_STR = 0x535452;     // "STR": string variables
inline constexpr SymbolType SYM_FILE = 0x46494C45;  // "FILE": input-file variables
inline constexpr SymbolType SYM_LOG = 0x4C4F47;     // "LOG": output-file variables
inline constexpr SymbolType SYM_ANY = -1;           // any symbol, labels included

// Table 0 is the default table: usable without allocation; the ABC and CPAP readers evaluate
// in it and a script falls back on it when no table is left.
inline constexpr int kDefaultSymbolTable = 0;

// A store behind the free functions. Every bool result is true for success; a failing
// operation leaves every output as it was, except the error text of the two Open...Var. The
// store owns what it holds, the readers and streams of file variables included.
class SymbolStore {
public:
    virtual ~SymbolStore() = default;

    // A fresh table handle, -1 when none is left.
    virtual int AllocSymbolTable() = 0;
    virtual void FreeSymbolTable(int table) = 0;
    // Removes every symbol of the table.
    virtual void ClearSymbolTable(int table) = 0;
    // A definition of an existing name replaces it. initial null means 0.
    virtual void DefineIntVar(int table, const String& name, const Integer* initial) = 0;
    virtual void DefineStrVar(int table, const String& name, String value) = 0;
    // lineIndex: 0-based among the script's stored lines.
    virtual void DefineLabel(int table, const String& name, int lineIndex) = 0;
    virtual void RemoveSymbol(int table, const String& name) = 0;

    virtual bool SymbolExists(int table, const String& name, SymbolType type) = 0;
    virtual bool GetIntVar(int table, const String& name, Integer* value) = 0;
    // Stores into an existing integer variable; never creates one.
    virtual bool SetIntVar(int table, const String& name, const Integer& value) = 0;
    virtual bool GetStrVar(int table, const String& name, String* value) = 0;
    // Stores into an existing string variable; never creates one.
    virtual bool SetStrVar(int table, const String& name, const String& value) = 0;
    virtual bool GetLabelLine(int table, const String& name, int* lineIndex) = 0;
    // The reader stays the store's.
    virtual bool GetInputFileVar(int table, const String& name, InputFile** reader) = 0;
    // The stream stays the store's.
    virtual bool GetOutputFileVar(int table, const String& name, FILE** stream) = 0;
    // Opens path as an input file and defines the SYM_FILE variable name.
    virtual bool OpenInputFileVar(int table, const String& name, const String& path,
                                  String* errorText) = 0;
    // Opens path for writing (append 0: from empty, 1: at its end) and defines the SYM_LOG
    // variable name.
    virtual bool OpenOutputFileVar(int table, const String& name, const String& path,
                                   String* errorText, int append) = 0;
    // The value of expression with the table's symbols; result untouched on failure.
    virtual bool Evaluate(const String& expression, Integer* result, int table) = 0;

    // Engine hooks of the script.
    virtual void SetTestType(int type) = 0;
    // result = a^b mod c. description is TestDescription: a writer stops at 75 characters.
    virtual bool ExpMod(const char* kind, char* description, Integer* result, Integer a, Integer b,
                        Integer c) = 0;
    virtual void FactorNumber(int table, Integer* number, String* factors, int a1, int a2, int a3,
                              int a4, int a5, int a6) = 0;
};

// The server build's stub; it has no state.
SymbolStore& StubSymbolStore();
// Puts store behind the free functions (null: the stub again) and returns the store that was
// installed before. Install before any reader or script runs; the store is called from one
// thread at a time and takes no lock.
SymbolStore* InstallSymbolStore(SymbolStore* store);
// The store the free functions use now.
SymbolStore& CurrentSymbolStore();

int AllocSymbolTable();
void FreeSymbolTable(int table);
void ClearSymbolTable(int table);
void DefineIntVar(int table, const String& name, const Integer* initial);
void DefineStrVar(int table, const String& name, String value);
void DefineLabel(int table, const String& name, int lineIndex);
void RemoveSymbol(int table, const String& name);
bool SymbolExists(int table, const String& name, SymbolType type);
bool GetIntVar(int table, const String& name, Integer* value);
bool SetIntVar(int table, const String& name, const Integer& value);
bool GetStrVar(int table, const String& name, String* value);
bool SetStrVar(int table, const String& name, const String& value);
bool GetLabelLine(int table, const String& name, int* lineIndex);
bool GetInputFileVar(int table, const String& name, InputFile** reader);
bool GetOutputFileVar(int table, const String& name, FILE** stream);
bool OpenInputFileVar(int table, const String& name, const String& path, String* errorText);
bool OpenOutputFileVar(int table, const String& name, const String& path, String* errorText,
                       int append);
bool Evaluate(const String& expression, Integer* result, int table);
void SetTestType(int type);
bool ExpMod(const char* kind, char* description, Integer* result, Integer a, Integer b, Integer c);
void FactorNumber(int table, Integer* number, String* factors, int a1, int a2, int a3, int a4,
                  int a5, int a6);
