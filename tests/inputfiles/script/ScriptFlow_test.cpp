// The script's flow, output and file commands against the test store: relative and label
// jumps, GOSUB levels, IF splitting, PRINT, and file round trips through WRITE and GETNEXT.
#include <pthread.h>

#include <functional>

#include "ScriptTestSupport.h"

namespace {

// A script, then the PRINTed texts and the error texts of its run.
struct FlowCase {
    // Shown by SCOPED_TRACE, so that a failed check names its case.
    const char* name;
    std::string body;
    // Compared whole and in order, line ends included: PRINT A gives "a\n" but PRINT A,c gives
    // "a".
    std::vector<std::string> infos;
    std::vector<std::string> errors;
};

class ScriptFlowTest : public ScriptTest {
protected:
    // Runs each case as a script of its own in a single Step. That call returns -1 both at a
    // normal end and after an error, so the expected texts are what tells the two apart. A case
    // whose PRP yields a number would return 0 and does not fit such a table. A failed ASSERT
    // leaves just this function and skips the cases after it.
    void RunTable(const std::vector<FlowCase>& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // Without this the texts of the case before would be counted for this one.
            sink_.Clear();
            // A, B and C hold their own letters in lower case, so a PRINTed text shows which line
            // ran.
            std::unique_ptr<InputFile> reader = Open("DIMS A, a\nDIMS B, b\nDIMS C, c\n" + c.body);
            ASSERT_NE(reader, nullptr) << openError;
            EXPECT_EQ(Step(*reader).result, -1);
            EXPECT_EQ(sink_.Infos(), c.infos);
            EXPECT_EQ(RunErrors(), c.errors);
        }
    }
};

std::string Text(const std::string& text) { return "Script-Error: " + text + "\n"; }

// Lines 2-4 define A, B and C; the case's first line is line 5.
TEST_F(ScriptFlowTest, Jumps) {
    RunTable({
        {"GOTO 2 skips one line", "GOTO 2\nPRINT A\nPRINT B\n", {"b\n"}, {}},
        {"GOTO 1 runs the next line", "GOTO 1\nPRINT A\n", {"a\n"}, {}},
        {"GOTO past the end", "GOTO 2\nPRINT A\n", {}, {Text("Bad line number in goto on line 5")}},
        {"GOTO far past the end", "GOTO 4294967297\nPRINT A\n", {}, {Text("Bad line number in goto on line 5")}},
        {"GOTO of a huge count", "GOTO 99999999999999999999999\n", {}, {Text("Bad line number in goto on line 5")}},
        {"GOTO -1 is a label", "GOTO -1\n", {}, {Text("Bad label in goto on line 5")}},
        {"GOTO +1 is a label", "GOTO +1\n", {}, {Text("Bad label in goto on line 5")}},
        {"GOTO label", "GOTO L\nPRINT A\nLABEL L\nPRINT B\n", {"b\n"}, {}},
        {"GOTO label with trailing text", "GOTO L, x\nPRINT A\nLABEL L\nPRINT B\n", {"b\n"}, {}},
        {"backwards by a label", "DIM N, 2\nLABEL L\nPRINT N\nSET N, N-1\nIF N THEN GOTO L\n", {"2\n", "1\n"}, {}},
        {"GOTO inside IF counts from the IF line", "IF 1 THEN GOTO 2\nPRINT A\nPRINT B\n", {"b\n"}, {}},
        {"GOSUB 5 is a label", "GOSUB 5\n", {}, {Text("Bad label in goto on line 5")}},
    });
}

TEST_F(ScriptFlowTest, GotoZeroLoopsUntilAborted) {
    // GOTO 0 jumps to its own line, so the second Step would not return by itself. PRP 1 makes the
    // first Step return before the loop is entered, which leaves room to set the flag.
    std::unique_ptr<InputFile> reader = Open("PRP 1\nGOTO 0\n");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(Step(*reader).result, 0);
    bAbortRequested = true;  // set between two calls: the loop sees it before its next line
    EXPECT_EQ(Step(*reader).result, -1);
}

TEST_F(ScriptFlowTest, GosubAndReturn) {
    RunTable({
        {"nested calls and RETURN 2",
         "GOSUB OUTER\nPRINT C\nEND\nLABEL OUTER\nGOSUB INNER\nPRINT B\nLABEL INNER\nPRINT A\nRETURN 2\n",
         {"a\n", "c\n"}, {}},
        {"RETURN, RETURN 0 and RETURN 1 return one level",
         "GOSUB S\nGOSUB T\nGOSUB U\nEND\nLABEL S\nRETURN\nLABEL T\nRETURN 0\nLABEL U\nPRINT A\nRETURN 1\n", {"a\n"}, {}},
        {"RETURN -1 is RETURN 1", "GOSUB S\nPRINT B\nEND\nLABEL S\nRETURN -1\n", {"b\n"}, {}},
        {"RETURN 2 at depth 1", "GOSUB S\nEND\nLABEL S\nRETURN 2\n", {},
         {Text("Trying to return 2 with gosub level 1 on line 8")}},
        {"RETURN 4294967295 at depth 1", "GOSUB S\nEND\nLABEL S\nRETURN 4294967295\n", {},
         {Text("Trying to return 2147483647 with gosub level 1 on line 8")}},
        {"RETURN at depth 0", "RETURN\n", {}, {Text("Return without gosub on line 5")}},
        {"GOSUB unknown label", "GOSUB NOPE\n", {}, {Text("Bad label in goto on line 5")}},
        {"GOSUB on the last line ends silently", "GOTO 3\nLABEL S\nRETURN\nGOSUB S\n", {}, {}},
        {"RETURN as the last word of an IF", "GOSUB S\nPRINT B\nEND\nLABEL S\nIF 1 THEN RETURN\n", {"b\n"}, {}},
        {"return point removed", "GOSUB S\nEND\nLABEL S\nCLOSEFILE _0_GoSubLabel_#\nRETURN\n", {},
         {Text("Could not find Return point _0_GoSubLabel_# on line 9")}},
    });
}

TEST_F(ScriptFlowTest, GosubDepthLimit) {
    // Each GOSUB jumps back to its LABEL line, one level deeper each time.
    std::unique_ptr<InputFile> reader = Open("LABEL S\nGOSUB S\n");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(Step(*reader).result, -1);
    EXPECT_EQ(RunErrors(), std::vector<std::string>{Text("Gosub Max-depth reached  on line 3")});
    // Return labels are numbered from 0, so _65534_ belongs to the 65535th GOSUB, the deepest one
    // let through.
    int line = -1;
    EXPECT_TRUE(GetLabelLine(kTable, String("_65534_GoSubLabel_#"), &line))
        << "the GOSUB at depth 65534 succeeded";
    // The stored line is one less than the 3 by which the error text names the GOSUB line.
    EXPECT_EQ(line, 2);
    // A refused GOSUB must leave no return label behind.
    EXPECT_FALSE(GetLabelLine(kTable, String("_65535_GoSubLabel_#"), &line));
}

TEST_F(ScriptFlowTest, IfSplitting) {
    // The outer IF claims the ELSE: "IF 1 THEN IF 0 THEN PRINT A ELSE PRINT B" runs "IF 0 THEN
    // PRINT A", which has no ELSE of its own, and goes on with the next line. C would bind it the
    // other way. The first THEN splits the line even inside a name: "IF ATHENS THEN" leaves A as
    // the condition, a string whose text is no expression.
    RunTable({
        {"non-zero runs THEN", "IF 2 THEN PRINT A ELSE PRINT B\n", {"a\n"}, {}},
        {"negative runs THEN", "IF 0-1 THEN PRINT A ELSE PRINT B\n", {"a\n"}, {}},
        {"zero runs ELSE", "IF 0 THEN PRINT A ELSE PRINT B\n", {"b\n"}, {}},
        {"zero without ELSE goes on", "IF 0 THEN PRINT A\nPRINT C\n", {"c\n"}, {}},
        {"lower case", "if 1 then print B else print A\n", {"b\n"}, {}},
        {"nested ELSE binds to the outer IF", "IF 1 THEN IF 0 THEN PRINT A ELSE PRINT B\nPRINT C\n", {"c\n"}, {}},
        {"nested ELSE taken by the outer IF", "IF 0 THEN IF 1 THEN PRINT A ELSE PRINT B\n", {"b\n"}, {}},
        {"nothing after THEN goes on", "IF 1 THEN\nPRINT A\n", {"a\n"}, {}},
        {"END after THEN stops", "IF 1 THEN END\nPRINT A\n", {}, {}},
        {"no THEN", "IF 1\n", {}, {Text("No THEN in IF statement on line 5")}},
        {"bad expression", "IF 1+ THEN PRINT A\n", {},
         {Text("Bad expression on line 5\nPossibly a number too big for alloca version of GMP")}},
        {"PRP after THEN", "IF 1 THEN PRP 5\n", {}, {Text("Bad command on line 5")}},
        {"a failing THEN command stops", "IF 1 THEN PRINT NOPE\nPRINT A\n", {}, {Text("Unknown variable name on line 5")}},
        {"THEN inside a name", "DIM ATHENS, 1\nIF ATHENS THEN PRINT A\n", {}, {Text("Bad expression on line 6\nPossibly a number too big for alloca version of GMP")}},
    });
}

TEST_F(ScriptFlowTest, Print) {
    // Keywords may be in lower case but names may not: C is defined, c is unknown. The ending ",c"
    // counts just when it follows the comma directly; otherwise the whole rest of the line, "A,
    // c", is looked up as the name.
    RunTable({
        {"string and integer", "DIM N, -12\nPRINT A\nPRINT N\n", {"a\n", "-12\n"}, {}},
        {",c prints no line end", "PRINT A,c\nPRINT B\n", {"a", "b\n"}, {}},
        {"a blank before c is part of the name", "PRINT A, c\n", {}, {Text("Unknown variable name on line 5")}},
        {"PRINT c", "PRINT c\n", {}, {Text("Unknown variable name on line 5")}},
        {"PRINT alone", "PRINT\n", {}, {Text("Unknown variable name on line 5")}},
        {"PRINT ,c alone", "PRINT ,c\n", {}, {Text("Unknown variable name on line 5")}},
    });
}

TEST_F(ScriptFlowTest, FilesRoundTrip) {
    std::unique_ptr<InputFile> reader = Open(
        "DIMS S, a\n"
        "DIMS T, b\n"
        "OPENFILEOUT F,out.txt\n"
        "WRITE F,S\n"
        "WRITE F, T\n"
        "CLOSEFILE F\n"
        "OPENFILEAPP F, out.txt\n"
        "DIMS E, 2*3\n"
        "WRITE F,E\n"
        "CLOSEFILE F\n"
        "DIM N\n"
        "DIMS L\n"
        "OPENFILE G,out.txt\n"
        "LABEL NEXT\n"
        "GETNEXT N, G, L\n"
        "PRINT N\n"
        "PRINT L\n"
        "IF N+1 THEN GOTO NEXT\n"
        "GETNEXT N, G\n"
        "PRINT N\n"
        "OPENFILEIN G, out.txt\n");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(Step(*reader).result, -1);
    // Opening for append keeps the two lines already written, and WRITE puts out the text 2*3 as
    // it stands, not its value 6.
    EXPECT_EQ(ReadFileBytes(dir_.File("out.txt")), "a\nb\n2*3\n");
    EXPECT_EQ(sink_.Infos(), std::vector<std::string>{}) << "a is no expression";
    EXPECT_EQ(RunErrors(), std::vector<std::string>{Text("Evaluator failed on line 16")});
}

TEST_F(ScriptFlowTest, GetNextReadsNumbersThenEof) {
    WriteFileBytes(dir_.File("in.txt"), "7\n2^5\n");
    // GETNEXT stores the value in N and the line's text in L: "2^5" gives 32 and 2^5. At the end
    // of the file it gives -1 and EOF, and does so again when called once more. The loop relies on
    // this, as N+1 is 0 just for -1; a file holding the number -1 would end it early. Blanks
    // separate the operands as well as commas do.
    RunTable({
        {"values then EOF, and the script goes on",
         "DIM N\nDIMS L\nOPENFILEIN G, in.txt\nLABEL NEXT\nGETNEXT N G L\nPRINT N\nPRINT L\nIF N+1 THEN GOTO NEXT\n"
         "GETNEXT N,G\nPRINT N\n",
         {"7\n", "7\n", "32\n", "2^5\n", "-1\n", "EOF\n", "-1\n"}, {}},
        {"name in use", "DIM G\nOPENFILEIN G, in.txt\n", {}, {Text("Variable name already in use on line 6")}},
        {"missing file", "OPENFILEIN G, nope.txt\n", {},
         {Text("Opening input file  nope.txt.  Error: Error opening file nope.txt on line 5")}},
        {"no variable", "OPENFILEIN\n", {}, {Text("No variable name on line 5")}},
        {"no file", "OPENFILEIN G,\n", {}, {Text("No file name on line 5")}},
        {"OPENFILEOUT no file", "OPENFILEOUT G\n", {}, {Text("No file name on line 5")}},
        {"GETNEXT no variable", "GETNEXT\n", {}, {Text("No variable name on line 5")}},
        {"GETNEXT no file variable", "DIM N\nGETNEXT N\n", {}, {Text("No file variable name on line 6")}},
        {"GETNEXT into a string", "GETNEXT A, G\n", {}, {Text("Bad integer variable name on line 5")}},
        {"GETNEXT from a non-file", "DIM N\nGETNEXT N, A\n", {}, {Text("Bad file variable name on line 6")}},
        {"WRITE no variable", "WRITE\n", {}, {Text("No file variable name on line 5")}},
        {"WRITE no text", "WRITE F\n", {}, {Text("No variable to write on line 5")}},
        {"WRITE unknown file", "WRITE F, A\n", {}, {Text("Unknown file variable name on line 5")}},
        {"WRITE unknown text", "OPENFILEOUT F, o.txt\nWRITE F, NOPE\n", {}, {Text("Unknown variable name on line 6")}},
        {"CLOSEFILE of nothing goes on", "CLOSEFILE NOPE\nPRINT A\n", {"a\n"}, {}},
    });
}

TEST_F(ScriptFlowTest, OpenErrorsShowTheStoresText) {
    // One Fail serves both cases, because OPENFILEOUT and OPENFILEAPP open through the same store
    // function. A blank after the comma stays in the file name that is shown, hence the two blanks
    // in the first text and one in the second.
    store_.Fail("OpenOutputFileVar");
    RunTable({
        {"out", "OPENFILEOUT F, o.txt\n", {}, {Text("'Test store could not open the file' Opening output file  o.txt, on line 5")}},
        {"append", "OPENFILEAPP F,o.txt\n", {}, {Text("'Test store could not open the file' Opening append-output file o.txt, on line 5")}},
    });
}

TEST_F(ScriptFlowTest, GetNextFromANestedScriptTakesItsNumbers) {
    // Each PRP of the inner script answers one GETNEXT of the outer one. Without a second operand
    // the text is the value, 1024 and not 2^10; with T it is the string held by T.
    WriteFileBytes(dir_.File("inner.scr"), "SCRIPT\nPRP 2^10\nDIMS T, seven\nPRP 7, T\n");
    RunTable({
        {"inner PRP values kept",
         "DIM N\nDIMS L\nOPENFILEIN G, inner.scr\nLABEL NEXT\nGETNEXT N, G, L\nPRINT N\nPRINT L\nIF N+1 THEN GOTO NEXT\n",
         {"1024\n", "1024\n", "7\n", "seven\n", "-1\n", "EOF\n"}, {"Script File\n"}},
    });
}

TEST_F(ScriptFlowTest, AScriptReadingItselfIsStoppedAtTheNestingLimit) {
    // The script is stored as s.scr, so its GETNEXT starts another run of itself.
    std::unique_ptr<InputFile> reader = Open("DIM N\nOPENFILEIN G, s.scr\nGETNEXT N, G\nPRP N\n");
    ASSERT_NE(reader, nullptr);
    // The innermost script stops; every script above it reads its end as EOF and goes on.
    ScriptStep step = Step(*reader);
    EXPECT_EQ(step.result, 0);
    // PRP N hands the -1 of the ended script upwards until the outermost one yields it.
    EXPECT_EQ(step.number, "-1");
    const std::vector<std::string> errors = RunErrors();
    // Calling back() on an empty vector is undefined, so the test must stop here first.
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), Text("Scripts nested too deeply on line 4"));
    // The descriptions of 16 scripts run below the outer one, and of the 17th, opened but not
    // run, then the refusal.
    EXPECT_EQ(errors.size(), ScriptFile::kMaxNestedScripts + 2u);
}

// Runs work on a thread of its own with a stack of the given size, as a test driver's worker
// thread may have; false when the thread could not be started.
bool RunOnSmallStack(size_t stackBytes, const std::function<void()>& work) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setstacksize(&attr, stackBytes);
    pthread_t thread;
    // A lambda without captures converts to the function pointer pthread_create needs; work
    // therefore travels through the void pointer.
    auto call = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    // The thread gets the address of the caller's work, not a copy. That holds because the join
    // below comes before the return. The const_cast is needed for the void pointer, and the lambda
    // puts the const back.
    const bool started =
        pthread_create(&thread, &attr, call, const_cast<std::function<void()>*>(&work)) == 0;
    pthread_attr_destroy(&attr);
    // Joining a thread that was not started is undefined. The join also makes what work wrote
    // visible to the caller.
    if (started) pthread_join(thread, nullptr);
    return started;
}

// Every script of the nesting runs an IF chain as long as a line allows before its GETNEXT:
// how deep the chain is must not decide whether the stack holds.
TEST_F(ScriptFlowTest, DeepIfChainsInNestedScriptsFitASmallStack) {
    std::string chain;
    // Leaving out the blank before THEN makes a link 9 characters, 4050 for the chain.
    for (int i = 0; i < 450; ++i) chain += "IF 1THEN ";
    std::unique_ptr<InputFile> reader = Open("DIM N\nOPENFILEIN G, s.scr\n" + chain + "GETNEXT N, G\nPRP N\n");
    ASSERT_NE(reader, nullptr);
    ScriptStep step{};
    // With 17 scripts running inside each other there are 7650 open IFs. Were each a nested call,
    // 512 KiB would leave about 68 bytes for a frame.
    ASSERT_TRUE(RunOnSmallStack(512 * 1024, [&] { step = Step(*reader); }));
    EXPECT_EQ(step.result, 0);
    EXPECT_EQ(step.number, "-1");
    const std::vector<std::string> errors = RunErrors();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), Text("Scripts nested too deeply on line 4"));
}

}  // namespace
