// The connection loop's rounds: frames of connections that waited in the listener's queue
// with their frame already sent are read in the round that accepts them, so that requests
// arriving while a batch is forced all join the next batch.
#include <gtest/gtest.h>

#include <set>
#include <string>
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

}  // namespace
