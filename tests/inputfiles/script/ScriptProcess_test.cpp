// SHELL, TIMERSTART and TIMERGET against the test store: what ERRORLEVEL holds for a started
// program and for a shell command, how a program's arguments arrive, and the timers on an
// injected tick counter.
#include <sys/stat.h>

#include "ScriptTestSupport.h"
#include "support/FakePerfCounter.h"

namespace {

// Runs real programs through SHELL. SetUp writes two small shell scripts into the test directory;
// the tests then run SHELL lines that start them or hand a command to the shell, and judge the
// outcome by the printed ERRORLEVEL or by the file that argdump leaves.
class ScriptProcessTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // Small programs in the working directory, started as "./name".
        Program("exit_with", "#!/bin/sh\nexit \"$1\"\n");
        // The working directory comes first and then one argument per line, so the file shows both
        // where the program ran and how its arguments were split.
        Program("argdump", "#!/bin/sh\npwd > args.txt\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> args.txt; done\n");
    }
    void Program(const std::string& name, const std::string& text) {
        WriteFileBytes(dir_.File(name), text);
        // The files are started directly, which needs the execute permission.
        chmod(dir_.File(name).c_str(), 0755);
    }
};

// ERRORLEVEL is set to 99 before each SHELL, so a printed 0, 1 or 127 must come from SHELL itself.
// A command with arguments is started as a program and yields 1 or 0 for started or not; a single
// word goes to the shell. For "false" the raw wait status on Linux would be 256, not 1.
TEST_F(ScriptProcessTest, ShellSetsErrorLevel) {
    struct Case {
        std::string command;
        const char* errorLevel;
    } cases[] = {
        {"./exit_with 3", "1"},          // started: ERRORLEVEL says so, whatever the exit code
        {"false", "1"},                  // the shell's exit status, not the raw wait status
        {"true", "0"},
        {"no_such_cmd", "127"},          // the shell's "not found"
        {"./no_such x", "0"},            // not started
        {"\\x20x", "0"},                 // " x": the program part is the current directory
        {std::string(1100, 'p') + " x", "0"},  // no full path fits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command.substr(0, 40));
        sink_.Clear();
        std::unique_ptr<InputFile> reader =
            Open("DIMS C\nSETS C, " + c.command + "\nSET ERRORLEVEL, 99\nSHELL C\nPRINT ERRORLEVEL\n");
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(Step(*reader).result, -1);
        EXPECT_EQ(sink_.Infos(), std::vector<std::string>{std::string(c.errorLevel) + "\n"}) << "the script goes on";
        EXPECT_EQ(RunErrors(), std::vector<std::string>{});
    }
}

TEST_F(ScriptProcessTest, ProgramArgumentsAreSplitAsACommandLineAndNoShellSeesThem) {
    // DIMS takes the text as written, whereas SETS would format it and treat the ; as the start of
    // arguments. Quotes group "b c" into one argument, and \" stands for a plain quote.
    std::unique_ptr<InputFile> reader = Open("DIMS C, ./argdump a \"b c\" d\\\"e $HOME;rm\nSHELL C\n");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(Step(*reader).result, -1);
    // Reading the file right after the run relies on SHELL waiting until the program has ended.
    EXPECT_EQ(ReadFileBytes(dir_.File("args.txt")),
              dir_.Path().string() + "\na\nb c\nd\"e\n$HOME;rm\n");
}

TEST_F(ScriptProcessTest, ShellFailures) {
    std::unique_ptr<InputFile> reader = Open("SHELL NOPE\n");
    EXPECT_EQ(Step(*reader).result, -1);
    EXPECT_EQ(RunErrors(), std::vector<std::string>{"Script-Error: Unknown variable name on line 2\n"});

    sink_.Clear();
    reader = Open("DIMS C, true\nSHELL C\nPRINT C\n");
    store_.Fail("SetIntVar");
    EXPECT_EQ(Step(*reader).result, -1);
    EXPECT_EQ(RunErrors(), std::vector<std::string>{"Script-Error: Internal error, ERRORLEVEL not set correctly."});
    EXPECT_EQ(sink_.Infos(), std::vector<std::string>{"true\n"}) << "SHELL goes on";
}

// Runs the timers on a counter that moves only when a test advances it. It counts 10000 ticks a
// second, so one tick is exactly the last of the four decimals that TIMERGET writes.
class ScriptTimerTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        counter_.Install();
    }
    FakePerfCounter counter_{10000, 5000};
};

// TIMERGET stores the seconds as text and the ticks as an integer, and does not stop the timer:
// after 15000 and 1234 more ticks it reads 16234, or 1.6234 s. A second TIMERSTART begins again at
// zero. The PRP lines pause the script so that the test can advance the counter, and the last
// TIMERGET shows that blanks separate the names as well as commas.
TEST_F(ScriptTimerTest, TimersRunOnAndRestart) {
    std::unique_ptr<InputFile> reader = Open(
        "DIM T, 1\nDIM U, 8\nDIMS S\nDIM I\n"
        "TIMERGET S, I, U\nPRINT S\nPRINT I\n"   // never started
        "TIMERSTART T\nPRP 1\n"
        "TIMERGET S, I, T\nPRINT S\nPRINT I\nPRP 2\n"
        "TIMERGET S,I,T\nPRINT S\nPRINT I\nTIMERSTART T\nTIMERGET S I T\nPRINT S\nPRINT I\n");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(Step(*reader).result, 0);
    counter_.Advance(15000);  // 1.5 s
    EXPECT_EQ(Step(*reader).result, 0);
    counter_.Advance(1234);
    EXPECT_EQ(Step(*reader).result, -1);
    EXPECT_EQ(sink_.Infos(), (std::vector<std::string>{"invalid_time\n", "0\n", "1.5000\n", "15000\n",
                                                       "1.6234\n", "16234\n", "0.0000\n", "0\n"}));
    EXPECT_EQ(RunErrors(), std::vector<std::string>{});
}

// 4294967299 is 2^32 + 3, so cutting it to 32 bits before the range check would make it the valid
// timer 3. The other cases fix the order of the checks: missing names first, then malformed names,
// then unknown variables, and the timer's value last. A variable of the wrong type is reported as
// unknown.
TEST_F(ScriptTimerTest, TimerNumbersAndTexts) {
    const std::string invalid = "Script-Error: Invalid timer, only 1 to 8 are valid!\n";
    struct Case {
        std::string body;
        std::vector<std::string> errors;
    } cases[] = {
        {"DIM T, 1\nTIMERSTART T\n", {}},
        {"DIM T, 8\nTIMERSTART T\n", {}},
        {"DIM T, 0\nTIMERSTART T\n", {invalid}},
        {"DIM T, 9\nTIMERSTART T\n", {invalid}},
        {"DIM T, 17\nTIMERSTART T\n", {invalid}},
        {"DIM T, 0-1\nTIMERSTART T\n", {invalid}},
        {"DIM T, 4294967299\nTIMERSTART T\n", {invalid}},
        {"DIM T, 4294967299\nDIMS S\nDIM I\nTIMERGET S, I, T\n", {invalid}},
        {"TIMERSTART T\n", {"Script-Error: Bad initialisation (param #1) on line 2\n"}},
        {"TIMERGET\n", {"Script-Error: Invalid str_variable name on line 2\n"}},
        {"TIMERGET S\n", {"Script-Error: Invalid int_variable name on line 2\n"}},
        {"TIMERGET S, I\n", {"Script-Error: No timer number on line 2\n"}},
        {"TIMERGET 1S, I, T\n", {"Script-Error: Invalid variable name on line 2\n"}},
        {"TIMERGET S, 1I, T\n", {"Script-Error: Invalid variable name on line 2\n"}},
        {"DIM S\nDIM I\nTIMERGET S, I, T\n", {"Script-Error: Unknown variable name on line 4\n"}},
        {"DIMS S\nDIMS I\nTIMERGET S, I, T\n", {"Script-Error: Unknown variable name on line 4\n"}},
        {"DIMS S\nDIM I\nTIMERGET S, I, T\n", {"Script-Error: Bad initialisation timer number on line 4\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        sink_.Clear();
        std::unique_ptr<InputFile> reader = Open(c.body);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(Step(*reader).result, -1);
        EXPECT_EQ(RunErrors(), c.errors);
    }
}

}  // namespace
