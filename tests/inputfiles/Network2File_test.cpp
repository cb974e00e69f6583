// Tests of the NETWORK2 work source against a scripted framed server on 127.0.0.1, in a
// temporary working folder and on a fake clock (every wait runs at once): the frames it sends
// and in which order, the batch and result files it keeps across runs, results too many for
// one frame, an exit without a server, replies that are empty, hostile or odd, and servers that
// stall, drip their reply or fail a delivery.
#include "inputfiles/Network2File.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/IniStore.h"
#include "foundation/Zlib.h"
#include "inputfiles/ClientGlobals.h"
#include "inputfiles/OpenInputFile.h"
#include "inputfiles/XferHeader.h"
#include "platform/SharedLibrary.h"
#include "support/CapturingSink.h"
#include "support/Eventually.h"
#include "support/FakeClock.h"
#include "support/LoopbackFrameServer.h"
#include "support/Numbered.h"
#include "support/ScopedWorkDir.h"

namespace {

// The stream's destructor flushes and closes the file before the function returns, so a reader
// opened next sees the whole text. Binary mode keeps "\n" and "\r\n" as the cases spell them.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A file that can't be opened gives "<missing>" and an empty one gives "". The tests rely on the
// difference: a results file that exists but holds nothing yet is not the same as one that was
// removed.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One request as the server saw it, with the fake time it arrived at.
struct Request {
    XferHeader header;
    std::string text;  // without its NUL
    uint64_t atMs;
    // rfind with position 0 can match only at the start, so a "GN " further into a text does not
    // count.
    bool IsGn() const { return text.rfind("GN ", 0) == 0; }
};

// A framed server that answers each "GN" with the next scripted reply; once the script is
// used up it answers "NoData" and sets the abort flag, which ends the reader's waits.
class ScriptedServer {
public:
    // A non-empty raw wins: text and compress are then ignored and the bytes go out as they are,
    // which lets a case send a malformed frame.
    struct Reply {
        std::string text;
        bool compress = false;
        std::vector<unsigned char> raw = {};  // sent in place of a frame of text when given
    };
    // The frame server is created in the body, after every member is initialised, because from
    // then on a connection may call Serve, which uses the lock, the script and the request list.
    explicit ScriptedServer(std::vector<Reply> replies) : replies_(std::move(replies)) {
        server_ = std::make_unique<LoopbackFrameServer>([this](platform::Socket& c) { Serve(c); });
    }
    uint16_t Port() const { return server_->Port(); }
    // Takes the server away while the recorded requests stay readable. Port() must not be called
    // afterwards, since it goes through the pointer that is cleared here.
    void Stop() { server_.reset(); }
    std::vector<Request> Requests() {
        // Returns a copy made under the lock, because a handler may be appending to the list while
        // the test reads it.
        std::lock_guard<std::mutex> g(lock_);
        return requests_;
    }
    std::vector<Request> Gns() {
        std::vector<Request> out;
        for (const Request& r : Requests())
            if (r.IsGn()) out.push_back(r);
        return out;
    }
    // Every "PR" line received, in order.
    std::vector<std::string> Results() {
        // Counts only lines that end in a newline and start with "PR ", whatever else shares the
        // frame: "PR a\nLO Qorv_Client\n" gives just "PR a".
        std::vector<std::string> out;
        for (const Request& r : Requests()) {
            size_t pos = 0;
            for (size_t end; (end = r.text.find('\n', pos)) != std::string::npos; pos = end + 1)
                if (r.text.compare(pos, 3, "PR ") == 0) out.push_back(r.text.substr(pos, end - pos));
        }
        return out;
    }

private:
    // Each connection carries one request. The request is recorded before any reply is sent, so a
    // test that has seen the effect of a reply also finds its request in the list.
    void Serve(platform::Socket& c) {
        auto frame = ReadWireFrame(c);
        if (!frame) return;
        // Drops the NUL that ends a text on the wire. The check for empty matters because size() -
        // 1 would wrap round to a huge count.
        Request r{frame->header, frame->text.substr(0, frame->text.empty() ? 0 : frame->text.size() - 1),
                  platform::NowMs()};
        Reply reply{kNoDataReply, false};
        bool send = r.IsGn();
        {
            // The lock is released before the reply is sent, so a slow client can't hold up a test
            // that calls Requests().
            std::lock_guard<std::mutex> g(lock_);
            requests_.push_back(r);
            // Only a GN uses up a reply; logins, results and logouts leave next_ alone and get no
            // answer. Past the end of the script the abort flag is set before "NoData" goes out,
            // so a client that has read this reply finds the flag already up and does not start
            // another round.
            if (send && next_ < replies_.size()) reply = replies_[next_++];
            else if (send) bAbortRequested = true;
        }
        if (send) {
            const auto bytes = reply.raw.empty() ? ReplyFrame(reply.text, reply.compress) : reply.raw;
            c.SendAll(bytes.data(), bytes.size());
        }
        // Ending the sending half first shows a client that its answer, or the lack of one, is
        // complete. Reading on afterwards avoids closing with unread input, which could reset the
        // connection and lose a reply still on its way.
        c.ShutdownSend();
        ReadRest(c);
    }

    std::mutex lock_;
    std::vector<Reply> replies_;
    size_t next_ = 0;
    std::vector<Request> requests_;
    // Declared last and so destroyed first: the handlers it runs use the members above.
    std::unique_ptr<LoopbackFrameServer> server_;
};

// A reply frame that announces more text than it carries.
std::vector<unsigned char> CutShortReply() {
    XferHeader h;
    // Both lengths say 100 while three bytes follow. Those bytes hold one complete line, "a", so a
    // reader that accepted a partial reply would show up by handing it out.
    h.nTextLen = h.nDataLen = 100;
    return FrameBytes(h, {'a', '\n', 'b'});
}

class Network2FileTest : public ::testing::Test {
protected:
    // The abort flag, the residue and the staging buffer are globals that outlive a test, so each
    // test starts by clearing them. The clock is installed here too, before any reader can wait on
    // it.
    Network2FileTest() {
        clock.Install();
        bAbortRequested = false;
        LastResidue = 0;
        DoneStaging.clear();
    }
    ~Network2FileTest() override {
        bAbortRequested = false;
        platform::ClearLibraryOverrides();
    }

    // The control file; line4 empty leaves it out.
    void Control(uint16_t port, const std::string& line4) {
        // With line4 empty the file ends after the port, which is not the same as a blank fourth
        // line.
        WriteText("ctl.txt", "NETWORK2\n127.0.0.1\n" + std::to_string(port) + "\n" + (line4.empty() ? "" : line4 + "\n"));
    }
    std::unique_ptr<InputFile> Open(IniStore* ini = nullptr) {
        char* error = nullptr;
        std::unique_ptr<InputFile> reader(OpenInputFile("ctl.txt", ini, &error));
        // EXPECT is used because ASSERT can't leave a function that returns a value. A null reader
        // therefore reaches the caller, and the callers check it with ASSERT_TRUE before using it.
        EXPECT_TRUE(reader) << error;
        return reader;
    }
    // The next line, "<end>" when there is none.
    static std::string Next(InputFile& reader) {
        String line;
        return reader.GetNextLine(line, nullptr, nullptr) == 0 ? std::string(line.data) : "<end>";
    }
    // Every line up to the end, reporting each as prime when prime says so.
    static std::vector<std::string> Drain(InputFile& reader, const std::function<int(const std::string&)>& result) {
        std::vector<std::string> lines;
        String line;
        while (reader.GetNextLine(line, nullptr, nullptr) == 0) {
            lines.emplace_back(line.data);
            // Starts at a value that is neither true nor false, so the check for 0 below proves
            // that ProcessResult wrote to it.
            char hasReport = 7;
            reader.ProcessResult(result(line.data), &hasReport, nullptr);
            EXPECT_EQ(hasReport, 0);
        }
        return lines;
    }

    // Comes first so that the temporary folder is entered before the other members exist and left
    // only after they are gone. The tests use bare file names and depend on it.
    ScopedWorkDir work;
    FakeClock clock{1000000};
    CapturingSink sink;
};

using Lines = std::vector<std::string>;

TEST_F(Network2FileTest, LogsInFetchesDeliversBeforeTheNextBatchAndLogsOut) {
    // The first reply is compressed and the second is plain, so one session covers both ways of
    // reading a batch.
    ScriptedServer server({{"a\nb\nc\n", true}, {"d\n", false}});
    Control(server.Port(), "3,c,r");
    auto reader = Open();
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->GetTypeName(), "NETWORK_FILE");
    String line;
    Lines got;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(reader->GetNextLine(line, nullptr, nullptr), 0);
        got.emplace_back(line.data);
        LastResidue = 0x123456789ABCDEF0ull;
        // "a" is reported prime and the next two composite. "d" is read but never reported, which
        // is why the last request below holds a logout and no result.
        if (i < 3) reader->ProcessResult(i == 0 ? 1 : 0, nullptr, nullptr);
    }
    EXPECT_EQ(got, (Lines{"a", "b", "c", "d"}));
    // Destroying the reader sends the logout, so this has to come before the requests are looked
    // at.
    reader.reset();

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].text, "LI Qorv_Client\nOP CompressionOK\nOP Proto_v_2_01\n");
    // The login offers compression in its text while its own header flag is still 0; the GN that
    // follows carries 1.
    EXPECT_EQ(requests[0].header.bCanCompress, 0);
    EXPECT_EQ(requests[0].header.Name(), "Qorv_Client");
    EXPECT_EQ(requests[1].text, "GN 3\n");
    EXPECT_EQ(requests[1].header.bCanCompress, 1);
    // The results of the first batch on a connection of their own, before the next GN.
    EXPECT_EQ(requests[2].text,
              "PR a\nPR C_b [123456789ABCDEF0]\nPR C_c [123456789ABCDEF0]\n");
    EXPECT_EQ(requests[3].text, "GN 3\n");
    EXPECT_EQ(requests[4].text, "LO Qorv_Client\n");
    EXPECT_EQ(ReadText("NetWork2.don"), "<missing>");
    EXPECT_EQ(ReadText("NetWork2.wip"), "<missing>") << "every line of the batch was read";
}

TEST_F(Network2FileTest, AnOrderlyExitKeepsTheUnreadRestForTheNextRun) {
    ScriptedServer server({{"a\nb\nc\nd\n", false}});
    Control(server.Port(), "4");
    {
        auto reader = Open();
        ASSERT_TRUE(reader);
        EXPECT_EQ(Next(*reader), "a");
        reader->ProcessResult(1, nullptr, nullptr);
        EXPECT_EQ(Next(*reader), "b");  // in progress at the exit
    }
    // At an exit the pending results travel in the same frame as the logout, unlike those sent
    // between batches.
    EXPECT_EQ(server.Requests().back().text, "PR a\nLO Qorv_Client\n");
    // The saved rest starts after "b": a line that was handed out but not reported is not kept, so
    // the next run begins with "c".
    EXPECT_EQ(ReadText("NetWork2.wip"), "c\nd\n");
    EXPECT_EQ(ReadText("NetWork2.don"), "<missing>");
    // The rest is first written under this second name, which must be gone once the save has
    // worked.
    EXPECT_EQ(ReadText("NetWork2_.wip"), "<missing>");

    ScriptedServer next({});
    Control(next.Port(), "4");
    auto reader = Open();
    ASSERT_TRUE(reader);
    EXPECT_EQ(Next(*reader), "c");
}

TEST_F(Network2FileTest, ControlFileLinesAndOptions) {
    const struct {
        const char* line4;
        const char* gn;
        // The residue is printed as the high half without padding followed by eight digits of the
        // low half: 0xAB gives "0" and "000000AB", together "0000000AB". The r option alone
        // reports nothing; it only adds to what c turns on, and either letter may be a capital.
        const char* composite;  // what a composite of "x" with residue 0xAB reports, "" nothing
    } cases[] = {
        {"", "GN 5\n", ""},
        {"10,C,r", "GN 10\n", "PR C_x [0000000AB]"},  // high half 0, low half eight digits
        {"7,c", "GN 7\n", "PR C_x"},
        {"7,r", "GN 7\n", ""},
        {"0", "GN 1\n", ""},  // no batch of nothing: the client would ask for ever
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line4);
        sink.Clear();
        bAbortRequested = false;
        ScriptedServer server({{"x\n", false}});
        Control(server.Port(), c.line4);
        {
            auto reader = Open();
            ASSERT_TRUE(reader);
            EXPECT_EQ(Next(*reader), "x");
            LastResidue = 0xAB;
            reader->ProcessResult(0, nullptr, nullptr);
            // This call delivers the pending result first and then sends a second GN, which gets
            // "NoData" and the abort.
            EXPECT_EQ(Next(*reader), "<end>") << "the script ends with an abort";
        }
        EXPECT_EQ(server.Gns().at(0).text, c.gn);
        EXPECT_EQ(server.Results(), *c.composite ? Lines{c.composite} : Lines{});
        // The message is expected only when the fourth line is absent; its number counts from
        // zero.
        EXPECT_EQ(sink.Contains("Line3 failed\n"), *c.line4 == '\0');
        EXPECT_TRUE(sink.Contains("Recognized Network2 file: "));
        EXPECT_TRUE(sink.Contains("Line is NETWORK2\n"));
    }
}

TEST_F(Network2FileTest, LongControlLinesAreCutNotCarriedIntoTheNextLine) {
    ScriptedServer server({{"x\n", false}});
    // The first line is 309 characters long. If its tail were taken for the next line, the host
    // would be a run of n's and the batch size would be lost. The carriage return after the host
    // and the remark after the port must be ignored as well.
    WriteText("ctl.txt", "NETWORK2 " + std::string(300, 'n') + "\n127.0.0.1\r\n" + std::to_string(server.Port()) +
                             "      # the main server\n2,c\n");
    auto reader = Open();
    ASSERT_TRUE(reader);
    EXPECT_EQ(Next(*reader), "x");
    reader.reset();
    EXPECT_EQ(server.Gns().at(0).text, "GN 2\n");
}

// "Netork2WhoAmIName" is the spelling that is looked up and added, as the Worker7 case shows. It
// is part of the file format, so changing it would lose the names users have set.
TEST_F(Network2FileTest, IniKeysNameTheClientAndAreAddedWhenMissing) {
    const struct {
        const char* ini;
        const char* name;
    } cases[] = {
        {"[Qorv]\nMODE=PRP\nNetork2WhoAmIName=Worker7\nNetwork2NoDataTimeoutWaitMinutes=0\n", "Worker7"},
        {"[Qorv]\nMODE=PRP\nNetork2WhoAmIName=\n", "Qorv_Client"},  // the server refuses no name
        {"[Qorv]\nMODE=PRP\n", "Qorv_Client"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        bAbortRequested = false;
        WriteText("qorv.ini", c.ini);
        ScriptedServer server({});
        Control(server.Port(), "");
        {
            IniStore first("qorv.ini", false);
            IniStore later("qorv.ini", false);  // no section selected
            auto reader = Open(&later);
            ASSERT_TRUE(reader);
            EXPECT_EQ(Next(*reader), "<end>");
        }
        // Compares the first login line alone, newline included, so that a longer name with the
        // same start fails. For "Worker7" that is 3 + 7 + 1 = 11 characters.
        EXPECT_EQ(server.Requests().at(0).text.substr(0, 3 + std::strlen(c.name) + 1),
                  "LI " + std::string(c.name) + "\n");
        EXPECT_EQ(server.Requests().at(0).header.Name(), c.name);
        // Read only after the block above has destroyed the reader and both stores, so anything
        // written back by then is in the file.
        const std::string ini = ReadText("qorv.ini");
        EXPECT_NE(ini.find("Netork2WhoAmIName="), std::string::npos) << ini;
        EXPECT_NE(ini.find("Network2NoDataTimeoutWaitMinutes="), std::string::npos) << ini;
    }
}

TEST_F(Network2FileTest, RestartGoesOnAfterTheLastKeptResultAndDeliversItFirst) {
    std::string batch;
    for (int i = 1; i <= 20; ++i) batch += Numbered("L", i) + "\n";
    // Results of an older run, as that run wrote them (CRLF, a composite with its residue
    // last), and a last line torn by a crash.
    const struct {
        // Both cases hold results up to L7 of a batch of twenty, so work goes on at L8. In the
        // second, the blank line is skipped, and the torn "PR C_L" is neither delivered nor taken
        // as the place to resume.
        const char* what;
        std::string done;
        Lines delivered;
    } cases[] = {
        {"prime last", "PR L1\nPR C_L2\nPR L3\nPR L4\nPR C_L5\nPR L6\nPR L7\n",
         {"PR L1", "PR C_L2", "PR L3", "PR L4", "PR C_L5", "PR L6", "PR L7"}},
        {"residue last, CRLF and a torn line", "PR L1\r\n\r\nPR C_L2 [1F]\r\nPR L3\r\nPR L4\r\nPR L5\r\nPR L6\r\nPR C_L7 [ABC0000001]\r\nPR C_L",
         {"PR L1", "PR C_L2 [1F]", "PR L3", "PR L4", "PR L5", "PR L6", "PR C_L7 [ABC0000001]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bAbortRequested = false;
        WriteText("NetWork2.wip", batch);
        WriteText("NetWork2.don", c.done);
        ScriptedServer server({});
        Control(server.Port(), "20,c,r");
        {
            auto reader = Open();
            ASSERT_TRUE(reader);
            EXPECT_EQ(Next(*reader), "L8");
            // Hands out L9 to L20 without reporting them, so the results the server receives can
            // only be those kept from the older run.
            while (Next(*reader) != "<end>") {
            }
        }
        const auto requests = server.Requests();
        ASSERT_GE(requests.size(), 3u);
        EXPECT_EQ(requests[0].text.substr(0, 3), "LI ");
        EXPECT_EQ(server.Results(), c.delivered);
        EXPECT_EQ(requests[1].text.rfind("PR ", 0), 0u) << "results before the first GN";
        EXPECT_TRUE(requests[2].IsGn());
    }
}

TEST_F(Network2FileTest, ResultsBeyondOneFrameGoOutInSeveralFramesEachOnce) {
    // A reply at the size limit, every line reported composite with its residue: about four
    // times a frame of results.
    std::string text;
    // Eight bytes a line make 262136 bytes. Each line comes back as a 32-byte result, "PR
    // C_3*2^9+1 [FEDCBA9876543210]" and its newline, so about 1 MB of results has to be split.
    for (int i = 0; i < 32767; ++i) text += "3*2^9+1\n";
    // The extra byte is the NUL that ends the text. If the limit were lowered, this would stop the
    // test before it checked something else.
    ASSERT_LT(text.size() + 1, kXferMaxData);
    for (bool zlib : {true, false}) {
        SCOPED_TRACE(zlib ? "with zlib" : "without zlib");
        bAbortRequested = false;
        // Unloading first matters for the second pass: a library still loaded from the first would
        // stay in use and the override would have no effect.
        UnloadZlib();
        if (!zlib) platform::SetLibraryOverride("zlib1.dll", "/nonexistent/libz-missing.so.1");
        ScriptedServer server({{text, zlib}});
        Control(server.Port(), "75000,c,r");
        {
            auto reader = Open();
            ASSERT_TRUE(reader);
            LastResidue = 0xFEDCBA9876543210ull;
            const Lines lines = Drain(*reader, [](const std::string&) { return 0; });
            EXPECT_EQ(lines.size(), 32767u);
        }
        platform::ClearLibraryOverrides();
        const auto results = server.Results();
        // All results read the same, so this count is what shows that none was lost or sent twice
        // where one frame ends and the next begins.
        EXPECT_EQ(results.size(), 32767u);
        for (const std::string& r : results) ASSERT_EQ(r, "PR C_3*2^9+1 [FEDCBA9876543210]");
        int resultFrames = 0;
        for (const Request& r : server.Requests()) {
            // The size as sent and the size once unpacked must both stay under the limit; with
            // zlib the first alone would pass easily.
            EXPECT_LT(r.header.nDataLen, kXferMaxData);
            EXPECT_LT(r.text.size() + 1, kXferMaxData);
            resultFrames += r.text.rfind("PR ", 0) == 0;
        }
        EXPECT_GE(resultFrames, 4);
        EXPECT_EQ(ReadText("NetWork2.don"), "<missing>");
    }
}

TEST_F(Network2FileTest, AnExitWithoutTheServerKeepsEveryResultForTheNextRun) {
    auto server = std::make_unique<ScriptedServer>(std::vector<ScriptedServer::Reply>{{"a\nb\nc\nd\n", false}});
    // Kept in a variable because the control file for the second run is written after this server
    // has been stopped.
    const uint16_t port = server->Port();
    Control(port, "4");
    {
        auto reader = Open();
        ASSERT_TRUE(reader);
        String line;
        for (int i = 0; i < 3; ++i) {  // within one staging window: nothing written yet
            ASSERT_EQ(reader->GetNextLine(line, nullptr, nullptr), 0);
            reader->ProcessResult(1, nullptr, nullptr);
        }
        // Stopped while the reader is still alive, so the logout in the reader's destructor finds
        // nobody to connect to.
        server->Stop();
    }
    EXPECT_EQ(ReadText("NetWork2.don"), "PR a\nPR b\nPR c\n") << "no LO line, nothing lost";
    // The batch stays whole, including the finished lines: the place to resume is found by
    // matching the last kept result against it, so the two files have to survive together.
    EXPECT_EQ(ReadText("NetWork2.wip"), "a\nb\nc\nd\n");
    EXPECT_TRUE(sink.Contains("Error connecting to server to send the DID NOT DO results."));

    // The next run goes on with d and delivers the three results before it asks for work.
    ScriptedServer next({});
    Control(next.Port(), "4");
    {
        auto reader = Open();
        ASSERT_TRUE(reader);
        EXPECT_EQ(Next(*reader), "d");
        EXPECT_EQ(Next(*reader), "<end>");
    }
    EXPECT_EQ(next.Results(), (Lines{"PR a", "PR b", "PR c"}));
}

TEST_F(Network2FileTest, ResultsAreForcedToDiskInBlocks) {
    ScriptedServer server({{"a\nb\nc\nd\n", false}});
    Control(server.Port(), "4");
    auto reader = Open();
    ASSERT_TRUE(reader);
    // Reads one line and reports it prime. The reader stays open all through the test, so the
    // checks see only what has already reached the disk.
    auto reportNext = [&] {
        Next(*reader);
        reader->ProcessResult(1, nullptr, nullptr);
    };
    reportNext();
    EXPECT_EQ(ReadText("NetWork2.don"), "") << "the first result opens a block";
    clock.Advance(1);
    reportNext();
    EXPECT_EQ(ReadText("NetWork2.don"), "PR a\nPR b\n");
    // "c" comes 29000 ms after the last write and is held. The next step brings the gap to 30001
    // ms, so "d" goes out and takes "c" with it.
    clock.Advance(29000);
    reportNext();
    EXPECT_EQ(ReadText("NetWork2.don"), "PR a\nPR b\n") << "held within 30 seconds";
    clock.Advance(1001);
    reportNext();
    EXPECT_EQ(ReadText("NetWork2.don"), "PR a\nPR b\nPR c\nPR d\n");
}

TEST_F(Network2FileTest, EmptyAndUnusableBatchesAreWaitedOnNotHammered) {
    const struct {
        const char* what;
        const char* reply;
        const char* said;
        std::vector<unsigned char> raw = {};
    } cases[] = {
        {"a reply cut short", "", " No work from server at this time, ", CutShortReply()},
        {"empty text", "", "The batch from the server holds no work, "},
        {"header-only NewPGen chunk", "1000000000:T:0:2:3\n", "will retry in 5 minutes\n"},
        {"NewPGen chunk the reader refuses", "1000000000:T:0:2:3\nnoblank\n", "opening file NetWork2.wip\n"},
        {"no data", "NoData\n", "will retry in 5 minutes\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bAbortRequested = false;
        sink.Clear();
        const ScriptedServer::Reply reply{c.reply, false, c.raw};
        // The same useless reply is given three times, and the fourth GN gets the closing "NoData"
        // with the abort. That makes four requests with three waits between them. A scripted
        // "NoData" does not raise the flag, so that case is waited on like the others.
        ScriptedServer server({reply, reply, reply});
        Control(server.Port(), "5");
        {
            auto reader = Open();  // default wait: 5 minutes
            ASSERT_TRUE(reader);
            EXPECT_EQ(Next(*reader), "<end>");
        }
        const auto gns = server.Gns();
        ASSERT_EQ(gns.size(), 4u);
        for (size_t i = 1; i < gns.size(); ++i) EXPECT_GE(gns[i].atMs - gns[i - 1].atMs, 5u * 60 * 1000);
        EXPECT_TRUE(sink.Contains(c.said)) << sink.AllText();
    }
}

TEST_F(Network2FileTest, HostileAndOddRepliesAreReadAsItems) {
    // The nested cases name a host and port that an ordinary input file would connect to. Coming
    // from a server, those lines must be handed out as plain items instead.
    const uint16_t otherPort = 1;  // a nested source would try to reach it
    const struct {
        const char* what;
        std::string reply;
        Lines items;
    } cases[] = {
        {"script", "SCRIPT\nSHELL touch pwned\n", {"SCRIPT", "SHELL touch pwned"}},
        {"nested NETWORK2", "NETWORK2\n127.0.0.1\n" + std::to_string(otherPort) + "\n", {"NETWORK2", "127.0.0.1", "1"}},
        {"nested NETWORK", "NETWORK\n127.0.0.1\n1\n", {"NETWORK", "127.0.0.1", "1"}},
        {"NewPGen chunk", "1000000000:T:0:2:3\n3 1000\n5 1000\n", {"3*2^1000+1", "5*2^1000+1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bAbortRequested = false;
        ScriptedServer server({{c.reply, false}});
        Control(server.Port(), "5");
        Lines got;
        {
            auto reader = Open();
            ASSERT_TRUE(reader);
            // Reporting every item as prime gives each one a "PR " line without turning on the c
            // option.
            got = Drain(*reader, [](const std::string&) { return 1; });
        }
        EXPECT_EQ(got, c.items);
        // The reader works in the temporary folder, so a SHELL line that was executed would leave
        // its file here.
        EXPECT_FALSE(std::ifstream("pwned"));
        Lines expected;
        for (const std::string& item : c.items) expected.push_back("PR " + item);
        EXPECT_EQ(server.Results(), expected);
    }
}

TEST_F(Network2FileTest, ABadControlFileLeavesTheServerAndTheWorkFilesAlone) {
    ScriptedServer server({});
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"NETWORK2\n", "Error Not a valid network file, No HOST line opening file ctl.txt"},
        {"NETWORK2\n127.0.0.1\n", "Error Not a valid network file, No PORT line opening file ctl.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Written afresh for each case, so that neither can pass on files left by the one before.
        WriteText("NetWork2.don", "PR kept\n");
        WriteText("NetWork2.wip", "kept\nrest\n");
        WriteText("ctl.txt", c.text);
        char* error = nullptr;
        EXPECT_EQ(OpenInputFile("ctl.txt", nullptr, &error), nullptr);
        EXPECT_STREQ(error, c.error);
        EXPECT_EQ(ReadText("NetWork2.don"), "PR kept\n");
        EXPECT_EQ(ReadText("NetWork2.wip"), "kept\nrest\n");
    }
    EXPECT_EQ(server.Requests().size(), 0u);
}

TEST_F(Network2FileTest, WithoutAServerAtStartItWaitsOrGoesOnWithItsBatch) {
    // A free port nobody listens on.
    uint16_t port;
    { ScriptedServer gone({}); port = gone.Port(); }

    // No batch: five-minute rounds until the abort flag ends them.
    Control(port, "5");
    // The stopper below waits for 700000 ms counted from here: two waits of 300000 ms pass and the
    // abort arrives during the third.
    clock.Set(0);
    // Needs a thread of its own, because OpenInputFile does not return while it keeps trying to
    // log in.
    std::thread stopper([this] {
        while (clock.NowMs() < 700000) std::this_thread::yield();
        bAbortRequested = true;
    });
    char* error = nullptr;
    EXPECT_EQ(OpenInputFile("ctl.txt", nullptr, &error), nullptr);
    // Joined before the flag is cleared for the second half; a late stopper would otherwise raise
    // it again there.
    stopper.join();
    EXPECT_STREQ(error, "Error Exiting, can't contact server opening file ctl.txt");
    EXPECT_TRUE(sink.Contains("login connect failed to server at 127.0.0.1 : " + std::to_string(port) +
                              "\nTry Again in 5 minutes\n"));

    // A batch with a resume point: its lines are worked on without a login.
    bAbortRequested = false;
    sink.Clear();
    WriteText("NetWork2.wip", "a\nb\nc\n");
    WriteText("NetWork2.don", "PR a\n");
    auto reader = Open();
    ASSERT_TRUE(reader);
    EXPECT_TRUE(sink.Contains("However, there is still work left. Proceeding with that\n"));
    EXPECT_EQ(Next(*reader), "b");
}

// Only a bracket holding hex digits is cut off as a residue. "[x]" stays part of the expression,
// and so does an underscore that is not in a leading "C_".
TEST(Network2FileToken, TheResumeTokenIsTheReportedExpression) {
    const struct {
        const char* line;
        const char* token;
    } cases[] = {
        {"PR 3*2^9+1\n", "3*2^9+1"},
        {"PR C_3*2^9+1\n", "3*2^9+1"},
        {"PR C_3*2^9+1 [1A2B00000000]\n", "3*2^9+1"},
        {"PR C_3*2^9+1 [1A2B00000000]\r\n", "3*2^9+1"},
        {"PR (2^7 + 1)/3 [x]\n", "(2^7 + 1)/3 [x]"},  // not a residue
        {"PR a_b c\n", "a_b c"},
    };
    for (const auto& c : cases) EXPECT_EQ(Network2File::ReportedExpression(c.line), c.token) << c.line;
}

}  // namespace

namespace {

// A server for the hostile replies below: a login is read and left unanswered, and every GN
// goes to onGn, which writes what it likes.
class GnServer {
public:
    using OnGn = std::function<void(platform::Socket&, int gnNumber)>;
    // The callback is captured by value because the parameter is gone once the constructor
    // returns, while connections arrive later.
    explicit GnServer(OnGn onGn, uint32_t ioTimeoutMs = 5000)
        : server_(
              [this, onGn](platform::Socket& c) {
                  auto frame = ReadWireFrame(c);
                  if (!frame) return;
                  if (frame->text.rfind("GN ", 0) != 0) {
                      // Any frame that is not a GN ends here without an answer and is not counted,
                      // so onGn sees 1 for the first request for work.
                      c.ShutdownSend();
                      ReadRest(c);
                      return;
                  }
                  onGn(c, ++gns_);
              },
              ioTimeoutMs) {}
    uint16_t Port() const { return server_.Port(); }

private:
    // Declared before the server so that it exists before the first connection and outlives the
    // last handler.
    std::atomic<int> gns_{0};
    LoopbackFrameServer server_;
};

// The header of a reply whose text is n bytes of "a\n" lines and its NUL.
std::vector<unsigned char> ReplyHeader(uint32_t n) {
    XferHeader h;
    h.nTextLen = h.nDataLen = n;
    auto bytes = FrameBytes(h, {});
    return bytes;
}
std::vector<unsigned char> ReplyText(uint32_t n) {
    std::vector<unsigned char> text;
    while (text.size() + 1 < n) text.insert(text.end(), {'a', '\n'});
    // Trims the pairs to make room for the NUL. For n = 1000 the loop stops at 1000 bytes, this
    // cuts them to 999 and the NUL restores 1000, so the last "a" has no newline. n must be at
    // least 1.
    text.resize(n - 1);
    text.push_back(0);
    return text;
}

TEST_F(Network2FileTest, AnAbortEndsTheWaitForAReplyAtOnceAndHandsOutNothing) {
    // Declared before the server, whose handler writes to them, so that they outlive it.
    std::atomic<bool> clientClosed{false}, handled{false};
    GnServer server(
        [&](platform::Socket& c, int) {
            // A reply that starts and then stalls; the driver aborts meanwhile.
            auto bytes = ReplyHeader(1000);
            const auto text = ReplyText(1000);
            // Ten of the announced 1000 bytes are five complete "a" lines; none of them may be
            // handed out.
            bytes.insert(bytes.end(), text.begin(), text.begin() + 10);
            c.SendAll(bytes.data(), bytes.size());
            bAbortRequested = true;
            char b;
            clientClosed = c.ReceiveSome(&b, 1) == 0;  // rather than this end's 10 s time-out
            handled = true;
        },
        10000);
    Control(server.Port(), "5");
    auto reader = Open();
    ASSERT_TRUE(reader);
    EXPECT_EQ(Next(*reader), "<end>");
    // The handler runs on another thread and sets clientClosed before handled, so waiting for the
    // second makes the first valid to read.
    EXPECT_TRUE(Eventually([&] { return handled.load(); }));
    EXPECT_TRUE(clientClosed) << "the client waited past the abort";
    EXPECT_FALSE(sink.Contains("will retry in")) << "no wait begins after an abort";
    reader.reset();
    EXPECT_EQ(ReadText("NetWork2.wip"), "<missing>");
}

TEST_F(Network2FileTest, AReplyCanArriveWithinItsDeadlineOnlyAsAWhole) {
    // Every byte comes in time for a per-byte time-out, three seconds apart.
    std::atomic<size_t> dripped{0};
    GnServer server([&](platform::Socket& c, int gn) {
        // The client asks again after giving up on the dripped reply; this second request ends the
        // test.
        if (gn > 1) {
            bAbortRequested = true;
            const auto noData = ReplyFrame(kNoDataReply, false);
            c.SendAll(noData.data(), noData.size());
            return;
        }
        auto bytes = ReplyHeader(1000);
        const auto text = ReplyText(1000);
        c.SendAll(bytes.data(), bytes.size());
        // The whole text would take 1000 times 3 s, ten times the deadline of 300 s for a reply.
        // The loop ends early because sending fails once the client has closed.
        for (unsigned char byte : text) {
            if (!c.SendAll(&byte, 1)) break;
            ++dripped;
            clock.Advance(3000);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a receive of its own for each byte
        }
    });
    Control(server.Port(), "5");
    auto reader = Open();
    ASSERT_TRUE(reader);
    EXPECT_EQ(Next(*reader), "<end>");
    // 300 s is a hundred bytes; a few more may be on their way when the client closes.
    EXPECT_LT(dripped.load(), 200u);
    EXPECT_TRUE(sink.Contains(" No work from server at this time, "));
}

// Makes the next sends of the thread that armed it fail with an errno value.
struct SendFault {
    // The scripted server sends from the same process, so the fault is tied to the thread that
    // armed it and strikes only the client.
    static inline std::thread::id thread;
    static inline std::atomic<int> left{0};
    static inline int error = 0;
    static inline std::atomic<uint64_t> atMs{0};
    // Returning 0 lets the send go ahead; any other value is the errno it fails with. The count
    // drops with each failure, so the sends after the last one work again.
    static int Fail(int) {
        if (std::this_thread::get_id() != thread || left.load() <= 0) return 0;
        --left;
        atMs = platform::NowMs();
        return error;
    }
    static void Arm(int errnoValue, int count) {
        // The thread, the error and the count are set before the hook is installed, so the hook
        // never runs on half-set values.
        thread = std::this_thread::get_id();
        error = errnoValue;
        left = count;
        platform::SetSocketSendFault(&Fail);
    }
    ~SendFault() { platform::SetSocketSendFault(nullptr); }
};

TEST_F(Network2FileTest, AFailedDeliveryIsSaidWithItsErrorWaitedOnAndSentOnce) {
    const struct {
        const char* what;
        // A reset is retried after seconds and is mentioned only with the v option. Another error
        // is always reported and waited on for five minutes. The messages carry the Winsock
        // numbers, 10054 for ECONNRESET and 10055 for ENOBUFS.
        int error;
        const char* line4;
        std::vector<std::string> said;
        std::vector<std::string> unsaid;
        uint64_t minWaitMs, maxWaitMs;
    } cases[] = {
        {"reset by the server", ECONNRESET, "5", {}, {"Error sending PRP", "will retry in ~5 seconds"}, 0, 10000},
        {"reset, verbose", ECONNRESET, "5,v",
         {"Error sending PRP to server.  Return -1 Error 10054 ", "will retry in ~5 seconds\n"}, {}, 0, 10000},
        {"another failure", ENOBUFS, "5",
         {"Error sending PRP to server.  Return -1 Error 10055 ", "will retry in 5 minutes\n"}, {}, 300000, 301000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bAbortRequested = false;
        sink.Clear();
        // The only line of the batch already has its result, so nothing is left to hand out and
        // the next call goes straight to the delivery.
        WriteText("NetWork2.wip", "x\n");
        WriteText("NetWork2.don", "PR x\n");
        ScriptedServer server({});
        Control(server.Port(), c.line4);
        {
            auto reader = Open();
            ASSERT_TRUE(reader);
            SendFault fault;
            // Armed after Open, so the login goes through and the first send to fail is the one
            // that carries the result.
            SendFault::Arm(c.error, 1);
            EXPECT_EQ(Next(*reader), "<end>");
            EXPECT_EQ(SendFault::left.load(), 0);
        }
        EXPECT_EQ(server.Results(), Lines{"PR x"}) << "delivered once, after the failure";
        const auto requests = server.Requests();
        ASSERT_GE(requests.size(), 2u);
        ASSERT_EQ(requests[1].text, "PR x\n");
        // Both times come from the same fake clock: the moment the send failed and the moment the
        // repeated request arrived.
        const uint64_t waited = requests[1].atMs - SendFault::atMs.load();
        EXPECT_GE(waited, c.minWaitMs);
        EXPECT_LE(waited, c.maxWaitMs);
        for (const auto& text : c.said) EXPECT_TRUE(sink.Contains(text)) << text << "\n" << sink.AllText();
        for (const auto& text : c.unsaid) EXPECT_FALSE(sink.Contains(text)) << text;
    }
}

TEST_F(Network2FileTest, AResultLineTooLongForAnyFrameIsDroppedNotHeldForever) {
    // A line kept from an older run that no frame can carry, before two that fit.
    const std::string huge = "PR " + std::string(kXferMaxData, 'x') + "\n";
    for (bool atExit : {false, true}) {
        SCOPED_TRACE(atExit ? "at exit" : "before the next batch");
        bAbortRequested = false;
        sink.Clear();
        WriteText("NetWork2.wip", "y\nz\n");
        WriteText("NetWork2.don", huge + "PR y\n");
        ScriptedServer server({});
        Control(server.Port(), "5");
        {
            auto reader = Open();
            ASSERT_TRUE(reader);
            // The huge line matches nothing in the batch, and "PR y" after it still sets the place
            // to resume.
            EXPECT_EQ(Next(*reader), "z");
            reader->ProcessResult(1, nullptr, nullptr);
            if (!atExit) {
                EXPECT_EQ(Next(*reader), "<end>");
            }
        }
        EXPECT_EQ(server.Results(), (Lines{"PR y", "PR z"}));
        // At the exit the two results share the logout's frame. Otherwise they went out before the
        // GN and the logout travels alone.
        EXPECT_EQ(server.Requests().back().text, atExit ? "PR y\nPR z\nLO Qorv_Client\n" : "LO Qorv_Client\n");
        EXPECT_TRUE(sink.Contains("does not fit a frame; it is dropped"));
        EXPECT_EQ(ReadText("NetWork2.don"), "<missing>");
    }
}

TEST_F(Network2FileTest, ARestThatCannotBeSavedKeepsTheBatchAndTheResultsForTheNextRun) {
    ScriptedServer server({{"a\nb\nc\nd\n", false}});
    Control(server.Port(), "4");
    {
        auto reader = Open();
        ASSERT_TRUE(reader);
        EXPECT_EQ(Next(*reader), "a");
        reader->ProcessResult(1, nullptr, nullptr);
        EXPECT_EQ(Next(*reader), "b");  // in progress at the exit
        // A directory of that name makes opening the file for writing fail for every user, root
        // included, which taking away permissions would not.
        ASSERT_EQ(mkdir("NetWork2_.wip", 0700), 0);  // where the rest would be written
    }
    EXPECT_EQ(server.Requests().back().text, "PR a\nLO Qorv_Client\n");
    EXPECT_TRUE(sink.Contains("the rest of the batch could not be saved"));
    EXPECT_EQ(ReadText("NetWork2.wip"), "a\nb\nc\nd\n");
    // Kept although the server already has it: with the batch left whole, this result is the only
    // mark of where to go on.
    EXPECT_EQ(ReadText("NetWork2.don"), "PR a\n");

    // The next run goes on after the last reported line (and delivers it again, harmlessly).
    rmdir("NetWork2_.wip");
    ScriptedServer next({});
    Control(next.Port(), "4");
    auto reader = Open();
    ASSERT_TRUE(reader);
    // Unlike after an orderly exit, the line in progress is handed out again, because the place to
    // resume comes from the last result and not from a saved rest.
    EXPECT_EQ(Next(*reader), "b");
}

}  // namespace
