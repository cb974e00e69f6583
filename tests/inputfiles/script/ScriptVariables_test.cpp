// The script's variable and array commands against the test store: how each cuts its
// arguments, its texts with their line numbers, and the array bounds and limits.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "ScriptTestSupport.h"
#include "inputfiles/script/ArrayBudget.h"

namespace {

// A script, then the value of one variable ("" when it does not exist) and the error texts.
struct VarCase {
    // Shown as the trace of a failing row, since all rows run in one loop.
    const char* name;
    std::string body;
    // Null skips the value check; such a row is judged by its error texts alone.
    const char* variable;
    const char* value;
    // One entry per reported text, in order. A text may itself hold two lines, as the evaluation
    // failures do.
    std::vector<std::string> errors;
};

// RunTable drives the tables below: a row opens its own script, runs it with one Step and is then
// compared with the store and the sink. The readers are opened one after another in the same
// store, so the fixture has to keep track of which symbol table belongs to the current row.
class ScriptVariablesTest : public ScriptTest {
protected:
    // stringVariable picks the store lookup for the whole table, so integer and string variables
    // cannot be mixed in one call. A row that has to look at the other kind passes a null
    // variable.
    void RunTable(const std::vector<VarCase>& cases, bool stringVariable) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // The sink outlives a row; without this the texts of earlier rows would be compared
            // again.
            sink_.Clear();
            // The reader lives for one pass of the loop, so it is closed before the next row opens
            // and before RunTable returns. The budget test relies on that when it expects no
            // memory in use afterwards.
            std::unique_ptr<InputFile> reader = Open(c.body);
            ASSERT_NE(reader, nullptr) << openError;
            // These bodies yield no number, so a single call runs the script to its end or to the
            // error that stops it. Both give -1; only the texts and the variable tell them apart.
            EXPECT_EQ(Step(*reader).result, -1);
            // Each case opens a new script, so a new table.
            const int table = ++tables_;
            // The value is read while the reader is still open, from the table this row's script
            // runs in.
            if (c.variable) {
                const std::string v = stringVariable ? store_.StrText(table, c.variable)
                                                     : store_.IntText(table, c.variable);
                EXPECT_EQ(v, c.value);
            }
            EXPECT_EQ(RunErrors(), c.errors);
        }
    }
    // Number of the current row's table: the first script of a test runs in table 1 and each later
    // one in the next. A row whose script took a second table, for example by opening a nested
    // script, would shift the numbers for the rows after it.
    int tables_ = 0;
};

// Follows the message of a failed evaluation within the same error text, which is why the rows
// join it with + and do not list it as a second entry.
const char* const kGmp = "Possibly a number too big for alloca version of GMP\n";

std::string Text(const char* head, int line, const char* tail = "") {
    return std::string("Script-Error: ") + head + std::to_string(line) + tail;
}

TEST_F(ScriptVariablesTest, IntegerVariables) {
    RunTable(
        {
            {"DIM name blank value", "DIM X 5\n", "X", "5", {}},
            {"DIM name comma value", "DIM X, 5\n", "X", "5", {}},
            {"DIM value cut at the next comma", "DIM X, 5, 6\n", "X", "5", {}},
            {"DIM without value", "DIM X\n", "X", "0", {}},
            {"DIM name cut at a bad character", "DIM X.Y, 3\n", "X", "3", {}},
            {"DIM twice", "DIM X\nDIM X, 2\n", "X", "0", {Text("Variable name already in use on line ", 3, "\n")}},
            {"DIM over a label", "LABEL X\nDIM X\n", "X", "", {Text("Variable name already in use on line ", 3, "\n")}},
            {"DIM bad name", "DIM 1X\n", "1X", "", {Text("Invalid variable name on line ", 2, "\n")}},
            {"DIM nothing", "DIM\n", nullptr, "", {Text("Invalid variable name on line ", 2, "\n")}},
            {"DIM bad value goes on with 0", "DIM X, 1+\nSET X, X+4\n", "X", "4",
             {Text("Bad initialisation on line ", 2, ", using 0\n") + kGmp}},
            {"SET", "DIM X\nSET X, 2^10\n", "X", "1024", {}},
            {"SET name blank value", "DIM X\nSET X 7*3\n", "X", "21", {}},
            {"SET with nothing after the comma", "DIM X\nSET X,\n", "X", "0", {Text("No value to set variable to on line ", 3, "\n")}},
            {"SET with a blank after the comma", "DIM X\nSET X, \n", "X", "0", {Text("Bad value on line ", 4, "\n") + kGmp}},
            {"SET unknown", "SET Y, 1\n", "Y", "", {Text("Unknown variable name on line ", 2, "\n")}},
            {"SET bad name", "SET 9, 1\n", nullptr, "", {Text("Invalid variable name on line ", 2, "\n")}},
            {"SET nothing", "SET\n", nullptr, "", {Text("Invalid variable name on line ", 2, "\n")}},
            {"STRTOINT is SET", "DIM X\nSTRTOINT X, 6*7\nSTRTOINT X,\n", "X", "42",
             {Text("No value to set variable to on line ", 4, "\n")}},
        },
        false);
}

// DIMS stores its text as written, so the format characters, inner commas and trailing blanks
// survive; of the leading white space, spaces are dropped but a tab is kept. SETS does format its
// text, and when that fails the old value "x" has to remain. "SETS S," sets an empty text, while
// "SETS S" without the comma is an error.
TEST_F(ScriptVariablesTest, StringVariables) {
    RunTable(
        {
            {"DIMS keeps the rest with its commas", "DIMS S, a, b  \n", "S", "a, b  ", {}},
            {"DIMS takes no format", "DIMS S, %d\\n\n", "S", "%d\\n", {}},
            {"DIMS spaces around the comma", "DIMS S   ,   x\n", "S", "x", {}},
            {"DIMS tab stays", "DIMS S,\tx\n", "S", "\tx", {}},
            {"DIMS without text", "DIMS S\n", "S", "", {}},
            {"DIMS twice", "DIMS S, a\nDIMS S, b\n", "S", "a", {Text("Variable name already in use on line ", 3, "\n")}},
            {"DIMS nothing", "DIMS\n", nullptr, "", {Text("Invalid variable name on line ", 2, "\n")}},
            {"SETS", "DIMS S\nSETS S, Value\n", "S", "Value", {}},
            {"SETS empty format", "DIMS S, x\nSETS S,\n", "S", "", {}},
            {"SETS without comma", "DIMS S, x\nSETS S\n", "S", "x", {Text("Invalid variable name on line ", 3, "\n")}},
            {"SETS of an integer", "DIM S\nSETS S, x\n", nullptr, "", {Text("Unknown variable name on line ", 3, "\n")}},
            {"SETS a format that fails", "DIMS S, x\nSETS S, %d\n", "S", "x",
             {Text("Not enough arguments in string on line ", 3, "\n")}},
        },
        true);
}

// A text that doubles on each pass of a loop stops the script once it would pass the bound on
// texts (4 characters times 2^18 is the bound itself), instead of taking all memory.
TEST_F(ScriptVariablesTest, ADoublingTextStopsTheScriptAtTheBound) {
    std::unique_ptr<InputFile> reader =
        Open("DIMS S, xxxx\nDIM N\nLABEL a\nSETS S, %s%s;S;S\nSET N, N+1\nIF N<21 THEN GOTO a\nPRINT N\n");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(Step(*reader).result, -1);
    // PRINT stands after the loop, so an empty list shows that the script stopped inside it and
    // did not run on.
    EXPECT_EQ(sink_.Infos(), std::vector<std::string>{});
    EXPECT_EQ(RunErrors(), std::vector<std::string>{Text("Text too long on line ", 5, "\n")});
    EXPECT_EQ(Str("S").size(), ScriptFile::kMaxTextLength) << "the last text that fitted stays";
    EXPECT_EQ(Int("N"), "18");
}

TEST_F(ScriptVariablesTest, SetsReportsAFailedUpdate) {
    std::unique_ptr<InputFile> reader = Open("DIMS S\nSETS S, x\n");
    ASSERT_NE(reader, nullptr);
    // Set after the script is open and before Step runs its commands. S exists and the format is
    // valid, so the store's refusal is the one thing left that can produce this text.
    store_.Fail("SetStrVar");
    EXPECT_EQ(Step(*reader).result, -1);
    EXPECT_EQ(RunErrors(), std::vector<std::string>{Text("updating str variable on line ", 3, "\n")});
}

// Both bounds are valid indexes: -3 and 3 work for a range of -3 to 3. The max argument ends at
// the first blank, so "1, 2 + 3" gives a max of 2 and index 3 is out of range. Index and value are
// expressions: with I = 2, "I*2, I+1" stores 3 at index 4. The range 0 to 4294967295 has exactly
// 2^32 elements and is already refused by the range check, before memory matters.
TEST_F(ScriptVariablesTest, IntegerArrays) {
    RunTable(
        {
            {"negative bounds", "ARDIM A, -3, 3\nARSET A, -3, 9\nARSET A, 3, 4\nDIM V\nARGET V, A, -3\nDIM W\nARGET W, A, 3\n",
             "V", "9", {}},
            {"elements start at 0", "ARDIM A, 1, 2\nDIM V, 5\nARGET V, A, 2\n", "V", "0", {}},
            {"names ignore case", "ARDIM Arr, 1, 2\nARSET aRR, 1, 8\nDIM V\nARGET V, ARR, 1\n", "V", "8", {}},
            {"index and value are evaluated", "DIM I, 2\nARDIM A, 0, 9\nARSET A, I*2, I+1\nDIM V\nARGET V, A, 4\n", "V", "3", {}},
            {"max is cut at a blank", "ARDIM A, 1, 2 + 3\nARSET A, 3, 1\n", nullptr, "", {Text("Array index value out of range on line ", 4, "\n")}},
            {"index below min", "ARDIM A, 1, 2\nARSET A, 0, 1\n", nullptr, "", {Text("Array index value out of range on line ", 4, "\n")}},
            {"ARGET out of range", "ARDIM A, 1, 2\nDIM V\nARGET V, A, 3\n", nullptr, "", {Text("Array index value out of range on line ", 5, "\n")}},
            {"min equals max", "ARDIM A, 5, 5\n", nullptr, "", {Text("Invalid min size equal or greater than max size! line ", 2, "\n")}},
            {"min above max", "ARDIM A, 6, 5\n", nullptr, "", {Text("Invalid min size equal or greater than max size! line ", 2, "\n")}},
            {"name in use ignoring case", "ARDIM A, 1, 2\nARDIM a, 1, 2\n", nullptr, "", {Text("array name already in use in line ", 3, "\n")}},
            {"an int and a string array may share a name", "ARDIM A, 1, 2\nARDIMS A, 1, 2\nDIM A\nARSET A, 1, 5\nARGET A, A, 1\n", "A", "5", {}},
            {"no min", "ARDIM A\n", nullptr, "", {Text("Invalid no min size of array! line ", 2, "\n")}},
            {"no max", "ARDIM A, 1\n", nullptr, "", {Text("Invalid no min size of array! line ", 2, "\n")}},
            {"no name", "ARDIM\n", nullptr, "", {Text("Invalid variable name on line ", 2, "\n")}},
            {"bad min", "ARDIM A, x, 2\n", nullptr, "", {Text("Bad 'min' value on line ", 3, "\n") + kGmp}},
            {"bad max", "ARDIM A, 1, x\n", nullptr, "", {Text("Bad 'max' value on line ", 3, "\n") + kGmp}},
            {"2^32 elements", "ARDIM C, 0, 4294967295\n", nullptr, "", {Text("Range of array is limited to 2^32 elements in line ", 2, "\n")}},
            {"ARSET unknown array", "ARSET B, 1, 1\n", nullptr, "", {Text("Unknown array name on line ", 2, "\n")}},
            {"ARSET no name", "ARSET\n", nullptr, "", {Text("Invalid array name on line ", 2, "\n")}},
            {"ARSET no index", "ARDIM A, 1, 2\nARSET A\n", nullptr, "", {Text("No array index value on line ", 3, "\n")}},
            {"ARSET no value", "ARDIM A, 1, 2\nARSET A, 1,\n", nullptr, "", {Text("No value to set to array on line ", 3, "\n")}},
            {"ARSET bad index", "ARDIM A, 1, 2\nARSET A, x, 1\n", nullptr, "", {Text("Bad array index value on line ", 4, "\n") + kGmp}},
            {"ARSET bad value", "ARDIM A, 1, 2\nARSET A, 1, x\n", nullptr, "", {Text("Bad value on line ", 4, "\n") + kGmp}},
            {"ARSET bad array name", "ARSET 1A, 1, 1\n", nullptr, "", {Text("Invalid variable name on line ", 2, "\n")}},
            {"ARGET no variable", "ARGET\n", nullptr, "", {Text("Invalid variable name on line ", 2, "\n")}},
            {"ARGET no array", "ARGET V\n", nullptr, "", {Text("Invalid array name on line ", 2, "\n")}},
            {"ARGET no index", "ARGET V, A\n", nullptr, "", {Text("No array index to on line ", 2, "\n")}},
            {"ARGET unknown variable", "ARDIM A, 1, 2\nARGET V, A, 1\n", nullptr, "", {Text("Unknown variable name on line ", 3, "\n")}},
            {"ARGET of a string array", "ARDIMS A, 1, 2\nDIM V\nARGET V, A, 1\n", nullptr, "", {Text("Unknown array name on line ", 4, "\n")}},
        },
        false);
}

// ARSETS cuts its text differently from SETS: the blank after the comma is kept, so "1, Value"
// stores " Value", and the text ends at the next comma, so "x,y" stores "x". In the row with index
// 3 and "%d", both the index and the format are wrong; the index text is expected because the
// range is checked first.
TEST_F(ScriptVariablesTest, StringArraysAndTheirFormat) {
    RunTable(
        {
            {"ARSETS keeps the leading blank", "ARDIMS A, 1, 2\nARSETS A, 1, Value\nDIMS S\nARGETS S, A, 1\n", "S", " Value", {}},
            {"ARSETS ends at a comma", "ARDIMS A, 1, 2\nARSETS A,1,x,y\nDIMS S\nARGETS S, A, 1\n", "S", "x", {}},
            {"ARSETS formats", "DIM X, 255\nARDIMS A, 1, 2\nARSETS A, 2, v=%x;X\nDIMS S\nARGETS S, A, 2\n", "S", " v=ff", {}},
            {"elements start empty", "ARDIMS A, 1, 2\nDIMS S, x\nARGETS S, A, 1\n", "S", "", {}},
            {"ARSETS no format", "ARDIMS A, 1, 2\nARSETS A, 1\n", nullptr, "", {Text("No value to set to array on line ", 3, "\n")}},
            {"ARSETS range before format", "ARDIMS A, 1, 2\nARSETS A, 3, %d\n", nullptr, "", {Text("Array index value out of range on line ", 4, "\n")}},
            {"ARGETS unknown variable", "ARDIMS A, 1, 2\nDIM S\nARGETS S, A, 1\n", nullptr, "", {Text("Unknown variable name on line ", 4, "\n")}},
        },
        true);
}

TEST_F(ScriptVariablesTest, TwentyArraysOfEachKind) {
    std::string body;
    for (int i = 0; i < 20; ++i) body += "ARDIM A" + std::to_string(i) + ", 0, 1\n";
    for (int i = 0; i < 20; ++i) body += "ARDIMS A" + std::to_string(i) + ", 0, 1\n";
    std::string ints = body + "ARDIM Z, 0, 1\n";
    std::string strs = body + "ARDIMS Z, 0, 1\n";
    RunTable(
        {
            {"21st int array", ints, nullptr, "", {Text("line ", 42, ", only 20 int arrays are allowed!\n")}},
            {"21st string array", strs, nullptr, "", {Text("line ", 42, ", only 20 int arrays are allowed!\n")}},
        },
        false);
}

TEST_F(ScriptVariablesTest, AnArrayTooLargeForMemoryIsRefusedAndLeavesItsSlotFree) {
    std::unique_ptr<InputFile> reader = Open("END\n");
    ASSERT_NE(reader, nullptr);
    // The reference form of dynamic_cast throws if the factory returned another kind of reader, so
    // no null check is needed.
    auto& script = dynamic_cast<ScriptFile&>(*reader);
    // RunCommand takes a writable buffer, so args is passed by value: the lambda's own copy lives
    // until the call returns. The result is true when the script has to stop.
    auto run = [&script](const char* word, std::string args) { return script.RunCommand(word, args.data()); };
    // Both ranges have 2^32 - 1 elements, one fewer than the range check refuses, so they get
    // through to the allocation and fail there.
    EXPECT_TRUE(run("ARDIM", "B, 0, 4294967294")) << "refused: the script stops";
    EXPECT_TRUE(run("ARDIMS", "B, 1, 4294967295"));
    // Twenty of each kind is the full allowance. If a refused array had kept its slot, the last
    // round would fail.
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(run("ARDIM", "A" + std::to_string(i) + ", 0, 1")) << i;
        EXPECT_FALSE(run("ARDIMS", "A" + std::to_string(i) + ", 0, 1")) << i;
    }
    const std::string tooLarge = Text("Unable to allocate an array THAT large, in line ", 1, "\n");
    EXPECT_EQ(RunErrors(), (std::vector<std::string>{tooLarge, tooLarge}));
}

// The arrays of all open scripts share one memory budget: element records at ARDIM, and what
// the values and texts stored in them take. A small budget shows its edges without a gigabyte.
class ScriptArrayBudgetTest : public ScriptVariablesTest {
protected:
    // SetLimit returns the limit it replaces. The budget is shared by the whole process, so
    // TearDown must put the old one back or later tests would run with 10000 bytes.
    void SetUp() override {
        ScriptVariablesTest::SetUp();
        saved_ = ScriptArrayBudget().SetLimit(10000);
    }
    void TearDown() override {
        ScriptArrayBudget().SetLimit(saved_);
        ScriptVariablesTest::TearDown();
    }
    uint64_t saved_ = 0;
};

// A DIM V, 1 at the end shows whether the script went on: V is "1" if it did and "" if it stopped
// earlier. The product 2^65535*2^65535 has 131071 bits, about 16 KB, which is over the limit by
// itself. Three copies of T make 12000 characters, also over. In the last row the final 8000
// characters fit only if both earlier texts of 4000 were given back when "x" replaced them.
TEST_F(ScriptArrayBudgetTest, ArraysOfAScriptStayWithinTheBudget) {
    const std::string text4000 = "DIMS T, " + std::string(4000, 't') + "\n";
    const std::string tooLarge = "Unable to allocate an array THAT large, in line ";
    const std::string tooMuch = "Arrays use too much memory on line ";
    RunTable(
        {
            {"arrays up to the budget", "ARDIM A, 0, 199\nARDIMS B, 0, 149\nDIM V, 1\n", "V", "1", {}},
            {"an array past the budget", "ARDIM A, 0, 199\nARDIMS B, 0, 149\nARDIM C, 0, 99\nDIM V, 1\n", "V", "",
             {Text(tooLarge.c_str(), 4, "\n")}},
            {"a value past the budget", "ARDIM A, 0, 1\nARSET A, 0, 2^65535*2^65535\nDIM V\nARGET V, A, 0\n", nullptr, "",
             {Text(tooMuch.c_str(), 3, "\n")}},
            {"a text past the budget", text4000 + "ARDIMS A, 0, 1\nARSETS A, 0, %s%s%s;T;T;T\n", nullptr, "",
             {Text(tooMuch.c_str(), 4, "\n")}},
            {"a replaced text gives its memory back",
             text4000 + "ARDIMS A, 0, 1\nARSETS A, 0, %s;T\nARSETS A, 0, x\nARSETS A, 1, %s;T\nARSETS A, 1, x\n"
                        "ARSETS A, 0, %s%s;T;T\nDIM V, 1\n",
             "V", "1", {}},
        },
        false);
    // RunTable has closed its readers by now, including those of scripts that stopped in the
    // middle because an array or a value was refused.
    EXPECT_EQ(ScriptArrayBudget().InUse(), 0u) << "each closed script gave its arrays back";
}

TEST_F(ScriptArrayBudgetTest, NestedScriptsShareTheBudget) {
    WriteFileBytes(dir_.File("inner.scr"), "SCRIPT\nARDIM B, 0, 199\nPRP 1\n");
    std::unique_ptr<InputFile> reader =
        Open("ARDIM A, 0, 299\nDIM N\nOPENFILEIN G, inner.scr\nGETNEXT N, G\nPRINT N\n");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(Step(*reader).result, -1);
    EXPECT_EQ(sink_.Infos(), std::vector<std::string>{"-1\n"}) << "the inner script stopped at its array";
    // Only the last text is compared. RunErrors removes an opening text just from the front of the
    // list, so one written when the inner script opens would still be in it.
    const std::vector<std::string> errors = RunErrors();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), Text("Unable to allocate an array THAT large, in line ", 2, "\n"));
}

// Address space of this process now, from /proc/self/status.
uint64_t AddressSpaceBytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    uint64_t kib = 0;
    // Reads word by word until the VmSize label and takes the number after it. If the label is not
    // found the result is 0.
    while (status >> key)
        if (key == "VmSize:" && status >> kib) break;
    // The kernel gives this figure in units of 1024 bytes.
    return kib * 1024;
}

// Under a limit on memory an integer array either is built or is refused with its text: its
// elements never end the process where GMP cannot allocate for them. Runs in a child process
// with a limit 200 MB above what it uses, so the memory of this process is never at stake.
TEST_F(ScriptVariablesTest, IntegerArraysUnderAMemoryLimitNeverEndTheProcess) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not run under an address-space limit";
#endif
    // 200 MB leaves about 52 bytes for each of four million elements, but only about 10 for each
    // of twenty million. In the refused case infos is empty because the script stops before its
    // PRINT.
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> infos;
        std::vector<std::string> errors;
    } cases[] = {
        {"four million elements fit", "ARDIM A, 0, 3999999\nARSET A, 3999999, 7\nDIM V\nARGET V, A, 3999999\nPRINT V\n",
         {"7\n"}, {}},
        {"twenty million do not", "ARDIM A, 0, 19999999\nPRINT ISPRIME\n", {},
         {Text("Unable to allocate an array THAT large, in line ", 2, "\n")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink_.Clear();
        // Opened before the fork, so the child gets a finished reader and only the run itself
        // happens under the limit.
        std::unique_ptr<InputFile> reader = Open(c.body);
        ASSERT_NE(reader, nullptr);
        // Output still buffered at the fork would exist in both processes and could be written
        // twice.
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            // Measured in the child, right before the limit is set, so the 200 MB come on top of
            // what is already mapped.
            const rlim_t limit = AddressSpaceBytes() + 200u * 1024 * 1024;
            const rlimit cap{limit, limit};
            // With the address space capped, a large allocation fails at once. GMP's default
            // allocator aborts the process when that happens, which the parent would see as a
            // signal.
            setrlimit(RLIMIT_AS, &cap);
            const bool ended = Step(*reader).result == -1;
            // A failed expectation in the child would not reach the parent's test result, so the
            // verdict travels as the exit status: 0 for a match, 3 otherwise. _exit leaves without
            // running the exit handlers or flushing the streams copied from the parent.
            _exit(ended && sink_.Infos() == c.infos && RunErrors() == c.errors ? 0 : 3);
        }
        int status = 0;
        // Waiting here also keeps the cases apart: the next child starts only after this one is
        // gone.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        // The exit status has a meaning only if the child exited by itself, so it is not read
        // after a signal.
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0) << "the run printed other texts";
        }
    }
}

}  // namespace
