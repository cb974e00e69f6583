// The script's flow, output and file commands: GOTO, GOSUB, RETURN, IF, PRINT, OPENFILEIN
// (OPENFILE), OPENFILEOUT, OPENFILEAPP, WRITE, GETNEXT and CLOSEFILE.
#include <cstdio>
#include <cstring>
#include <limits>

#include "foundation/OutputSink.h"
#include "inputfiles/script/ScriptFile.h"
#include "inputfiles/script/ScriptText.h"
#include "inputfiles/script/store/SymbolTable.h"

namespace {

// The label at p: white space skipped, then the longest run of letters, digits and '_' (it may
// be empty); whatever follows is ignored.
String LabelName(const char* p) {
    p = script::SkipSpace(p);
    const char* end = p;
    while (script::IsNameChar(*end)) ++end;
    // The name is cut by the same IsNameChar rule that ParseHeader uses when it binds labels, so a
    // jump looks up exactly the text the loader stored.
    return String(std::string(p, end).c_str());
}

// The name of GOSUB's return point at a depth.
String ReturnPointName(int depth) {
    // The '#' keeps these names apart from the script's own labels: LabelName and ParseHeader both
    // stop before it, so no LABEL can rebind a return point and no GOTO can reach one. The deepest
    // name CmdGosub asks for, "_65534_GoSubLabel_#", has 19 characters and fits the buffer.
    char name[40];
    std::snprintf(name, sizeof name, "_%d_GoSubLabel_#", depth);
    return String(name);
}

// A file variable and a path or a second name: the first field cut at a blank or comma, the
// second from just after it to the next comma, its blanks kept.
struct NameAndRest {
    // Both fields are null when missing and otherwise point into the argument text, which was cut
    // in place; they are usable only while the running command's copy of the line lives.
    char* name = nullptr;
    char* rest = nullptr;
};

NameAndRest SplitNameAndRest(char* args) {
    NameAndRest split;
    char* p = args;
    // The order matters: the first call moves p past the name, and the second reads on from there.
    split.name = script::FieldToBlankOrComma(p);
    if (split.name) split.rest = script::FieldToComma(p);
    return split;
}

// The file variable and path of the OPEN commands; false after the report of a missing one.
bool SplitOpenArguments(char* args, int line, NameAndRest& split) {
    split = SplitNameAndRest(args);
    if (!split.name) {
        script::Error("Script-Error: No variable name on line %d\n", line);
        return false;
    }
    if (!split.rest) {
        script::Error("Script-Error: No file name on line %d\n", line);
        return false;
    }
    return true;
}

// Nesting of GETNEXT calls that run a script on this thread.
thread_local int getNextDepth = 0;

// Counts one GETNEXT for as long as its reader runs. The destructor lowers the count on an
// exception too; otherwise the thread would keep a level for good and later scripts would be
// refused too early.
class NestingGuard {
public:
    NestingGuard() { ++getNextDepth; }
    ~NestingGuard() { --getNextDepth; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
};

}  // namespace

bool ScriptFile::CmdGoto(char* args) {
    const char* p = script::SkipSpace(args);
    int64_t target = 0;
    // A leading digit can only mean a count, since ParseHeader refuses label names that do not
    // begin with a letter or '_'.
    if (script::IsDigit(*p)) {
        // Relative to the GOTO line; read in 64 bits so a huge count cannot wrap into range.
        const uint64_t count = script::ReadDecimal(p);
        const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
        target = static_cast<int64_t>(nextLine - 1) + static_cast<int64_t>(count > limit ? limit : count);
    } else {
        int index = 0;
        if (!GetLabelLine(table, LabelName(p), &index)) {
            script::Error("Script-Error: Bad label in goto on line %d\n", L());
            return false;
        }
        target = index;
    }
    // Unlike RETURN, a jump to just past the last line is an error here and not an end of the
    // script.
    if (target < 0 || target >= lineCount) {
        script::Error("Script-Error: Bad line number in goto on line %d\n", L());
        return false;
    }
    nextLine = static_cast<int>(target);
    return true;
}

bool ScriptFile::CmdGosub(char* args) {
    if (gosubDepth >= SCRIPT_MAX_GOSUB_DEPTH) {
        script::Error("Script-Error: Gosub Max-depth reached  on line %d\n", L());
        return false;
    }
    int target = 0;
    if (!GetLabelLine(table, LabelName(args), &target)) {
        script::Error("Script-Error: Bad label in goto on line %d\n", L());
        return false;
    }
    if (target < 0 || target >= lineCount) {
        script::Error("Script-Error: Bad line number in gosub on line %d\n", L());
        return false;
    }
    // The return point is the line after the GOSUB, which is lineCount when the GOSUB stands last.
    // It is named by the depth before the increment, the number RETURN arrives at after its
    // subtraction. All checks come first, so a refused GOSUB changes neither the depth nor a
    // label.
    DefineLabel(table, ReturnPointName(gosubDepth), nextLine);
    ++gosubDepth;
    nextLine = target;
    return true;
}

// RETURN n leaves n levels at once and goes on after the GOSUB that opened the outermost of them.
// At depth 3, RETURN 2 sets the depth to 1 and looks up "_1_GoSubLabel_#", which the second GOSUB
// bound.
bool ScriptFile::CmdReturn(char* args) {
    if (gosubDepth == 0) {
        script::Error("Script-Error: Return without gosub on line %d\n", L());
        return false;
    }
    const char* p = script::SkipSpace(args);
    uint64_t count = script::ReadDecimal(p);
    // RETURN without a number, or with 0, leaves one level.
    if (count == 0) count = 1;
    if (count > static_cast<uint64_t>(gosubDepth)) {
        const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
        script::Error("Script-Error: Trying to return %d with gosub level %d on line %d\n",
                      static_cast<int>(count > limit ? limit : count), gosubDepth, L());
        return false;
    }
    // The narrowing is exact, because count is at most gosubDepth here.
    gosubDepth -= static_cast<int>(count);
    const String name = ReturnPointName(gosubDepth);
    int index = 0;
    if (!GetLabelLine(table, name, &index)) {
        script::Error("Script-Error: Could not find Return point %s on line %d\n", name.data, L());
        return false;
    }
    if (index == lineCount) return false;  // the GOSUB was the last line: the script ends
    if (index < 0 || index > lineCount) {
        script::Error("Script-Error: Bad line number in return on line %d\n", L());
        return false;
    }
    nextLine = index;
    return true;
}

// Cuts args in place into expression, THEN command and ELSE command. The search runs on an
// upper-cased copy, so the keywords match in either case while names and texts keep theirs; the
// copy changes bytes one for one, so its positions hold in args.
bool ScriptFile::IfChoice(char* args, char*& chosen) {
    std::string upper(args);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const size_t then = upper.find("THEN");
    if (then == std::string::npos) {
        script::Error("Script-Error: No THEN in IF statement on line %d\n", L());
        return false;
    }
    char* elseCommand = nullptr;
    // The first ELSE after the first THEN belongs to this IF, however many follow. In "IF (a) THEN
    // IF (b) THEN GOTO x ELSE GOTO y" the GOTO y runs when a is 0; when b is 0 nothing runs, as
    // the inner IF is left without an ELSE.
    const size_t elseAt = upper.find("ELSE", then + 4);
    if (elseAt != std::string::npos) {
        elseCommand = script::SkipSpace(args + elseAt + 4);
        // Blanks before ELSE are dropped because commands such as PRINT take the whole remaining
        // text as a name. The bound keeps the cut behind THEN, so "THEN ELSE ..." yields an empty
        // command, which does nothing.
        size_t end = elseAt;
        while (end > then + 4 && script::IsSpace(args[end - 1])) --end;
        args[end] = '\0';
    }
    char* thenCommand = script::SkipSpace(args + then + 4);
    args[then] = '\0';  // the expression, blanks before THEN included

    Integer value;
    if (!Evaluate(String(args), &value, table)) {
        script::Error("Script-Error: Bad expression on line %d\nPossibly a number too big for alloca "
                      "version of GMP\n",
                      L());
        return false;
    }
    // Any nonzero value, negative ones included, chooses THEN. With 0 and no ELSE, chosen becomes
    // null and the script simply goes on.
    chosen = script::Sign(value) != 0 ? thenCommand : elseCommand;
    return true;
}

bool ScriptFile::CmdIf(char* args) {
    // A chosen IF is taken in this loop rather than through RunCommand, so that a chain as long
    // as a line allows takes no more stack than one IF, also in deeply nested scripts.
    for (;;) {
        char* chosen = nullptr;
        if (!IfChoice(args, chosen)) return false;
        if (!chosen) return true;
        const std::string word = script::TakeCommandWord(chosen);
        // RunCommand answers true for stop, a handler true for go on, hence the negation; END
        // behind THEN stops the script this way. PRP is handled by GetNextLine alone, so behind
        // THEN or ELSE it is a bad command.
        if (word != "IF") return !RunCommand(word, chosen);
        args = chosen;
    }
}

bool ScriptFile::CmdPrint(char* args) {
    const size_t len = std::strlen(args);
    // A closing ",c" (lower case only) suppresses the line end: "PRINT x,c" prints x and the next
    // PRINT continues on the same line.
    const bool lineEnd = !(len >= 2 && args[len - 2] == ',' && args[len - 1] == 'c');
    if (!lineEnd) args[len - 2] = '\0';
    const String name(args);
    String text;
    if (!GetStrVar(table, name, &text)) {
        Integer number;
        if (!GetIntVar(table, name, &number)) {
            script::Error("Script-Error: Unknown variable name on line %d\n", L());
            return false;
        }
        text = script::IntegerText(number, 10).c_str();
    }
    if (lineEnd) text += String("\n");
    ForceNextError = true;
    // The text goes through "%s" so that a '%' in a script's string is printed and not read as a
    // format.
    PrintInfo("%s", text.data);
    return true;
}

bool ScriptFile::CmdOpenFileIn(char* args) {
    NameAndRest split;
    if (!SplitOpenArguments(args, L(), split)) return false;
    // The name must be free of every kind of symbol, so opening never replaces a variable or a
    // reader already in use.
    if (SymbolExists(table, String(split.name), SYM_ANY)) {
        script::Error("Script-Error: Variable name already in use on line %d\n", L());
        return false;
    }
    String error("");
    if (!OpenInputFileVar(table, String(split.name), String(split.rest), &error)) {
        script::Error("Script-Error: Opening input file %s.  Error: %s on line %d\n", split.rest,
                      error.data, L());
        return false;
    }
    return true;
}

bool ScriptFile::OpenOutput(char* args, int append) {
    NameAndRest split;
    if (!SplitOpenArguments(args, L(), split)) return false;
    String error("");
    if (!OpenOutputFileVar(table, String(split.name), String(split.rest), &error, append)) {
        if (append)
            script::Error("Script-Error: '%s' Opening append-output file %s, on line %d\n", error.data,
                          split.rest, L());
        else
            script::Error("Script-Error: '%s' Opening output file %s, on line %d\n", error.data,
                          split.rest, L());
        return false;
    }
    return true;
}

bool ScriptFile::CmdOpenFileOut(char* args) { return OpenOutput(args, 0); }

bool ScriptFile::CmdOpenFileApp(char* args) { return OpenOutput(args, 1); }

bool ScriptFile::CmdWrite(char* args) {
    NameAndRest split = SplitNameAndRest(args);
    if (!split.name) {
        script::Error("Script-Error: No file variable name on line %d\n", L());
        return false;
    }
    if (!split.rest) {
        script::Error("Script-Error: No variable to write on line %d\n", L());
        return false;
    }
    FILE* stream = nullptr;
    // The kind is checked before the stream is fetched, so a name of another kind ends in the
    // report.
    if (!SymbolExists(table, String(split.name), SYM_LOG) ||
        !GetOutputFileVar(table, String(split.name), &stream) || !stream) {
        script::Error("Script-Error: Unknown file variable name on line %d\n", L());
        return false;
    }
    String text;
    // Only string variables can be written; there is no fall-back to integers as in PRINT.
    if (!GetStrVar(table, String(split.rest), &text)) {
        script::Error("Script-Error: Unknown variable name on line %d\n", L());
        return false;
    }
    std::fprintf(stream, "%s\n", text.data);
    // Flushed after each line, so that a program started by a later SHELL, or a reader opened on
    // the same file, finds it there.
    std::fflush(stream);
    return true;
}

bool ScriptFile::CmdGetNext(char* args) {
    char* p = args;
    char* intVar = script::FieldToBlankOrComma(p);
    char* fileVar = intVar ? script::FieldToBlankOrComma(p) : nullptr;
    char* strVar = fileVar ? script::FieldToBlankOrComma(p) : nullptr;
    if (!intVar) {
        script::Error("Script-Error: No variable name on line %d\n", L());
        return false;
    }
    if (!fileVar) {
        script::Error("Script-Error: No file variable name on line %d\n", L());
        return false;
    }
    // The integer and file variables are checked before the reader is called, so these failures
    // use up no line of the input.
    if (!SymbolExists(table, String(intVar), SYM_INT)) {
        script::Error("Script-Error: Bad integer variable name on line %d\n", L());
        return false;
    }
    if (!SymbolExists(table, String(fileVar), SYM_FILE)) {
        script::Error("Script-Error: Bad file variable name on line %d\n", L());
        return false;
    }
    InputFile* reader = nullptr;
    if (!GetInputFileVar(table, String(fileVar), &reader) || !reader) {
        script::Error("Script-Error: Error getting file variable on line %d\n", L());
        return false;
    }
    // Refused when 16 GETNEXT calls are already running on this thread. The check comes before the
    // guard, and a reader of a plain file counts as a level too while it is being read.
    if (getNextDepth >= kMaxNestedScripts) {
        script::Error("Script-Error: Scripts nested too deeply on line %d\n", L());
        return false;
    }
    String text;
    Integer number(0);
    char valueSet = 0;
    int result;
    {
        NestingGuard nesting;
        result = reader->GetNextLine(text, &number, &valueSet);
    }
    // Every nonzero result counts as the end of the input: the script sees -1 and "EOF" and goes
    // on, so it has to test for them itself. A nested script that stopped at an error looks the
    // same as one that reached its END.
    if (result != 0) {
        number = Integer(-1);
        text = "EOF";
    } else if (!valueSet && !Evaluate(text, &number, table)) {
        script::Error("Script-Error: Evaluator failed on line %d\n", L());
        return false;
    }
    SetIntVar(table, String(intVar), number);
    if (strVar) SetStrVar(table, String(strVar), text);
    return true;
}

bool ScriptFile::CmdCloseFile(char* args) {
    // The whole argument text is the name, and no outcome is checked: CLOSEFILE reports nothing
    // and lets the script go on.
    RemoveSymbol(table, String(args));
    return true;
}
