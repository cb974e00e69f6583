// The free functions of the symbol store, each forwarding to the installed store.
#include "inputfiles/script/store/SymbolTable.h"

#include <utility>

namespace {

// Null while the stub serves; constant-initialised so a call during static start-up works.
constinit SymbolStore* installedStore = nullptr;

}  // namespace

// Reads the current store before replacing it, so the result is never null: with none installed it
// is the stub's address. Passing that result back later restores the earlier behaviour. Only the
// pointer is kept and nothing here deletes a store, so the installed object must outlive its use.
SymbolStore* InstallSymbolStore(SymbolStore* store) {
    SymbolStore* previous = &CurrentSymbolStore();
    installedStore = store;
    return previous;
}

// Each forwarder asks here anew, so a newly installed store serves from the very next call; a
// reference kept across an install still names the old one.
SymbolStore& CurrentSymbolStore() { return installedStore ? *installedStore : StubSymbolStore(); }

// A handle means something only to the store that issued it, so tables allocated before an install
// should not be used after it. The stub answers -1.
int AllocSymbolTable() { return CurrentSymbolStore().AllocSymbolTable(); }

void FreeSymbolTable(int table) { CurrentSymbolStore().FreeSymbolTable(table); }

void ClearSymbolTable(int table) { CurrentSymbolStore().ClearSymbolTable(table); }

void DefineIntVar(int table, const String& name, const Integer* initial) {
    CurrentSymbolStore().DefineIntVar(table, name, initial);
}

void DefineStrVar(int table, const String& name, String value) {
    // value is already this function's own copy, so it is moved on instead of being copied a
    // second time.
    CurrentSymbolStore().DefineStrVar(table, name, std::move(value));
}

void DefineLabel(int table, const String& name, int lineIndex) {
    CurrentSymbolStore().DefineLabel(table, name, lineIndex);
}

void RemoveSymbol(int table, const String& name) { CurrentSymbolStore().RemoveSymbol(table, name); }

bool SymbolExists(int table, const String& name, SymbolType type) {
    return CurrentSymbolStore().SymbolExists(table, name, type);
}

bool GetIntVar(int table, const String& name, Integer* value) {
    return CurrentSymbolStore().GetIntVar(table, name, value);
}

// Under the stub this is false even right after DefineIntVar with the same name, since the stub
// discards the definition.
bool SetIntVar(int table, const String& name, const Integer& value) {
    return CurrentSymbolStore().SetIntVar(table, name, value);
}

bool GetStrVar(int table, const String& name, String* value) {
    return CurrentSymbolStore().GetStrVar(table, name, value);
}

bool SetStrVar(int table, const String& name, const String& value) {
    return CurrentSymbolStore().SetStrVar(table, name, value);
}

bool GetLabelLine(int table, const String& name, int* lineIndex) {
    return CurrentSymbolStore().GetLabelLine(table, name, lineIndex);
}

bool GetInputFileVar(int table, const String& name, InputFile** reader) {
    return CurrentSymbolStore().GetInputFileVar(table, name, reader);
}

bool GetOutputFileVar(int table, const String& name, FILE** stream) {
    return CurrentSymbolStore().GetOutputFileVar(table, name, stream);
}

// The stub returns false and, if errorText is not null, writes "No expressions implemented" into
// it.
bool OpenInputFileVar(int table, const String& name, const String& path, String* errorText) {
    return CurrentSymbolStore().OpenInputFileVar(table, name, path, errorText);
}

bool OpenOutputFileVar(int table, const String& name, const String& path, String* errorText,
                       int append) {
    return CurrentSymbolStore().OpenOutputFileVar(table, name, path, errorText, append);
}

bool Evaluate(const String& expression, Integer* result, int table) {
    return CurrentSymbolStore().Evaluate(expression, result, table);
}

void SetTestType(int type) { CurrentSymbolStore().SetTestType(type); }

bool ExpMod(const char* kind, char* description, Integer* result, Integer a, Integer b, Integer c) {
    return CurrentSymbolStore().ExpMod(kind, description, result, std::move(a), std::move(b),
                                       std::move(c));
}

// Gives no result to test: under the stub, number and factors simply stay as they were.
void FactorNumber(int table, Integer* number, String* factors, int a1, int a2, int a3, int a4,
                  int a5, int a6) {
    CurrentSymbolStore().FactorNumber(table, number, factors, a1, a2, a3, a4, a5, a6);
}
