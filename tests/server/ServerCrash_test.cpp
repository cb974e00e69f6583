// The real Qorv_Hub program killed with SIGKILL at random moments while eight clients keep
// asking for work and reporting it: no line may ever reach two clients, and every result
// whose request was answered must be in the result log after the last restart.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "inputfiles/XferHeader.h"
#include "platform/Socket.h"
#include "support/Eventually.h"
#include "support/ReservedLoopbackPort.h"
#include "support/Numbered.h"
#include "support/ScopedWorkDir.h"
#include "support/XferFrame.h"

// Runs a server process in a scratch folder and kills and restarts it from the main thread while
// client threads exchange frames with it over loopback. Each restart uses the same folder and
// port, so the new process has only the files the killed one left behind. The clients put what
// they were given and what was acknowledged into one shared ledger. The checks start once the
// clients are joined and the last process is gone, and compare that ledger with the result log.
extern char** environ;

namespace {

constexpr int kClients = 8;
constexpr int kKills = 10;
constexpr int kItems = 40000;

// The program in the working folder, headless, its output kept beside it for a failure.
pid_t startHub() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0) env.emplace_back(*e);
    // These pointers borrow the strings in env, so env must be complete before they are taken and
    // must outlive the spawn.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Appending keeps the output of earlier runs across restarts. Descriptor 1 has to be opened
    // before it is duplicated onto 2.
    posix_spawn_file_actions_addopen(&actions, 1, "hub.out", O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    char program[] = QORV_HUB_PROGRAM;
    char* argv[] = {program, nullptr};
    pid_t pid = -1;
    // posix_spawn returns its error number directly; callers see a failure as -1.
    if (posix_spawn(&pid, program, &actions, nullptr, argv, envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool accepting(uint16_t port) {
    return Eventually([port] {
        platform::Socket s = platform::Socket::CreateStream();
        return s.Connect(platform::Ipv4Endpoint{0x7F000001, port}, 500);
    });
}

// One request; the reply's text, or false when no whole reply came (the server died).
bool exchange(uint16_t port, const std::string& name, const std::string& text, std::string& reply) {
    platform::Socket s = platform::Socket::CreateStream();
    if (!s.Connect(platform::Ipv4Endpoint{0x7F000001, port}, 2000)) return false;
    s.SetTimeouts(10000, 10000);
    const std::vector<unsigned char> frame = XferFrame(name, text);
    if (!s.SendAll(frame.data(), frame.size())) return false;
    std::string got;
    char buf[65536];
    // The server closing the connection ends the reply. An error ends the loop too, so only the
    // length checks below tell a whole reply from a cut one.
    for (long n; (n = s.ReceiveSome(buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    if (got.size() < kXferHeaderSize) return false;
    XferHeader r = XferHeader::Unpack(got.data());
    // An nTextLen of 0 is refused because the next line subtracts the closing NUL: "NoData\n"
    // travels as 8 bytes and yields 7.
    if (got.size() != kXferHeaderSize + r.nDataLen || r.nTextLen == 0) return false;
    reply = got.substr(kXferHeaderSize, r.nTextLen - 1);
    return true;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Both writers take the lock; the test reads the fields without it, which needs the client threads
// joined first.
class Ledger {
public:
    void Received(int client, const std::vector<std::string>& items) {
        std::lock_guard<std::mutex> guard(lock_);
        // A set of client ids, so an item handed again to the same client after a lost reply still
        // has one holder. served_ does count such repeats.
        for (const std::string& item : items) holders_[item].insert(client);
        served_ += items.size();
    }
    void Acknowledged(const std::vector<std::string>& results) {
        std::lock_guard<std::mutex> guard(lock_);
        acknowledged_.insert(acknowledged_.end(), results.begin(), results.end());
    }
    std::map<std::string, std::set<int>> holders_;
    std::vector<std::string> acknowledged_;
    size_t served_ = 0;
    std::mutex lock_;
};

// A client as a real one behaves: results of its last chunk ride with the next request, and
// are sent again until a reply acknowledges them.
void client(int id, const std::atomic<uint16_t>& port, const std::atomic<bool>& stop, Ledger& ledger) {
    const std::string name = Numbered("client", id);
    std::vector<std::string> results;
    while (!stop) {
        std::string text;
        for (const std::string& r : results) text += "PR " + r + "\n";
        text += "GN 10\n";
        std::string reply;
        if (!exchange(port, name, text, reply)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the server is being restarted
            continue;
        }
        // Only a whole reply gets here. After a failed exchange results stays untouched and the
        // next round builds the same frame again. Recording comes before the NoData exit, so the
        // last chunk's results are counted too.
        ledger.Acknowledged(results);
        results.clear();
        if (reply == "NoData\n") break;
        results = lines(reply);
        ledger.Received(id, results);
    }
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ServerCrash, KilledAtRandomItNeverHandsALineToTwoClientsNorLosesAnAnsweredResult) {
    ScopedWorkDir work;
    std::string list;
    for (int i = 0; i < kItems; ++i) list += Numbered("c", i) + "\n";
    std::ofstream("list.txt") << list;
    const ReservedLoopbackPort reserved;
    const uint16_t chosen = reserved.Port();
    ASSERT_NE(chosen, 0);
    // Written once, before the first start. Writing it again at a restart would put the queue back
    // to offset 0 and hand out lines a second time.
    std::ofstream("Qorv_Hub.ini") << "[Networking]\nHostIP=127.0.0.1\nHostPort=" << chosen
                                  << "\n[WIP]\nnFiles=1\nTrayIcon=false\nMinimized=false\n[File0]\nFileName=list.txt\n"
                                  << "nLines=" << kItems << "\nnWip=0\nnDone=0\nnCurOffset=0\nnSkipped=0\n";

    pid_t hub = startHub();
    ASSERT_GT(hub, 0);
    ASSERT_TRUE(accepting(chosen)) << readFile("hub.out");
    std::atomic<uint16_t> port{chosen};
    std::atomic<bool> stop{false};
    Ledger ledger;
    std::vector<std::thread> clients;
    for (int id = 0; id < kClients; ++id) clients.emplace_back(client, id, std::cref(port), std::cref(stop), std::ref(ledger));

    const unsigned seed = std::random_device{}();
    // The seed repeats the pauses, not the thread timing.
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pause(20, 150);
    for (int kill = 0; kill < kKills; ++kill) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        ASSERT_EQ(::kill(hub, SIGKILL), 0);
        // Waiting for the old process to end ensures that it no longer holds the port or writes
        // files when the next one starts.
        waitpid(hub, nullptr, 0);
        hub = startHub();
        ASSERT_GT(hub, 0);
        ASSERT_TRUE(accepting(chosen)) << readFile("hub.out");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the last server runs a while too
    // The server stays up until the clients are joined, so exchanges under way can still finish.
    stop = true;
    for (std::thread& t : clients) t.join();
    ::kill(hub, SIGKILL);
    waitpid(hub, nullptr, 0);

    // Keeps the checks below from passing on an almost empty ledger: more than 200 items means
    // over 20 chunks of 10.
    EXPECT_GT(ledger.served_, 200u);
    for (const auto& [item, holders] : ledger.holders_) EXPECT_EQ(holders.size(), 1u) << item << " reached two clients";
    std::set<std::string> logged;
    // A set, because only presence counts: a result reported as "PR c5" must appear as the line
    // "c5", however often it was resent.
    for (const std::string& line : lines(readFile("list.txt_Primes.log"))) logged.insert(line);
    for (const std::string& result : ledger.acknowledged_) EXPECT_TRUE(logged.count(result)) << result << " lost";
}

}  // namespace
