// Cost of the server's per-request bookkeeping without the network: a hand-out from a plain
// list into "current.wip", then the commit of one result per item (matching, result logs
// forced to disk, statistics file), at chunk sizes 10, 100, 1000 and 10000 items.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/Zlib.h"
#include "server/ClientList.h"
#include "server/ResultLogFiles.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Both fields hold sums over the requests while the loop runs and become means per request just
// before they are returned.
struct Figures {
    double handOutMs = 0;
    double commitMs = 0;
};

// Works in the current directory, where it writes its own list file, so the caller must already
// have moved to a scratch folder.
Figures runChunkSize(unsigned chunk, unsigned requests) {
    const std::string listName = "list" + std::to_string(chunk) + ".txt";
    {
        FILE* f = std::fopen(listName.c_str(), "w");
        // The multiplier grows by 2 per line, so no candidate repeats: chunk 10 with 200 requests
        // gives 2000 lines, from 3 to 4001.
        for (unsigned i = 0; i < chunk * requests; ++i) std::fprintf(f, "%u*2^1000000+1\n", 3 + 2 * i);
        std::fclose(f);
    }
    ClientList clients;
    clients.AddClient("bench");
    ResultLogFiles logs;
    logs.Open(listName);
    FILE* input = std::fopen(listName.c_str(), "r");
    std::string header;
    // Reports success for each send, so the hand-out runs with no socket behind it.
    ReplySender discard = [](const void*, size_t) { return true; };
    Figures total;
    for (unsigned r = 0; r < requests && input; ++r) {
        auto start = Clock::now();
        clients.BeginRequest("bench");
        unsigned n = chunk;
        bool eof = false;
        clients.HandOutWork(&n, discard, input, &eof, false, false, header, listName.c_str());
        // Reads back what was just handed out, so the results below name exactly those items. This
        // sits inside the timed span and counts towards the hand-out figure.
        std::vector<std::string> items = [&] {
            std::vector<std::string> lines;
            FILE* w = std::fopen("data/BENCH/current.wip", "r");
            char buf[256];
            while (w && std::fgets(buf, sizeof buf, w)) {
                std::string s(buf);
                // Drops the newline that fgets keeps, which would otherwise end up inside the
                // result line.
                s.pop_back();
                lines.push_back(s);
            }
            if (w) std::fclose(w);
            return lines;
        }();
        clients.EndRequest();
        total.handOutMs += millisSince(start);

        std::vector<std::string> lines;
        // Built before the clock restarts, so string building stays out of the commit figure.
        for (const std::string& item : items) lines.push_back("PR C_" + item);
        start = Clock::now();
        clients.BeginRequest("bench");
        for (const std::string& line : lines) clients.AddResult(line.c_str());
        clients.CommitResults(logs);
        clients.EndRequest();
        total.commitMs += millisSince(start);
    }
    if (input) std::fclose(input);
    total.handOutMs /= requests;
    total.commitMs /= requests;
    return total;
}

}  // namespace

int main() {
    LoadZlib();
    std::string pattern = (std::filesystem::temp_directory_path() / "qorv-bench-XXXXXX").string();
    // mkdtemp fills in the X characters in place, so pattern names the real folder from here on.
    if (!mkdtemp(pattern.data())) return 1;
    std::filesystem::current_path(pattern);
    std::printf("%8s %10s %14s %14s %14s\n", "chunk", "requests", "hand-out ms", "commit ms", "us per item");
    for (unsigned chunk : {10u, 100u, 1000u, 10000u}) {
        // Larger chunks get fewer requests, yet the list still grows from 2000 lines at chunk 10
        // to 200000 at chunk 10000.
        const unsigned requests = chunk >= 10000 ? 20 : chunk >= 1000 ? 50 : 200;
        Figures f = runChunkSize(chunk, requests);
        // The last column turns milliseconds per request into microseconds per item: 2 ms plus 3
        // ms at chunk 100 gives 50.
        std::printf("%8u %10u %14.3f %14.3f %14.3f\n", chunk, requests, f.handOutMs, f.commitMs,
                    1000.0 * (f.handOutMs + f.commitMs) / chunk);
    }
    // Steps out of the scratch folder before deleting it.
    std::filesystem::current_path("/");
    std::filesystem::remove_all(pattern);
    return 0;
}
