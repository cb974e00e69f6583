// Load on the real server over loopback: several client threads, each a bounded loop of a
// request for work and then a frame with one result per item, against one Qorv_Hub serving a
// plain list from a temporary working folder. Prints requests per second, request latency
// percentiles, and checks that every result sent appears in the result logs exactly once, at
// chunk sizes 10, 100, 1000 and 10000 lines. Then the durable throughput: 1, 4, 16 and 64
// clients each sending the results of their last chunk and "GN 100" in one frame, beside the
// rate one forced write per request would allow on this disk (the reference); and an honest
// client's worst wait while 150 idle and 4 dripping connections are open.
//
// Usage: bench_server_load [clients]   (default 4, for the chunk table)
//        bench_server_load durable [n ...]  (the durable figures only; at n clients each, default
//                                            1 4 16 64)
//        bench_server_load flood  (the process's memory under hostile peers, and an honest
//                                  client's worst wait meanwhile)
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "inputfiles/XferHeader.h"
#include "platform/Socket.h"
#include "platform/ui/Backend.h"
#include "platform/ui/HeadlessBackend.h"
#include "platform/ui/Message.h"
#include "server/CServerDlg.h"

namespace {

using Clock = std::chrono::steady_clock;

// g++ 12 at -O3 warns falsely (-Wrestrict) on "text" + std::to_string(n); appending is fine.
std::string numbered(const char* prefix, unsigned n) {
    std::string name = prefix;
    name += std::to_string(n);
    return name;
}

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One request as a client sends it: the frame, then everything the server answers until it
// closes (the framed client's own Close waits 100 ms first, which would measure the client).
bool exchange(uint16_t port, const std::string& name, const std::string& text, std::string& reply) {
    platform::Socket s = platform::Socket::CreateStream();
    if (!s.Connect(platform::Ipv4Endpoint{0x7F000001, port}, 5000)) return false;
    s.SetTimeouts(30000, 30000);
    XferHeader h;
    h.SetName(name.c_str());
    h.nTextLen = h.nDataLen = static_cast<uint32_t>(text.size() + 1);
    std::vector<unsigned char> frame(kXferHeaderSize);
    h.Pack(frame.data());
    frame.insert(frame.end(), text.begin(), text.end());
    frame.push_back(0);
    if (!s.SendAll(frame.data(), frame.size())) return false;
    std::string got;
    char buf[65536];
    for (long n; (n = s.ReceiveSome(buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    s.ShutdownSend();
    reply = got.size() > kXferHeaderSize ? got.substr(kXferHeaderSize) : std::string();
    if (!reply.empty() && reply.back() == '\0') reply.pop_back();
    return true;
}

struct Run {
    unsigned chunk;
    unsigned rounds;  // per client
};

struct Outcome {
    unsigned requests = 0;
    double seconds = 0;
    std::vector<double> latencies;  // ms, every request
    std::vector<double> workLatencies;
    std::vector<double> resultLatencies;
    size_t resultsSent = 0;
    size_t loggedOnce = 0;
    size_t missingOrTwice = 0;
    unsigned failures = 0;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p / 100.0 * (v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Outcome runOnce(const Run& run, unsigned clients) {
    const std::string list = "list" + std::to_string(run.chunk) + ".txt";
    {
        std::ofstream out(list, std::ios::binary);
        const size_t items = static_cast<size_t>(run.chunk) * run.rounds * clients;
        for (size_t i = 0; i < items; ++i) out << (3 + 2 * i) << "*2^1000000+1\n";
    }
    std::ofstream(std::string("Qorv_Hub.ini"), std::ios::binary | std::ios::trunc)
        << "[Networking]\nHostIP=127.0.0.1\nHostPort=0\n[WIP]\nnFiles=0\nTrayIcon=false\n";

    CServerDlg dlg;
    std::thread gui([&dlg] {
        dlg.RunModal();
        dlg.ShutDown();
    });
    while (dlg.core.BoundPort() == 0 && !dlg.HasEnded()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const uint16_t port = dlg.core.BoundPort();
    dlg.pathEdit.SetText(list);
    dlg.addFileButton.Click();
    while (dlg.filesGrid.ItemText(1, 0) != list) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    Outcome outcome;
    std::mutex merge;
    std::vector<std::string> sent;
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (unsigned c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            const std::string name = "bench" + std::to_string(c);
            std::vector<double> work, results;
            std::vector<std::string> mine;
            unsigned failures = 0;
            for (unsigned r = 0; r < run.rounds; ++r) {
                std::string reply;
                auto t = Clock::now();
                if (!exchange(port, name, "GN " + std::to_string(run.chunk) + "\n", reply)) {
                    ++failures;
                    continue;
                }
                work.push_back(millisSince(t));
                if (reply == kNoDataReply) break;
                std::string report;
                for (const std::string& item : linesOf(reply)) {
                    // Every 97th item a probable prime, the rest composites.
                    report += (mine.size() % 97 == 0 ? "PR " : "PR C_") + item + "\n";
                    mine.push_back(item);
                }
                t = Clock::now();
                std::string none;
                if (!exchange(port, name, report, none)) ++failures;
                results.push_back(millisSince(t));
            }
            std::lock_guard<std::mutex> guard(merge);
            outcome.workLatencies.insert(outcome.workLatencies.end(), work.begin(), work.end());
            outcome.resultLatencies.insert(outcome.resultLatencies.end(), results.begin(), results.end());
            sent.insert(sent.end(), mine.begin(), mine.end());
            outcome.failures += failures;
        });
    }
    for (std::thread& t : threads) t.join();
    outcome.seconds = millisSince(start) / 1000.0;
    dlg.Post(ui::kClose, 0, 0);
    gui.join();

    outcome.latencies = outcome.workLatencies;
    outcome.latencies.insert(outcome.latencies.end(), outcome.resultLatencies.begin(), outcome.resultLatencies.end());
    outcome.requests = static_cast<unsigned>(outcome.latencies.size());
    outcome.resultsSent = sent.size();
    std::unordered_map<std::string, int> logged;
    for (const char* suffix : {"_Primes.log", "_Composites.txt"})
        for (const std::string& line : linesOf(readAll(list + suffix))) ++logged[line];
    for (const std::string& item : sent) {
        if (logged[item] == 1)
            ++outcome.loggedOnce;
        else
            ++outcome.missingOrTwice;
    }
    size_t loggedTotal = 0;
    for (const auto& entry : logged) loggedTotal += static_cast<size_t>(entry.second);
    if (loggedTotal != sent.size()) outcome.missingOrTwice += loggedTotal > sent.size() ? loggedTotal - sent.size() : 0;
    return outcome;
}

// The server of one run: a fresh working folder's settings, a list of items, Add File.
class HubUnderLoad {
public:
    HubUnderLoad(const std::string& list, size_t items) {
        std::ofstream out(list, std::ios::binary);
        for (size_t i = 0; i < items; ++i) out << (3 + 2 * i) << "*2^1000000+1\n";
        out.close();
        std::ofstream(std::string("Qorv_Hub.ini"), std::ios::binary | std::ios::trunc)
            << "[Networking]\nHostIP=127.0.0.1\nHostPort=0\n[WIP]\nnFiles=0\nTrayIcon=false\n";
        // Made only now: the dialog notes at construction whether its settings file exists.
        dlg_ = std::make_unique<CServerDlg>();
        CServerDlg* dlg = dlg_.get();
        gui_ = std::thread([dlg] {
            dlg->RunModal();
            dlg->ShutDown();
        });
        while (dlg->core.BoundPort() == 0 && !dlg->HasEnded()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        port_ = dlg->core.BoundPort();
        dlg->pathEdit.SetText(list);
        dlg->addFileButton.Click();
        while (dlg->filesGrid.ItemText(1, 0) != list) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~HubUnderLoad() {
        dlg_->Post(ui::kClose, 0, 0);
        gui_.join();
    }
    uint16_t Port() const { return port_; }
    CServerDlg& Dialog() { return *dlg_; }

private:
    std::unique_ptr<CServerDlg> dlg_;
    std::thread gui_;
    uint16_t port_ = 0;
};

// One forced write of a small file, as the rate a server could reach with one flush per
// request done one after the other.
double forcedWritesPerSecond() {
    const int rounds = 200;
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        FILE* f = std::fopen("fsync.probe", "w");
        std::fputs("probe\n", f);
        std::fflush(f);
        fsync(fileno(f));
        std::fclose(f);
    }
    std::remove("fsync.probe");
    return rounds / (millisSince(start) / 1000.0);
}

struct Durable {
    unsigned requests = 0;
    double seconds = 0;
    std::vector<double> latencies;
    unsigned failures = 0;
};

// Each client: "PR" lines for its last chunk and "GN 100" in one frame, rounds times.
Durable runCombined(unsigned clients, unsigned rounds) {
    const unsigned chunk = 100;
    HubUnderLoad hub("combined.txt", static_cast<size_t>(chunk) * (rounds + 1) * clients);
    Durable d;
    std::mutex merge;
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (unsigned c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            const std::string name = numbered("load", c);
            std::vector<double> mine;
            unsigned failures = 0;
            std::string results;
            for (unsigned r = 0; r < rounds; ++r) {
                std::string reply;
                auto t = Clock::now();
                if (!exchange(hub.Port(), name, results + "GN " + std::to_string(chunk) + "\n", reply)) {
                    ++failures;
                    continue;
                }
                mine.push_back(millisSince(t));
                results.clear();
                for (const std::string& item : linesOf(reply)) results += "PR C_" + item + "\n";
            }
            std::lock_guard<std::mutex> guard(merge);
            d.latencies.insert(d.latencies.end(), mine.begin(), mine.end());
            d.failures += failures;
        });
    }
    for (std::thread& t : threads) t.join();
    d.seconds = millisSince(start) / 1000.0;
    d.requests = static_cast<unsigned>(d.latencies.size());
    return d;
}

// The worst wait of an honest client's requests while idle and dripping peers are open.
double honestWorstWait(unsigned idle, unsigned drippers, unsigned requests) {
    HubUnderLoad hub("honest.txt", 10000);
    std::vector<platform::Socket> silent;
    for (unsigned i = 0; i < idle; ++i) {
        platform::Socket s = platform::Socket::CreateStream();
        s.Connect(platform::Ipv4Endpoint{0x7F000001, hub.Port()}, 5000);
        silent.push_back(std::move(s));
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> drips;
    for (unsigned i = 0; i < drippers; ++i) {
        drips.emplace_back([&, i] {
            // A valid frame, a byte every 0.5 s: far slower than any deadline would wait for.
            XferHeader h;
            h.SetName(numbered("drip", i).c_str());
            h.nTextLen = h.nDataLen = 6;
            std::vector<unsigned char> frame(kXferHeaderSize);
            h.Pack(frame.data());
            for (char ch : std::string("GN 1\n", 6)) frame.push_back(static_cast<unsigned char>(ch));
            while (!stop) {
                platform::Socket s = platform::Socket::CreateStream();
                if (!s.Connect(platform::Ipv4Endpoint{0x7F000001, hub.Port()}, 5000)) return;
                for (unsigned char byte : frame) {
                    if (stop || !s.SendAll(&byte, 1)) break;
                    for (int w = 0; w < 50 && !stop; ++w) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    double worst = 0;
    for (unsigned r = 0; r < requests; ++r) {
        std::string reply;
        auto t = Clock::now();
        if (!exchange(hub.Port(), "honest", "GN 1\n", reply)) worst = 1e9;
        worst = std::max(worst, millisSince(t));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop = true;
    for (std::thread& t : drips) t.join();
    return worst;
}


// The process's resident memory in MiB: now, and its peak since the last reset.
struct Resident {
    double now = 0;
    double peak = 0;
};

Resident residentMiB() {
    std::ifstream in("/proc/self/status");
    Resident r;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0) r.now = std::atof(line.c_str() + 6) / 1024;
        if (line.rfind("VmHWM:", 0) == 0) r.peak = std::atof(line.c_str() + 6) / 1024;
    }
    return r;
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

platform::Socket connectTo(uint16_t port) {
    platform::Socket s = platform::Socket::CreateStream();
    s.Connect(platform::Ipv4Endpoint{0x7F000001, port}, 5000);
    s.SetTimeouts(5000, 5000);
    return s;
}

// A header that announces the largest payload, and the first `sent` bytes of that payload.
std::vector<unsigned char> largestFrameStart(const std::string& name, size_t sent) {
    XferHeader h;
    h.SetName(name.c_str());
    h.nTextLen = h.nDataLen = kXferMaxData - 1;
    std::vector<unsigned char> bytes(kXferHeaderSize + sent, 'x');
    h.Pack(bytes.data());
    return bytes;
}

// The honest client's worst wait over `requests` requests for one item.
double honestWorst(uint16_t port, unsigned requests) {
    double worst = 0;
    for (unsigned r = 0; r < requests; ++r) {
        std::string reply;
        auto t = Clock::now();
        if (!exchange(port, "honest", "GN 1\n", reply) || reply.empty()) worst = 1e9;
        worst = std::max(worst, millisSince(t));
    }
    return worst;
}

void printPhase(const char* what, double worstMs, const std::string& extra = "") {
    const Resident r = residentMiB();
    std::printf("%-58s %7.1f %7.1f %9.1f %s\n", what, r.now, r.peak, worstMs, extra.c_str());
}

// What hostile peers cost the server's process: many headers that announce the largest
// payload, many large frames sent in part, and a stream of bad connections.
void floodFigures() {
    HubUnderLoad hub("flood.txt", 100000);
    const uint16_t port = hub.Port();
    honestWorst(port, 1);
    std::printf("\nmemory under hostile peers, MiB of the whole process (the server and these peers)\n");
    std::printf("%-58s %7s %7s %9s\n", "phase", "now", "peak", "honest ms");
    printPhase("idle", 0);

    resetPeak();
    {
        std::vector<platform::Socket> held;
        for (unsigned i = 0; i < 4000; ++i) {
            held.push_back(connectTo(port));
            std::vector<unsigned char> bytes = largestFrameStart(numbered("big", i), 1);
            held.back().SendAll(bytes.data(), bytes.size());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        printPhase("4000 headers announcing 0x3FFFF bytes, 1 byte sent", honestWorst(port, 20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));

    resetPeak();
    {
        // 200 frames of 0x3FFFF bytes, 200 KiB of each sent (40 MiB), from 8 threads.
        std::atomic<bool> stop{false};
        std::vector<std::thread> senders;
        for (unsigned t = 0; t < 8; ++t)
            senders.emplace_back([&, t] {
                std::vector<platform::Socket> mine;
                for (unsigned i = 0; i < 25; ++i) {
                    mine.push_back(connectTo(port));
                    std::vector<unsigned char> head = largestFrameStart(numbered("part", t * 25 + i), 0);
                    mine.back().SendAll(head.data(), head.size());
                }
                const std::vector<unsigned char> piece(8192, 'x');
                std::vector<bool> alive(mine.size(), true);
                for (unsigned pass = 0; pass < 25; ++pass)
                    for (size_t i = 0; i < mine.size(); ++i)
                        if (alive[i]) alive[i] = mine[i].SendAll(piece.data(), piece.size());
                while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        printPhase("200 frames of 0x3FFFF bytes, 200 KiB of each sent", honestWorst(port, 20));
        stop = true;
        for (std::thread& t : senders) t.join();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));

    resetPeak();
    {
        // Bad connections for 10 s from 8 threads: a header cut short, then closed.
        std::atomic<bool> stop{false};
        std::atomic<size_t> made{0};
        std::vector<std::thread> flood;
        const std::vector<unsigned char> cut = largestFrameStart("bad", 0);
        for (unsigned t = 0; t < 8; ++t)
            flood.emplace_back([&] {
                while (!stop) {
                    platform::Socket s = connectTo(port);
                    s.SendAll(cut.data(), 30);
                    ++made;
                }
            });
        double worst = 0;
        const auto start = Clock::now();
        while (millisSince(start) < 10000) {
            worst = std::max(worst, honestWorst(port, 1));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        stop = true;
        for (std::thread& t : flood) t.join();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        printPhase((numbered("", static_cast<unsigned>(made)) + " bad connections in 10 s").c_str(), worst,
                   numbered("log box lines ", static_cast<unsigned>(hub.Dialog().logBox.Count())));
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const bool durableOnly = argc > 1 && std::string(argv[1]) == "durable";
    const unsigned clients = argc > 1 && !durableOnly ? static_cast<unsigned>(std::max(1, std::atoi(argv[1]))) : 4;
    ui::HeadlessBackend backend;
    backend.SetMessageBoxStream(stderr);
    ui::SetBackend(&backend);
    if (argc > 1 && std::string(argv[1]) == "flood") {
        std::string dir = (std::filesystem::temp_directory_path() / "qorv-flood-XXXXXX").string();
        if (!mkdtemp(dir.data())) return 1;
        std::filesystem::current_path(dir);
        floodFigures();
        std::filesystem::current_path(std::filesystem::temp_directory_path());
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
        ui::SetBackend(nullptr);
        return 0;
    }

    const std::filesystem::path previous = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "qorv-load-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    std::printf("working folder %s, %u client threads\n", pattern.c_str(), clients);
    std::printf("%7s %8s %9s %8s %8s %8s %8s %9s %9s %10s %s\n", "chunk", "requests", "req/s", "p50 ms", "p90 ms",
                "p99 ms", "max ms", "GN p50", "PR p50", "ms/item", "results logged once");

    const Run runs[] = {{10, 50}, {100, 50}, {1000, 20}, {10000, 5}};
    bool allOnce = true;
    for (const Run& run : runs) {
        if (durableOnly) break;
        const std::filesystem::path dir = std::filesystem::path(pattern) / ("chunk" + std::to_string(run.chunk));
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
        Outcome o = runOnce(run, clients);
        std::filesystem::current_path(previous);
        const double perItem = o.resultsSent ? o.seconds * 1000.0 / static_cast<double>(o.resultsSent) : 0;
        std::printf("%7u %8u %9.1f %8.2f %8.2f %8.2f %8.2f %9.2f %9.2f %10.4f %zu/%zu%s\n", run.chunk, o.requests,
                    o.requests / o.seconds, percentile(o.latencies, 50), percentile(o.latencies, 90),
                    percentile(o.latencies, 99), percentile(o.latencies, 100), percentile(o.workLatencies, 50),
                    percentile(o.resultLatencies, 50), perItem, o.loggedOnce, o.resultsSent,
                    o.missingOrTwice || o.failures ? "  MISMATCH" : "");
        allOnce = allOnce && o.missingOrTwice == 0 && o.failures == 0 && o.resultsSent > 0;
    }
    // Durable throughput: every reply is sent only after what it acknowledges and hands out is
    // on disk; frames that are ready together share their forced writes.
    const std::filesystem::path durableDir = std::filesystem::path(pattern) / "durable";
    std::filesystem::create_directories(durableDir);
    std::filesystem::current_path(durableDir);
    const double reference = forcedWritesPerSecond();
    std::printf("\nresults and GN 100 in one frame; reference: %.0f forced writes/s on this disk\n", reference);
    std::printf("%7s %8s %9s %12s %8s %8s %8s\n", "clients", "requests", "req/s", "x reference", "p50 ms", "p99 ms",
                "failures");
    std::vector<unsigned> counts;
    for (int i = 2; durableOnly && i < argc; ++i)
        counts.push_back(static_cast<unsigned>(std::max(1, std::atoi(argv[i]))));
    if (counts.empty()) counts = {1u, 4u, 16u, 64u};
    for (unsigned n : counts) {
        const std::filesystem::path dir = durableDir / numbered("c", n);
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
        Durable d = runCombined(n, n >= 16 ? 60 : 200);
        std::printf("%7u %8u %9.1f %12.2f %8.2f %8.2f %8u\n", n, d.requests, d.requests / d.seconds,
                    d.requests / d.seconds / reference, percentile(d.latencies, 50), percentile(d.latencies, 99),
                    d.failures);
        allOnce = allOnce && d.failures == 0;
    }
    const std::filesystem::path slowDir = durableDir / "slow";
    std::filesystem::create_directories(slowDir);
    std::filesystem::current_path(slowDir);
    const double worst = honestWorstWait(150, 4, 20);
    std::printf("\n150 idle and 4 dripping connections: honest request worst wait %.1f ms (of 20)\n", worst);
    std::filesystem::current_path(previous);

    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
    ui::SetBackend(nullptr);
    return allOnce ? 0 : 1;
}
