// The connection loop's rounds: frames of connections that waited in the listener's queue
// with their frame already sent are read in the round that accepts them, so that requests
// arriving while a batch is forced all join the next batch, and no connection accepted
// after them can push them out at the cap. What the connections hold for frames and replies
// grows only with what their peers send and stays within the budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "inputfiles/XferHeader.h"
#include "platform/Socket.h"
#include "server/ServerConnections.h"
#include "support/Numbered.h"
#include "support/XferFrame.h"

namespace {

TEST(ServerConnections, FramesQueuedWithTheirConnectionsAreReadInTheRoundThatAcceptsThem) {
    platform::Socket listener = platform::Socket::CreateStream();
    platform::Ipv4Endpoint local{0x7F000001, 0};
    ASSERT_TRUE(listener.Bind(local));
    ASSERT_TRUE(listener.Listen(50));
    ASSERT_TRUE(listener.LocalEndpoint(local));
    std::vector<std::string> logged;
    ServerConnections connections(listener, ServerConnections::Limits{},
                                  [&](const std::string& text) { logged.push_back(text); });

    // Whole frames, and one cut short that must wait for the rest of its bytes.
    std::vector<platform::Socket> peers;
    for (int i = 0; i < 6; ++i) {
        platform::Socket s = platform::Socket::CreateStream();
        ASSERT_TRUE(s.Connect(local, 5000));
        std::vector<unsigned char> bytes = XferFrame(Numbered("peer", i), "GN 1\n");
        ASSERT_TRUE(s.SendAll(bytes.data(), i == 5 ? 30 : bytes.size()));
        peers.push_back(std::move(s));
    }
    std::vector<ServerConnections::Frame> ready;
    ASSERT_TRUE(connections.Poll(2000, ready));
    std::set<std::string> names;
    for (const ServerConnections::Frame& f : ready) names.insert(f.header.Name());
    EXPECT_EQ(names, (std::set<std::string>{"peer0", "peer1", "peer2", "peer3", "peer4"}));
    EXPECT_EQ(connections.OpenCount(), 6u);

    std::vector<unsigned char> rest = XferFrame("peer5", "GN 1\n");
    ASSERT_TRUE(peers[5].SendAll(rest.data() + 30, rest.size() - 30));
    ready.clear();
    ASSERT_TRUE(connections.Poll(2000, ready));
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].header.Name(), "peer5");
    EXPECT_TRUE(logged.empty());
}

// A listener on a free loopback port, the connections on it and the peers of a test.
class ConnectionsTest : public ::testing::Test {
protected:
    void Start(const ServerConnections::Limits& limits, int socketBuffer = 0) {
        ASSERT_TRUE(listener.Bind(local));
        if (socketBuffer) listener.SetBufferSizes(socketBuffer);  // accepted sockets inherit it
        ASSERT_TRUE(listener.Listen(50));
        ASSERT_TRUE(listener.LocalEndpoint(local));
        connections = std::make_unique<ServerConnections>(listener, limits,
                                                          [&](const std::string& text) { logged.push_back(text); });
    }
    void TearDown() override {
        // Closing the server's side ends the sends of peers it never read.
        connections.reset();
        for (std::thread& t : senders) t.join();
    }
    // A peer that sends these bytes: at once when they fit the sockets' buffers (they are
    // there before it returns), otherwise from a thread of its own while the rounds read.
    platform::Socket& Peer(const std::vector<unsigned char>& bytes, int socketBuffer = 0) {
        platform::Socket s = platform::Socket::CreateStream();
        if (socketBuffer) s.SetBufferSizes(socketBuffer);
        EXPECT_TRUE(s.Connect(local, 5000));
        s.SetTimeouts(10000, 10000);
        peers.push_back(std::move(s));
        platform::Socket& peer = peers.back();
        if (bytes.size() <= 4096) {
            if (!bytes.empty()) {
                EXPECT_TRUE(peer.SendAll(bytes.data(), bytes.size()));
            }
        } else {
            senders.emplace_back([&peer, bytes] { peer.SendAll(bytes.data(), bytes.size()); });
        }
        return peer;
    }
    // Runs rounds until the condition holds (at most 50 rounds of up to 20 ms), checking the
    // budget after each; the names of the frames that became whole are added to names.
    bool RoundsUntil(const std::function<bool()>& condition) {
        for (int round = 0; round < 50; ++round) {
            std::vector<ServerConnections::Frame> ready;
            EXPECT_TRUE(connections->Poll(20, ready));
            EXPECT_LE(connections->HeldBytes(), connections->MaxHeldBytes());
            for (ServerConnections::Frame& f : ready) {
                names.insert(f.header.Name());
                frames.push_back(std::move(f));
            }
            if (condition()) return true;
        }
        return false;
    }
    uint64_t FrameId(const std::string& name) const {
        for (const ServerConnections::Frame& f : frames)
            if (f.header.Name() == name) return f.id;
        return 0;
    }
    // A header that announces size payload bytes, and the first `sent` of them.
    static std::vector<unsigned char> Announcing(const std::string& name, uint32_t size, size_t sent) {
        XferHeader h;
        h.SetName(name.c_str());
        h.nDataLen = h.nTextLen = size;
        std::vector<unsigned char> bytes(kXferHeaderSize + sent, 'x');
        h.Pack(bytes.data());
        return bytes;
    }

    platform::Socket listener = platform::Socket::CreateStream();
    platform::Ipv4Endpoint local{0x7F000001, 0};
    std::vector<std::string> logged;
    std::unique_ptr<ServerConnections> connections;
    std::list<platform::Socket> peers;
    std::set<std::string> names;
    std::vector<ServerConnections::Frame> frames;
    std::vector<std::thread> senders;
};

TEST_F(ConnectionsTest, AtTheCapSilentConnectionsGiveWayAndAFrameAlreadySentIsKept) {
    ServerConnections::Limits limits;
    limits.maxConnections = 4;
    Start(limits);
    // Earlier rounds: a peer that has begun its frame, and silent ones.
    std::vector<unsigned char> started = XferFrame("started", "GN 1\n");
    platform::Socket& begun = Peer(std::vector<unsigned char>(started.begin(), started.begin() + 30));
    platform::Socket& silentOld = Peer({});
    ASSERT_TRUE(RoundsUntil([&] { return connections->OpenCount() == 2; }));
    // One round: an honest frame, then more silent connections than the cap has room for.
    Peer(XferFrame("honest", "GN 1\n"));
    for (int i = 0; i < 6; ++i) Peer({});
    ASSERT_TRUE(RoundsUntil([&] { return names.count("honest") != 0; }));
    EXPECT_EQ(connections->OpenCount(), 4u);
    // The old silent one went; the frame that had begun is still read to its end.
    char byte;
    EXPECT_LE(silentOld.ReceiveSome(&byte, 1), 0);
    ASSERT_TRUE(begun.SendAll(started.data() + 30, started.size() - 30));
    ASSERT_TRUE(RoundsUntil([&] { return names.count("started") != 0; }));
    // And the honest frame is answered.
    bool sent = false;
    connections->Reply(FrameId("honest"), {'o', 'k'}, [&](bool s) { sent = s; });
    EXPECT_TRUE(sent);
}

TEST_F(ConnectionsTest, AFrameHoldsOnlyTheBytesItsPeerSent) {
    Start(ServerConnections::Limits{});
    // Headers that announce the largest payload, each followed by one byte of it.
    constexpr size_t kPeers = 64;
    for (size_t i = 0; i < kPeers; ++i) {
        Peer(Announcing(Numbered("big", static_cast<long long>(i)), kXferMaxData - 1, 1));
        if (i % 32 == 31) {
            ASSERT_TRUE(RoundsUntil([&] { return connections->OpenCount() == i + 1; }));
        }
    }
    RoundsUntil([] { return false; });  // every byte sent has arrived
    EXPECT_LE(connections->HeldBytes(), kPeers * 4096) << "announced: " << kPeers * kXferMaxData;
    EXPECT_TRUE(names.empty());
}

TEST_F(ConnectionsTest, FramesAndRepliesStayWithinTheBudgetAndAWholeFrameStillGetsIn) {
    ServerConnections::Limits limits;
    limits.maxHeldBytes = 1 << 20;
    // Small socket buffers, so that a reply its peer does not take stays with the server.
    Start(limits, 8192);
    // Unfinished frames that would need 1.5 MiB together: the one that waited longest for its
    // next bytes makes room.
    for (int i = 0; i < 48; ++i) {
        Peer(Announcing(Numbered("part", i), kXferMaxData - 1, 32 * 1024 - kXferHeaderSize));
        if (i % 16 == 15) RoundsUntil([] { return false; });
    }
    EXPECT_GT(connections->HeldBytes(), limits.maxHeldBytes / 2);
    // A whole frame of 200 KiB from an honest client still gets in.
    std::string text = "GN 1\n\n";
    text.resize(200 * 1024, 'x');
    Peer(XferFrame("honest", text));
    ASSERT_TRUE(RoundsUntil([&] { return names.count("honest") != 0; }));
    bool cut = false;
    for (const std::string& line : logged) cut = cut || line.find("cut short after") != std::string::npos;
    EXPECT_TRUE(cut);

    // Replies their peers do not take: the oldest one gives way to the newest.
    std::vector<int> decided;
    for (int i = 0; i < 6; ++i) Peer(XferFrame(Numbered("lazy", i), "GN 1\n"), 4096);
    ASSERT_TRUE(RoundsUntil([&] { return names.count("lazy5") != 0; }));
    for (int i = 0; i < 6; ++i) {
        connections->Reply(FrameId(Numbered("lazy", i)), std::vector<unsigned char>(kXferMaxData, 'r'),
                           [&decided, i](bool sent) { decided.push_back(sent ? 100 + i : i); });
        EXPECT_LE(connections->HeldBytes(), limits.maxHeldBytes);
    }
    ASSERT_FALSE(decided.empty());
    EXPECT_EQ(decided.front(), 0) << "the oldest reply, not sent";
    EXPECT_EQ(std::count(decided.begin(), decided.end(), 5), 0) << "the newest is kept";
    connections->CloseAll();  // the replies still pending tell this test's locals
}

TEST_F(ConnectionsTest, AFrameWithoutRoomWaitsForTheFrameAheadOfItAndLosesNoByte) {
    ServerConnections::Limits limits;
    limits.maxHeldBytes = 0;  // the least there is: room for one largest frame
    Start(limits);
    std::string big = "GN 1\n\n";
    big.resize(kXferMaxData - 2, 'a');
    Peer(XferFrame("first", big));
    ASSERT_TRUE(RoundsUntil([&] { return names.count("first") != 0; }));
    // Handed out to run, the first frame keeps its room: the second cannot grow meanwhile.
    std::string second = "GN 1\n\n";
    second.resize(100 * 1024, 'b');
    Peer(XferFrame("second", second));
    RoundsUntil([] { return false; });
    EXPECT_EQ(names.count("second"), 0u);
    connections->Close(FrameId("first"));
    ASSERT_TRUE(RoundsUntil([&] { return names.count("second") != 0; }));
    const std::vector<char>& bytes = frames.back().bytes;
    ASSERT_EQ(bytes.size(), kXferHeaderSize + second.size() + 2);
    EXPECT_EQ(std::string(bytes.data() + kXferHeaderSize), second);
}

}  // namespace
