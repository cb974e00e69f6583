// The socket layer on loopback: the settings' address rule, checked binds, exact reads over
// split sends, a listener stopped from another thread, time-outs on accepted connections,
// and sends to a vanished peer that fail instead of killing the process.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/Socket.h"
#include "support/Eventually.h"

namespace {

using platform::Ipv4Endpoint;
using platform::Socket;
namespace wsa = platform::wsa;

constexpr uint32_t kLoopback = 0x7F000001;

// A listener on a free loopback port.
Socket listenOnLoopback(Ipv4Endpoint& bound) {
    Socket s = Socket::CreateStream();
    EXPECT_TRUE(s.IsOpen());
    EXPECT_TRUE(s.SetReuseAddress());
    EXPECT_TRUE(s.Bind({kLoopback, 0}));
    EXPECT_TRUE(s.Listen(50));
    EXPECT_TRUE(s.LocalEndpoint(bound));
    return s;
}

// Whether the thread of this process with that id sleeps in a blocking call (its state in
// /proc is "S").
bool Sleeping(pid_t thread) {
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t name = stat.rfind(')');  // the state follows the name in parentheses
    return name != std::string::npos && stat.compare(name + 1, 3, " S ") == 0;
}

Socket connectTo(const Ipv4Endpoint& where) {
    Socket c = Socket::CreateStream();
    EXPECT_TRUE(c.Connect(where, 2000)) << platform::LastSocketError();
    return c;
}

TEST(ParseDottedIPv4, SettingsAddressRule) {
    struct Case {
        const char* text;
        uint32_t expected;
    } cases[] = {
        {"127.0.0.1", 0x7F000001},
        {"255.255.255.0", 0xFFFFFF00},
        {"10,1-2.3", 0x0A010203},      // any of the three separators
        {"1..2.3.4", 0x01020304},  // runs of separators count as one
        {"0.1.2.3", 0},                // first part must be at least 1
        {"256.1.2.3", 0},
        {"1.256.2.3", 0},
        {"1.2.3", 0},                  // three parts
        {"1.2.3.", 0},                 // empty fourth part
        {"1.2.3.4x", 0},               // letters in the fourth part
        {"1.2.3.4.5", 0},              // the fourth part is the whole rest
        {"1.2.3.256", 0},
        {"1.2.3.99999999999999999999", 0},  // no wrap-around back into range
        {"1x.2.3.4", 0x01020304},      // leading digits of the first three parts
        {"localhost", 0},
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::ParseDottedIPv4(c.text), c.expected) << c.text;
    EXPECT_EQ(platform::ParseDottedIPv4(nullptr), 0u);
}

TEST(ResolveIpv4, LiteralsNamesAndFailures) {
    uint32_t a = 0;
    ASSERT_TRUE(platform::ResolveIpv4("192.168.7.9", a));
    EXPECT_EQ(a, 0xC0A80709u);
    EXPECT_EQ(platform::LastSocketError(), 0);
    ASSERT_TRUE(platform::ResolveIpv4("localhost", a));
    EXPECT_EQ(a >> 24, 127u);
    EXPECT_FALSE(platform::ResolveIpv4("", a));
    EXPECT_EQ(platform::LastSocketError(), wsa::kHostNotFound);
    EXPECT_FALSE(platform::ResolveIpv4(nullptr, a));
    // Reverse lookups: loopback has a name, a documentation address none.
    EXPECT_TRUE(platform::HasReverseName(0x7F000001));
    EXPECT_EQ(platform::LastSocketError(), 0);
    EXPECT_FALSE(platform::HasReverseName(0xC0000207));  // 192.0.2.7
    EXPECT_GE(platform::LastSocketError(), wsa::kHostNotFound);
    EXPECT_EQ(platform::FormatIpv4(0x7F000001), "127.0.0.1");
    EXPECT_EQ(platform::PortFromSetting(23147), 23147);
    EXPECT_EQ(platform::PortFromSetting(888888888), 888888888 & 0xFFFF);
}

TEST(MapSocketErrno, WindowsNumbersTheCallersCompare) {
    struct Case {
        int err;
        int32_t wsa;
    } cases[] = {{0, 0},
                 {ECONNRESET, wsa::kConnectionReset},
                 {EPIPE, wsa::kConnectionReset},
                 {ECONNREFUSED, wsa::kConnectionRefused},
                 {EAGAIN, wsa::kWouldBlock},
                 {ETIMEDOUT, wsa::kTimedOut},
                 {EADDRINUSE, wsa::kAddressInUse},
                 {ENOTSUP, 10000 + ENOTSUP}};
    for (const Case& c : cases) EXPECT_EQ(platform::MapSocketErrno(c.err), c.wsa) << c.err;
    EXPECT_TRUE(platform::SocketsStartup());
    platform::SocketsCleanup();
}

TEST(SocketBind, FailuresAreReportedNotHidden) {
    Ipv4Endpoint bound;
    Socket first = listenOnLoopback(bound);

    // A second listener on a port in use: reuse-address does not let it steal the port.
    Socket second = Socket::CreateStream();
    ASSERT_TRUE(second.SetReuseAddress());
    EXPECT_FALSE(second.Bind(bound));
    EXPECT_EQ(platform::LastSocketError(), wsa::kAddressInUse);

    // The settings' default address is no local address.
    Socket third = Socket::CreateStream();
    EXPECT_FALSE(third.Bind({0xFFFFFF00, 0}));
    EXPECT_NE(platform::LastSocketError(), 0);
}

TEST(SocketStream, ExactReadsAcrossSplitSendsAndEarlyClose) {
    Ipv4Endpoint bound;
    Socket listener = listenOnLoopback(bound);
    std::thread peer([&] {
        Socket c = connectTo(bound);
        std::vector<char> header(68);
        for (size_t i = 0; i < header.size(); ++i) header[i] = static_cast<char>(i);
        ASSERT_TRUE(c.SendAll(header.data(), 40));
        std::this_thread::yield();
        ASSERT_TRUE(c.SendAll(header.data() + 40, 28));
        ASSERT_TRUE(c.SendAll("abc", 3));  // then closes before the 10 bytes asked for
    });
    Ipv4Endpoint from;
    Socket conn = listener.Accept(5000, &from);
    ASSERT_TRUE(conn.IsOpen());
    EXPECT_EQ(from.address, kLoopback);

    char buf[68];
    size_t got = 0;
    ASSERT_EQ(conn.ReceiveExact(buf, 68, got), Socket::ReceiveStatus::Complete);
    EXPECT_EQ(got, 68u);
    for (size_t i = 0; i < 68; ++i) ASSERT_EQ(buf[i], static_cast<char>(i));
    peer.join();

    char rest[10];
    EXPECT_EQ(conn.ReceiveExact(rest, 10, got), Socket::ReceiveStatus::Closed);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(std::memcmp(rest, "abc", 3), 0);
    EXPECT_EQ(conn.ReceiveSome(rest, 10), 0);
    EXPECT_TRUE(conn.Close());
    EXPECT_TRUE(conn.Close());  // a second close is harmless
}

TEST(SocketStream, SilentPeerTimesOutAndNonBlockingReadsSayWouldBlock) {
    Ipv4Endpoint bound;
    Socket listener = listenOnLoopback(bound);
    Socket client = connectTo(bound);
    Socket conn = listener.Accept(100);
    ASSERT_TRUE(conn.IsOpen());

    char buf[4];
    size_t got = 99;
    EXPECT_EQ(conn.ReceiveExact(buf, 4, got), Socket::ReceiveStatus::Failed);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(platform::LastSocketError(), wsa::kTimedOut);

    ASSERT_TRUE(client.SetNonBlocking(true));
    EXPECT_EQ(client.ReceiveSome(buf, 4), -1);
    EXPECT_EQ(platform::LastSocketError(), wsa::kWouldBlock);
}

TEST(SocketStream, SendToVanishedPeerFailsWithoutSignal) {
    Ipv4Endpoint bound;
    Socket listener = listenOnLoopback(bound);
    Socket client = connectTo(bound);
    {
        Socket conn = listener.Accept(1000);
        ASSERT_TRUE(conn.IsOpen());
    }  // the server side closes at once
    std::vector<char> block(65536, 'x');
    bool failed = false;
    for (int i = 0; i < 200 && !failed; ++i) failed = !client.SendAll(block.data(), block.size());
    ASSERT_TRUE(failed);
    EXPECT_EQ(platform::LastSocketError(), wsa::kConnectionReset);
}

TEST(SocketConnect, RefusedPortsAndTimeoutPath) {
    Ipv4Endpoint bound;
    {
        Socket gone = listenOnLoopback(bound);
    }  // nobody listens on that port now
    for (uint32_t timeout : {0u, 2000u}) {
        Socket c = Socket::CreateStream();
        EXPECT_FALSE(c.Connect(bound, timeout));
        EXPECT_EQ(platform::LastSocketError(), wsa::kConnectionRefused) << timeout;
    }
}

TEST(SocketListener, ShutdownFromAnotherThreadStopsAccept) {
    Ipv4Endpoint bound;
    Socket listener = listenOnLoopback(bound);

    // One connection is served first, as the server loop does before the stop comes.
    std::thread peer([&] { Socket c = connectTo(bound); });
    Socket served = listener.Accept(1000);
    EXPECT_TRUE(served.IsOpen());
    peer.join();

    const pid_t acceptor = static_cast<pid_t>(syscall(SYS_gettid));
    std::thread stopper([&] {
        Eventually([&] { return Sleeping(acceptor); });  // inside accept
        listener.ShutdownBoth();
    });
    Socket none = listener.Accept(1000);  // blocks until the stop, or fails at once after it
    stopper.join();
    EXPECT_FALSE(none.IsOpen());
    EXPECT_TRUE(listener.WasShutDown());
    // The loop listens again before each accept; a stopped listener must stay stopped.
    EXPECT_FALSE(listener.Listen(50));
    EXPECT_FALSE(listener.Accept(1000).IsOpen());
}

TEST(SocketListener, MovedSocketKeepsDescriptor) {
    Ipv4Endpoint bound;
    Socket a = listenOnLoopback(bound);
    int fd = a.Descriptor();
    Socket b(std::move(a));
    EXPECT_FALSE(a.IsOpen());
    EXPECT_EQ(b.Descriptor(), fd);
    Socket c;
    c = std::move(b);
    EXPECT_EQ(c.Descriptor(), fd);
    EXPECT_TRUE(c.SetBufferSizes(0x40000));
}

}  // namespace
