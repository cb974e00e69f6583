// Floods of hostile peers against the real server: what they cost it is bounded by its
// settings (the log, the connection cap, the memory of unfinished frames), and an honest
// client is served all along.
#include <poll.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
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
    ASSERT_NE(StartHub(0, [](CServerDlg& d) { d.core.foldWindowMs = 300; }), 0);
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

TEST_F(FloodTest, AConnectFloodAtTheCapDoesNotResetAnHonestClient) {
    ASSERT_NE(StartHub(0, [](CServerDlg& d) { d.core.maxConnections = 4; }), 0);
    // Silent connections from several threads, faster than the server takes them, so that
    // the listener's queue is full of them around the honest client's connections; each
    // thread keeps its newest 20 open, more than the cap together.
    std::atomic<bool> stop{false};
    std::atomic<size_t> made{0};
    std::vector<std::thread> flood;
    for (int t = 0; t < 4; ++t)
        flood.emplace_back([&] {
            std::deque<platform::Socket> open;
            while (!stop) {
                open.push_back(ConnectTo(port));
                ++made;
                if (open.size() > 20) open.pop_front();
            }
        });
    ASSERT_TRUE(Eventually([&] { return made > 200; }));
    // The honest client reports the item of each reply before it asks again, and tries again
    // when a request gets no reply, as a real client does. A connection the kernel refuses
    // while the listener's queue is full never reached the server. A request whose connection
    // the server accepts before its frame arrives is silent for a moment and can still give way
    // to the flood (on a slow build); that must stay rare, where the old eviction dropped almost
    // every honest frame.
    constexpr size_t kRequests = 40;
    constexpr size_t kMostRetried = kRequests / 10;
    size_t served = 0, retried = 0;
    std::string last, missed;
    for (size_t i = 0; i < kRequests; ++i) {
        const std::string request = (last.empty() ? "" : "PR C_" + last + "\n") + "GN 1\n";
        std::string reply;
        for (int attempt = 0; attempt < 5; ++attempt) {
            reply = Exchange("honest", request, true);
            if (reply.size() > 1 && reply.front() != '<' && reply.back() == '\n') break;
            if (reply != "<no connection>") ++retried;
            if (missed.empty()) missed = "request " + std::to_string(i) + " got " + reply;
        }
        if (reply.size() > 1 && reply.front() != '<' && reply.back() == '\n') {
            ++served;
            last = reply.substr(0, reply.size() - 1);
        }
    }
    stop = true;
    for (std::thread& t : flood) t.join();
    EXPECT_EQ(served, kRequests) << made << " connections made meanwhile; " << missed;
    EXPECT_LE(retried, kMostRetried) << made << " connections made meanwhile; " << missed;
}

}  // namespace
