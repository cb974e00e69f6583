// The request path through a simulated power cut at each of its disk steps. A first run of
// each case counts the steps of the request under test; then the case is run again once per
// step, the power going right after that step. The server is restarted from what the disk
// then holds and its clients go on until the work is done: every result a reply
// acknowledged is in its log, no item reached two clients, no line was lost, and the
// settings load. The power goes from the first start on, so every file the server makes
// must reach the disk by its own forces. A crash point that leaves a state a known fault
// mishandles is named in the skip message instead of checked.
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "HubFixture.h"
#include "platform/PowerCut.h"
#include "support/Numbered.h"

namespace {

// Bounds only a broken run: a case needs a few dozen exchanges.
constexpr int kMostExchanges = 300;

struct CutCase {
    const char* what;
    std::string fileName;
    std::string contents;
    bool sieve;  // the file has a header, and chunks go through the reader
    // Hand-outs before the request under test, each (client, items asked).
    std::vector<std::pair<std::string, int>> before;
    // The request under test: the client's results so far (all but the last `unreported`)
    // and a "GN" for `ask` items.
    std::string client;
    int ask;
    int unreported = 0;
};

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t lf = text.find('\n', start);
        if (lf == std::string::npos) lf = text.size();
        out.push_back(text.substr(start, lf - start));
        start = lf + 1;
    }
    return out;
}

class ServerPowerCutTest : public HubTest, public ::testing::WithParamInterface<CutCase> {
protected:
    struct Client {
        std::vector<std::string> results;  // items received and not yet acknowledged as reported
        bool idle = false;                 // the last reply was "NoData"
    };

    // The case's work as the clients see it: the file's items, by running a whole-file
    // chunk through the reader as a client would.
    std::vector<std::string> Items(const CutCase& c) {
        return c.sieve ? Expand(c.contents) : splitLines(c.contents);
    }
    std::vector<std::string> Expand(const std::string& chunk) {
        return ReadAsClient(clientFolder_->File("batch.wip"), chunk);
    }

    std::string RequestText(const std::string& name, int ask, int unreported) {
        std::vector<std::string>& results = clients_[name].results;
        const size_t reported = results.size() > static_cast<size_t>(unreported) ? results.size() - unreported : 0;
        sent_.assign(results.begin(), results.begin() + static_cast<std::ptrdiff_t>(reported));
        std::string text;
        // Results of every kind, each into its own log.
        for (size_t i = 0; i < sent_.size(); ++i) text += (i == 0 ? "PR C_" : i == 1 ? "ND " : "PR ") + sent_[i] + "\n";
        return text + "GN " + std::to_string(ask) + "\n";
    }

    // What a reply means to its client: the results it carried are acknowledged, and the
    // items in it are the client's now.
    void Received(const std::string& name, const std::string& reply, bool sieve) {
        Client& client = clients_[name];
        for (const std::string& r : sent_) acknowledged_.insert(r);
        client.results.clear();
        client.idle = reply == "NoData\n";
        if (client.idle) return;
        client.results = sieve ? Expand(reply) : splitLines(reply);
        for (const std::string& item : client.results) holders_[item].insert(name);
    }

    bool Exchange(const std::string& name, int ask, bool sieve, int unreported = 0) {
        std::string reply;
        if (!Send(name, RequestText(name, ask, unreported), reply)) return false;
        Received(name, reply, sieve);
        return true;
    }

    // One request; true with the reply's text when a whole reply arrived before the power
    // went (a reply sent before the cut is in the socket's buffer by then, since the server
    // does nothing more after it).
    bool Send(const std::string& name, const std::string& text, std::string& reply) {
        platform::Socket s = platform::Socket::CreateStream();
        if (!s.Connect(platform::Ipv4Endpoint{0x7F000001, port}, 5000)) return false;
        const std::vector<unsigned char> frame = XferFrame(name, text);
        if (!s.SendAll(frame.data(), frame.size())) return false;
        s.SetTimeouts(5, 5000);
        std::string got;
        char buf[65536];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool cut = false;
        while (!whole(got, reply) && std::chrono::steady_clock::now() < deadline) {
            const long n = s.ReceiveSome(buf, sizeof buf);
            if (n > 0) {
                got.append(buf, static_cast<size_t>(n));
                continue;
            }
            if (n == 0 || cut) break;
            cut = platform::PowerCut::Crashed();
        }
        return whole(got, reply);
    }
    static bool whole(const std::string& got, std::string& reply) {
        if (got.size() < kXferHeaderSize) return false;
        XferHeader h = XferHeader::Unpack(got.data());
        if (got.size() < kXferHeaderSize + h.nDataLen || h.nTextLen == 0) return false;
        reply = got.substr(kXferHeaderSize, h.nTextLen - 1);
        return true;
    }

    std::set<std::string> Logged(const std::string& fileName) {
        std::set<std::string> logged;
        for (const char* log : {"_Primes.log", "_Composites.txt", "_SkippedWork.txt"})
            for (const std::string& line : splitLines(ReadText(fileName + log))) logged.insert(line);
        return logged;
    }

    // One run of the case with the power going after step crashAfter of the request under
    // test (0: after its reply). Returns the steps that request took. A client whose reply
    // was lost asks again without results: what the server recorded for it must come back.
    unsigned Run(const CutCase& c, unsigned crashAfter) {
        clients_.clear();
        holders_.clear();
        acknowledged_.clear();
        ScopedWorkDir clientSide;
        clientFolder_ = &clientSide;
        ScopedWorkDir serverSide;
        const std::filesystem::path folder = std::filesystem::path(c.fileName).parent_path();
        if (!folder.empty()) std::filesystem::create_directories(folder);
        WriteText(c.fileName, c.contents);
        WriteSettings({c.fileName});
        // From the first start on, so that every file the server makes must reach the disk.
        platform::PowerCut::Arm(".");
        EXPECT_NE(StartHub(), 0);
        for (const auto& [name, ask] : c.before) EXPECT_TRUE(Exchange(name, ask, c.sieve));

        const unsigned before = platform::PowerCut::Steps();
        platform::PowerCut::CrashAfterMore(crashAfter);
        std::string reply;
        const bool answered = Send(c.client, RequestText(c.client, c.ask, c.unreported), reply);
        if (answered) Received(c.client, reply, c.sieve);
        if (crashAfter == 0) {
            EXPECT_TRUE(answered) << "no reply with the power on";
        }
        platform::PowerCut::CrashNow();
        const unsigned steps = platform::PowerCut::Steps() - before;
        stepLog_ = platform::PowerCut::StepLog();
        stepLog_.erase(stepLog_.begin(), stepLog_.begin() + before);
        platform::PowerCut::Release();
        StopHub();
        EXPECT_TRUE(platform::PowerCut::Restore());

        // The settings load and the server serves again.
        EXPECT_NE(StartHub(), 0) << "no restart";
        EXPECT_FALSE(dlg->HasEnded());
        const std::set<std::string> logged = Logged(c.fileName);
        for (const std::string& r : acknowledged_) EXPECT_TRUE(logged.count(r)) << "acknowledged " << r << " lost";
        // The clients go on, another one first, until the work is done.
        std::vector<std::string> order{c.client == "alice" ? "bob" : "alice", c.client};
        for (int i = 0; i < kMostExchanges; ++i) {
            const std::string& name = order[static_cast<size_t>(i) % order.size()];
            EXPECT_TRUE(Exchange(name, c.ask, c.sieve)) << "no reply after the restart";
            bool done = true;
            for (const std::string& n : order) done = done && clients_[n].idle && clients_[n].results.empty();
            if (done) break;
        }
        StopHub();
        const std::set<std::string> all = Logged(c.fileName);
        EXPECT_GE(Items(c).size(), 3u) << "the clients cannot read the file";
        for (const std::string& item : Items(c)) EXPECT_TRUE(all.count(item)) << "line " << item << " lost";
        for (const auto& [item, holders] : holders_) EXPECT_EQ(holders.size(), 1u) << item << " reached two clients";
        clientFolder_ = nullptr;
        return steps;
    }

    std::map<std::string, Client> clients_;
    std::map<std::string, std::set<std::string>> holders_;
    std::set<std::string> acknowledged_;
    std::vector<std::string> sent_;  // the results of the request in flight
    std::vector<std::string> stepLog_;
    ScopedWorkDir* clientFolder_ = nullptr;
};

TEST_P(ServerPowerCutTest, NothingAcknowledgedIsLostWhereverThePowerGoes) {
    const CutCase& c = GetParam();
    const unsigned steps = Run(c, 0);
    const std::vector<std::string> log = stepLog_;
    EXPECT_GT(steps, 0u);
    for (unsigned k = 1; k <= steps && !HasFailure(); ++k) {
        SCOPED_TRACE("power cut after step " + std::to_string(k) + " of " + std::to_string(steps) + " (" +
                     (k <= log.size() ? log[k - 1] : std::string("?")) + ")");
        Run(c, k);
    }
}

std::string numberedLines(const char* stem, int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) text += Numbered(stem, i) + "\n";
    return text;
}

// Each chunk's header carries the start value of its first item.
const std::string kAbcd = "ABCD $a*2^$b+1 [100 1000] // x\n2 0\n4 0\n6 1\n8 0\n10 0\n12 0\n2 1\n";
const std::string kNewPGen = "1000000000:T:0:2:3\n3 1000\n5 1000\n9 1001\n11 1003\n15 1003\n";

INSTANTIATE_TEST_SUITE_P(
    RequestPath, ServerPowerCutTest,
    ::testing::Values(
        CutCase{"FirstHandOutToANewClient", "list.txt", numberedLines("l", 8), false, {}, "alice", 3},
        CutCase{"ResultsAndTheNextHandOut", "list.txt", numberedLines("l", 8), false, {{"alice", 3}}, "alice", 3},
        CutCase{"ResultsBesideAListInAnotherFolder", "queued/list.txt", numberedLines("l", 8), false, {{"alice", 3}},
                "alice", 3},
        CutCase{"HandOutThatReadsTheListToItsEnd", "list.txt", numberedLines("l", 5), false, {{"alice", 3}}, "bob", 5},
        CutCase{"ResultsThatCompleteTheFile", "list.txt", numberedLines("l", 3), false, {{"alice", 3}}, "alice", 3},
        CutCase{"SieveHandOutToANewClient", "sieve.txt", kNewPGen, true, {}, "alice", 2},
        CutCase{"SieveResultsAndTheNextHandOut", "sieve.txt", kNewPGen, true, {{"alice", 2}}, "alice", 2},
        CutCase{"AbcdResultsAndTheNextHandOut", "abcd.txt", kAbcd, true, {{"alice", 3}}, "alice", 3},
        CutCase{"ResultsThatLeaveAnItemUnreported", "list.txt", numberedLines("l", 8), false, {{"alice", 3}}, "alice",
                3, 1}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.what); });

}  // namespace
