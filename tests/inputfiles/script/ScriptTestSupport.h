// Shared ground for the script tests: a working directory, a capturing sink, the test symbol
// store, and helpers that write a script, open it through the factory and run it.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/Integer.h"
#include "inputfiles/ClientGlobals.h"
#include "inputfiles/OpenInputFile.h"
#include "inputfiles/script/ScriptFile.h"
#include "inputfiles/script/ScriptText.h"
#include "support/TestSymbolTable.h"
#include "../InputFileTestSupport.h"

// One GetNextLine call of a run.
struct ScriptStep {
    int result;
    std::string line;
    std::string number;  // decimal text of the value
    int valueSet;
};

class ScriptTest : public ReaderTest {
protected:
    void SetUp() override {
        bAbortRequested = false;
        ProgressInterval = 0;
        LastMaxRoundoff = 0.0;
        DefaultFactorMax = DefaultFactorMin = 0;
        TestDescription[0] = '\0';
        ModularConditionText[0] = '\0';
        StatusLine = "";
        store_.tablesLeft = 1000;  // table tests open a script per case
    }
    void TearDown() override { bAbortRequested = false; }

    // The reader of "SCRIPT\n" + body, or null with the factory's text in openError.
    std::unique_ptr<InputFile> Open(const std::string& body, const std::string& name = "s.scr") {
        char* error = nullptr;
        std::unique_ptr<InputFile> reader(
            OpenInputFile(Fixture(name, "SCRIPT\n" + body).c_str(), nullptr, &error));
        openError = error ? error : "";
        return reader;
    }

    // The next step of a run.
    static ScriptStep Step(InputFile& reader) {
        String line;
        Integer value(0);
        char valueSet = 0;
        ScriptStep step;
        step.result = reader.GetNextLine(line, &value, &valueSet);
        step.line.assign(line.data, line.length);
        step.number = script::IntegerText(value, 10);
        step.valueSet = valueSet;
        return step;
    }

    // Runs body to its end; the lines of its PRP numbers, in order.
    std::vector<std::string> RunScript(const std::string& body, size_t limit = 1000) {
        std::unique_ptr<InputFile> reader = Open(body);
        std::vector<std::string> numbers;
        if (!reader) {
            ADD_FAILURE() << "script did not open: " << openError;
            return numbers;
        }
        for (size_t i = 0; i < limit; ++i) {
            ScriptStep step = Step(*reader);
            if (step.result != 0) break;
            numbers.push_back(step.line);
        }
        return numbers;
    }

    // Error texts after the opening's "Script File\n".
    std::vector<std::string> RunErrors() {
        std::vector<std::string> errors = sink_.Errors();
        if (!errors.empty() && errors[0] == "Script File\n") errors.erase(errors.begin());
        return errors;
    }

    // The table the first script opened in this test runs in.
    static constexpr int kTable = 1;

    std::string Int(const std::string& name) const { return store_.IntText(kTable, name); }
    std::string Str(const std::string& name) const { return store_.StrText(kTable, name); }

    TestSymbolTable store_;
    std::string openError;
};
