// The server build's symbol store: no table can be allocated, definitions are accepted and
// discarded, every lookup, update, evaluation and file opening fails, the engine hooks do
// nothing. By-value arguments are released by their destructors.
#include "inputfiles/script/store/SymbolTable.h"

namespace {

class StubStore final : public SymbolStore {
public:
    int AllocSymbolTable() override { return -1; }
    void FreeSymbolTable(int) override {}
    void ClearSymbolTable(int) override {}
    void DefineIntVar(int, const String&, const Integer*) override {}
    void DefineStrVar(int, const String&, String) override {}
    void DefineLabel(int, const String&, int) override {}
    void RemoveSymbol(int, const String&) override {}

    bool SymbolExists(int, const String&, SymbolType) override { return false; }
    bool GetIntVar(int, const String&, Integer*) override { return false; }
    bool SetIntVar(int, const String&, const Integer&) override { return false; }
    bool GetStrVar(int, const String&, String*) override { return false; }
    bool SetStrVar(int, const String&, const String&) override { return false; }
    bool GetLabelLine(int, const String&, int*) override { return false; }
    bool GetInputFileVar(int, const String&, InputFile**) override { return false; }
    bool GetOutputFileVar(int, const String&, FILE**) override { return false; }
    bool OpenInputFileVar(int, const String&, const String&, String* errorText) override {
        return Refuse(errorText);
    }
    bool OpenOutputFileVar(int, const String&, const String&, String* errorText, int) override {
        return Refuse(errorText);
    }
    bool Evaluate(const String&, Integer*, int) override { return false; }

    void SetTestType(int) override {}
    bool ExpMod(const char*, char*, Integer*, Integer, Integer, Integer) override { return false; }
    void FactorNumber(int, Integer*, String*, int, int, int, int, int, int) override {}

private:
    static bool Refuse(String* errorText) {
        if (errorText) *errorText = "No expressions implemented";
        return false;
    }
};

}  // namespace

SymbolStore& StubSymbolStore() {
    static StubStore stub;  // built at the first call, so static start-up code may call it too
    return stub;
}
