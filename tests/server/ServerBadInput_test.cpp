// Hostile and broken peers against the real server: cut, oversized and malformed frames,
// bad zlib streams, silent and impatient peers, and client names that try to leave the
// data folder. The server answers or drops that one connection, keeps serving, commits
// nothing from a frame it did not execute, and writes nothing outside its folders.
#include <poll.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "HubFixture.h"
#include "support/LoopbackFrameServer.h"

namespace {

std::vector<unsigned char> HeaderBytes(const XferHeader& h) {
    std::vector<unsigned char> bytes(kXferHeaderSize);
    h.Pack(bytes.data());
    return bytes;
}

}  // namespace

class BadInputTest : public HubTest {
protected:
    void SetUp() override {
        WriteText("list.txt", "a\nb\nc\nd\ne\nf\n");
        WriteSettings({"list.txt"});
        ASSERT_NE(StartHub(), 0);
    }
    // A well-behaved client is still served after whatever the test sent.
    void ExpectStillServing() { EXPECT_EQ(GetWork("check", 1).size(), 2u); }
};

TEST_F(BadInputTest, HeaderInTwoPiecesIsOneHeader) {
    std::vector<unsigned char> frame = Frame("alice", "GN 1\n");
    platform::Socket s = platform::Socket::CreateStream();
    ASSERT_TRUE(s.Connect(platform::Ipv4Endpoint{0x7F000001, port}, 5000));
    s.SetTimeouts(10000, 10000);
    s.SendAll(frame.data(), 40);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // lets the first piece arrive alone
    s.SendAll(frame.data() + 40, frame.size() - 40);
    s.ShutdownSend();
    std::vector<unsigned char> reply = ReadRest(s);
    ASSERT_EQ(reply.size(), kXferHeaderSize + 3);
    EXPECT_EQ(std::string(reply.begin() + kXferHeaderSize, reply.end()), std::string("a\n", 3));
}

TEST_F(BadInputTest, PayloadSizeLimit) {
    // The largest request is served: "GN 1", an empty line, then filler that is never read.
    std::string text = "GN 1\n\n";
    text.resize(kXferMaxData - 2, 'x');  // with its NUL: 0x3FFFF bytes
    std::vector<unsigned char> served = RawExchange(Frame("alice", text));
    EXPECT_EQ(served.size(), kXferHeaderSize + 3);

    // One byte more is refused without a reply; the only line logged is the one of the
    // bounded drain of what the peer sent.
    const size_t logLines = LogLines().size();
    text.push_back('x');
    EXPECT_TRUE(RawExchange(Frame("alice", text)).empty());
    ExpectStillServing();
    // How much the drain reads before its deadline depends on the machine's load; never more
    // than its bound.
    ASSERT_TRUE(EventuallyLogged("in before calling closesocket, We got "));
    std::vector<std::string> lines = LogLines();
    for (size_t i = logLines; i < lines.size(); ++i) {
        const size_t at = lines[i].find("in before calling closesocket, We got ");
        ASSERT_NE(at, std::string::npos) << lines[i];
        unsigned long got = 0;
        char tail[32] = {};
        ASSERT_EQ(std::sscanf(lines[i].c_str() + at, "in before calling closesocket, We got %lu bytes of data%31s", &got,
                              tail),
                  2)
            << lines[i];
        EXPECT_STREQ(tail, "!");
        EXPECT_GT(got, 0u);
        EXPECT_LE(got, 65536u);
    }
}

TEST_F(BadInputTest, CutFramesAreNeverExecuted) {
    GetWork("alice", 2);
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        const char* logged;  // null: nothing logged
    };
    std::vector<unsigned char> cutPayload = Frame("alice", "PR a\nPR b\n");
    XferHeader longer = XferHeader::Unpack(cutPayload.data());
    longer.nDataLen = longer.nTextLen = 100;  // 11 bytes follow of the 100 announced
    std::vector<unsigned char> announced = HeaderBytes(longer);
    announced.insert(announced.end(), cutPayload.begin() + kXferHeaderSize, cutPayload.end());
    std::vector<unsigned char> headerOnly = HeaderBytes(longer);
    const Case cases[] = {
        {"header cut short", std::vector<unsigned char>(cutPayload.begin(), cutPayload.begin() + 30),
         "SOCKERR reading xfer header!"},
        {"payload cut short", announced, "cut short after 11 of 100 bytes"},
        {"no payload at all", headerOnly, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(RawExchange(c.bytes).empty());
        if (c.logged) {
            EXPECT_TRUE(EventuallyLogged(c.logged));
        }
    }
    ExpectStillServing();
    EXPECT_FALSE(Exists("list.txt_Primes.log") && !ReadText("list.txt_Primes.log").empty());
    EXPECT_EQ(ReadText("data/ALICE/current.wip"), "a\nb\n");
}

TEST_F(BadInputTest, EmptyTextFromAKnownClientIsLogged) {
    GetWork("alice", 1);
    XferHeader h;
    h.SetName("alice");
    EXPECT_TRUE(RawExchange(HeaderBytes(h)).empty());
    EXPECT_TRUE(EventuallyLogged("Error reading data.  Return 0 WSAError = "));
}

TEST_F(BadInputTest, CompressedRequestsMustInflateToTheirAnnouncedSize) {
    GetWork("alice", 2);
    struct Case {
        const char* what;
        std::vector<unsigned char> stream;
        uint32_t announced;
        const char* logged;
    };
    const std::string results = "PR a\nPR b\n";
    std::vector<unsigned char> resultBytes(results.begin(), results.end());
    resultBytes.push_back(0);
    std::vector<unsigned char> bomb(0x50000, 'P');  // inflates past the whole payload area
    const Case cases[] = {
        {"garbage", {1, 2, 3, 4, 5, 6, 7, 8}, 10, "could not decompress"},
        {"too large", SystemDeflate(bomb), 10, "could not decompress"},
        {"size differs", SystemDeflate(resultBytes), 5,
         "Error, should have decompressed to 5 bytes, not 11 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XferHeader h;
        h.SetName("alice");
        h.bCompressed = 1;
        h.nTextLen = c.announced;
        h.nDataLen = static_cast<uint32_t>(c.stream.size());
        EXPECT_TRUE(RawExchange(FrameBytes(h, c.stream)).empty());
        EXPECT_TRUE(EventuallyLogged(c.logged));
    }
    ExpectStillServing();
    EXPECT_FALSE(Exists("list.txt_Primes.log") && !ReadText("list.txt_Primes.log").empty());
}

TEST_F(BadInputTest, MalformedLineRefusesTheWholeFrame) {
    GetWork("alice", 2);
    EXPECT_TRUE(RawExchange(Frame("alice", "PR a\nXYZ\nPR b\n")).empty());
    EXPECT_FALSE(Exists("list.txt_Primes.log") && !ReadText("list.txt_Primes.log").empty());
    EXPECT_EQ(ReadText("data/ALICE/current.wip"), "a\nb\n");
    EXPECT_EQ(FilesRow(1)[2], "2");
    EXPECT_EQ(dlg->clientsGrid.ItemText(1, 2), "0");
}

TEST_F(BadInputTest, SilentPeerHoldsTheServerOnlyUntilItsTimeOut) {
    StopHub();
    ASSERT_NE(StartHub(300), 0);

    platform::Socket silent = platform::Socket::CreateStream();
    ASSERT_TRUE(silent.Connect(platform::Ipv4Endpoint{0x7F000001, port}, 5000));
    ExpectStillServing();
    EXPECT_TRUE(EventuallyLogged("SOCKERR reading xfer header!"));
}

TEST_F(BadInputTest, TricklingPeerHoldsTheServerOnlyUntilItsTimeOut) {
    StopHub();
    ASSERT_NE(StartHub(300), 0);

    // One byte of a frame every 100 ms: each receive call is well inside its time-out, the
    // whole header would take almost 7 s.
    std::atomic<size_t> sent{0};
    std::atomic<bool> cutOff{false};
    std::thread trickler([&] {
        platform::Socket s = platform::Socket::CreateStream();
        if (!s.Connect(platform::Ipv4Endpoint{0x7F000001, port}, 5000)) return;
        const std::vector<unsigned char> frame = Frame("slowpoke", "GN 1\n");
        for (size_t i = 0; i < kXferHeaderSize; ++i) {
            pollfd p{s.Descriptor(), POLLIN, 0};
            unsigned char byte;
            if (::poll(&p, 1, 0) > 0 && s.ReceiveSome(&byte, 1) <= 0) {
                cutOff = true;
                return;
            }
            if (!s.SendAll(&frame[i], 1)) {
                cutOff = true;
                return;
            }
            ++sent;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    ASSERT_TRUE(Eventually([&] { return sent.load() > 0; }));
    ExpectStillServing();
    trickler.join();
    EXPECT_TRUE(cutOff);
    EXPECT_LT(sent.load(), kXferHeaderSize);
    EXPECT_TRUE(EventuallyLogged("SOCKERR reading xfer header!"));
}

TEST_F(BadInputTest, PeerThatLeavesBeforeItsReplyDoesNotStopTheServer) {
    for (int i = 0; i < 3; ++i) {
        platform::Socket s = platform::Socket::CreateStream();
        ASSERT_TRUE(s.Connect(platform::Ipv4Endpoint{0x7F000001, port}, 5000));
        std::vector<unsigned char> frame = Frame("quitter", "GN 1\n");
        s.SendAll(frame.data(), frame.size());
        s.Close();
    }
    ExpectStillServing();
}

TEST_F(BadInputTest, StopWakesAPeerStillSendingItsFrame) {
    platform::Socket s = platform::Socket::CreateStream();
    ASSERT_TRUE(s.Connect(platform::Ipv4Endpoint{0x7F000001, port}, 5000));
    std::vector<unsigned char> frame = Frame("slow", "GN 1\n");
    s.SendAll(frame.data(), 20);
    CServerDlg* d = dlg.get();
    ASSERT_TRUE(d->Post(ui::kClose, 0, 0));
    gui.join();  // with the 30 s time-out still running, this returns only if the stop woke it
    EXPECT_TRUE(d->core.threadEnded);
    dlg.reset();
}

TEST_F(BadInputTest, ClientNamesStayInsideTheDataFolder) {
    const std::filesystem::path root = work.Path();
    struct Case {
        std::string name;
        const char* folder;  // null: refused, no folder at all
    };
    const Case cases[] = {
        {"../../escape", ".._.._ESCAPE"},
        {"a/b", "A_B"},
        {"..", nullptr},
        {".", nullptr},
        {"tab\there\x01", "TAB_HERE_"},
        {std::string(60, 'n'), nullptr},  // checked below: cut to 39
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XferHeader h;
        // Packed by hand: the client's own SetName would already cut and clean the name.
        std::memset(h.szName, 0, sizeof h.szName);
        std::memcpy(h.szName, c.name.data(), std::min(c.name.size(), sizeof h.szName));
        const std::string text = "GN 1\n";
        h.nTextLen = h.nDataLen = static_cast<uint32_t>(text.size() + 1);
        std::vector<unsigned char> payload(text.begin(), text.end());
        payload.push_back(0);
        std::vector<unsigned char> reply = RawExchange(FrameBytes(h, payload));
        if (c.folder) {
            EXPECT_TRUE(std::filesystem::is_directory(std::string("data/") + c.folder));
            EXPECT_FALSE(reply.empty());
        } else if (c.name.size() < 3) {
            EXPECT_TRUE(reply.empty());
        }
    }
    EXPECT_TRUE(std::filesystem::is_directory("data/" + std::string(39, 'N')));
    for (const auto& entry : std::filesystem::directory_iterator("data"))
        EXPECT_TRUE(std::filesystem::is_directory(entry.path())) << entry.path();
    // Nothing appeared beside the working folder.
    for (const auto& entry : std::filesystem::directory_iterator(root.parent_path()))
        EXPECT_EQ(entry.path().filename().string().find("escape"), std::string::npos);
    ExpectStillServing();
}
