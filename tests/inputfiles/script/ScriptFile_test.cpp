// The script reader's loader, run loop, dispatcher and PRP command against the test store, and
// the texts the server build prints with its stub store.
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "ScriptTestSupport.h"
#include "foundation/IniStore.h"
#include "foundation/OutputSink.h"

namespace {

using Clock = std::chrono::steady_clock;

// The length limit is 4095 characters without the line end: the CR of a CRLF line is not counted,
// and a last line needs no line end. The search for LABEL also looks inside words, so MYLABEL1
// makes an ordinary PRINT line fail to load.
TEST_F(ScriptTest, LoaderTable) {
    struct Case {
        const char* name;
        std::string body;
        std::string error;  // "" = opens
    } cases[] = {
        {"no lines", "", "Error Error, no lines in script opening file "},
        {"label inside a word", "PRINT MYLABEL1\n", "Error Bad label name opening file "},
        {"label without a name", "LABEL\n", "Error Bad label name opening file "},
        {"line of 4096 characters", std::string(4096, 'x') + "\n", "Error Script line too long opening file "},
        {"line of 4095 characters", std::string(4095, 'x') + "\nEND\n", ""},
        {"last line of 4095 characters without a line end", std::string(4095, 'x'), ""},
        {"CRLF line of 4095 characters", std::string(4095, 'x') + "\r\nEND\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<InputFile> reader = Open(c.body);
        // An open that succeeds must leave the error text empty, and one that fails must return
        // null and name the path after the reason.
        if (c.error.empty()) {
            EXPECT_NE(reader, nullptr) << openError;
            EXPECT_EQ(openError, "");
        } else {
            EXPECT_EQ(reader, nullptr);
            EXPECT_EQ(openError, c.error + dir_.File("s.scr"));
        }
    }
}

// Labels are bound while loading, before any command runs, by a search through the whole line.
// That is why one inside SETS arguments and one behind // both count. The name ends at the first
// space, so "rest" is not bound.
TEST_F(ScriptTest, LoaderBindsUpperCaseLabelsAnywhereAndTheLastDefinitionWins) {
    std::unique_ptr<InputFile> reader =
        Open("SETS S, LABEL X\nlabel lower\nLABEL   _Y2 rest\nLABEL X\n// LABEL Z\n");
    ASSERT_NE(reader, nullptr) << openError;
    EXPECT_TRUE(reader->GetTypeName() == "SCRIPT_FILE");
    int index = -1;
    EXPECT_TRUE(GetLabelLine(kTable, String("X"), &index));
    EXPECT_EQ(index, 3) << "the later LABEL X replaces the one inside SETS";
    EXPECT_TRUE(GetLabelLine(kTable, String("_Y2"), &index));
    EXPECT_EQ(index, 2);
    EXPECT_TRUE(GetLabelLine(kTable, String("Z"), &index));
    EXPECT_EQ(index, 4);
    EXPECT_FALSE(GetLabelLine(kTable, String("lower"), &index)) << "only upper-case LABEL binds";
    EXPECT_FALSE(store_.HasSymbol(kTable, "rest"));
}

TEST_F(ScriptTest, ConstructionDefinesThePredefinedVariablesInOrderAndPrintsTheDescription) {
    std::unique_ptr<InputFile> reader = Open("END\n");
    ASSERT_NE(reader, nullptr);
    std::vector<std::string> defines;
    // The test store records each call by name; only those starting with Define matter for the
    // order.
    for (const std::string& call : store_.calls)
        if (call.rfind("Define", 0) == 0) defines.push_back(call);
    EXPECT_EQ(defines, (std::vector<std::string>{"DefineIntVar", "DefineIntVar", "DefineIntVar",
                                                 "DefineStrVar", "DefineIntVar", "DefineIntVar",
                                                 "DefineIntVar"}));
    for (const char* name : {"FACTORFOUND", "MAXF", "MINF", "ISPRIME", "MAX_ROUNDOFF", "ERRORLEVEL"})
        EXPECT_EQ(Int(name), "0") << name;
    EXPECT_TRUE(store_.HasSymbol(kTable, "MODF"));
    // A single entry also shows that no warning about used-up tables is printed while the store
    // still has a table to give.
    ASSERT_EQ(sink_.Entries().size(), 1u);
    EXPECT_EQ(sink_.Entries()[0].text, "Script File\n");
    EXPECT_TRUE(sink_.Entries()[0].forced);
    reader.reset();
    // Symbols that outlived the reader would be seen by a later script given the same table.
    EXPECT_EQ(store_.SymbolCount(kTable), 0u) << "the destructor clears and frees its table";
}

// With no table left, one script may run in the default table 0; another one that would share
// it, nested or not, refuses to open, so that neither changes nor clears the other's symbols.
const std::string kWarning =
    "SERIOUS WARNING, all symbols tables have been used!!  Proably a resource leak!  Using "
    "\"default\" symbol table for script file";
const std::string kDefaultTableInUse =
    "No symbol table left: the \"default\" symbol table is in use by another script";

TEST_F(ScriptTest, AScriptNestedInTheDefaultTableRefusesToOpen) {
    store_.tablesLeft = 0;
    WriteFileBytes(dir_.File("inner.scr"), "SCRIPT\nEND\n");
    std::unique_ptr<InputFile> reader = Open("SET MAXF, 7\nOPENFILEIN G, inner.scr\nPRINT MAXF\n");
    ASSERT_NE(reader, nullptr) << openError;
    EXPECT_EQ(Step(*reader).result, -1);
    EXPECT_EQ(sink_.Errors(), (std::vector<std::string>{
                                  kWarning, "Script File\n",
                                  "Script-Error: Opening input file  inner.scr.  Error: Error " +
                                      kDefaultTableInUse + " opening file inner.scr on line 3\n"}));
    EXPECT_EQ(store_.IntText(0, "MAXF"), "7");
    // Only the holder of the table may clear it, and it does so here when it is destroyed.
    reader.reset();
    EXPECT_EQ(store_.SymbolCount(0), 0u) << "the script that held table 0 clears it";
}

TEST_F(ScriptTest, TheDefaultTableServesOneScriptAtATime) {
    store_.tablesLeft = 0;
    std::unique_ptr<InputFile> first = Open("END\n", "first.scr");
    ASSERT_NE(first, nullptr) << openError;
    // Clearing drops the first script's own warning, so that the empty list below speaks for the
    // second one alone.
    sink_.Clear();
    std::unique_ptr<InputFile> second = Open("END\n", "second.scr");
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(openError, "Error " + kDefaultTableInUse + " opening file " + dir_.File("second.scr"));
    EXPECT_EQ(sink_.Errors(), std::vector<std::string>{}) << "no warning for a table it does not use";
    EXPECT_EQ(store_.IntText(0, "MAXF"), "0") << "the first script's variables are left alone";
    // The first script has to be gone before the next Open, because its destructor is what gives
    // table 0 back.
    first.reset();
    second = Open("END\n", "second.scr");
    EXPECT_NE(second, nullptr) << "table 0 is free again";
    EXPECT_EQ(store_.IntText(0, "MAXF"), "0");
}

TEST_F(ScriptTest, AScriptThatFailsToOpenLeavesTheDefaultTableFree) {
    store_.tablesLeft = 0;
    // The failure comes while the predefined variables are being defined, after table 0 has been
    // taken. C++ runs no destructor for an object whose constructor threw, so the claim must be
    // released in another way, or the second Open below would be refused.
    store_.ThrowBadAlloc("DefineIntVar");
    EXPECT_EQ(Open("END\n"), nullptr);
    store_.Heal("DefineIntVar");
    EXPECT_NE(Open("END\n"), nullptr) << openError;
}

TEST_F(ScriptTest, CrLfScriptsStoreNoCarriageReturn) {
    // The string S ends its line, so a carriage return that was not removed would show up at the
    // end of "abc". The empty line checks that a lone CR LF counts as blank and not as a bad
    // command.
    std::unique_ptr<InputFile> reader = Open(WithCrLf("DIMS S, abc\nDIM N, 7\n\nPRP N, S\n"));
    ASSERT_NE(reader, nullptr);
    ScriptStep step = Step(*reader);
    EXPECT_EQ(step.result, 0);
    EXPECT_EQ(step.line, "abc");
    EXPECT_EQ(step.number, "7");
    EXPECT_EQ(RunErrors(), std::vector<std::string>{});
}

// Command words ignore case but variable names do not: x and X are two variables, holding 1 and 2.
// The one character after a word is taken as its separator whatever it is. So SET(X,2 works as SET
// X,2, while GOTO5 loses its 5 and is left without a label.
TEST_F(ScriptTest, DispatcherWordsAndWhatEndsThem) {
    // Checks after each line through PRINT: a line that failed would stop the run early.
    std::unique_ptr<InputFile> reader = Open(
        "DIM X\n"            // 2
        "DIM x\n"            // 3
        "set x,1\n"          // 4: lower-case word
        "SET(X,2\n"          // 5: the character after the word is dropped
        "\n"                 // 6
        "   \n"              // 7
        "5 PRINT X\n"        // 8: no letters first: nothing
        "// x\n"             // 9
        "PRINT x\n"          // 10
        "PRINT X\n"          // 11
        "GOTO5\n"            // 12: GOTO with empty arguments
        "PRINT X\n");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(Step(*reader).result, -1);
    EXPECT_EQ(sink_.Infos(), (std::vector<std::string>{"1\n", "2\n"}));
    EXPECT_EQ(RunErrors(), (std::vector<std::string>{"Script-Error: Bad label in goto on line 12\n"}));

    // FOO starts with letters but is no command, so it ends the script, unlike "5 PRINT X" above,
    // which is passed over. One printed text shows that the PRINT after it did not run.
    sink_.Clear();
    reader = Open("PRINT ISPRIME\nFOO\nPRINT ISPRIME\n");
    EXPECT_EQ(Step(*reader).result, -1);
    EXPECT_EQ(RunErrors(), std::vector<std::string>{"Script-Error: Bad command on line 3\n"});
    EXPECT_EQ(sink_.Infos().size(), 1u);

    // After the Clear above, the sink holds just the second script's texts.
    for (const auto& e : sink_.Entries()) {
        if (e.kind == CapturingSink::Kind::Error) {
            EXPECT_TRUE(e.forced) << e.text;
        }
    }
}

// The interval is a global that the script sets to 0 around each command and then restores from
// its saved copy. The copy is made at construction, so 250 comes back and the 999 set later is
// lost.
TEST_F(ScriptTest, ProgressIntervalIsZeroInsideACommandAndRestoredAfterIt) {
    ProgressInterval = 250;
    std::unique_ptr<InputFile> reader = Open("POWMOD R, A, A, A\nEND\n");
    ASSERT_NE(reader, nullptr);
    ProgressInterval = 999;  // the value saved at construction is the one that comes back
    Integer seven(7);
    // The script has no DIM lines, so its operands are put straight into its table.
    DefineIntVar(kTable, String("R"), nullptr);
    DefineIntVar(kTable, String("A"), &seven);
    EXPECT_EQ(Step(*reader).result, -1);
    ASSERT_FALSE(store_.hookCalls.empty());
    // The store's hook notes the interval at the moment it is called, which is the only view from
    // inside the running command.
    EXPECT_EQ(store_.hookCalls.back().hook, "ExpMod");
    EXPECT_EQ(store_.hookCalls.back().progressInterval, 0);
    EXPECT_EQ(ProgressInterval, 250);
}

// With one argument the line is the number's own text; with two, the line comes from the string
// variable and the number from the expression. An unknown name ends the run and leaves the line
// empty, so a number without its text is never handed out.
TEST_F(ScriptTest, PrpYieldsNumbersAndTexts) {
    std::unique_ptr<InputFile> reader = Open(
        "DIMS NAME, seven\n"
        "PRP 2^89-1\n"
        "PRP 7, NAME\n"
        "PRP 7, NOPE\n");
    ASSERT_NE(reader, nullptr);
    ScriptStep step = Step(*reader);
    EXPECT_EQ(step.result, 0);
    EXPECT_EQ(step.valueSet, 1);
    EXPECT_EQ(step.number, "618970019642690137449562111");
    EXPECT_EQ(step.line, "618970019642690137449562111");
    step = Step(*reader);
    EXPECT_EQ(step.result, 0);
    EXPECT_EQ(step.line, "seven");
    EXPECT_EQ(step.number, "7");
    step = Step(*reader);
    EXPECT_EQ(step.result, -1);
    EXPECT_EQ(step.line, "");
    EXPECT_EQ(RunErrors(), std::vector<std::string>{"Unknown variable name on line 5"});
}

TEST_F(ScriptTest, PrpWithABadExpressionNamesTheLineBeforeAndClearsFlagAndLine) {
    std::unique_ptr<InputFile> reader = Open("DIMS S, text\nPRP ???, S\n");
    ASSERT_NE(reader, nullptr);
    // All three outputs start with leftover values, so the checks show that GetNextLine itself
    // resets the line and the flag when the PRP fails.
    String line("stale");
    Integer value(5);
    char valueSet = 1;
    EXPECT_EQ(reader->GetNextLine(line, &value, &valueSet), -1);
    EXPECT_EQ(valueSet, 0);
    EXPECT_TRUE(line == "");
    EXPECT_EQ(RunErrors(), std::vector<std::string>{"Bad expression to PRP on line 2"});
}

// A script needs both the value and the flag pointer, unlike the PrZ readers, which accept null
// for both. The check comes before any command, so result 2 is no end: the position is kept, and
// the next proper call runs the PRINT and yields the 3.
TEST_F(ScriptTest, NullPointersReturnTwoAndRunNothing) {
    std::unique_ptr<InputFile> reader = Open("PRINT ISPRIME\nPRP 3\n");
    ASSERT_NE(reader, nullptr);
    String line("x");
    Integer value;
    char valueSet = 0;
    EXPECT_EQ(reader->GetNextLine(line, nullptr, &valueSet), 2);
    EXPECT_EQ(reader->GetNextLine(line, &value, nullptr), 2);
    EXPECT_EQ(reader->GetNextLine(line, nullptr, nullptr), 2);
    EXPECT_TRUE(line == "");
    EXPECT_TRUE(sink_.Infos().empty()) << "the PRINT before the PRP has not run";
    ScriptStep step = Step(*reader);
    EXPECT_EQ(step.result, 0);
    EXPECT_EQ(step.number, "3");
}

// Whatever ended the run, later calls give -1 with an empty line. In the first three bodies PRINT
// NOPE follows the ending line; it would report an unknown variable, so a run that went on would
// raise the text count.
TEST_F(ScriptTest, AnEndedRunStaysEnded) {
    struct Case {
        const char* name;
        const char* body;
    } cases[] = {
        {"END", "END\nPRINT NOPE\nPRP 5\n"},
        {"failed command", "SET NOPE, 1\nPRINT NOPE\nPRP 5\n"},
        {"failed PRP", "PRP ???\nPRINT NOPE\nPRP 5\n"},
        {"SkipToLine", "PRP 4\nPRP 5\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink_.Clear();
        std::unique_ptr<InputFile> reader = Open(c.body);
        ASSERT_NE(reader, nullptr);
        if (std::string(c.name) == "SkipToLine") {
            EXPECT_EQ(Step(*reader).result, 0);
            // A script cannot be positioned. Trying to do so ends the run, even though PRP 5 was
            // still to come.
            EXPECT_EQ(reader->SkipToLine(1), -1);
            EXPECT_EQ(reader->Rewind(), -1);
        } else {
            EXPECT_EQ(Step(*reader).result, -1);
        }
        const size_t texts = sink_.Count();
        for (int i = 0; i < 3; ++i) {
            ScriptStep step = Step(*reader);
            EXPECT_EQ(step.result, -1);
            EXPECT_EQ(step.line, "");
        }
        EXPECT_EQ(sink_.Count(), texts) << "nothing after the end ran";
    }
}

// Memory that runs out inside a command (here: the store throws) ends the script with a report
// naming the line; the caller goes on, and the ended run stays ended.
TEST_F(ScriptTest, AnAllocationFailureStopsTheScriptAndNothingElse) {
    // operation is the store call that throws, and line is the script line the report must name,
    // counting SCRIPT as 1. The last two cases reach the failure deeper down, while a text is
    // being formatted and in a command started by IF, and must still name the line they stand on.
    struct Case {
        const char* name;
        const char* operation;
        std::string body;
        int line;
    } cases[] = {
        {"a command", "Evaluate", "DIM X, 5\nPRINT X\n", 2},
        {"a PRP", "Evaluate", "PRINT ISPRIME\nPRP 5\n", 3},
        {"a formatted text", "GetStrVar", "DIMS S\nSETS S, %s;S\n", 3},
        {"a command chosen by IF", "GetIntVar", "IF 1 THEN PRINT ISPRIME\nPRINT ISPRIME\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<InputFile> reader = Open(c.body);
        ASSERT_NE(reader, nullptr);
        // Set after Open, so the value the script saved is the earlier 0. If the exception skipped
        // the restore, the check below would not find that 0.
        ProgressInterval = 40;
        sink_.Clear();
        // Armed only once the script is open; otherwise the failure could hit construction instead
        // of the command.
        store_.ThrowBadAlloc(c.operation);
        ScriptStep step{};
        EXPECT_NO_THROW(step = Step(*reader));
        // The store works again before the second Step, so the -1 there comes from the ended run
        // and not from a repeated failure.
        store_.Heal(c.operation);
        EXPECT_EQ(step.result, -1);
        EXPECT_EQ(step.line, "");
        EXPECT_EQ(sink_.Errors(), std::vector<std::string>{"Script-Error: Out of memory on line " +
                                                           std::to_string(c.line) + "\n"});
        EXPECT_TRUE(sink_.Entries().back().forced);
        EXPECT_EQ(ProgressInterval, 0) << "the value the script saved is back";
        const size_t texts = sink_.Count();
        EXPECT_EQ(Step(*reader).result, -1);
        EXPECT_EQ(sink_.Count(), texts) << "nothing after the failure ran";
        // Puts the global back even when a check above has failed, because the next Open saves
        // whatever it finds.
        ProgressInterval = 0;
    }
}

// The loop has no PRP and no END, so only a look at the abort flag between lines can stop it. If
// that look were dropped, Step would never return and the test would hang rather than fail.
TEST_F(ScriptTest, AbortFromAnotherThreadEndsAnEndlessLoop) {
    std::unique_ptr<InputFile> reader = Open("LABEL L\nGOTO L\n");
    ASSERT_NE(reader, nullptr);
    std::thread aborter([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the loop is running by then
        bAbortRequested.store(true, std::memory_order_release);
    });
    // The measured time includes the 50 ms the other thread sleeps; the limit of one second leaves
    // room for a slow machine.
    const auto start = Clock::now();
    ScriptStep step = Step(*reader);
    const auto elapsed = Clock::now() - start;
    // The join comes before the checks because destroying a std::thread that is still joinable
    // terminates the program.
    aborter.join();
    EXPECT_EQ(step.result, -1);
    EXPECT_LT(elapsed, std::chrono::seconds(1));
}

// The flag is looked at before the first line too, so not even the PRINT runs.
TEST_F(ScriptTest, AbortAlreadySetRunsNoLine) {
    std::unique_ptr<InputFile> reader = Open("PRINT ISPRIME\nPRP 1\n");
    ASSERT_NE(reader, nullptr);
    bAbortRequested = true;
    EXPECT_EQ(Step(*reader).result, -1);
    EXPECT_TRUE(sink_.Infos().empty());
}

// The roundoff is stored as an integer in units of 1/100000: 0.1875 becomes 18750. Values outside
// the 32-bit range are held at its limits, and NaN becomes the upper one, since converting them
// directly to int would be undefined. No PRP has to run first, because the variables exist from
// construction.
TEST_F(ScriptTest, ProcessResultStoresOutcomeAndRoundoff) {
    std::unique_ptr<InputFile> reader = Open("PRP 3\nPRINT ISPRIME\nPRINT MAX_ROUNDOFF\n");
    ASSERT_NE(reader, nullptr);
    struct Case {
        double roundoff;
        const char* stored;
    } cases[] = {
        {0.1875, "18750"},
        {0.0, "0"},
        {std::numeric_limits<double>::quiet_NaN(), "2147483647"},
        {1e10, "2147483647"},
        {-1e10, "-2147483648"},
        {-0.5, "-50000"},
    };
    for (const auto& c : cases) {
        LastMaxRoundoff = c.roundoff;
        // The flag starts at 1 to show that it is set to 0, while the report text is left as the
        // caller had it.
        char hasReport = 1;
        String report("kept");
        reader->ProcessResult(1, &hasReport, &report);
        EXPECT_EQ(Int("MAX_ROUNDOFF"), c.stored) << c.roundoff;
        EXPECT_EQ(hasReport, 0);
        EXPECT_TRUE(report == "kept");
    }
    // Both output pointers may be null. The outcome 0 also replaces the 1 stored by the calls
    // above.
    reader->ProcessResult(0, nullptr, nullptr);
    EXPECT_EQ(Int("ISPRIME"), "0");
}

// N runs from 1 to 5, giving 2^N-1 = 1, 3, 7, 15, 31. The results fed back call 3, 7 and 31 prime,
// so N is printed as 2, 3 and 5. When N reaches 6, N-6 is 0, the IF does not jump, and the script
// falls through to PRINT MAX_ROUNDOFF.
TEST_F(ScriptTest, ANumberStreamFedBackByItsResults) {
    LastMaxRoundoff = 0.1875;
    std::unique_ptr<InputFile> reader = Open(
        "DIM N, 1\n"
        "LABEL TOP\n"
        "PRP 2^N-1\n"
        "IF ISPRIME THEN PRINT N\n"
        "SET N, N+1\n"
        "IF N-6 THEN GOTO TOP\n"
        "PRINT MAX_ROUNDOFF\n"
        "END\n");
    ASSERT_NE(reader, nullptr);
    const int codes[] = {0, 1, 1, 0, 1};
    std::vector<std::string> numbers;
    for (int code : codes) {
        ScriptStep step = Step(*reader);
        ASSERT_EQ(step.result, 0);
        EXPECT_EQ(step.valueSet, 1);
        EXPECT_EQ(step.line, step.number);
        numbers.push_back(step.line);
        // The result must be delivered before the next Step, which goes on right after the PRP and
        // reads ISPRIME in the IF.
        reader->ProcessResult(code, nullptr, nullptr);
    }
    EXPECT_EQ(Step(*reader).result, -1);
    EXPECT_EQ(numbers, (std::vector<std::string>{"1", "3", "7", "15", "31"}));
    EXPECT_EQ(sink_.Infos(), (std::vector<std::string>{"2\n", "3\n", "5\n", "18750\n"}));
    EXPECT_EQ(RunErrors(), std::vector<std::string>{});
}

TEST_F(ScriptTest, AScriptIsNeverResumedAndAlwaysStartsAtItsFirstCommand) {
    const std::string path = dir_.File("s.scr");
    WriteFileBytes("qorv.ini", "[Qorv]\nCurFileName=" + path +
                                   "\nCurFileProcessing=true\nCurLineNum=3\nCurLineExpr=\nCurLineChecksum=0\n");
    WriteFileBytes(path, "SCRIPT\nPRP 11\nPRP 12\nPRP 13\n");
    {
        IniStore ini(nullptr, false);
        std::unique_ptr<InputFile> reader(OpenInputFile(path.c_str(), &ini, nullptr));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(sink_.Infos(), std::vector<std::string>{}) << "no resume message";
        EXPECT_EQ(Step(*reader).line, "11");
        EXPECT_EQ(Step(*reader).line, "12");
    }
    // The pointer is static and outlives both the store and the reader, so it is cleared once they
    // are gone.
    IniStore::SetCurLinePtr(nullptr);
}

// The server build: the stub store lets a script open and run only as far as its first lookup.
class StubScriptTest : public ReaderTest {
protected:
    // Only the reader is installed and no test store, so every lookup gets the stub's answer.
    void SetUp() override { InstallScriptReader(); }
};

TEST_F(StubScriptTest, ServerBuildTexts) {
    const std::string path = dir_.File("s.scr");
    WriteFileBytes(path,
                   "SCRIPT\nDIM X, 5\nDIMS S, hello\nGOTO 2\nPRINT X\nLABEL L\nOPENFILEIN F, x.txt\nPRINT S\n");
    char* error = nullptr;
    std::unique_ptr<InputFile> reader(OpenInputFile(path.c_str(), nullptr, &error));
    ASSERT_NE(reader, nullptr) << error;
    String line;
    Integer value;
    char valueSet = 0;
    EXPECT_EQ(reader->GetNextLine(line, &value, &valueSet), -1);
    EXPECT_TRUE(line == "");
    EXPECT_EQ(valueSet, 0);
    EXPECT_EQ(reader->GetNextLine(line, &value, &valueSet), -1) << "line 8 never runs";
    char hasReport = 1;
    // ProcessResult still works after the run has ended. The stub cannot store either variable, so
    // each one gives an internal error, and the report flag is cleared all the same.
    reader->ProcessResult(1, &hasReport, nullptr);
    EXPECT_EQ(hasReport, 0);

    const std::vector<CapturingSink::Entry> entries = sink_.Entries();
    const std::vector<std::string> expected = {
        "SERIOUS WARNING, all symbols tables have been used!!  Proably a resource leak!  Using "
        "\"default\" symbol table for script file",
        "Script File\n",
        "Script-Error: Bad initialisation on line 2, using 0\nPossibly a number too big for alloca "
        "version of GMP\n",
        "Script-Error: Opening input file  x.txt.  Error: No expressions implemented on line 7\n",
        "Internal error, ISPRIME not set correctly.",
        "Internal error, MAX_ROUNDOFF not set correctly.",
    };
    // The sizes have to match before the loop indexes both lists, so this check stops the test
    // when it fails.
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entries[i].kind, CapturingSink::Kind::Error);
        EXPECT_EQ(entries[i].text, expected[i]);
        EXPECT_TRUE(entries[i].forced) << expected[i];
    }
}

// Each command gets a file of its own, because the first failure ends a run and would hide those
// after it. The texts are compared whole, with their spacing and line numbers, so a change in
// wording shows up here.
TEST_F(StubScriptTest, EachCommandFamilyStopsAtItsFirstLookup) {
    struct Case {
        const char* line;
        const char* text;
    } cases[] = {
        {"SET X, 1", "Script-Error: Bad value on line 3\nPossibly a number too big for alloca version of GMP\n"},
        {"SETS S, a", "Script-Error: Unknown variable name on line 2\n"},
        {"PRINT X", "Script-Error: Unknown variable name on line 2\n"},
        {"GOTO L", "Script-Error: Bad label in goto on line 2\n"},
        {"OPENFILEOUT F, o.txt", "Script-Error: 'No expressions implemented' Opening output file  o.txt, on line 2\n"},
        {"OPENFILEAPP F,o.txt", "Script-Error: 'No expressions implemented' Opening append-output file o.txt, on line 2\n"},
        {"SHELL C", "Script-Error: Unknown variable name on line 2\n"},
        {"TIMERSTART T", "Script-Error: Bad initialisation (param #1) on line 2\n"},
        {"TIMERGET S, I, T", "Script-Error: Unknown variable name on line 2\n"},
        {"POWMOD R, A, B, C", "Script-Error: Unknown variable name on line 2\n"},
        {"FACTORIZE 91", "Script-Error: Bad expression to FACTORIZE on line 2\nPossibly a number too big for alloca version of GMP\n"},
        {"PRP 5", "Bad expression to PRP on line 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        sink_.Clear();
        const std::string path = dir_.File("s.scr");
        WriteFileBytes(path, std::string("SCRIPT\n") + c.line + "\nEND\n");
        std::unique_ptr<InputFile> reader(OpenInputFile(path.c_str(), nullptr, nullptr));
        ASSERT_NE(reader, nullptr);
        String line;
        Integer value;
        char valueSet = 0;
        EXPECT_EQ(reader->GetNextLine(line, &value, &valueSet), -1);
        // The first two errors belong to opening the script: the warning about the symbol tables
        // and the description. The command's own text is therefore the third, and a fourth would
        // mean that the run went on.
        ASSERT_EQ(sink_.Errors().size(), 3u);
        EXPECT_EQ(sink_.Errors()[2], c.text);
    }
}

// SetUp has installed the script reader, so it is this factory that passes it over. The three
// lines, SCRIPT included, come back as plain text. The empty sink confirms it, because building a
// script prints at least its description.
TEST_F(StubScriptTest, TheRestrictedFactoryNeverBuildsAScript) {
    const std::string path = dir_.File("batch.txt");
    WriteFileBytes(path, "SCRIPT\nDIMS C, touch pwned\nSHELL C\n");
    std::unique_ptr<InputFile> reader(OpenUntrustedInputFile(path.c_str(), nullptr, nullptr));
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->GetTypeName() == "SIMPLE_FILE");
    EXPECT_EQ(DrainLines(*reader).size(), 3u);
    EXPECT_EQ(sink_.Count(), 0u);
}

}  // namespace
