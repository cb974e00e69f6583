// ScriptFile: the reader of script files ("SCRIPT_FILE", first line "SCRIPT"). It loads the
// script's lines and runs them as commands; each PRP command hands one number to the caller
// through GetNextLine, and the caller's ProcessResult is read back by the script in ISPRIME and
// MAX_ROUNDOFF. Variables, labels and file variables live in a symbol table of the store
// (store/SymbolTable.h); arrays and timers live here.
//
// A run ends at END, at a failing command (one whose memory ran out included: std::bad_alloc
// never leaves GetNextLine), at the end of the lines or when bAbortRequested is set; from then
// on GetNextLine returns -1 and runs nothing. Command words are matched without
// regard to letter case; every failing command reports through PrintError with ForceNextError
// set, naming the line of the script file (the "SCRIPT" line being line 1).
//
// The constructor saves ProgressInterval and every command runs with 0 in it, so a script that
// another script opens (OPENFILEIN, then GETNEXT) saves and restores 0. A program that SHELL
// starts is waited for without limit and without looking at bAbortRequested.
//
// Opening a script runs nothing, but SHELL starts programs and OPENFILEOUT writes files chosen
// by the script: only the trusted factory (OpenInputFile) ever builds one.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Integer.h"
#include "foundation/Stopwatch.h"
#include "foundation/String.h"
#include "inputfiles/InputFile.h"

inline constexpr int SCRIPT_MAX_INT_ARRAYS = 20;
inline constexpr int SCRIPT_MAX_STR_ARRAYS = 20;
inline constexpr int SCRIPT_NUM_TIMERS = 8;
inline constexpr int SCRIPT_MAX_GOSUB_DEPTH = 65535;

// One integer or string array of a script: indexes min..max, element k holding index min + k.
// String elements are std::string, which takes no memory of its own while empty.
template <class T>
struct ArraySlot {
    Integer min;
    Integer max;
    String name;             // as written in ARDIM / ARDIMS
    std::vector<T> elements;  // empty while the slot is free
};

class ScriptFile : public InputFile {
public:
    // Stored lines longer than this are refused at load ("Script line too long").
    static constexpr int kMaxLineLength = 4095;
    // The longest text a script may build (SETS, ARSETS), in bytes: a text that doubles on
    // each pass of a loop must stop the script, not exhaust memory. A million characters is
    // ten times the steps in which the formatting grows its buffer, room for the decimal digits
    // of numbers of a million digits; a script holds no more texts than it has lines.
    static constexpr size_t kMaxTextLength = size_t{1} << 20;
    // GETNEXT reading a script that reads a script...: deeper nesting than this is refused, so
    // that a script opening itself cannot exhaust the stack.
    static constexpr int kMaxNestedScripts = 16;

    // Opens the file (the base's failures propagate), takes a symbol table (table 0 with a
    // warning when none is left) and defines the predefined variables. Table 0 serves one
    // script at a time: while another script runs in it, a script that gets no table of its
    // own throws ReaderError and touches no table.
    explicit ScriptFile(const char* path);
    ~ScriptFile() override;

    // Runs the script up to its next PRP: 0 with the number in *value, *valueSet = 1 and its
    // text (or the PRP's string variable) in out. -1 with an empty line when the run has ended;
    // 2 and nothing run when value or valueSet is null.
    int GetNextLine(String& out, Integer* value, char* valueSet) override;
    // A script cannot be positioned: ends the run and returns -1.
    int SkipToLine(int n) override;
    // ISPRIME = result, MAX_ROUNDOFF = LastMaxRoundoff * 100000; never a report.
    void ProcessResult(int result, char* hasReport, String* report) override;
    // "Script File\n", forced.
    void PrintDescription() override;
    String GetTypeName() override;
    // The loader: stores the lines after the signature line and binds the labels. Throws
    // ReaderError("Error, no lines in script"), ("Bad label name"), ("Script line too long") or
    // ("Error reading script").
    void ParseHeader() override;

    // Runs one command (word upper-cased, args writable); true when the script is to stop.
    // ProgressInterval is 0 while the command runs and the saved value afterwards.
    bool RunCommand(const std::string& word, char* args);
    // name cut in place at its first character that is no letter, digit or '_', or null (with
    // the invalid-name report) when it does not begin with a letter or '_'.
    char* CheckVarName(char* name);
    // Reports the bad command; true (stop).
    bool BadCommand();
    // The text of a SETS / ARSETS format with its ';'-separated arguments; nullopt after
    // reporting a failure, one longer than kMaxTextLength included. The text may hold NUL
    // bytes: what follows the first one is lost when it is stored.
    std::optional<std::string> FormatText(const char* formatAndArguments);

private:
    using Handler = bool (ScriptFile::*)(char*);
    struct Command {
        const char* word;
        Handler handler;
    };
    static const Command kCommands[];

    // The line number of the running command in the script file.
    int L() const { return nextLine + 1; }
    bool RunPrp(char* args, Integer* value, char* valueSet);
    // Frees the table, or lets another script take table 0.
    void ReleaseTable();
    // The forced report of a command whose memory ran out.
    void ReportOutOfMemory(int line);

    // Variables and arrays.
    bool CmdDim(char* args);
    bool CmdDimS(char* args);
    bool CmdSet(char* args);
    bool CmdStrToInt(char* args);
    bool CmdSetS(char* args);
    bool CmdArDim(char* args);
    bool CmdArDimS(char* args);
    bool CmdArSet(char* args);
    bool CmdArSetS(char* args);
    bool CmdArGet(char* args);
    bool CmdArGetS(char* args);
    // Shared steps of the array commands.
    template <class T>
    bool DimArray(ArraySlot<T>* slots, int& count, int maxCount, char* args);
    // n elements (0 or empty) taken from the arrays' budget; false when they do not fit it or
    // memory, storage then untouched.
    template <class T>
    bool BuildElements(std::vector<T>& storage, uint64_t n);
    // element = fresh, the change in the memory it holds counted in the arrays' budget; false,
    // element unchanged, when the budget has no room for it.
    template <class T>
    bool ReplaceElement(T& element, T fresh);
    bool TakeArrayBytes(uint64_t bytes);
    void GiveArrayBytes(uint64_t bytes);
    template <class T>
    ArraySlot<T>* FindArray(ArraySlot<T>* slots, int count, const char* name);
    template <class T>
    bool ElementIndex(const ArraySlot<T>& slot, const char* indexText, uint64_t& k);
    // ARGET / ARGETS up to the element read: null after a report.
    template <class T>
    const T* ArGetElement(ArraySlot<T>* slots, int count, char* args, char*& variable);

    // Flow, output and files.
    bool CmdGoto(char* args);
    bool CmdGosub(char* args);
    bool CmdReturn(char* args);
    bool CmdIf(char* args);
    // IF's condition: the command text it chooses (null: none) in chosen; false after a report.
    bool IfChoice(char* args, char*& chosen);
    bool CmdPrint(char* args);
    bool CmdOpenFileIn(char* args);
    bool CmdOpenFileOut(char* args);
    bool CmdOpenFileApp(char* args);
    bool OpenOutput(char* args, int append);
    bool CmdWrite(char* args);
    bool CmdGetNext(char* args);
    bool CmdCloseFile(char* args);

    // Processes and timers.
    bool CmdShell(char* args);
    bool CmdTimerStart(char* args);
    bool CmdTimerGet(char* args);
    // The timer index 0..7 named by the variable text; -1 after the invalid-timer report.
    int TimerIndex(const Integer& number);

    // Number commands.
    bool CmdPowMod(char* args);
    bool CmdFactorize(char* args);
    // The label text of POWMOD and FACTORIZE as it goes to TestDescription.
    std::string LabelText(const char* label);
    // Defines the engine's limit variable from the script's one or the default; when neither
    // gives a limit, removes it if FACTORIZE brought it into the table (defined).
    void DefineLimit(const char* limitVar, uint64_t defaultLimit, const char* engineVar,
                     bool& defined);

    int table = 0;
    bool ownsDefaultTable = false;  // runs in table 0, which no other script may take meanwhile
    std::vector<std::string> lines;
    int lineCount = 0;
    int nextLine = 0;
    int savedProgressInterval = 0;
    int gosubDepth = 0;
    Stopwatch timers[SCRIPT_NUM_TIMERS];
    bool timerStarted[SCRIPT_NUM_TIMERS] = {};
    ArraySlot<Integer> intArrays[SCRIPT_MAX_INT_ARRAYS];
    ArraySlot<std::string> strArrays[SCRIPT_MAX_STR_ARRAYS];
    int intArrayCount = 0;
    int strArrayCount = 0;
    uint64_t arrayBytes = 0;  // what the arrays took from ScriptArrayBudget()
    // _PMAX, _PMIN and _Q that FACTORIZE or its engine brought into the table (not the script):
    // only these FACTORIZE removes again.
    bool definedPMax = false;
    bool definedPMin = false;
    bool definedQ = false;
};

// Lets OpenInputFile build ScriptFile readers for script files; a program that runs scripts
// calls it once at start. Safe to call again.
void InstallScriptReader();
