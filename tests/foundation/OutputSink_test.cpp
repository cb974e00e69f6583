// The sink base and the print functions: the layout a host shares, the null sink, the message
// log, and that every reader of an argument list gets a list it can read.
#include "foundation/OutputSink.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/String.h"
#include "support/CapturingSink.h"
#include "support/ScopedWorkDir.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::string Warning(const std::string& path) {
    return "\nWarning, some lines may have been missed due to a a locked " + path + " file\n";
}

// A host-style sink that reads the caller's list in place, as a careless host might: the
// print functions must still give every other reader an intact list.
class ConsumingSink : public OutputSink {
public:
    void EraseLine(int) override {}
    int Aux(int) override { return 0; }
    int VPrintError(const char* fmt, va_list* args) override { return Consume(fmt, args); }
    int VPrintInfo(const char* fmt, va_list* args) override { return Consume(fmt, args); }
    std::string last;

private:
    int Consume(const char* fmt, va_list* args) {
        char buffer[256];
        const int n = vsnprintf(buffer, sizeof buffer, fmt, *args);
        last = buffer;
        return n;
    }
};

}  // namespace

TEST(OutputSinkLayout, MatchesTheHostContract) {
    // A host's object is used through this layout: vptr, then logPath, then logFile.
    static_assert(sizeof(OutputSink) == 24);
    CapturingSink sink(false);
    const char* base = reinterpret_cast<const char*>(static_cast<OutputSink*>(&sink));
    EXPECT_EQ(reinterpret_cast<const char*>(&sink.logPath) - base, 8);
    EXPECT_EQ(reinterpret_cast<const char*>(&sink.logFile) - base, 16);
    EXPECT_EQ(sink.logPath, nullptr);
    EXPECT_EQ(sink.logFile, nullptr);
}

TEST(PrintFunctions, WithoutASinkDropTheText) {
    OutputSink* saved = GlobalOutputSink.exchange(nullptr);
    EXPECT_EQ(PrintError("lost %d", 1), 0);
    EXPECT_EQ(PrintInfo("lost %s", "too"), 0);
    EraseStatusLine(5);  // must not crash either
    GlobalOutputSink = saved;
}

TEST(PrintFunctions, RouteToTheInstalledSinkAndRestoreThePreviousOne) {
    OutputSink* before = GlobalOutputSink.load();
    {
        CapturingSink sink;
        EXPECT_EQ(GlobalOutputSink.load(), &sink);
        ForceNextError = true;
        EXPECT_EQ(PrintError("E%d", 1), 2);
        EXPECT_EQ(PrintError("E%d", 22), 3);
        EXPECT_EQ(PrintInfo("I%s", "x"), 2);
        std::vector<CapturingSink::Entry> got = sink.Entries();
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0].kind, CapturingSink::Kind::Error);
        EXPECT_EQ(got[0].text, "E1");
        EXPECT_TRUE(got[0].forced);
        EXPECT_EQ(got[1].text, "E22");
        EXPECT_FALSE(got[1].forced);  // a passing error clears the flag
        EXPECT_EQ(got[2].kind, CapturingSink::Kind::Info);
        EXPECT_FALSE(ForceNextError.load());
    }
    EXPECT_EQ(GlobalOutputSink.load(), before);
}

TEST(PrintFunctions, EraseStatusLineCallsTheSinkOnlyForANonZeroLength) {
    CapturingSink sink;
    EraseStatusLine(0);
    EraseStatusLine(7);
    EXPECT_EQ(sink.Erases(), std::vector<int>{7});
}

TEST(PrintFunctions, PrintInfoLogsIntactTextEvenWhenTheSinkConsumedItsList) {
    ScopedWorkDir dir;
    ConsumingSink sink;
    sink.logPath = strdup("messages.log");
    OutputSink* saved = GlobalOutputSink.exchange(&sink);
    const std::string longText(300, 'q');
    EXPECT_EQ(PrintInfo("%s|%d|%s\n", "abc", 42, longText.c_str()), 8 + 300);
    GlobalOutputSink = saved;
    EXPECT_EQ(sink.last, "abc|42|" + longText.substr(0, 248));
    EXPECT_EQ(ReadFile("messages.log"), Warning("messages.log") + "abc|42|" + longText + "\n");
}

TEST(PrintFunctions, PrintErrorNeverWritesTheMessageLog) {
    ScopedWorkDir dir;
    CapturingSink sink;
    sink.logPath = strdup("messages.log");
    PrintError("an error\n");
    EXPECT_FALSE(std::filesystem::exists("messages.log"));
    PrintInfo("an info\n");
    EXPECT_EQ(ReadFile("messages.log"), Warning("messages.log") + "an info\n");
}

namespace {

int LogThroughSink(OutputSink& sink, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = sink.LogToFile(fmt, &ap);
    va_end(ap);
    return n;
}

}  // namespace

TEST(MessageLog, NoPathLogsNothing) {
    ScopedWorkDir dir;
    CapturingSink sink(false);
    EXPECT_EQ(LogThroughSink(sink, "text %d\n", 1), 0);
    EXPECT_EQ(sink.logFile, nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST(MessageLog, FailedOpeningIsRetriedAndTheFirstLineWrittenIsTheWarning) {
    ScopedWorkDir dir;
    std::filesystem::create_directory("locked");
    CapturingSink sink(false);
    sink.logPath = strdup("locked");  // a directory cannot be opened for appending
    EXPECT_EQ(LogThroughSink(sink, "missed %d\n", 1), 0);
    EXPECT_EQ(sink.logFile, nullptr);

    free(sink.logPath);
    sink.logPath = strdup("log.txt");
    EXPECT_EQ(LogThroughSink(sink, "first %d\n", 2), 8);
    EXPECT_EQ(LogThroughSink(sink, "second %s\n", "x"), 9);
    EXPECT_NE(sink.logFile, nullptr);  // stays open for the sink's lifetime
    EXPECT_EQ(ReadFile("log.txt"), Warning("log.txt") + "first 2\nsecond x\n");
}

TEST(MessageLog, EveryTextIsOnDiskAtOnce) {
    // Nothing is held in the stream's buffer: another reader sees each text as it is logged.
    ScopedWorkDir dir;
    CapturingSink sink(false);
    sink.logPath = strdup("log.txt");
    const std::string big(6000, 'z');
    EXPECT_EQ(LogThroughSink(sink, "%s|%d|%s", big.c_str(), 42, big.c_str()), 12004);
    EXPECT_EQ(ReadFile("log.txt"), Warning("log.txt") + big + "|42|" + big);
}

TEST(ErrorContext, SetErrorContextArmsTheReportAndStoresItsValues) {
    LogNextError = false;
    SetErrorContext("the message", "3*2^5+1", 5, 10);
    EXPECT_TRUE(LogNextError.load());
    EXPECT_STREQ(ErrorContextMsg.data, "the message");
    EXPECT_STREQ(ErrorContextExpr.data, "3*2^5+1");
    EXPECT_EQ(ErrorContextBit, 5);
    EXPECT_EQ(ErrorContextTotal, 10);
    SetErrorContext(nullptr, nullptr, 0, 0);  // null texts store empty lines
    EXPECT_STREQ(ErrorContextMsg.data, "");
    EXPECT_STREQ(ErrorContextExpr.data, "");
    LogNextError = false;
}
