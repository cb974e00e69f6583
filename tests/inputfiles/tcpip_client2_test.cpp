// Tests of the framed work-protocol client against a scripted peer on 127.0.0.1: the
// request frames it writes, the replies it accepts, and every reply and send it refuses.
#include "inputfiles/tcpip_client2.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/OutputSink.h"
#include "foundation/Zlib.h"
#include "inputfiles/XferHeader.h"
#include "platform/SharedLibrary.h"
#include "support/CapturingSink.h"
#include "support/Eventually.h"
#include "support/LoopbackFrameServer.h"

namespace {

constexpr const char* kLoopback = "127.0.0.1";

// "3*2^100+1\n" repeated: a text that deflates well, like a batch of results.
std::string Lines(int n) {
    // One line is 10 bytes, so Lines(n) is 10 * n bytes long without the NUL. The size limits
    // worked out below depend on this.
    std::string s;
    for (int i = 0; i < n; ++i) s += "3*2^100+1\n";
    return s;
}

std::vector<unsigned char> Bytes(const std::string& s, bool withNul) {
    std::vector<unsigned char> v(s.begin(), s.end());
    if (withNul) v.push_back(0);
    return v;
}

// Receive returns a malloc-style block owned by the caller, so it has to go back through std::free
// and not delete.
struct FreeFrame {
    void operator()(char* p) const { std::free(p); }
};
using Frame = std::unique_ptr<char, FreeFrame>;

// What the peer saw on each connection: the request frame and the bytes after it.
struct Seen {
    // The lock covers Add, which runs on the peer's side. The tests read the vectors without it,
    // and so do that only after the peer has been destroyed.
    std::mutex lock;
    std::vector<WireFrame> frames;
    std::vector<size_t> restBytes;

    void Add(std::optional<WireFrame> f, size_t rest) {
        std::lock_guard<std::mutex> g(lock);
        // A connection that brought no whole frame adds nothing to frames but still adds to
        // restBytes. The size of restBytes is therefore the number of connections, even where a
        // send was refused.
        if (f) frames.push_back(*f);
        restBytes.push_back(rest);
    }
};

// The zlib binding and the library overrides are process-wide, so they are reset on both sides of
// a test. Otherwise a test that hides zlib would decide what the next one finds.
class Client2Test : public ::testing::Test {
protected:
    void SetUp() override {
        UnloadZlib();
        platform::ClearLibraryOverrides();
    }
    void TearDown() override {
        UnloadZlib();
        platform::ClearLibraryOverrides();
    }

    // Clients made after this have no zlib.
    static void HideZlib() {
        // Unloading comes first, since an override affects only a later load and a binding already
        // made would stay in use.
        UnloadZlib();
        platform::SetLibraryOverride("zlib1.dll", "/nonexistent/libz-missing.so.1");
    }

    // A peer that records one request and answers it with reply (nothing when empty).
    std::unique_ptr<LoopbackFrameServer> Peer(Seen& seen, std::vector<unsigned char> reply = {}) {
        // The handler copies reply but holds seen by reference, so a Seen must be declared before
        // its peer and outlive it. Sending is shut down before the rest is read: the client then
        // sees the end of the reply, while ReadRest waits for the client to close its side.
        return std::make_unique<LoopbackFrameServer>([&seen, reply](platform::Socket& c) {
            auto f = ReadWireFrame(c);
            if (!reply.empty()) c.SendAll(reply.data(), reply.size());
            c.ShutdownSend();
            seen.Add(std::move(f), ReadRest(c).size());
        });
    }

    // One whole exchange: connect, send, receive when asked, close.
    Frame Exchange(tcpip_client2& client, uint16_t port, const char* text, bool noCompress, bool receive) {
        // These are EXPECTs, so the exchange runs on after a failure and still closes the client.
        // With receive false the result is a null frame, which the caller may ignore.
        EXPECT_EQ(client.Connect(kLoopback, port), 0);
        EXPECT_EQ(client.Send(text, noCompress), 0);
        Frame reply(receive ? client.Receive() : nullptr);
        client.Close();
        return reply;
    }

    CapturingSink sink;
};

TEST_F(Client2Test, RequestFramesOnTheWire) {
    const std::string sixty(60, 'k');
    const std::string batch = Lines(5000);
    const std::string login = LoginText("alice", true);
    const std::string results = PrimeLine("3*2^100+1") + CompositeLine("5*2^100+1", 0xDEADBEEF01ull) +
                                NotDoneLine("7*2^100+1") + LogoutLine("alice");
    // The last two columns differ in meaning: compressed says whether this payload was deflated,
    // canCompress whether the client announces that it handles compression. A short text gives 0
    // and 1, while suppressing compression or lacking zlib gives 0 and 0. The text pointers refer
    // to the strings above, which must stay alive throughout the loop.
    const struct {
        const char* what;
        const char* clientName;
        const char* text;
        bool noCompress;
        bool zlib;
        const char* expectedName;
        int compressed;
        int canCompress;
    } cases[] = {
        {"login frame", "alice", login.c_str(), false, true, "alice", 0, 1},
        {"results only", "alice", results.c_str(), false, true, "alice", 1, 1},
        {"short text stays plain", "alice", "GN 10\n", false, true, "alice", 0, 1},
        {"empty text", "alice", "", false, true, "alice", 0, 1},
        {"null name", nullptr, "GN 1\n", false, true, "QorvClient", 0, 1},
        {"long name is cut", sixty.c_str(), "GN 1\n", false, true, "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk", 0, 1},
        {"compressible text is deflated", "alice", batch.c_str(), false, true, "alice", 1, 1},
        {"compression suppressed", "alice", batch.c_str(), true, true, "alice", 0, 0},
        {"client without zlib", "alice", batch.c_str(), false, false, "alice", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // This must precede the client's construction, because the client settles zlibAvailable
        // when it is made.
        if (!c.zlib) HideZlib();
        Seen seen;
        {
            auto peer = Peer(seen);
            tcpip_client2 client(c.clientName);
            EXPECT_EQ(client.zlibAvailable, c.zlib);
            Exchange(client, peer->Port(), c.text, c.noCompress, false);
        }
        platform::ClearLibraryOverrides();
        ASSERT_EQ(seen.frames.size(), 1u);
        const WireFrame& f = seen.frames[0];
        // Lengths on the wire include the terminating NUL: "GN 10\n" has 6 characters and travels
        // as 7 bytes.
        const size_t textLen = std::strlen(c.text) + 1;
        EXPECT_EQ(f.header.nTextLen, textLen);
        EXPECT_EQ(f.header.bCompressed, c.compressed);
        EXPECT_EQ(f.header.bCanCompress, c.canCompress);
        EXPECT_EQ(f.header.reserved, 0);
        EXPECT_EQ(f.header.Name(), c.expectedName);
        // The name field has a fixed size, so the bytes behind a shorter name must be zero and not
        // leftovers from memory.
        for (size_t i = f.header.Name().size(); i < kXferNameSize; ++i) ASSERT_EQ(f.header.szName[i], 0);
        if (c.compressed) {
            EXPECT_TRUE(f.inflated) << "the payload must inflate to exactly nTextLen bytes";
            EXPECT_LT(f.header.nDataLen, f.header.nTextLen);
        } else {
            EXPECT_EQ(f.header.nDataLen, textLen);
        }
        EXPECT_EQ(f.text, std::string(c.text, textLen));
        EXPECT_EQ(seen.restBytes[0], 0u) << "bytes after the frame";
    }
}

TEST_F(Client2Test, EmptyTextIsOneFrameOf69Bytes) {
    // The handler counts raw bytes without parsing a frame, so a stray byte before or after it
    // would change the total. The 69 bytes are a header of 68 and the NUL of the empty text. The
    // counter is atomic because the peer's handler writes it.
    std::atomic<size_t> total{0};
    {
        LoopbackFrameServer peer([&](platform::Socket& c) { total = ReadRest(c).size(); });
        tcpip_client2 client("alice");
        Exchange(client, peer.Port(), "", false, false);
    }
    EXPECT_EQ(total.load(), 69u);
}

TEST_F(Client2Test, RepliesTheClientAccepts) {
    const std::string work = "3*2^100+1\n5*2^100+1\n";
    const std::string bigWork = Lines(20000);
    const std::string largest(0x3FFFF, 'a');  // with its NUL: nDataLen 0x40000
    const std::string noData(kNoDataReply);
    // The first three replies cover plain, deflated and no-data answers. The fourth sits exactly
    // on the limit of 262144 payload bytes, and the refusal test below starts one byte higher.
    const struct {
        const char* what;
        std::vector<unsigned char> reply;
        const std::string& text;
        int compressedFlag;  // as received
    } cases[] = {
        {"plain work", ReplyFrame(work, false), work, 0},
        {"compressed work", ReplyFrame(bigWork, true), bigWork, 1},
        {"no data", ReplyFrame(noData, false), noData, 0},
        {"largest payload", ReplyFrame(largest, false), largest, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Seen seen;
        Frame frame;
        {
            auto peer = Peer(seen, c.reply);
            tcpip_client2 client("alice");
            frame = Exchange(client, peer->Port(), GetWorkLine(10).c_str(), false, true);
            EXPECT_EQ(client.lastError, 0);
        }
        ASSERT_EQ(seen.frames.size(), 1u);
        EXPECT_EQ(seen.frames[0].text, std::string("GN 10\n", 7));
        ASSERT_NE(frame, nullptr);
        // The returned block has the shape of a frame, header first, but its text is already
        // inflated. nDataLen is then the inflated length, 200001 for the 20000 lines, while
        // bCompressed still tells how the reply arrived.
        const XferHeader h = XferHeader::Unpack(frame.get());
        EXPECT_EQ(h.nTextLen, c.text.size() + 1);
        EXPECT_EQ(h.nDataLen, c.text.size() + 1);
        EXPECT_EQ(h.bCompressed, c.compressedFlag);
        EXPECT_EQ(std::string(frame.get() + kXferHeaderSize), c.text);
        // nTextLen already counts the text's own NUL, so this index is one byte beyond it. The
        // block must therefore hold at least header + nTextLen + 1 bytes.
        EXPECT_EQ(frame.get()[kXferHeaderSize + h.nTextLen], '\0') << "the extra NUL after the text";
        EXPECT_TRUE(sink.Errors().empty());
    }
    // 68 bytes of header plus 8 of payload, which are the 7 characters of the reply and its NUL.
    EXPECT_EQ(ReplyFrame(kNoDataReply, false).size(), 76u);
}

// A reply frame with a header the peer chose and the given payload bytes.
std::vector<unsigned char> Raw(uint32_t textLen, uint32_t dataLen, uint8_t compressed,
                               const std::vector<unsigned char>& payload) {
    // The lengths are taken as given and not checked against the payload, which lets a case
    // announce more or less than it sends.
    XferHeader h;
    h.nTextLen = textLen;
    h.nDataLen = dataLen;
    h.bCompressed = compressed;
    return FrameBytes(h, payload);
}

TEST_F(Client2Test, RepliesTheClientRefuses) {
    const std::vector<unsigned char> text = Bytes(std::string(1000, 'w'), true);  // 1001 bytes
    const std::vector<unsigned char> stream = SystemDeflate(text);
    const uint32_t streamLen = static_cast<uint32_t>(stream.size());
    std::vector<unsigned char> corrupt = stream;
    // Two bytes are flipped because a changed byte in the middle may still decode to something.
    // The second one lies in the last four bytes, where a zlib stream keeps its Adler-32 checksum,
    // so the stream cannot pass either way.
    corrupt[corrupt.size() / 2] ^= 0x55;
    corrupt[corrupt.size() - 3] ^= 0x55;
    std::vector<unsigned char> header30 = Raw(8, 8, 0, {});
    // Cuts the frame inside its 68-byte header, so the client cannot even learn the payload
    // length.
    header30.resize(30);
    std::vector<unsigned char> cut = Raw(100, 100, 0, std::vector<unsigned char>(40, 'c'));

    // The stream inflates to 1001 bytes. Announcing 901 makes inflate itself run out of room (-5
    // is zlib's Z_BUF_ERROR), while 996 leaves enough slack for inflate to finish, and the length
    // comparison then refuses the result. Announcing 1002 reaches the same comparison from the
    // other side. The first case carries no payload at all, since the header alone must be enough
    // to refuse 0x40001 bytes.
    const struct {
        const char* what;
        std::vector<unsigned char> reply;
        const char* message;  // a text the client must print; nullptr: none
        bool forced;          // that text goes out with ForceNextError set
    } cases[] = {
        {"payload above the limit", Raw(0x40001, 0x40001, 0, {}), nullptr, false},
        {"peer closes inside the header", header30, nullptr, false},
        {"payload cut short", cut, "Socket closed out on us 0 arrived after getting 40 bytes of 100 needed of data",
         false},
        {"announced text absurdly long", Raw(0xFFFFFFF0, streamLen, 1, stream), "is not one whole text", false},
        {"inflates to far more than announced", Raw(901, streamLen, 1, stream), "large inflate error: -5\n", false},
        {"inflates to a little more", Raw(996, streamLen, 1, stream),
         "Error, should have decompressed to 996 bytes, not 1001 bytes\n", true},
        {"inflates to less", Raw(1002, streamLen, 1, stream),
         "Error, should have decompressed to 1002 bytes, not 1001 bytes\n", true},
        {"corrupt stream", Raw(1001, streamLen, 1, corrupt), "large inflate error", false},
        {"announced text longer than the payload", Raw(50, 10, 0, Bytes("123456789", true)), "is not one whole text",
         false},
        {"text without its NUL", Raw(10, 10, 0, Bytes("abcdefghij", false)), "is not one whole text", false},
        {"empty payload", Raw(0, 0, 0, {}), "is not one whole text", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sink.Clear();
        // The flag is global, so one left set by an earlier case would mark this case's first text
        // as forced.
        ForceNextError = false;
        Seen seen;
        Frame frame;
        {
            auto peer = Peer(seen, c.reply);
            tcpip_client2 client("alice");
            frame = Exchange(client, peer->Port(), "GN 5\n", false, true);
        }
        EXPECT_EQ(frame, nullptr);
        // Refusals without a message must be wholly silent; a null frame is then the only sign the
        // caller gets.
        if (!c.message) {
            EXPECT_EQ(sink.Count(), 0u) << sink.AllText();
            continue;
        }
        bool found = false;
        // Other texts may be printed beside the expected one, so the search covers all entries and
        // checks the forced mark only on those that match.
        for (const auto& e : sink.Entries()) {
            if (e.text.find(c.message) == std::string::npos) continue;
            found = true;
            EXPECT_EQ(e.forced, c.forced);
        }
        EXPECT_TRUE(found) << "printed: " << sink.AllText();
    }
}

TEST_F(Client2Test, CompressedReplyToAClientWithoutZlib) {
    HideZlib();
    Seen seen;
    Frame frame;
    {
        auto peer = Peer(seen, ReplyFrame(Lines(100), true));
        tcpip_client2 client("alice");
        ASSERT_FALSE(client.zlibAvailable);
        frame = Exchange(client, peer->Port(), "GN 100\n", false, true);
    }
    EXPECT_EQ(frame, nullptr);
    // The whole list is compared, so the hint must be printed exactly once and with nothing else
    // at that level.
    EXPECT_EQ(sink.Infos(), std::vector<std::string>{"Error, server replied to us with compressed data & we can't "
                                                     "handle it!! Find the zLib.dll and restart Qorv\n"});
    ASSERT_EQ(seen.frames.size(), 1u);
    // The request had already announced that this client cannot take compressed data, and the peer
    // compressed its reply regardless. The client must therefore check the reply's own flag.
    EXPECT_EQ(seen.frames[0].header.bCanCompress, 0);
}

TEST_F(Client2Test, SendRefusesWhatTheServerCouldNotTake) {
    const std::string justFits(0x3FFFE, 'x');  // payload 0x3FFFF
    const std::string atLimit(0x3FFFF, 'x');   // payload 0x40000
    // 0x40000 / 10 is 26214 lines or 262140 bytes; four more make 262144, and the NUL brings the
    // text to 262145, one above the limit. It would deflate to very little, so only a check on the
    // text length can refuse it.
    const std::string bigCompressible = Lines(0x40000 / 10) + "yyyy";  // text 0x40000 + NUL
    // 26214 lines and 3 bytes of filler make 262143 characters, 262144 with the NUL. The limit
    // differs by kind: a plain payload must stay below 262144, while a text that is deflated may
    // reach it.
    const std::string largestCompressible = Lines(0x3FFFF / 10) + std::string(0x3FFFF % 10, 'y');  // text 0x40000
    const struct {
        const char* what;
        const std::string& text;
        bool noCompress;
        int result;
        const char* message;
    } cases[] = {
        {"largest plain payload", justFits, true, 0, nullptr},
        {"plain payload at the limit", atLimit, true, kClient2TooLarge,
         "ERROR, Trying to send too many bytes to server.  Max allowed is 262144, and we are trying to send 262144\n"},
        {"largest text, deflated", largestCompressible, false, 0, nullptr},
        {"text the server cannot inflate", bigCompressible, false, kClient2TooLarge,
         "ERROR, Trying to send too many bytes to server.  Max allowed is 262144, and we are trying to send 262145\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sink.Clear();
        Seen seen;
        {
            auto peer = Peer(seen);
            tcpip_client2 client("alice");
            ASSERT_EQ(client.Connect(kLoopback, peer->Port()), 0);
            EXPECT_EQ(client.Send(c.text.c_str(), c.noCompress), c.result);
            // A refused send reports its reason twice, as the return value and as a socket-style
            // code in lastError.
            EXPECT_EQ(client.lastError, c.result == 0 ? 0 : platform::wsa::kMessageSize);
            client.Close();
        }
        if (c.result == 0) {
            ASSERT_EQ(seen.frames.size(), 1u);
            EXPECT_EQ(seen.frames[0].text.size(), c.text.size() + 1);
            EXPECT_TRUE(sink.Errors().empty());
        } else {
            EXPECT_TRUE(seen.frames.empty()) << "nothing may reach the wire";
            // One entry with zero bytes proves that the connection was made and closed without any
            // part of a frame, not even the header, being sent.
            ASSERT_EQ(seen.restBytes.size(), 1u);
            EXPECT_EQ(seen.restBytes[0], 0u);
            ASSERT_EQ(sink.Entries().size(), 1u);
            EXPECT_EQ(sink.Entries()[0].text, c.message);
            EXPECT_TRUE(sink.Entries()[0].forced);
        }
    }
}

// A port with no listener: bound once to learn a free number, then closed.
uint16_t ClosedPort() {
    platform::Socket s = platform::Socket::CreateStream();
    // Addresses are in host byte order, so 0x7F000001 is 127.0.0.1. Port 0 lets the system pick a
    // free one, and LocalEndpoint then overwrites local with the number chosen.
    platform::Ipv4Endpoint local{0x7F000001, 0};
    EXPECT_TRUE(s.Bind(local) && s.LocalEndpoint(local));
    return local.port;
}

TEST_F(Client2Test, ConnectResults) {
    tcpip_client2 client("alice");

    // Each way of failing has its own result: -1 for port zero, -2 for a host that does not
    // resolve, -4 for a refused connection. After the first and last of them the socket must be
    // closed again, since the same client goes on to connect below.
    EXPECT_EQ(client.Connect(kLoopback, 0), -1);
    EXPECT_FALSE(client.connected);
    EXPECT_FALSE(client.sock.IsOpen());
    EXPECT_EQ(sink.Infos(), std::vector<std::string>{"in tcpip_client2::Connect, Remote port is zero, so failing!\n"});

    // Cleared before every attempt, so that a message can only come from the call just made.
    sink.Clear();
    EXPECT_EQ(client.Connect("", 4000), -2);
    EXPECT_NE(client.lastError, 0);
    EXPECT_TRUE(sink.Contains("in tcpip_client2::Connect, GetHost() failed with error code "));

    sink.Clear();
    EXPECT_EQ(client.Connect(kLoopback, ClosedPort()), -4);
    EXPECT_FALSE(client.connected);
    EXPECT_FALSE(client.sock.IsOpen());
    EXPECT_EQ(client.lastError, platform::wsa::kConnectionRefused);
    EXPECT_TRUE(sink.Contains("in tcpip_client2::Connect, connect() failed with error code "));

    // Without a connection nothing is sent or received.
    EXPECT_EQ(client.Send("GN 1\n", false), -2);
    EXPECT_EQ(client.lastError, -2);
    EXPECT_EQ(client.Receive(), nullptr);
    EXPECT_EQ(client.lastError, -2);

    // Connecting again while connected keeps the one connection.
    Seen seen;
    auto peer = Peer(seen);
    EXPECT_EQ(client.Connect("localhost", peer->Port()), 0);
    EXPECT_EQ(client.Connect(kLoopback, peer->Port()), 0);
    EXPECT_EQ(client.Send("GN 1\n", false), 0);
    // The client closes first because the peer's handler reads until it does. Only after reset()
    // has ended the peer may seen be read.
    client.Close();
    peer.reset();
    EXPECT_EQ(seen.frames.size(), 1u);
    EXPECT_EQ(seen.restBytes.size(), 1u) << "one connection only";
}

TEST_F(Client2Test, GetHostTakesDottedAddressesAndNames) {
    EXPECT_EQ(GetHost("127.0.0.1"), std::optional<uint32_t>(0x7F000001));
    EXPECT_EQ(GetHost("10.1.2.3"), std::optional<uint32_t>(0x0A010203));  // never looked up or contacted
    EXPECT_EQ(GetHost("localhost"), std::optional<uint32_t>(0x7F000001));
    EXPECT_EQ(GetHost(""), std::nullopt);
    EXPECT_EQ(GetHost(nullptr), std::nullopt);
}

TEST_F(Client2Test, UnexpectedBytesWhileClosingAreReportedInOneText) {
    // The peer answers a request to which the client expects no reply. As Receive is not called,
    // the 300 bytes are still waiting when Close drains the connection.
    LoopbackFrameServer peer([](platform::Socket& c) {
        ReadWireFrame(c);
        const std::vector<unsigned char> junk(300, 'j');
        c.SendAll(junk.data(), junk.size());
        c.ShutdownSend();
        ReadRest(c);
    });
    tcpip_client2 client("alice");
    ASSERT_EQ(client.Connect(kLoopback, peer.Port()), 0);
    ASSERT_EQ(client.Send("PR 3*2^100+1\n", false), 0);
    client.Close();
    // Leftover data sets lastError to -3, yet the connection is closed all the same. The count in
    // the text is the total, however many reads it took.
    EXPECT_EQ(client.lastError, -3);
    EXPECT_FALSE(client.connected);
    EXPECT_EQ(sink.Infos(),
              std::vector<std::string>{"in tcpip_client2::Close, We got 300 bytes of data when we wanted to close!\n"});
}

TEST_F(Client2Test, APeerThatKeepsSendingCannotHoldClose) {
    LoopbackFrameServer peer([](platform::Socket& c) {
        ReadWireFrame(c);
        const std::vector<unsigned char> junk(4096, 'j');
        // The loop ends only when sending fails, which happens once the client has closed its end.
        // Without a bound in Close, both sides would run on forever.
        while (c.SendAll(junk.data(), junk.size())) {
        }
    });
    tcpip_client2 client("alice");
    ASSERT_EQ(client.Connect(kLoopback, peer.Port()), 0);
    ASSERT_EQ(client.Send("PR 3*2^100+1\n", false), 0);
    client.Close();
    EXPECT_EQ(client.lastError, -3);
    ASSERT_EQ(sink.Infos().size(), 1u);
    int n = 0;
    ASSERT_EQ(std::sscanf(sink.Infos()[0].c_str(), "in tcpip_client2::Close, We got %d bytes of data when we wanted to close!\n", &n), 1);
    // Close must give up once it has drained 64 KiB. The upper bound leaves room for one last read
    // of up to 256 bytes: from 65535 the total can reach 65791, just below 65792.
    EXPECT_GE(n, 64 * 1024);
    EXPECT_LT(n, 64 * 1024 + 256);
}

TEST_F(Client2Test, SendToAPeerThatHasGoneFailsWithoutKillingTheProcess) {
    std::atomic<bool> gone{false};
    LoopbackFrameServer peer([&](platform::Socket& c) {
        c.Close();
        gone = true;
    });
    tcpip_client2 client("alice");
    ASSERT_EQ(client.Connect(kLoopback, peer.Port()), 0);
    // Sending starts only after the peer has closed, so that no send can meet a peer that is still
    // there.
    ASSERT_TRUE(Eventually([&] { return gone.load(); }));

    // The first send may still be taken by the kernel; the reset makes a later one fail.
    const std::string text(0x3FFFE, 'x');
    int result = 0;
    // Compression is off, so each round pushes about 256 KiB and the failure shows within a few
    // rounds. On POSIX systems a write to a broken connection raises SIGPIPE, which ends the
    // process by default; reaching the check below shows that it did not.
    for (int i = 0; i < 20 && result == 0; ++i) result = client.Send(text.c_str(), true);
    EXPECT_EQ(result, -1);
    EXPECT_NE(client.lastError, 0);
    client.Close();
}

TEST_F(Client2Test, TheLastObjectReleasesTheZlibBinding) {
    // The count is compared with its starting value, so the test does not assume that it begins at
    // zero.
    const int before = Client2InstanceCount;
    HideZlib();
    auto first = std::make_unique<tcpip_client2>("a");
    EXPECT_FALSE(first->zlibAvailable);
    // From here on zlib could be found again, so the second client's false can only come from the
    // binding it shares with the first.
    platform::ClearLibraryOverrides();
    {
        // The binding is not tried again while an object lives.
        tcpip_client2 second("b");
        EXPECT_FALSE(second.zlibAvailable);
        EXPECT_EQ(Client2InstanceCount, before + 2);
    }
    // With the last object the failed binding and the Winsock start are both dropped. The third
    // client therefore starts afresh and finds zlib.
    first.reset();
    EXPECT_EQ(Client2InstanceCount, before);
    EXPECT_FALSE(Client2WinsockStarted);
    tcpip_client2 third("c");
    EXPECT_TRUE(third.zlibAvailable);
    EXPECT_TRUE(Client2WinsockStarted);
}

}  // namespace

namespace {

TEST_F(Client2Test, AStopFlagOrTheFrameDeadlineEndsAStalledReply) {
    // The peer sends the start of a reply and then nothing until the client goes.
    std::atomic<bool> started{false};
    LoopbackFrameServer peer([&](platform::Socket& c) {
        ReadWireFrame(c);
        XferHeader h;
        // The header announces 100 bytes and only 2 follow, so Receive gets past the header and
        // then stalls in the payload.
        h.nTextLen = h.nDataLen = 100;
        const auto bytes = FrameBytes(h, {'a', '\n'});
        c.SendAll(bytes.data(), bytes.size());
        started = true;
        // Keeps the connection open until the client closes. If the handler returned here, Receive
        // would see a closed connection instead of a stall.
        ReadRest(c);
    });
    // The stopped case keeps the default deadline and the other one sets no stop flag, so each
    // error code has just one possible cause.
    const struct {
        const char* what;
        bool stop;
        uint32_t deadlineMs;
        int32_t error;
    } cases[] = {
        {"stopped", true, kClient2FrameDeadlineMs, platform::wsa::kInterrupted},
        {"out of time", false, 200, platform::wsa::kTimedOut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One peer serves both cases, so the flag has to be lowered before connecting, or the
        // stopper would act on the previous round.
        started = false;
        // Declared before the client, which keeps a pointer to it, so that the flag outlives the
        // client.
        std::atomic<bool> stop{false};
        tcpip_client2 client("alice");
        client.stopFlag = &stop;
        client.frameDeadlineMs = c.deadlineMs;
        ASSERT_EQ(client.Connect(kLoopback, peer.Port()), 0);
        ASSERT_EQ(client.Send("GN 1\n", true), 0);
        // The stop is raised from another thread because Receive blocks this one. It waits for
        // started so that connecting and sending are already done and it is the receive that gets
        // interrupted.
        std::thread stopper([&] {
            while (!started) std::this_thread::yield();
            if (c.stop) stop = true;
        });
        Frame reply(client.Receive());
        // Joined before the round ends, since the thread refers to locals of this round.
        stopper.join();
        EXPECT_FALSE(reply);
        EXPECT_EQ(client.lastError, c.error);
        client.Close();
        EXPECT_FALSE(client.connected);
    }
}

}  // namespace
