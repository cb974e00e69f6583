// Floods of hostile peers against the real server: what they cost it is bounded by its
// settings (the log, the connection cap, the memory of unfinished frames), and an honest
// client is served all along.
#include <poll.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "HubFixture.h"
#include "support/Numbered.h"

namespace {

// Closed by the server: the end of the stream (or a reset) is waiting.
bool closedByServer(platform::Socket& s) {
    pollfd p{s.Descriptor(), POLLIN, 0};
    if (::poll(&p, 1, 0) != 1) return false;
    char byte;
    return s.ReceiveSome(&byte, 1) <= 0;
}

// How many times the log tells of a text: its own lines, and the counts its folded lines give.
size_t timesLogged(const std::vector<std::string>& lines, const std::string& text, size_t* linesOfIt = nullptr) {
    size_t times = 0, count = 0;
    for (const std::string& line : lines) {
        const size_t at = line.find(text);
        if (at == std::string::npos) continue;
        ++count;
        unsigned long repeats = 0;
        const char* rest = line.c_str() + at + text.size();
        // A line of its own, or " (repeated once in" one more.
        times += std::sscanf(rest, " (repeated %lu times in", &repeats) == 1 ? repeats : 1;
    }
    if (linesOfIt) *linesOfIt = count;
    return times;
}

class FloodTest : public HubTest {
protected:
    void SetUp() override {
        std::string list;
        for (int i = 0; i < 200; ++i) list += Numbered("i", i) + "\n";
        WriteText("list.txt", list);
        WriteSettings({"list.txt"});
    }
};

TEST_F(FloodTest, ErrorsOfManyBadConnectionsAreFoldedIntoCounts) {
    ASSERT_NE(StartHub(0, [](CServerDlg& d) { d.foldWindowMs = 300; }), 0);
    constexpr size_t kBad = 200;
    std::vector<unsigned char> frame = Frame("bad", "GN 1\n");
    std::vector<platform::Socket> bad;
    for (size_t i = 0; i < kBad; ++i) {
        bad.push_back(ConnectTo(port));
        bad.back().SendAll(frame.data(), 30);  // a header cut short
        bad.back().ShutdownSend();
    }
    EXPECT_EQ(GetWork("honest", 1), "i0\n");
    for (platform::Socket& s : bad) ASSERT_TRUE(Eventually([&] { return closedByServer(s); }));
    // Every bad connection is told of, in a few lines.
    const std::string text = "SOCKERR reading xfer header!";
    size_t lines = 0;
    ASSERT_TRUE(Eventually([&] { return timesLogged(LogLines(), text) == kBad; })) << timesLogged(LogLines(), text);
    timesLogged(LogLines(), text, &lines);
    EXPECT_LE(lines, 10u);
    EXPECT_TRUE(LogHas(text + " (repeated "));
}

}  // namespace
