// The script's variable and array commands against the test store: how each cuts its
// arguments, its texts with their line numbers, and the array bounds and limits.
#include "ScriptTestSupport.h"

namespace {

// A script, then the value of one variable ("" when it does not exist) and the error texts.
struct VarCase {
    const char* name;
    std::string body;
    const char* variable;
    const char* value;
    std::vector<std::string> errors;
};

class ScriptVariablesTest : public ScriptTest {
protected:
    void RunTable(const std::vector<VarCase>& cases, bool stringVariable) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            sink_.Clear();
            std::unique_ptr<InputFile> reader = Open(c.body);
            ASSERT_NE(reader, nullptr) << openError;
            EXPECT_EQ(Step(*reader).result, -1);
            // Each case opens a new script, so a new table.
            const int table = ++tables_;
            if (c.variable) {
                const std::string v = stringVariable ? store_.StrText(table, c.variable)
                                                     : store_.IntText(table, c.variable);
                EXPECT_EQ(v, c.value);
            }
            EXPECT_EQ(RunErrors(), c.errors);
        }
    }
    int tables_ = 0;
};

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
    EXPECT_EQ(sink_.Infos(), std::vector<std::string>{});
    EXPECT_EQ(RunErrors(), std::vector<std::string>{Text("Text too long on line ", 5, "\n")});
    EXPECT_EQ(Str("S").size(), ScriptFile::kMaxTextLength) << "the last text that fitted stays";
    EXPECT_EQ(Int("N"), "18");
}

TEST_F(ScriptVariablesTest, SetsReportsAFailedUpdate) {
    std::unique_ptr<InputFile> reader = Open("DIMS S\nSETS S, x\n");
    ASSERT_NE(reader, nullptr);
    store_.Fail("SetStrVar");
    EXPECT_EQ(Step(*reader).result, -1);
    EXPECT_EQ(RunErrors(), std::vector<std::string>{Text("updating str variable on line ", 3, "\n")});
}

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
    auto& script = dynamic_cast<ScriptFile&>(*reader);
    auto run = [&script](const char* word, std::string args) { return script.RunCommand(word, args.data()); };
    EXPECT_TRUE(run("ARDIM", "B, 0, 4294967294")) << "refused: the script stops";
    EXPECT_TRUE(run("ARDIMS", "B, 1, 4294967295"));
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(run("ARDIM", "A" + std::to_string(i) + ", 0, 1")) << i;
        EXPECT_FALSE(run("ARDIMS", "A" + std::to_string(i) + ", 0, 1")) << i;
    }
    const std::string tooLarge = Text("Unable to allocate an array THAT large, in line ", 1, "\n");
    EXPECT_EQ(RunErrors(), (std::vector<std::string>{tooLarge, tooLarge}));
}

}  // namespace
