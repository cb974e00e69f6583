// Peers that connect and send nothing, or drip their frame, cost an honest client nothing:
// the server reads every connection at once and serves each frame as it becomes whole.
#include <atomic>
#include <thread>

#include "HubFixture.h"
#include "support/Numbered.h"

namespace {

// Sends a frame a byte at a time with a pause between bytes; returns the reply text.
std::string drip(uint16_t port, const std::vector<unsigned char>& frame, int pauseMs) {
    platform::Socket s = ConnectTo(port);
    s.SetTimeouts(20000, 20000);
    for (unsigned char byte : frame) {
        if (!s.SendAll(&byte, 1)) return "<cut off>";
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    std::string got;
    char buf[4096];
    for (long n; (n = s.ReceiveSome(buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    if (got.size() <= kXferHeaderSize) return "<none>";
    return got.substr(kXferHeaderSize, got.size() - kXferHeaderSize - 1);
}

class SlowPeerTest : public HubTest {
protected:
    void SetUp() override {
        std::string list;
        for (int i = 0; i < 20; ++i) list += Numbered("i", i) + "\n";
        WriteText("list.txt", list);
        WriteSettings({"list.txt"});
    }
};

TEST_F(SlowPeerTest, IdleAndDrippingPeersDoNotHoldAnHonestClient) {
    ASSERT_NE(StartHub(), 0);
    std::vector<platform::Socket> idle;
    for (int i = 0; i < 150; ++i) idle.push_back(ConnectTo(port));
    std::vector<std::string> dripped(4);
    std::vector<std::thread> drippers;
    for (int i = 0; i < 4; ++i)
        drippers.emplace_back([&, i] { dripped[i] = drip(port, Frame(Numbered("drip", i), "GN 1\n"), 5); });

    // Served while every idle peer is still waiting for its first byte and the drippers are
    // still on their frames.
    EXPECT_EQ(GetWork("honest", 2).size(), 6u);
    EXPECT_EQ(GetWork("honest2", 2).size(), 6u);
    size_t open = 0;
    for (platform::Socket& s : idle) open += StillOpen(s);
    EXPECT_EQ(open, idle.size());

    for (std::thread& t : drippers) t.join();
    for (const std::string& reply : dripped) EXPECT_EQ(reply.size(), 3u) << reply;  // "iN\n"
}

TEST_F(SlowPeerTest, TheOldestIdlePeerMakesRoomWhenTheCapIsReached) {
    ASSERT_NE(StartHub(0, [](CServerDlg& d) { d.core.maxConnections = 8; }), 0);
    std::vector<platform::Socket> idle;
    // Accepted in this order, so the first one is the oldest.
    for (int i = 0; i < 8; ++i) idle.push_back(ConnectTo(port));
    EXPECT_EQ(GetWork("honest", 1), "i0\n");
    // The honest client's connection took the place of the oldest idle one.
    ASSERT_TRUE(Eventually([&] { return !StillOpen(idle[0]); }));
    for (size_t i = 1; i < idle.size(); ++i) EXPECT_TRUE(StillOpen(idle[i])) << i;
}

TEST_F(SlowPeerTest, APeerThatSendsNothingIsClosedAtItsFirstByteDeadline) {
    ASSERT_NE(StartHub(0, [](CServerDlg& d) { d.core.firstByteTimeoutMs = 100; }), 0);
    platform::Socket silent = ConnectTo(port);
    platform::Socket started = ConnectTo(port);
    std::vector<unsigned char> frame = Frame("half", "GN 1\n");
    started.SendAll(frame.data(), 10);
    ASSERT_TRUE(Eventually([&] { return !StillOpen(silent); }));
    EXPECT_TRUE(EventuallyLogged("SOCKERR reading xfer header!"));
    // One that has begun its frame keeps the whole frame's time.
    EXPECT_TRUE(StillOpen(started));
    started.SendAll(frame.data() + 10, frame.size() - 10);
    started.ShutdownSend();
    char buf[256];
    long n = started.ReceiveSome(buf, sizeof buf);
    EXPECT_EQ(n, static_cast<long>(kXferHeaderSize + 4));
}

}  // namespace
