// The server's window sink: the one-second throttle, the texts it posts (and who frees them),
// the message log beside it and the error report in "qorv_err.log".
#include "foundation/WindowOutput.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/FakeClock.h"
#include "support/ScopedWorkDir.h"

namespace {

struct Posted {
    uint32_t message;
    uintptr_t wParam;
    std::string text;
    bool operator==(const Posted&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Posted& p) {
    return out << "(" << p.message << ", " << p.wParam << ", \"" << p.text << "\")";
}

// Stands in for the dialog: keeps what arrives and frees each text as the receiver must.
class RecordingTarget : public PostTarget {
public:
    bool PostText(uint32_t message, uintptr_t wParam, char* text) override {
        std::lock_guard<std::mutex> lock(mutex);
        posts.push_back(Posted{message, wParam, text});
        delete[] text;
        return true;
    }
    std::mutex mutex;
    std::vector<Posted> posts;
};

// A window that is gone: the sink keeps the text and must free it (the leak checker sees it).
class ClosedTarget : public PostTarget {
public:
    bool PostText(uint32_t, uintptr_t, char*) override {
        ++refused;
        return false;
    }
    int refused = 0;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Each test starts with every module-wide value at its initial state, a fake clock, and a
// WindowOutput on a recording target as the global sink.
class WindowOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetModuleValues();
        clock.Install();
        saved = GlobalOutputSink.exchange(&sink);
    }
    void TearDown() override {
        GlobalOutputSink = saved;
        ResetModuleValues();
    }
    static void ResetModuleValues() {
        LastPostTick = 0;
        ForceNextError = false;
        LogNextError = false;
        ShowAllMessages = false;
    }

    ScopedWorkDir dir;
    FakeClock clock;
    RecordingTarget target;
    WindowOutput sink{&target};
    OutputSink* saved = nullptr;
};

Posted Error(const std::string& text) { return Posted{2024, 1, text}; }
Posted Info(const std::string& text) { return Posted{2024, 2, text}; }

}  // namespace

TEST_F(WindowOutputTest, ThrottleTable) {
    struct Step {
        uint64_t tick;
        bool error;
        bool force;
        const char* text;
        int result;  // 0 for a dropped error
    };
    const Step steps[] = {
        {10000, true, false, "E1", 2},                // long after the start: posted
        {10400, true, false, "E2", 0},                // 400 ms later: dropped
        {10400, true, true, "E3", 2},                 // forced: posted, flag cleared
        {10450, true, false, "E4", 0},                // the flag does not stay set
        {10500, false, false, "7 is composite", 14},  // dropped, but formatted and logged
        {10500, false, false, "has factor 3", 12},    // dropped likewise
        {10500, false, false, "Composite", 9},        // capital C is another word: posted
        {10500, false, false, "7 is prime", 10},      // neither word: posted
        {10600, true, false, "E5", 0},                // info texts restart the second too
        {11600, false, false, "factor", 6},           // a second after the last post
        {12600, true, false, "E6", 2},                // exactly 1000 ms passes
    };
    sink.logPath = strdup("messages.log");
    for (const Step& s : steps) {
        SCOPED_TRACE(s.text);
        clock.Set(s.tick);
        ForceNextError = s.force;
        const int result = s.error ? PrintError("%s", s.text) : PrintInfo("%s\n", s.text);
        EXPECT_EQ(result, s.error ? s.result : s.result + 1);
        if (s.error) {
            EXPECT_FALSE(ForceNextError.load());
        }
    }
    const std::vector<Posted> expected = {Error("E1"),         Error("E3"),       Info("Composite\n"),
                                          Info("7 is prime\n"), Info("factor\n"), Error("E6")};
    EXPECT_EQ(target.posts, expected);
    EXPECT_EQ(ReadFile("messages.log"),
              "\nWarning, some lines may have been missed due to a a locked messages.log file\n"
              "7 is composite\nhas factor 3\nComposite\n7 is prime\nfactor\n");
}

TEST_F(WindowOutputTest, ElapsedTimeSurvivesTheWrapOfTheTickCounter) {
    LastPostTick = 0xFFFFFF00u;
    clock.Set((uint64_t{1} << 32) + 0x10);  // 272 ms after the last post
    EXPECT_EQ(PrintError("wrapped"), 0);
    clock.Advance(728);  // 1000 ms
    EXPECT_EQ(PrintError("later"), 5);
    EXPECT_EQ(target.posts, std::vector<Posted>{Error("later")});
    EXPECT_EQ(LastPostTick.load(), 0x10u + 728u);
}

TEST_F(WindowOutputTest, InfoTextsNeitherReadNorClearTheForceFlag) {
    clock.Set(5000);
    PrintInfo("starts the second");
    clock.Set(5100);
    ForceNextError = true;
    PrintInfo("7 is composite");
    EXPECT_EQ(target.posts.size(), 1u);  // forcing does not help an info text
    EXPECT_TRUE(ForceNextError.load());
    EXPECT_EQ(PrintError("forced"), 6);
    EXPECT_FALSE(ForceNextError.load());
}

TEST_F(WindowOutputTest, ShowAllMessagesPostsEveryInfoText) {
    ShowAllMessages = true;
    clock.Set(5000);
    PrintInfo("a factor");
    PrintInfo("7 is composite");
    EXPECT_EQ(PrintError("still throttled"), 0);
    EXPECT_EQ(target.posts, (std::vector<Posted>{Info("a factor"), Info("7 is composite")}));
}

TEST_F(WindowOutputTest, LongTextsArriveWholeAtTheWindowAndInTheLog) {
    // Longer than the first buffer, so formatting retries with a fresh copy of the arguments.
    sink.logPath = strdup("messages.log");
    const std::string a(3000, 'a');
    const std::string b(3000, 'b');
    const std::string expected = a + "|42|" + b;
    clock.Set(5000);
    EXPECT_EQ(PrintInfo("%s|%d|%s", a.c_str(), 42, b.c_str()), 6004);
    ForceNextError = true;
    const std::string e(5000, 'e');
    EXPECT_EQ(PrintError("%s", e.c_str()), 5000);
    ASSERT_EQ(target.posts.size(), 2u);
    EXPECT_EQ(target.posts[0], Info(expected));
    EXPECT_EQ(target.posts[1], Error(e));
    const std::string log = ReadFile("messages.log");
    ASSERT_GE(log.size(), expected.size());
    EXPECT_EQ(log.substr(log.size() - expected.size()), expected);
}

TEST_F(WindowOutputTest, TextsThatCannotBeFormattedAreDroppedWithoutLooping) {
    // In the C locale a non-ASCII wide character cannot be converted: vsnprintf fails.
    clock.Set(5000);
    ForceNextError = true;
    EXPECT_EQ(PrintError("%ls", L"\u00e9"), 0);
    clock.Advance(1000);
    EXPECT_EQ(PrintInfo("%ls", L"\u00e9"), 0);
    EXPECT_TRUE(target.posts.empty());
}

TEST(WindowOutput, RefusedPostsAreFreedByTheSinkAndStillCountAsPassed) {
    FakeClock clock(50000);
    clock.Install();
    LastPostTick = 0;
    ClosedTarget closed;
    WindowOutput sink(&closed);
    OutputSink* saved = GlobalOutputSink.exchange(&sink);
    EXPECT_EQ(PrintError("error %d", 1), 7);
    clock.Advance(1000);
    EXPECT_EQ(PrintInfo("info %d", 2), 6);
    EXPECT_EQ(closed.refused, 2);
    EXPECT_EQ(LastPostTick.load(), 51000u);

    WindowOutput noWindow(nullptr);  // no window at all: freed likewise
    GlobalOutputSink = &noWindow;
    clock.Advance(1000);
    EXPECT_EQ(PrintError("lost"), 4);
    GlobalOutputSink = saved;
    LastPostTick = 0;
}

TEST_F(WindowOutputTest, EraseLineAndAuxDoNothing) {
    EraseStatusLine(12);
    EXPECT_EQ(sink.Aux(3), 0);
    EXPECT_TRUE(target.posts.empty());
}

TEST_F(WindowOutputTest, ErrorReportWaitsForAnErrorThatPassesThenIsWrittenOnce) {
    clock.Set(5000);
    PrintInfo("posted");  // starts the second
    SetErrorContext("m", "e", 5, 10);
    clock.Set(5400);
    EXPECT_EQ(PrintError("dropped"), 0);
    EXPECT_FALSE(std::filesystem::exists("qorv_err.log"));
    EXPECT_TRUE(LogNextError.load());

    ForceNextError = true;
    EXPECT_EQ(PrintError("bad %s at %d\n", "residue", 7), 17);
    EXPECT_FALSE(LogNextError.load());
    const std::vector<std::string> lines = Lines(ReadFile("qorv_err.log"));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], std::string(71, '-'));
    EXPECT_TRUE(std::regex_match(
        lines[1], std::regex(R"(Error occuring in Qorv at \w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4})")))
        << lines[1];
    EXPECT_EQ(lines[2], "Expr = e");
    EXPECT_EQ(lines[3], "Failed at bit 5 of 10");
    EXPECT_EQ(lines[4], "Msg = m");
    EXPECT_EQ(lines[5], "bad residue at 7");
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(target.posts.back(), Error("bad residue at 7\n"));

    // Only the armed error is reported; the report appends to what is there.
    ForceNextError = true;
    PrintError("next");
    SetErrorContext("m2", "e2", 1, 2);
    ForceNextError = true;
    PrintError("again\n");
    const std::vector<std::string> after = Lines(ReadFile("qorv_err.log"));
    ASSERT_EQ(after.size(), 14u);
    EXPECT_EQ(after[9], "Expr = e2");
    EXPECT_EQ(after[12], "again");
    EXPECT_EQ(after[13], "");
}

TEST_F(WindowOutputTest, UnwritableErrorLogLosesTheReportButNotTheText) {
    std::filesystem::create_directory("qorv_err.log");
    SetErrorContext("m", "e", 1, 2);
    clock.Set(5000);
    EXPECT_EQ(PrintError("still shown"), 11);
    EXPECT_FALSE(LogNextError.load());
    EXPECT_EQ(target.posts, std::vector<Posted>{Error("still shown")});
}
