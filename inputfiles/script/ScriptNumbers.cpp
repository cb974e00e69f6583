// The script's number commands: POWMOD through the engine's ExpMod and FACTORIZE through its
// FactorNumber, with the client-core globals the engine reads set around each call.
#include <climits>
#include <cstring>
#include <string>

#include "foundation/OutputSink.h"
#include "inputfiles/ClientGlobals.h"
#include "inputfiles/script/ScriptFile.h"
#include "inputfiles/script/ScriptText.h"
#include "inputfiles/script/store/SymbolTable.h"

namespace {

// Labels longer than this are shortened to their first and last kLabelEnds characters.
constexpr size_t kMaxLabelLength = 35;
constexpr size_t kLabelEnds = 16;
// FACTORIZE reports progress this many times less often than a test.
constexpr int64_t kFactorProgressFactor = 100;

// Puts ModularConditionText back as it was on every way out of FACTORIZE, so a script's
// condition never leaks into later factoring.
class ConditionGuard {
public:
    ConditionGuard() { std::memcpy(saved_, ModularConditionText, sizeof saved_); }
    ~ConditionGuard() { std::memcpy(ModularConditionText, saved_, sizeof saved_); }
    ConditionGuard(const ConditionGuard&) = delete;
    ConditionGuard& operator=(const ConditionGuard&) = delete;

private:
    char saved_[kModularConditionSize];
};

// The leading decimal digits of text as a number; false when there are none.
bool LeadingDecimal(const std::string& text, Integer& value) {
    size_t digits = 0;
    while (digits < text.size() && script::IsDigit(text[digits])) ++digits;
    return digits > 0 && value.atoI(text.substr(0, digits).c_str(), 10) == 0;
}

}  // namespace

std::string ScriptFile::LabelText(const char* label) {
    while (*label == ' ') ++label;
    String named;
    std::string text = GetStrVar(table, String(label), &named) ? std::string(named.data, named.length)
                                                                : std::string(label);
    if (text.size() > kMaxLabelLength)
        text = text.substr(0, kLabelEnds) + "...." + text.substr(text.size() - kLabelEnds);
    return text;
}

bool ScriptFile::CmdPowMod(char* args) {
    // The fourth comma ends the numeric part; the label follows it.
    char* label = nullptr;
    int commas = 0;
    for (char* s = args; *s; ++s)
        if (*s == ',' && ++commas == 4) {
            *s = '\0';
            label = s + 1;
            break;
        }
    char* p = args;
    char* r = script::FieldToBlankOrComma(p);
    char* a = r ? script::FieldToBlankOrComma(p) : nullptr;
    char* b = a ? script::FieldToBlankOrComma(p) : nullptr;
    char* c = b ? script::FieldToBlankOrComma(p) : nullptr;
    if (!r) {
        script::Error("Script-Error: Invalid variable name on line %d\n", L());
        return false;
    }
    if (!a) {
        script::Error("Script-Error: No value #1 to set variable to on line %d\n", L());
        return false;
    }
    if (!b) {
        script::Error("Script-Error: No value #2 to set variable to on line %d\n", L());
        return false;
    }
    if (!CheckVarName(r)) return false;
    if (!SymbolExists(table, String(r), SYM_INT)) {
        script::Error("Script-Error: Unknown variable name on line %d\n", L());
        return false;
    }
    Integer operands[3];
    const char* names[3] = {a, b, c ? c : ""};
    for (int i = 0; i < 3; ++i)
        if (!GetIntVar(table, String(names[i]), &operands[i])) {
            script::Error("Script-Error: Bad initialisation (param #%d) on line %d, using 0\n", i + 1, L());
            return false;
        }
    // a^b mod c has no value for c = 0 or b < 0: refused before the engine runs, like a failed
    // engine call, so that no 0 is stored as if it were the result.
    const bool computable = script::Sign(operands[2]) != 0 && script::Sign(operands[1]) >= 0;
    if (computable && label) {
        SetTestDescription(LabelText(label).c_str());
        ProgressInterval = savedProgressInterval;
    }
    Integer result(0);
    bool done = false;
    if (computable) {
        SetTestType(6);
        done = ExpMod("EXPMOD", TestDescription, &result, operands[0], operands[1], operands[2]);
        ProgressInterval = 0;
        TestDescription[0] = '\0';
    }
    if (!done) {
        script::Error("Script-Error: POWMOD failed on line %d\n", L());
        return false;
    }
    SetIntVar(table, String(r), result);
    if (!SetIntVar(table, String("MAX_ROUNDOFF"), Integer(script::RoundoffToInt32(LastMaxRoundoff)))) {
        ForceNextError = true;
        PrintError("Internal error, MAX_ROUNDOFF not set correctly.");
    }
    return true;
}

void ScriptFile::DefineLimit(const char* limitVar, uint64_t defaultLimit, const char* engineVar,
                             bool& defined) {
    Integer limit;
    const bool scripted = GetIntVar(table, String(limitVar), &limit) && script::Sign(limit) > 0;
    if (!scripted && defaultLimit != 0) limit = script::IntegerFromU64(defaultLimit);
    if (scripted || defaultLimit != 0) {
        if (!SymbolExists(table, String(engineVar), SYM_ANY)) defined = true;
        DefineIntVar(table, String(engineVar), &limit);
    } else if (defined) {
        // No limit applies: a limit an earlier FACTORIZE defined must not stay in force. A
        // variable of that name that the script defined itself stays.
        RemoveSymbol(table, String(engineVar));
        defined = false;
    }
}

bool ScriptFile::CmdFactorize(char* args) {
    char* label = nullptr;
    if (char* comma = std::strchr(args, ',')) {
        char* end = comma;
        while (end > args && end[-1] == ' ') --end;
        *end = '\0';
        *comma = '\0';
        label = comma + 1;
    }
    Integer n;
    if (!GetIntVar(table, String(args), &n) && !Evaluate(String(args), &n, table)) {
        script::Error("Script-Error: Bad expression to FACTORIZE on line %d\nPossibly a number too big "
                      "for alloca version of GMP\n",
                      L());
        return false;
    }
    const std::string labelText = label ? LabelText(label) : std::string();
    DefineLimit("MAXF", DefaultFactorMax, "_PMAX", definedPMax);
    DefineLimit("MINF", DefaultFactorMin, "_PMIN", definedPMin);

    ConditionGuard condition;
    String modf;
    if (GetStrVar(table, String("MODF"), &modf) && modf.length > 0) {
        String text = modf;
        if (modf.data[0] != '{') {
            text = "";
            GetStrVar(table, modf, &text);
        }
        if (text.length > 0 && text.data[0] == '{') {
            if (text.length >= kModularConditionSize) {
                script::Error("Script-Error: Modular condition too long on line %d\n", L());
                return false;
            }
            SetModularCondition(text.data);
        }
    }

    if (!SetIntVar(table, String("FACTORFOUND"), Integer(1))) {
        ForceNextError = true;
        PrintError("Internal error, FACTORFOUND not set correctly.");
        return false;
    }
    if (!SetIntVar(table, String("ISPRIME"), Integer(0))) {
        ForceNextError = true;
        PrintError("Internal error, ISPRIME not set correctly.");
        return false;
    }
    if (label) {
        StatusLine = "F: ";
        SetTestDescription(labelText.c_str());
        const int64_t interval = kFactorProgressFactor * savedProgressInterval;
        ProgressInterval = static_cast<int32_t>(interval > INT_MAX ? INT_MAX : interval < INT_MIN ? INT_MIN : interval);
    }
    // A _Q that the engine left in an earlier run must not decide this one; a _Q of the script's
    // own stays.
    if (definedQ) RemoveSymbol(table, String("_Q"));
    const bool hadQ = SymbolExists(table, String("_Q"), SYM_ANY);
    String factors("");
    FactorNumber(table, &n, &factors, 1, 0, 0, 0, 0, 0);
    definedQ = !hadQ && SymbolExists(table, String("_Q"), SYM_ANY);
    ProgressInterval = 0;
    StatusLine = "";
    TestDescription[0] = '\0';

    const std::string found(factors.data, factors.length);
    Integer q;
    // An empty text is no outcome, as "1" is: the engine found nothing or failed.
    if (found.empty() || found == "1" || !GetIntVar(table, String("_Q"), &q)) return true;
    const size_t power = found.find('^');
    const size_t cut = power != std::string::npos ? power : found.find('*');
    if (cut == std::string::npos && script::Compare(q, Integer(1)) == 0) {
        SetIntVar(table, String("ISPRIME"), Integer(2));
        return true;
    }
    Integer factor;
    if (LeadingDecimal(found.substr(0, cut), factor)) SetIntVar(table, String("FACTORFOUND"), factor);
    return true;
}
