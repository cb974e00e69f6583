// The script's process and timer commands: SHELL, TIMERSTART and TIMERGET, and RunProcess.
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/OutputSink.h"
#include "inputfiles/script/RunProcess.h"
#include "inputfiles/script/ScriptFile.h"
#include "inputfiles/script/ScriptText.h"
#include "inputfiles/script/store/SymbolTable.h"
#include "platform/Process.h"

// Starts outside programs and runs the script's numbered timers. SHELL takes its command from a
// string variable and goes either through RunProcess or to the shell, then stores the outcome in
// ERRORLEVEL. The timer commands turn a script number into an index with TimerIndex and share
// timers and timerStarted, which TIMERSTART sets together and TIMERGET reads. A command returns
// false when its arguments cannot be used; a program that fails to start still counts as a
// completed command.
int RunProcess(const char* path, const char* arguments, bool wait, uint32_t timeoutMs) {
    if (!path || !*path) return 0;
    const uint32_t waitMs = !wait ? 0 : timeoutMs == kRunProcessInfinite ? platform::kWaitForever : timeoutMs;
    return platform::SpawnProgram(path, platform::SplitCommandArguments(arguments), waitMs) ? 1 : 0;
}

bool ScriptFile::CmdShell(char* args) {
    String command;
    if (!GetStrVar(table, String(args), &command)) {
        script::Error("Script-Error: Unknown variable name on line %d\n", L());
        return false;
    }
    // Stays 0 when the path cannot be resolved, so that case reads like a program that did not
    // start. With arguments, 1 means started; for a single word the number is whatever the shell
    // command returned.
    int status = 0;
    if (char* blank = std::strchr(command.data, ' ')) {
        // A program with arguments is started directly: its text never reaches a shell. The
        // status only says whether it started.
        *blank = '\0';
        // With "prog a b" the path is "prog" and the arguments are "a b": the first blank always
        // ends the path.
        std::string fullPath;
        if (platform::FullPath(command.data, fullPath))
            status = RunProcess(fullPath.c_str(), blank + 1, true, kRunProcessInfinite);
    } else {
        // A single word is a command for the shell, and its exit status is the status.
        status = platform::RunShellCommand(command.data);
    }
    if (!SetIntVar(table, String("ERRORLEVEL"), Integer(status))) {
        ForceNextError = true;
        PrintError("Script-Error: Internal error, ERRORLEVEL not set correctly.");
    }
    return true;
}

// Maps the script's 1-based timer number to an array index, so 3 gives 2. An invalid number is
// reported here and gives -1, so callers just return false.
int ScriptFile::TimerIndex(const Integer& number) {
    // Compared as a whole number, so a value beyond 32 bits can never pass as a small one.
    if (script::Compare(number, Integer(1)) < 0 || script::Compare(number, Integer(SCRIPT_NUM_TIMERS)) > 0) {
        script::Error("Script-Error: Invalid timer, only 1 to 8 are valid!\n");
        return -1;
    }
    return static_cast<int>(GmpTable.__gmpz_get_si(number.mpz)) - 1;
}

bool ScriptFile::CmdTimerStart(char* args) {
    Integer number;
    if (!GetIntVar(table, String(args), &number)) {
        script::Error("Script-Error: Bad initialisation (param #1) on line %d\n", L());
        return false;
    }
    const int t = TimerIndex(number);
    if (t < 0) return false;
    timers[t].Start(true);
    timerStarted[t] = true;
    return true;
}

bool ScriptFile::CmdTimerGet(char* args) {
    char* p = args;
    char* strVar = script::FieldToBlankOrComma(p);
    // Once a field is missing the later ones stay null, so the checks below name the first one
    // missing.
    char* intVar = strVar ? script::FieldToBlankOrComma(p) : nullptr;
    char* timerVar = intVar ? script::FieldToBlankOrComma(p) : nullptr;
    if (!strVar) {
        script::Error("Script-Error: Invalid str_variable name on line %d\n", L());
        return false;
    }
    if (!intVar) {
        script::Error("Script-Error: Invalid int_variable name on line %d\n", L());
        return false;
    }
    if (!timerVar) {
        script::Error("Script-Error: No timer number on line %d\n", L());
        return false;
    }
    if (!CheckVarName(strVar) || !CheckVarName(intVar)) return false;
    // Both targets are checked before either is written, so a bad name leaves the two variables as
    // they were.
    if (!SymbolExists(table, String(strVar), SYM_STR) || !SymbolExists(table, String(intVar), SYM_INT)) {
        script::Error("Script-Error: Unknown variable name on line %d\n", L());
        return false;
    }
    Integer number;
    if (!GetIntVar(table, String(timerVar), &number)) {
        script::Error("Script-Error: Bad initialisation timer number on line %d\n", L());
        return false;
    }
    const int t = TimerIndex(number);
    if (t < 0) return false;
    // Reading a timer that was never started is no error: the script gets 0 and a marker text, and
    // goes on.
    if (!timerStarted[t]) {
        SetIntVar(table, String(intVar), Integer(0));
        SetStrVar(table, String(strVar), String("invalid_time"));
        return true;
    }
    // Read once, so that both results describe the same moment: 1.23456 seconds gives "1.2346" and
    // 12346.
    const double seconds = timers[t].Seconds();
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", seconds);
    SetStrVar(table, String(strVar), String(text));
    // Ten-thousandths of a second, rounded to the nearest.
    std::snprintf(text, sizeof text, "%.0f", seconds * 10000.0);
    Integer ticks;
    // The number passes through text because it may outgrow a 32-bit long, which 2^31
    // ten-thousandths reach after about two and a half days.
    ticks.atoI(text, 10);
    SetIntVar(table, String(intVar), ticks);
    return true;
}
