// The whole toolset end to end on loopback: the real Qorv_Hub serves one input file (queued
// through its console), and a small client program (network2_driver) reads the candidates
// through the NETWORK2 source, tests each with the real libmulkern.so and reports it. The
// client is killed with SIGKILL twice in the middle of a line and started again; at every
// kill the client's batch file and the server's record of the same hand-out agree line for
// line. At the end the server's logs hold exactly the primes (as GMP finds them) and the
// composites with their residues, each once, and only the lines in progress at the kills and
// the results not yet forced to disk were tested again.
#include <fcntl.h>
#include <gmp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/String.h"
#include "inputfiles/InputFile.h"
#include "inputfiles/OpenInputFile.h"
#include "support/Eventually.h"
#include "support/ReservedLoopbackPort.h"
#include "support/ScopedWorkDir.h"

extern char** environ;

namespace {

using Lines = std::vector<std::string>;

constexpr char kClientName[] = "e2e";
constexpr int kBatchSize = 10;
constexpr int kPrimes = 20;
constexpr int kComposites = 55;
// The two runs that are killed, and the line in progress when each is.
constexpr long kKillAt[] = {23, 17};

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

Lines SplitLines(const std::string& text) {
    Lines lines;
    size_t pos = 0;
    for (size_t end; (end = text.find('\n', pos)) != std::string::npos; pos = end + 1) {
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Far longer than a start of the server or a whole run of the client takes.
constexpr std::chrono::seconds kRunTimeout{60};

// A program started in the current folder; its output goes to name.out and name.err, its
// input comes from a pipe the test writes (or /dev/null).
class Process {
public:
    Process(const std::string& name, const std::vector<std::string>& args, bool withInput) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int fds[2] = {-1, -1};
        if (withInput && pipe(fds) == 0) {
            posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
            posix_spawn_file_actions_addclose(&actions, fds[1]);
            input_ = fds[1];
        } else {
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        }
        posix_spawn_file_actions_addopen(&actions, 1, (name + ".out").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (name + ".err").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // No display: the server runs headless.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (fds[0] >= 0) close(fds[0]);
    }
    ~Process() {
        if (input_ >= 0) close(input_);
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Started() const { return pid_ > 0; }
    void Write(const std::string& text) {
        if (input_ >= 0 && write(input_, text.data(), text.size()) < 0) ADD_FAILURE() << "console write failed";
    }
    void Signal(int sig) { kill(pid_, sig); }
    // The wait status once it has ended, -1 when it still runs after the time-out.
    int Wait() {
        if (status_ >= 0) return status_;
        int status = 0;
        if (!Eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, kRunTimeout)) return -1;
        status_ = status;
        return status_;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int status_ = -1;
};

struct Candidate {
    uint64_t k;
    unsigned n;
    int c;
    std::string Expr() const {
        return std::to_string(k) + "*2^" + std::to_string(n) + (c > 0 ? "+" : "-") + std::to_string(c > 0 ? c : -c);
    }
};

struct Gmp {
    mpz_t v;
    Gmp() { mpz_init(v); }
    ~Gmp() { mpz_clear(v); }
};

void Value(const Candidate& cand, mpz_t out) {
    mpz_ui_pow_ui(out, 2, cand.n);
    mpz_mul_ui(out, out, cand.k);
    if (cand.c > 0) mpz_add_ui(out, out, static_cast<unsigned long>(cand.c));
    else mpz_sub_ui(out, out, static_cast<unsigned long>(-cand.c));
}

bool IsPrime(const Candidate& cand) {
    Gmp N;
    Value(cand, N.v);
    return mpz_probab_prime_p(N.v, 30) != 0;
}

// The low 64 bits of 3^(N-1) mod N, as "%X%08X" of its halves.
std::string ResidueText(const Candidate& cand) {
    Gmp N, E, r, three;
    Value(cand, N.v);
    mpz_sub_ui(E.v, N.v, 1);
    mpz_set_ui(three.v, 3);
    mpz_powm(r.v, three.v, E.v, N.v);
    const uint64_t low = mpz_getlimbn(r.v, 0);
    char text[40];
    std::snprintf(text, sizeof text, "%X%08X", static_cast<unsigned>(low >> 32), static_cast<unsigned>(low));
    return text;
}

enum class Kind { Plain, NewPGen, Abc, Abcd };

struct InputSet {
    std::string text;
    std::vector<Candidate> candidates;  // in file order
};

// kPrimes primes and kComposites composites of the kind's form, in increasing k.
InputSet MakeInput(Kind kind) {
    InputSet set;
    int primes = 0, composites = 0;
    for (uint64_t k = 3; primes < kPrimes || composites < kComposites; k += 2) {
        Candidate cand{k, 0, 0};
        switch (kind) {
            case Kind::Plain: cand.n = 100 + static_cast<unsigned>(k % 41); cand.c = (k / 2) % 2 ? 1 : -1; break;
            case Kind::NewPGen: cand.n = 120 + static_cast<unsigned>(k % 13); cand.c = 1; break;
            case Kind::Abc: cand.n = 90 + static_cast<unsigned>(k % 29); cand.c = -1; break;
            case Kind::Abcd: cand.n = 150; cand.c = 1; break;
        }
        const bool prime = IsPrime(cand);
        if (prime ? primes >= kPrimes : composites >= kComposites) continue;
        (prime ? primes : composites) += 1;
        set.candidates.push_back(cand);
    }
    switch (kind) {
        case Kind::Plain:
            for (const Candidate& c : set.candidates) set.text += c.Expr() + "\n";
            break;
        case Kind::NewPGen:
            set.text = "1000000:P:1:2:257\n";
            for (const Candidate& c : set.candidates) set.text += std::to_string(c.k) + " " + std::to_string(c.n) + "\n";
            break;
        case Kind::Abc:
            set.text = "ABC $a*2^$b-1\n";
            for (const Candidate& c : set.candidates) set.text += std::to_string(c.k) + " " + std::to_string(c.n) + "\n";
            break;
        case Kind::Abcd:
            set.text = "ABCD $a*2^150+1 [" + std::to_string(set.candidates[0].k) + "]\n";
            for (size_t i = 1; i < set.candidates.size(); ++i)
                set.text += std::to_string(set.candidates[i].k - set.candidates[i - 1].k) + "\n";
            break;
    }
    return set;
}

// The expressions a batch or work file expands to, through the restricted factory.
Lines Expand(const std::string& path) {
    std::unique_ptr<InputFile> reader(OpenUntrustedInputFile(path.c_str(), nullptr, nullptr));
    Lines lines;
    if (!reader) return {"<does not open>"};
    String line;
    while (reader->GetNextLine(line, nullptr, nullptr) == 0) lines.emplace_back(line.data);
    return lines;
}

class Network2EndToEnd : public ::testing::TestWithParam<Kind> {
protected:
    Network2EndToEnd() : port(reservedPort.Port()) {
        WriteText("Qorv_Hub.ini", "[Networking]\nHostIP=127.0.0.1\nHostPort=" + std::to_string(port) +
                                      "\n[WIP]\nnFiles=0\nTrayIcon=false\nMinimized=false\n");
        WriteText("qorv.ini", std::string("[Qorv]\nMODE=PRP\nNetork2WhoAmIName=") + kClientName +
                                  "\nNetwork2NoDataTimeoutWaitMinutes=0\n");
        WriteText("client.ctl", "NETWORK2\n127.0.0.1\n" + std::to_string(port) + "\n" + std::to_string(kBatchSize) +
                                    ",c,r\n");
    }

    std::unique_ptr<Process> Driver(long killAt) {
        // The client's fixed pauses are shortened; the server's exchanges are the real ones.
        std::vector<std::string> args = {QORV_DRIVER_PATH, "--short-waits", QORV_MULKERN_PATH, "client.ctl"};
        if (killAt) args.push_back(std::to_string(killAt));
        return std::make_unique<Process>("driver", args, false);
    }

    // A result log of the queued file, "work.txt": it lies beside the file.
    static Lines LogLines(const std::string& log) { return SplitLines(ReadText("work.txt_" + log)); }

    ScopedWorkDir work;
    ReservedLoopbackPort reservedPort;
    uint16_t port;
};

TEST_P(Network2EndToEnd, EveryCandidateIsLoggedOnceAcrossClientKills) {
    const InputSet input = MakeInput(GetParam());
    WriteText("work.txt", input.text);
    std::map<std::string, const Candidate*> byExpr;
    for (const Candidate& c : input.candidates) byExpr[c.Expr()] = &c;

    Process hub("hub", {QORV_HUB_PATH}, true);
    ASSERT_TRUE(hub.Started());
    const std::string serving = "Qorv Server Version 2 (127.0.0.1:" + std::to_string(port) + ") Serving";
    ASSERT_TRUE(Eventually([&] { return ReadText("hub.out").find("Not Serving") != std::string::npos; }, kRunTimeout))
        << ReadText("hub.out") << ReadText("hub.err");
    hub.Write("add work.txt\n");
    ASSERT_TRUE(Eventually([&] { return ReadText("hub.out").find(serving) != std::string::npos; }, kRunTimeout))
        << ReadText("hub.out") << ReadText("hub.err");

    // Two runs killed in the middle of a line; the batch in hand then matches the server's
    // record of that hand-out.
    for (long killAt : kKillAt) {
        SCOPED_TRACE("run killed at its line " + std::to_string(killAt));
        auto driver = Driver(killAt);
        const int status = driver->Wait();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << status << ReadText("driver.log") << ReadText("driver.err");
        const Lines batch = Expand("NetWork2.wip");
        EXPECT_EQ(batch.size(), static_cast<size_t>(kBatchSize));
        // The server keeps each client in a folder of its name in capitals.
        EXPECT_EQ(batch, SplitLines(ReadText("data/E2E/current.wip")));
        const std::string killed = SplitLines(ReadText("tested.log")).back();
        EXPECT_NE(std::find(batch.begin(), batch.end(), killed), batch.end()) << killed << " is in the batch in hand";
    }

    // The last run works to the end; once the server has every result it is stopped.
    auto driver = Driver(0);
    const size_t total = input.candidates.size();
    const bool complete = Eventually([&] { return LogLines("Primes.log").size() + LogLines("Composites.txt").size() >= total; }, kRunTimeout);
    driver->Signal(SIGTERM);
    const int status = driver->Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << ReadText("driver.log");
    ASSERT_TRUE(complete) << ReadText("driver.log") << ReadText("hub.out");

    Lines primes, composites;
    for (const Candidate& c : input.candidates) (IsPrime(c) ? primes : composites).push_back(c.Expr());
    Lines loggedPrimes = LogLines("Primes.log");
    std::sort(loggedPrimes.begin(), loggedPrimes.end());
    std::sort(primes.begin(), primes.end());
    EXPECT_EQ(loggedPrimes, primes);

    Lines loggedComposites;
    for (const std::string& line : LogLines("Composites.txt")) {
        const size_t open = line.find(" [");
        ASSERT_NE(open, std::string::npos) << line;
        const std::string expr = line.substr(0, open);
        ASSERT_TRUE(byExpr.count(expr)) << line;
        EXPECT_EQ(line.substr(open), " [" + ResidueText(*byExpr[expr]) + "]") << "the library's residue";
        loggedComposites.push_back(expr);
    }
    std::sort(loggedComposites.begin(), loggedComposites.end());
    std::sort(composites.begin(), composites.end());
    EXPECT_EQ(loggedComposites, composites);

    // Tested again: only lines of the batches in hand at the kills, the killed lines among them.
    std::map<std::string, int> tests;
    for (const std::string& line : SplitLines(ReadText("tested.log"))) tests[line] += 1;
    int again = 0;
    for (const Candidate& c : input.candidates) {
        EXPECT_GE(tests[c.Expr()], 1) << c.Expr();
        again += tests[c.Expr()] - 1;
    }
    EXPECT_EQ(tests.size(), total) << "nothing but the candidates";
    EXPECT_GE(again, 2) << "the lines in progress at the kills";
    EXPECT_LE(again, 2 * kBatchSize);

    hub.Signal(SIGTERM);
    EXPECT_NE(hub.Wait(), -1);
}

std::string KindName(const ::testing::TestParamInfo<Kind>& info) {
    switch (info.param) {
        case Kind::Plain: return "Plain";
        case Kind::NewPGen: return "NewPGen";
        case Kind::Abc: return "Abc";
        case Kind::Abcd: return "Abcd";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Inputs, Network2EndToEnd, ::testing::Values(Kind::Plain, Kind::NewPGen, Kind::Abc, Kind::Abcd),
                         KindName);

}  // namespace
