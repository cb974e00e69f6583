// Tests of the NETWORK work source and its plain TCP client against a small line-protocol
// server on 127.0.0.1 written here: the requests and reports on the wire, the reply wait and
// its repeated request, replies that come late or in pieces, the give-back at the end, and a
// server that closes or reads slowly. These run on the real clock: the polling wait is the
// behaviour under test, and it lasts about a second at most.
#include "inputfiles/NetworkFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "inputfiles/OpenInputFile.h"
#include "inputfiles/tcpip_client.h"
#include "platform/Socket.h"
#include "support/CapturingSink.h"
#include "support/Eventually.h"
#include "support/LoopbackFrameServer.h"
#include "support/ScopedWorkDir.h"

namespace {

using Lines = std::vector<std::string>;
using std::chrono::milliseconds;

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The server side of one connection: reads request lines, writes replies, and keeps every
// byte the client sent.
class LineConnection {
public:
    explicit LineConnection(platform::Socket& s) : s_(s) {}
    // The next line the client sent, without its "\n"; "<closed>" when it closed first.
    std::string ReadLine() {
        for (;;) {
            size_t end = buffered_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffered_.substr(0, end);
                buffered_.erase(0, end + 1);
                return line;
            }
            char piece[4096];
            long n = s_.ReceiveSome(piece, sizeof piece);
            if (n <= 0) return "<closed>";
            received_.append(piece, static_cast<size_t>(n));
            buffered_.append(piece, static_cast<size_t>(n));
        }
    }
    // Everything until the client closes: what is buffered and what follows.
    std::string ReadToClose() {
        std::string rest = buffered_;
        buffered_.clear();
        for (char piece[4096];;) {
            long n = s_.ReceiveSome(piece, sizeof piece);
            if (n <= 0) return rest;
            rest.append(piece, static_cast<size_t>(n));
            received_.append(piece, static_cast<size_t>(n));
        }
    }
    void Write(const std::string& text) { s_.SendAll(text.data(), text.size()); }
    // Ends the connection before the script does.
    void Close() { s_.Close(); }
    const std::string& Received() const { return received_; }

private:
    platform::Socket& s_;
    std::string buffered_;
    std::string received_;
};

// A line server running script on its first connection; what the client sent is kept.
class LineServer {
public:
    using Script = std::function<void(LineConnection&)>;
    explicit LineServer(Script script)
        : server_([this, script](platform::Socket& s) {
              LineConnection c(s);
              script(c);
              std::lock_guard<std::mutex> g(lock_);
              received_ = c.Received();
              done_ = true;
          }) {}
    uint16_t Port() const { return server_.Port(); }
    // What the client sent, once the script has ended.
    std::string Received() {
        if (!Eventually([this] {
                std::lock_guard<std::mutex> g(lock_);
                return done_;
            }))
            return "<script still running>";
        std::lock_guard<std::mutex> g(lock_);
        return received_;
    }

private:
    std::mutex lock_;
    std::string received_;
    bool done_ = false;
    // Declared last so that the members above exist before the callback can run and are destroyed
    // after the server; the callback writes to them.
    LoopbackFrameServer server_;
};

class NetworkFileTest : public ::testing::Test {
protected:
    // The address line ends in CRLF and the others in LF, so each test that opens a reader here
    // also covers mixed line ends. An empty line4 leaves the fourth line out altogether, which is
    // how the default count is reached.
    std::unique_ptr<InputFile> Open(uint16_t port, const std::string& line4 = "") {
        WriteText("ctl.txt", "NETWORK\n127.0.0.1\r\n" + std::to_string(port) + "\n" + (line4.empty() ? "" : line4 + "\n"));
        char* error = nullptr;
        std::unique_ptr<InputFile> reader(OpenInputFile("ctl.txt", nullptr, &error));
        EXPECT_TRUE(reader) << error;
        return reader;
    }
    static std::string Next(InputFile& reader) {
        String line;
        return reader.GetNextLine(line, nullptr, nullptr) == 0 ? std::string(line.data) : "<end>";
    }

    ScopedWorkDir work;
    CapturingSink sink;
};

// The fourth line sets the batch count: without it 5 lines are requested, 12 is passed on as it
// is, and 500 is cut to 200.
TEST_F(NetworkFileTest, RequestsAsManyLinesAsTheControlFileSays) {
    const struct {
        const char* line4;
        const char* request;
    } cases[] = {{"", "GN 5"}, {"12", "GN 12"}, {"500", "GN 200"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line4);
        std::string request;
        LineServer server([&](LineConnection& conn) {
            request = conn.ReadLine();
            conn.Write("a\n");
            conn.ReadToClose();
        });
        auto reader = Open(server.Port(), c.line4);
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->GetTypeName(), "NETWORK_FILE");
        EXPECT_EQ(Next(*reader), "a");
        reader.reset();
        EXPECT_EQ(request, c.request);
    }
    EXPECT_TRUE(sink.Contains("Recognized Network file: "));
    EXPECT_TRUE(sink.Contains("Network File\n"));
}

// The reply "a" must not be handed out, as a count of 0 leaves room for no line. Just the first
// five bytes sent are compared, so the test leaves open what follows the first request.
TEST_F(NetworkFileTest, ABatchCountOfZeroAsksForNothingAndEnds) {
    LineServer server([](LineConnection& conn) {
        conn.ReadLine();
        conn.Write("a\n");
        conn.ReadToClose();
    });
    auto reader = Open(server.Port(), "0");
    ASSERT_TRUE(reader);
    EXPECT_EQ(Next(*reader), "<end>");
    reader.reset();
    EXPECT_EQ(server.Received().substr(0, 5), "GN 0\n");
}

TEST_F(NetworkFileTest, HandsOutReportsPrimesAndGivesBackWhatItDidNotHandOut) {
    LineServer server([](LineConnection& conn) {
        conn.ReadLine();
        conn.Write("a\nb\r\nc\nd\ne\n");
        conn.ReadToClose();
    });
    auto reader = Open(server.Port());
    ASSERT_TRUE(reader);
    EXPECT_EQ(Next(*reader), "a");
    char hasReport = 7;
    reader->ProcessResult(1, &hasReport, nullptr);
    EXPECT_EQ(hasReport, 0);
    EXPECT_EQ(Next(*reader), "b");
    reader->ProcessResult(0, nullptr, nullptr);  // composites are not reported
    reader.reset();
    // a was reported prime and gives PR, b was composite and leaves no trace, and c, d and e were
    // not handed out, so destroying the reader sends an ND for each, in their order.
    EXPECT_EQ(server.Received(), "GN 5\nPR a\nND c\nND d\nND e\n");
}

TEST_F(NetworkFileTest, ALateReplyIsTakenAndTheRequestIsRepeatedWhileWaiting) {
    int requests = 0;
    LineServer server([&](LineConnection& conn) {
        conn.ReadLine();
        requests = 1;
        // Late: the reply comes only once the client has asked again.
        if (conn.ReadLine().rfind("GN ", 0) == 0) ++requests;
        conn.Write("late\n");
        while (conn.ReadLine().rfind("GN ", 0) == 0) ++requests;  // until the give-back
    });
    auto reader = Open(server.Port(), "1");
    ASSERT_TRUE(reader);
    EXPECT_EQ(Next(*reader), "late");
    reader.reset();
    server.Received();  // the script has ended
    EXPECT_GE(requests, 2) << "GN is sent again after the fourth empty wait";
}

TEST_F(NetworkFileTest, NoReplyEndsAfterAboutThirtyOneWaitsAndTheNextCallAsksAgain) {
    LineServer server([](LineConnection& conn) {
        conn.ReadToClose();
    });
    auto reader = Open(server.Port());
    ASSERT_TRUE(reader);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Next(*reader), "<end>");
    const auto waited = std::chrono::steady_clock::now() - start;
    // 31 waits of 30 ms give 930 ms as the floor. The ceiling is wide, so that a loaded machine
    // does not fail the test.
    EXPECT_GE(waited, milliseconds(31 * 30));
    EXPECT_LT(waited, milliseconds(10000));
    EXPECT_EQ(Next(*reader), "<end>");
    reader.reset();
    const std::string sent = server.Received();
    size_t gns = 0;
    for (size_t pos = 0; (pos = sent.find("GN 5\n", pos)) != std::string::npos; ++pos) ++gns;
    // 31 waits hold seven full fours, ending at waits 4, 8 and so on up to 28, so a call sends 1 +
    // 7 requests and two calls send 16. The count would be 8 if the second call took the first end
    // as final.
    EXPECT_EQ(gns, 16u) << "each call: the request and seven repeats";
}

TEST_F(NetworkFileTest, AReplyInSeveralPiecesGivesWholeLines) {
    LineServer server([](LineConnection& conn) {
        conn.ReadLine();
        conn.Write("1003*2^10");
        std::this_thread::sleep_for(milliseconds(20));  // lets the first piece arrive alone
        conn.Write("00+1\n7\n");
        conn.ReadLine();
        conn.Write("11\n");
        conn.ReadToClose();
    });
    auto reader = Open(server.Port());
    ASSERT_TRUE(reader);
    EXPECT_EQ(Next(*reader), "1003*2^1000+1");
    EXPECT_EQ(Next(*reader), "7");
    EXPECT_EQ(Next(*reader), "11");
}

TEST_F(NetworkFileTest, ATailWithoutItsLineEndIsDroppedWhenTheFetchEnds) {
    // Each reply answers one GN; the tails never get their line end.
    const struct {
        const char* what;
        std::vector<std::string> replies;
        Lines handed;
    } cases[] = {
        {"a short tail", {"11\n12\n13", "21\n22\n"}, {"11", "12", "21", "22"}},
        {"replies that are all tail", {std::string(16000, 'z'), std::string(16000, 'y'), "ok\n"}, {"ok"}},
        {"a long line split across pieces, then a tail", {std::string(9000, '7') + "\n8", "9\n"},
         {std::string(4095, '7'), "9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LineServer server([&](LineConnection& conn) {
            for (const std::string& reply : c.replies) {
                std::string request;
                do request = conn.ReadLine();  // past the PR lines
                while (request.rfind("GN ", 0) != 0 && request != "<closed>");
                if (request == "<closed>") return;
                // Sent in pieces of at most 4000 bytes, so a reply may take several receives.
                for (size_t at = 0; at < reply.size(); at += 4000) conn.Write(reply.substr(at, 4000));
            }
            conn.ReadToClose();
        });
        auto reader = Open(server.Port());
        ASSERT_TRUE(reader);
        Lines got;
        for (int i = 0; i < 8 && got.size() < c.handed.size(); ++i) {
            String line;
            if (reader->GetNextLine(line, nullptr, nullptr) != 0) continue;  // the tail's fetch found no line
            got.emplace_back(line.data);
            reader->ProcessResult(1, nullptr, nullptr);
        }
        EXPECT_EQ(got, c.handed);
        reader.reset();
        const std::string sent = server.Received();
        for (const std::string& line : c.handed) EXPECT_NE(sent.find("PR " + line + "\n"), std::string::npos) << line;
        EXPECT_EQ(sent.find("1321"), std::string::npos) << "no line the server never sent";
    }
}

TEST_F(NetworkFileTest, LongLinesAreCutAndLinesBeyondTheCountAreDropped) {
    const std::string longLine(5000, '9');
    LineServer server([&](LineConnection& conn) {
        conn.ReadLine();
        conn.Write(longLine + "\nb\nc\n");
        conn.ReadToClose();
    });
    auto reader = Open(server.Port(), "2");
    ASSERT_TRUE(reader);
    // Of 5000 digits 4095 come back, and the rest of that line must not turn up as a line of its
    // own: the next one is b. With a count of 2 the third line, c, is dropped with a message.
    EXPECT_EQ(Next(*reader), std::string(4095, '9'));
    EXPECT_EQ(Next(*reader), "b");
    reader.reset();
    EXPECT_TRUE(sink.Contains("more than the 2 lines asked for"));
}

TEST_F(NetworkFileTest, AServerThatClosesEndsTheWorkWithoutEndingTheProcess) {
    LineServer server([](LineConnection& conn) {
        conn.ReadLine();
        conn.Write("a\nb\n");
        conn.Close();
    });
    auto reader = Open(server.Port(), "2");
    ASSERT_TRUE(reader);
    EXPECT_EQ(Next(*reader), "a");
    server.Received();  // the script has ended, and with it the connection
    reader->ProcessResult(1, nullptr, nullptr);
    EXPECT_EQ(Next(*reader), "b");
    EXPECT_EQ(Next(*reader), "<end>");
    EXPECT_EQ(Next(*reader), "<end>");
    reader.reset();  // sends to a closed connection: no SIGPIPE
}

TEST_F(NetworkFileTest, TheGiveBackReachesAServerThatReadsSlowlyDespiteUnreadReplies) {
    std::string giveBack;
    LineServer server([&](LineConnection& conn) {
        conn.ReadLine();
        conn.Write("a\nb\nc\nd\ne\n");
        conn.Write(std::string(20000, 'z') + "\n");  // an extra reply the client never reads
        std::this_thread::sleep_for(milliseconds(300));  // reads slowly: the client's end has to wait
        giveBack = conn.ReadToClose();
    });
    auto reader = Open(server.Port());
    ASSERT_TRUE(reader);
    EXPECT_EQ(Next(*reader), "a");
    EXPECT_EQ(Next(*reader), "b");
    reader.reset();
    server.Received();  // the script has ended
    EXPECT_EQ(giveBack, "ND c\nND d\nND e\n");
}

TEST_F(NetworkFileTest, ControlFileFaultsAreRefused) {
    uint16_t closedPort;
    {
        LineServer gone([](LineConnection&) {});
        closedPort = gone.Port();
    }
    const struct {
        std::string text;
        const char* thrown;
    } cases[] = {
        {"", "Not a valid file"},
        {"NETWORK\n", "Not a valid network file"},
        {"NETWORK\n127.0.0.1\n", "Not a valid network file"},
        {"NETWORK\n127.0.0.1\n" + std::to_string(closedPort) + "\n", "Can't find server"},
        {"NETWORK\n127.0.0.1\n0\n", "Can't find server"},
        {"NETWORK\n192.0.2.7\n" + std::to_string(closedPort) + "\n", "Can't find server"},  // no reverse entry
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // An empty file is no NETWORK file for the factory; its reader is made directly.
        WriteText("ctl.txt", c.text);
        NetworkFile reader("ctl.txt");
        try {
            reader.ParseHeader();
            ADD_FAILURE() << "accepted";
        } catch (const ReaderError& e) {
            EXPECT_STREQ(e.what(), c.thrown);
        }
    }
}

TEST(TcpipClient, WithoutAConnectionEveryCallSaysSo) {
    tcpip_client client;
    EXPECT_TRUE(client.wsOk);
    EXPECT_EQ(client.Send("GN 1\n"), -2);
    EXPECT_EQ(client.lastError, -2);
    EXPECT_EQ(client.Receive(30), nullptr);
    EXPECT_EQ(client.lastError, -2);
    EXPECT_FALSE(LookupHost("192.0.2.7").has_value());
    // The address is in host order: 127 is 0x7F in the top byte and 1 is the lowest byte.
    // value_or(0) turns a failed lookup into a plain mismatch.
    EXPECT_EQ(LookupHost("127.0.0.1").value_or(0), 0x7F000001u);
    EXPECT_EQ(LookupHost("localhost").value_or(0), 0x7F000001u);
}

TEST(TcpipClient, DataAfterATimedOutReceiveIsReturned) {
    // The time-out's error code once stayed behind and made the next receive drop its data.
    std::atomic<bool> timedOut{false}, written{false};
    LineServer server([&](LineConnection& conn) {
        if (!Eventually([&] { return timedOut.load(); })) return;
        conn.Write("x\n");
        written = true;
        conn.ReadToClose();
    });
    tcpip_client client;
    ASSERT_EQ(client.Connect("127.0.0.1", server.Port()), 0);
    EXPECT_EQ(client.Receive(30), nullptr);
    EXPECT_EQ(client.lastError, 10035);
    timedOut = true;
    ASSERT_TRUE(Eventually([&] { return written.load(); }));  // the data waits in the socket
    const char* got = client.Receive(30);
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got, "x\n");
    EXPECT_EQ(client.lastError, 0);
}

TEST(TcpipClient, ConnectTwiceIsRefusedAndTheServerClosingGivesAnEmptyText) {
    LineServer server([](LineConnection& conn) {
        conn.Write("hello\n");
    });
    tcpip_client client;
    ASSERT_EQ(client.Connect("127.0.0.1", server.Port()), 0);
    // The second call is turned down without harming the first connection, which still delivers
    // the greeting below.
    EXPECT_EQ(client.Connect("127.0.0.1", server.Port()), -1);
    const char* first = client.Receive(1000);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "hello\n");
    const char* closed = client.Receive(1000);
    ASSERT_NE(closed, nullptr);
    // A close gives an empty text, not null, so a caller can tell it from a time-out, for which
    // the test above gets null.
    EXPECT_STREQ(closed, "");
}

}  // namespace
