// The script reader's life: construction with its predefined variables, the loader that binds
// labels, the run loop with the PRP command, the dispatcher and the result hand-back.
#include "inputfiles/script/ScriptFile.h"

#include <atomic>
#include <cstring>
#include <new>

#include "foundation/IniStore.h"
#include "foundation/OutputSink.h"
#include "inputfiles/ClientGlobals.h"
#include "inputfiles/script/ArrayBudget.h"
#include "inputfiles/script/ScriptText.h"
#include "inputfiles/script/store/SymbolTable.h"

namespace {

// A stored line and its line end fit in this buffer; a fuller read is an over-long line.
constexpr int kLineBufferSize = ScriptFile::kMaxLineLength + 1;

// True while a script runs in the default table 0. Only one may: two scripts in one table
// overwrite each other's variables, and the one destroyed first would clear the other's
// symbols, file variables (the other script itself, when it opened it) included.
std::atomic<bool> defaultTableHeld{false};

// Restores ProgressInterval on every way out of a command.
class ProgressIntervalGuard {
public:
    explicit ProgressIntervalGuard(int saved) : saved_(saved) { ProgressInterval = 0; }
    ~ProgressIntervalGuard() { ProgressInterval = saved_; }
    ProgressIntervalGuard(const ProgressIntervalGuard&) = delete;
    ProgressIntervalGuard& operator=(const ProgressIntervalGuard&) = delete;

private:
    int saved_;
};

// True when the read of a line stopped at the buffer's size rather than at its line end or at
// the end of the file. A line end right after a full buffer still ends that line.
bool LineOverflows(FILE* file, const char* buf) {
    const size_t len = std::strlen(buf);
    if (len > 0 && buf[len - 1] == '\n') return false;
    if (!file || std::feof(file) || std::ferror(file)) return false;
    int next = std::fgetc(file);
    if (next == '\r') next = std::fgetc(file);
    return next != '\n' && next != EOF;
}

// The stored form of a line: cut at its first CR or LF, unless it begins with one.
std::string StoredLine(const char* buf) {
    size_t cut = std::strcspn(buf, "\r\n");
    if (cut == 0) return std::string(buf);
    return std::string(buf, cut);
}

}  // namespace

const ScriptFile::Command ScriptFile::kCommands[] = {
    {"DIM", &ScriptFile::CmdDim},
    {"DIMS", &ScriptFile::CmdDimS},
    {"SET", &ScriptFile::CmdSet},
    {"SETS", &ScriptFile::CmdSetS},
    {"STRTOINT", &ScriptFile::CmdStrToInt},
    {"ARDIM", &ScriptFile::CmdArDim},
    {"ARDIMS", &ScriptFile::CmdArDimS},
    {"ARSET", &ScriptFile::CmdArSet},
    {"ARSETS", &ScriptFile::CmdArSetS},
    {"ARGET", &ScriptFile::CmdArGet},
    {"ARGETS", &ScriptFile::CmdArGetS},
    {"GOTO", &ScriptFile::CmdGoto},
    {"GOSUB", &ScriptFile::CmdGosub},
    {"RETURN", &ScriptFile::CmdReturn},
    {"IF", &ScriptFile::CmdIf},
    {"PRINT", &ScriptFile::CmdPrint},
    {"WRITE", &ScriptFile::CmdWrite},
    {"OPENFILEIN", &ScriptFile::CmdOpenFileIn},
    {"OPENFILE", &ScriptFile::CmdOpenFileIn},
    {"OPENFILEOUT", &ScriptFile::CmdOpenFileOut},
    {"OPENFILEAPP", &ScriptFile::CmdOpenFileApp},
    {"CLOSEFILE", &ScriptFile::CmdCloseFile},
    {"GETNEXT", &ScriptFile::CmdGetNext},
    {"SHELL", &ScriptFile::CmdShell},
    {"TIMERSTART", &ScriptFile::CmdTimerStart},
    {"TIMERGET", &ScriptFile::CmdTimerGet},
    {"POWMOD", &ScriptFile::CmdPowMod},
    {"FACTORIZE", &ScriptFile::CmdFactorize},
};

ScriptFile::ScriptFile(const char* path) : InputFile(path) {
    table = AllocSymbolTable();
    savedProgressInterval = ProgressInterval;
    if (table == -1) {
        if (defaultTableHeld.exchange(true))
            throw ReaderError("No symbol table left: the \"default\" symbol table is in use by "
                              "another script");
        ownsDefaultTable = true;
        table = kDefaultSymbolTable;
    }
    try {
        if (ownsDefaultTable) {
            ForceNextError = true;
            PrintError("SERIOUS WARNING, all symbols tables have been used!!  Proably a resource "
                       "leak!  Using \"default\" symbol table for script file");
        }
        for (const char* name : {"FACTORFOUND", "MAXF", "MINF"}) DefineIntVar(table, String(name), nullptr);
        DefineStrVar(table, String("MODF"), String(""));
        for (const char* name : {"ISPRIME", "MAX_ROUNDOFF", "ERRORLEVEL"})
            DefineIntVar(table, String(name), nullptr);
    } catch (...) {
        // No destructor runs for a constructor that throws: the table goes back here.
        ClearSymbolTable(table);
        ReleaseTable();
        throw;
    }
}

ScriptFile::~ScriptFile() {
    ScriptArrayBudget().Give(arrayBytes);
    ClearSymbolTable(table);
    lines.clear();
    ReleaseTable();
}

void ScriptFile::ReleaseTable() {
    if (ownsDefaultTable) defaultTableHeld = false;
    else FreeSymbolTable(table);
}

void ScriptFile::ParseHeader() {
    char buf[kLineBufferSize];
    lineCount = 0;
    lines.clear();
    ReadLine(buf, kLineBufferSize);  // the signature line
    if (LineOverflows(file, buf)) throw ReaderError("Script line too long");
    while (!ReadLine(buf, kLineBufferSize)) {
        if (LineOverflows(file, buf)) throw ReaderError("Script line too long");
        lines.push_back(StoredLine(buf));
        const std::string& line = lines.back();
        const int index = static_cast<int>(lines.size()) - 1;
        // Only an upper-case LABEL binds, wherever it stands in the line, and only the first.
        size_t at = line.find("LABEL");
        if (at != std::string::npos) {
            const char* p = script::SkipSpace(line.c_str() + at + 5);
            if (!script::IsLetter(*p) && *p != '_') throw ReaderError("Bad label name");
            const char* end = p;
            while (script::IsNameChar(*end)) ++end;
            DefineLabel(table, String(std::string(p, end).c_str()), index);
        }
    }
    if (file && std::ferror(file)) throw ReaderError("Error reading script");
    if (lines.empty()) throw ReaderError("Error, no lines in script");
    lineCount = static_cast<int>(lines.size());
    nextLine = 0;
    atEnd = false;
    if (ini) {
        ini->SetCurFileProcessing(false);
        ini->SetCurFileName(String(""));
    }
}

int ScriptFile::GetNextLine(String& out, Integer* value, char* valueSet) {
    curLine = "";
    if (!value || !valueSet) {
        out = curLine;
        return 2;
    }
    while (!atEnd) {
        curLine = "";
        if (nextLine >= lineCount || bAbortRequested.load(std::memory_order_relaxed)) break;
        // Commands cut their arguments in place: they work on a copy, so a line runs the same
        // way each time a jump reaches it.
        std::string work = lines[static_cast<size_t>(nextLine)];
        ++nextLine;
        char* args = work.data();
        const std::string word = script::TakeCommandWord(args);
        const int line = L();
        bool stop = true;
        // Memory that runs out inside a command ends the script, never its caller.
        try {
            if (word == "PRP") {
                if (RunPrp(args, value, valueSet)) {
                    out = curLine;
                    return 0;
                }
            } else {
                stop = RunCommand(word, args);
            }
        } catch (const std::bad_alloc&) {
            ReportOutOfMemory(line);
            stop = true;
        }
        if (stop) break;
    }
    atEnd = true;
    curLine = "";
    out = curLine;
    return -1;
}

void ScriptFile::ReportOutOfMemory(int line) {
    try {
        script::Error("Script-Error: Out of memory on line %d\n", line);
    } catch (const std::bad_alloc&) {
        // Not even the report fits: the script still ends.
    }
}

bool ScriptFile::RunPrp(char* args, Integer* value, char* valueSet) {
    char* comma = std::strchr(args, ',');
    if (comma) {
        *comma = '\0';
        const char* name = script::SkipSpace(comma + 1);
        if (!GetStrVar(table, String(name), &curLine)) {
            curLine = "";
            ForceNextError = true;
            PrintError("Unknown variable name on line %d", L());
            return false;
        }
    }
    if (!Evaluate(String(args), value, table)) {
        *valueSet = 0;
        curLine = "";
        ForceNextError = true;
        PrintError("Bad expression to PRP on line %d", L() - 1);
        return false;
    }
    if (!comma) curLine = script::IntegerText(*value, 10).c_str();
    *valueSet = 1;
    return true;
}

bool ScriptFile::RunCommand(const std::string& word, char* args) {
    ProgressIntervalGuard guard(savedProgressInterval);
    if (word.empty() || word[0] == ':' || word == "LABEL") return false;
    if (word == "END") return true;
    for (const Command& command : kCommands)
        if (word == command.word) return !(this->*command.handler)(args);
    return BadCommand();
}

int ScriptFile::SkipToLine(int) {
    atEnd = true;
    return -1;
}

void ScriptFile::ProcessResult(int result, char* hasReport, String*) {
    if (!SetIntVar(table, String("ISPRIME"), Integer(result))) {
        ForceNextError = true;
        PrintError("Internal error, ISPRIME not set correctly.");
    }
    if (!SetIntVar(table, String("MAX_ROUNDOFF"), Integer(script::RoundoffToInt32(LastMaxRoundoff)))) {
        ForceNextError = true;
        PrintError("Internal error, MAX_ROUNDOFF not set correctly.");
    }
    if (hasReport) *hasReport = 0;
}

void ScriptFile::PrintDescription() {
    ForceNextError = true;
    PrintError("Script File\n");
}

String ScriptFile::GetTypeName() { return String("SCRIPT_FILE"); }

char* ScriptFile::CheckVarName(char* name) {
    if (!name || (!script::IsLetter(*name) && *name != '_')) {
        script::Error("Script-Error: Invalid variable name on line %d\n", L());
        return nullptr;
    }
    for (char* p = name + 1; *p; ++p)
        if (!script::IsNameChar(*p)) {
            *p = '\0';
            break;
        }
    return name;
}

bool ScriptFile::BadCommand() {
    script::Error("Script-Error: Bad command on line %d\n", L());
    return true;
}
