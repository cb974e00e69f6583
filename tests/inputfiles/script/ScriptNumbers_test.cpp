// POWMOD and FACTORIZE against the test store's recording engine hooks: the arguments, the
// client-core globals as the engine sees them and afterwards, labels, limits, the modular
// condition, and how the outcome is read back.
#include <climits>
#include <cstring>

#include "ScriptTestSupport.h"
#include "foundation/OutputSink.h"

namespace {

class ScriptNumbersTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ProgressInterval = 100;  // the value each script saves
        SetTestDescription("before");
    }
    // Runs body after "DIM R, 11\nDIM A, 3\nDIM B, 5\nDIM C, 7\n" (lines 2-5).
    void Run(const std::string& body) {
        // Both records must be emptied, as Hook returns the first match and would find a call of
        // an earlier Run.
        sink_.Clear();
        store_.hookCalls.clear();
        reader_ = Open("DIM R, 11\nDIM A, 3\nDIM B, 5\nDIM C, 7\n" + body);
        ASSERT_NE(reader_, nullptr) << openError;
        EXPECT_EQ(Step(*reader_).result, -1);
        // Each opened script gets the next table number, starting at 1, so table_ now names the
        // one just run. A test that opens a reader itself does not advance it and must not use Var
        // or Has.
        ++table_;
    }
    // Null when the hook was not called. The pointer leads into hookCalls and is invalid after the
    // next Run, so it must be fetched again.
    const TestSymbolTable::HookCall* Hook(const std::string& name) const {
        for (const auto& call : store_.hookCalls)
            if (call.hook == name) return &call;
        return nullptr;
    }
    std::string Var(const std::string& name) const { return store_.IntText(table_, name); }
    bool Has(const std::string& name) const { return store_.HasSymbol(table_, name); }

    std::unique_ptr<InputFile> reader_;
    int table_ = 0;
};

TEST_F(ScriptNumbersTest, PowModWithoutLabel) {
    LastMaxRoundoff = 0.25;
    Run("POWMOD R, A, B, C\n");
    // 3^5 is 243, and 243 - 34*7 is 5.
    EXPECT_EQ(Var("R"), "5") << "3^5 mod 7";
    // The roundoff is stored as an integer in units of 1/100000: 0.25 gives 25000.
    EXPECT_EQ(Var("MAX_ROUNDOFF"), "25000");
    ASSERT_EQ(store_.hookCalls.size(), 2u);
    EXPECT_EQ(store_.hookCalls[0].hook, "SetTestType");
    EXPECT_EQ(store_.hookCalls[0].args, std::vector<std::string>{"6"});
    const auto& call = store_.hookCalls[1];
    EXPECT_EQ(call.hook, "ExpMod");
    EXPECT_EQ(call.args, (std::vector<std::string>{"EXPMOD", "before", "3", "5", "7"}));
    EXPECT_EQ(call.testDescription, "before") << "no label: the description is left alone";
    // Without a label the engine runs with progress output off; the saved interval is back
    // afterwards.
    EXPECT_EQ(call.progressInterval, 0);
    EXPECT_STREQ(TestDescription, "") << "emptied after the call, label or not";
    EXPECT_EQ(ProgressInterval, 100);
    EXPECT_EQ(RunErrors(), std::vector<std::string>{});
}

TEST_F(ScriptNumbersTest, PowModLabels) {
    const std::string l35(35, 'q');
    // This one has 42 characters. A label over the limit is cut to its first 16, four dots and its
    // last 16, 36 in all; the one of 35 passes whole.
    const std::string l36 = "0123456789abcdefMIDDLE_xyzABCDEFGHIJKLMNOP";
    // A comma after the last value is enough to make a labelled call, even with nothing behind it:
    // the description is then empty but progress is on. Further commas belong to the label, and a
    // string variable's name stands for its text.
    struct Case {
        std::string line;
        std::string description;
    } cases[] = {
        {"POWMOD R, A, B, C,", ""},
        {"POWMOD R, A, B, C, " + l35, l35},
        {"POWMOD R, A, B, C," + l36, "0123456789abcdef....ABCDEFGHIJKLMNOP"},
        {"POWMOD R, A, B, C, a, b", "a, b"},
        {"DIMS LBL, from a variable\nPOWMOD R,A,B,C,LBL", "from a variable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Run(c.line + "\n");
        const auto* call = Hook("ExpMod");
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->testDescription, c.description);
        EXPECT_EQ(call->progressInterval, 100) << "a labelled call reports progress";
        EXPECT_STREQ(TestDescription, "");
        EXPECT_EQ(ProgressInterval, 100);
        EXPECT_EQ(Var("R"), "5");
    }
}

TEST_F(ScriptNumbersTest, PowModFailures) {
    const std::string failed = "Script-Error: POWMOD failed on line 6\n";
    // Operands are checked from left to right, and the first bad one ends the command. The texts
    // say "using 0", yet R keeps its 11 and the engine is not called. A modulus without a value
    // and a negative exponent are refused before the engine as well.
    struct Case {
        std::string line;
        std::string error;
        bool engineCalled;
    } cases[] = {
        {"POWMOD", "Script-Error: Invalid variable name on line 6\n", false},
        {"POWMOD R", "Script-Error: No value #1 to set variable to on line 6\n", false},
        {"POWMOD R, A", "Script-Error: No value #2 to set variable to on line 6\n", false},
        {"POWMOD R, A, B", "Script-Error: Bad initialisation (param #3) on line 6, using 0\n", false},
        {"POWMOD R, A, X, C", "Script-Error: Bad initialisation (param #2) on line 6, using 0\n", false},
        {"POWMOD R, X, B, C", "Script-Error: Bad initialisation (param #1) on line 6, using 0\n", false},
        {"POWMOD 1R, A, B, C", "Script-Error: Invalid variable name on line 6\n", false},
        {"POWMOD Q, A, B, C", "Script-Error: Unknown variable name on line 6\n", false},
        {"DIM Z\nPOWMOD R, A, B, Z", "Script-Error: POWMOD failed on line 7\n", false},
        {"DIM Z, 0-1\nPOWMOD R, A, Z, C", "Script-Error: POWMOD failed on line 7\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Run(c.line + "\n");
        EXPECT_EQ(RunErrors(), std::vector<std::string>{c.error});
        EXPECT_EQ(Var("R"), "11") << "r keeps its value";
        EXPECT_EQ(Hook("ExpMod") != nullptr, c.engineCalled);
    }
    // Here the engine itself fails: the description must still be emptied and the interval put
    // back.
    store_.Fail("ExpMod");
    Run("POWMOD R, A, B, C, label\n");
    EXPECT_EQ(RunErrors(), std::vector<std::string>{failed});
    EXPECT_EQ(Var("R"), "11");
    EXPECT_STREQ(TestDescription, "");
    EXPECT_EQ(ProgressInterval, 100);
}

TEST_F(ScriptNumbersTest, PowModGoesOnWhenMaxRoundoffCannotBeSet) {
    // 3^3 mod 3 is 0, so the 3 that is printed is the value from DIM and no result.
    reader_ = Open("DIM A, 3\nPOWMOD A, A, A, A\nPRINT A\n");
    ASSERT_NE(reader_, nullptr);
    store_.Fail("SetIntVar");
    EXPECT_EQ(Step(*reader_).result, -1);
    EXPECT_EQ(RunErrors(), std::vector<std::string>{"Internal error, MAX_ROUNDOFF not set correctly."});
    EXPECT_EQ(sink_.Infos(), std::vector<std::string>{"3\n"});
}

TEST_F(ScriptNumbersTest, FactorizeOutcomes) {
    // FACTORFOUND is the leading number of the engine's text, 3 for 3^2*5, or 1 when there is
    // none. ISPRIME is 2 just when that text is a single number above 1 and _Q is 1: 17 with _Q 3
    // still has a cofactor. Without _Q the text is ignored altogether. The 91 has no influence, as
    // the store supplies the outcome.
    struct Case {
        std::string factors;
        int q;  // 0: no _Q
        const char* factorFound;
        const char* isPrime;
    } cases[] = {
        {"1", 1, "1", "0"},
        {"17", 1, "1", "2"},
        {"17", 3, "17", "0"},
        {"3^2*5", 1, "3", "0"},
        {"3*5^2", 1, "3", "0"},
        {"2^3*5", 1, "2", "0"},
        {"x*y", 3, "1", "0"},
        {"", 1, "1", "0"},
        {"17", 0, "1", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.factors + " q=" + std::to_string(c.q));
        store_.factorsText = c.factors;
        // A null pointer makes the engine hook leave no _Q in the table.
        store_.factorQ = c.q ? std::make_unique<int>(c.q) : nullptr;
        Run("FACTORIZE 91\n");
        EXPECT_EQ(Var("FACTORFOUND"), c.factorFound);
        EXPECT_EQ(Var("ISPRIME"), c.isPrime);
        EXPECT_EQ(RunErrors(), std::vector<std::string>{});
    }
}

TEST_F(ScriptNumbersTest, AStaleQFromAnEarlierRunDecidesNothing) {
    store_.factorsText = "17";
    store_.factorQ = std::make_unique<int>(1);
    // PRP 1 splits the run into two Steps, so the engine's answer can be changed between the two
    // FACTORIZE lines of one script and one table.
    reader_ = Open("FACTORIZE 17\nPRINT ISPRIME\nPRP 1\nFACTORIZE 19\nPRINT ISPRIME\n");
    ASSERT_NE(reader_, nullptr);
    EXPECT_EQ(Step(*reader_).result, 0);
    // The second run's engine leaves no _Q: the first run's must not make 19 a prime.
    store_.factorsText = "19";
    store_.factorQ.reset();
    EXPECT_EQ(Step(*reader_).result, -1);
    EXPECT_EQ(sink_.Infos(), (std::vector<std::string>{"2\n", "0\n"}));
}

TEST_F(ScriptNumbersTest, FactorizeCallAndGlobals) {
    ProgressInterval = 30000000;  // 100 times this does not fit in 32 bits
    Run("FACTORIZE 2^64+1, job\n");
    const auto* call = Hook("FactorNumber");
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->args, (std::vector<std::string>{"18446744073709551617", "1", "0", "0", "0", "0", "0"}));
    EXPECT_EQ(call->statusLine, "F: ");
    EXPECT_EQ(call->testDescription, "job");
    // A labelled call reports every 100 intervals. 100 * 30000000 is 3000000000, above INT_MAX, so
    // the value is held there instead of wrapping to a negative one.
    EXPECT_EQ(call->progressInterval, INT_MAX);
    EXPECT_TRUE(StatusLine == "");
    EXPECT_STREQ(TestDescription, "");
    EXPECT_EQ(ProgressInterval, 30000000);

    ProgressInterval = 100;
    SetTestDescription("before");
    // No label: status line and description are left as they were and progress is off. The blanks
    // at the end of the line must not turn into a label.
    Run("DIM N, 91\nFACTORIZE N   \n");
    call = Hook("FactorNumber");
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->args[0], "91");
    EXPECT_EQ(call->statusLine, "");
    EXPECT_EQ(call->testDescription, "before");
    EXPECT_EQ(call->progressInterval, 0);

    Run("FACTORIZE 91   , " + std::string(40, 'w') + "\n");
    call = Hook("FactorNumber");
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->args[0], "91") << "blanks before the comma are no part of the expression";
    EXPECT_EQ(call->testDescription, std::string(16, 'w') + "...." + std::string(16, 'w'));

    Run("FACTORIZE 1+\n");
    EXPECT_EQ(RunErrors(), std::vector<std::string>{"Script-Error: Bad expression to FACTORIZE on line 6\n"
                                                    "Possibly a number too big for alloca version of GMP\n"});
    // A bad expression ends the command before the engine is reached.
    EXPECT_EQ(Hook("FactorNumber"), nullptr);
}

TEST_F(ScriptNumbersTest, FactorizeLimits) {
    // MAXF and MINF exist in each script without a DIM; FACTORIZE passes them to the engine as
    // _PMAX and _PMIN.
    Run("SET MAXF, 1000\nSET MINF, 10\nFACTORIZE 91\n");
    EXPECT_EQ(Var("_PMAX"), "1000");
    EXPECT_EQ(Var("_PMIN"), "10");

    // The defaults apply when the script sets no limits. 2^40 and 2^64-1 show that neither is cut
    // to 32 bits or read as signed.
    DefaultFactorMax = uint64_t{1} << 40;
    DefaultFactorMin = 0xFFFFFFFFFFFFFFFFu;
    Run("FACTORIZE 91\n");
    EXPECT_EQ(Var("_PMAX"), "1099511627776");
    EXPECT_EQ(Var("_PMIN"), "18446744073709551615");

    // Zero means no limit, and then the variable is absent rather than 0.
    DefaultFactorMax = DefaultFactorMin = 0;
    Run("FACTORIZE 91\n");
    EXPECT_FALSE(Has("_PMAX"));
    EXPECT_FALSE(Has("_PMIN"));

    Run("SET MAXF, 1000\nFACTORIZE 91\nSET MAXF, 0\nFACTORIZE 91\n");
    EXPECT_FALSE(Has("_PMAX")) << "the earlier limit is not left in force";
}

// _PMAX, _PMIN and _Q that the script defined itself are its variables: FACTORIZE may give them
// a value, but removes only those it (or its engine) brought into the table.
TEST_F(ScriptNumbersTest, FactorizeKeepsTheScriptsOwnEngineVariables) {
    // PRINT of a removed variable would be an error, so a printed value proves that it survived. A
    // limit given once stays in the script's own _PMAX: it prints 1000, not the 5 from DIM. _Q has
    // two FACTORIZE lines because the later call must not drop it either.
    struct Case {
        const char* name;
        std::string body;
        int q;  // the _Q the engine leaves, 0: none
        std::vector<std::string> infos;
    } cases[] = {
        {"own _PMAX", "DIM _PMAX, 5\nFACTORIZE 91\nSET _PMAX, 6\nPRINT _PMAX\n", 0, {"6\n"}},
        {"own _PMIN", "DIM _PMIN, 5\nFACTORIZE 91\nSET _PMIN, 6\nPRINT _PMIN\n", 0, {"6\n"}},
        {"own _Q", "DIM _Q, 5\nFACTORIZE 91\nFACTORIZE 91\nSET _Q, 6\nPRINT _Q\n", 0, {"6\n"}},
        {"own _PMAX given a limit, then none",
         "DIM _PMAX, 5\nSET MAXF, 1000\nFACTORIZE 91\nSET MAXF, 0\nFACTORIZE 91\nPRINT _PMAX\n", 0, {"1000\n"}},
        {"own _Q set by the engine", "DIM _Q, 5\nFACTORIZE 91\nFACTORIZE 91\nPRINT _Q\n", 3, {"3\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store_.factorQ = c.q ? std::make_unique<int>(c.q) : nullptr;
        Run(c.body);
        EXPECT_EQ(sink_.Infos(), c.infos);
        EXPECT_EQ(RunErrors(), std::vector<std::string>{});
    }
}

TEST_F(ScriptNumbersTest, FactorizeModularCondition) {
    // A text in MODF counts as a condition when it starts with a brace; otherwise the one already
    // set stays in force. V stands for its text. The last case has 79 characters and no closing
    // brace, and reaches the engine whole.
    struct Case {
        std::string lines;
        std::string during;
        std::vector<std::string> errors;
    } cases[] = {
        {"SETS MODF, {3,1}\n", "{3,1}", {}},
        {"DIMS V, {5,2}\nSETS MODF, V\n", "{5,2}", {}},
        {"DIMS V, 5,2\nSETS MODF, V\n", "{old}", {}},
        {"SETS MODF, NOPE\n", "{old}", {}},
        {"", "{old}", {}},
        {"SETS MODF, {" + std::string(78, '7') + "\n", "{" + std::string(78, '7'), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        // Set anew for each case, so that a condition left behind by one cannot pass for the
        // restored one in the next.
        SetModularCondition("{old}");
        Run(c.lines + "FACTORIZE 91\n");
        const auto* call = Hook("FactorNumber");
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->modularCondition, c.during);
        EXPECT_STREQ(ModularConditionText, "{old}");
        EXPECT_EQ(RunErrors(), c.errors);
    }
}

TEST_F(ScriptNumbersTest, FactorizeRestoresTheConditionOnEveryWayOut) {
    SetModularCondition("{old}");
    Run("SETS MODF, {" + std::string(99, '1') + "}\nFACTORIZE 91\n");
    EXPECT_EQ(RunErrors(), std::vector<std::string>{"Script-Error: Modular condition too long on line 7\n"});
    EXPECT_EQ(Hook("FactorNumber"), nullptr) << "never factored without the condition asked for";
    EXPECT_STREQ(ModularConditionText, "{old}");

    for (const char* removed : {"FACTORFOUND", "ISPRIME"}) {
        SCOPED_TRACE(removed);
        // CLOSEFILE takes the predefined result variable out of the table. FACTORIZE sets both
        // before it calls the engine, so the loss is found while there is nothing to undo but the
        // condition.
        Run(std::string("CLOSEFILE ") + removed + "\nSETS MODF, {3,1}\nFACTORIZE 91\n");
        EXPECT_EQ(RunErrors(), std::vector<std::string>{std::string("Internal error, ") + removed +
                                                        " not set correctly."});
        EXPECT_EQ(Hook("FactorNumber"), nullptr);
        EXPECT_STREQ(ModularConditionText, "{old}");
    }
}

}  // namespace
