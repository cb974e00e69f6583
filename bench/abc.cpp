// Times the ABC-family readers and the server's hand-out of sieve chunks: expressions per second
// of the ABC and ABCD readers on files of 10^6 data lines (with and without a result limit), and
// the cost of one hand-out of 10000 lines from a NewPGen, an ABC and an ABCD file (the chunk
// file is written, run through its reader into current.wip, and the reply frame built).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "foundation/String.h"
#include "foundation/Zlib.h"
#include "inputfiles/InputFile.h"
#include "inputfiles/OpenInputFile.h"
#include "server/ClientList.h"
#include "server/ServerHost.h"

namespace {

constexpr int kDataLines = 1000000;
constexpr unsigned kChunkLines = 10000;
constexpr int kChunks = 20;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void WriteFile(const std::string& path, const std::string& header, int lines,
               std::string (*line)(int)) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return;
    std::fputs(header.c_str(), f);
    for (int i = 0; i < lines; ++i) std::fputs(line(i).c_str(), f);
    std::fclose(f);
}

std::string AbcLine(int i) { return std::to_string(3 + 2 * (i % 5000)) + " " + std::to_string(100000 + i / 5000) + "\n"; }
std::string AbcdLine(int i) { return i % 5000 == 4999 ? "-9998 1\n" : "2 0\n"; }
std::string NewPGenLine(int i) { return std::to_string(3 + 2 * i) + " 100000\n"; }

// Reads the whole file through the factory; expressions per second.
void TimeReader(const char* what, const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    char* error = nullptr;
    std::unique_ptr<InputFile> reader(OpenInputFile(path.c_str(), nullptr, &error));
    if (!reader) {
        std::printf("%-44s could not open: %s\n", what, error);
        return;
    }
    String line;
    long count = 0;
    size_t bytes = 0;
    while (reader->GetNextLine(line, nullptr, nullptr) == 0) {
        ++count;
        bytes += line.length;
    }
    const double s = Seconds(start);
    std::printf("%-44s %8ld expressions in %6.3f s: %6.2f million/s (%zu bytes)\n", what, count, s,
                count / s / 1e6, bytes);
}

// The hand-out's events are not part of the figures.
class QuietHost : public ServerHost {
public:
    void LogEvent(const char*) override {}
    void ShowMessage(const char*, const char*) override {}
    int64_t NowSeconds() override { return 1700000000; }
};

// One "GN 10000" after another, each after the client reported the chunk before (its
// current.wip is gone); milliseconds per hand-out.
void TimeHandOut(const char* what, const std::string& path) {
    QuietHost host;
    ClientList clients(&host);
    clients.AddClient("bench");
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return;
    char header[4097] = {};
    if (!std::fgets(header, sizeof header, file)) return;
    std::string headerLine = header;
    size_t replyBytes = 0;
    ReplySender send = [&](const void*, size_t size) {
        replyBytes += size;
        return true;
    };
    const auto start = std::chrono::steady_clock::now();
    int chunks = 0;
    unsigned items = 0;
    for (; chunks < kChunks && file; ++chunks) {
        clients.BeginRequest("bench");
        std::remove((clients.ClientDirectory() + "/current.wip").c_str());
        unsigned n = kChunkLines;
        bool eof = false;
        clients.HandOutWork(&n, send, file, &eof, false, true, headerLine, path.c_str(), nullptr);
        items += n;
        clients.EndRequest();
    }
    const double s = Seconds(start);
    if (file) std::fclose(file);
    InputKind kind = InputKind::Simple;
    ClassifyInputFile(path.c_str(), &kind);
    std::printf("%-24s %-12s %3d chunks, %6u items: %7.2f ms per chunk of %u lines (%zu reply bytes)\n",
                what, InputKindTag(kind), chunks, items, 1000.0 * s / chunks, kChunkLines,
                replyBytes / static_cast<size_t>(chunks));
}

}  // namespace

int main() {
    std::error_code ignored;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qorv-bench-abc";
    std::filesystem::remove_all(dir, ignored);
    std::filesystem::create_directories(dir);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    if (!LoadZlib()) std::printf("zlib did not load; the hand-out figures send no frames\n");

    WriteFile("abc.txt", "ABC $a*2^$b+1|$a*2^$b-1\n", kDataLines, AbcLine);
    WriteFile("abc-limit.txt", "ABC $a*2^$b+1 // {number_primes,$b,1}\n", kDataLines, AbcLine);
    WriteFile("abcd.txt", "ABCD $a*2^$b+1 [3 100000]\n", kDataLines, AbcdLine);
    WriteFile("newpgen.txt", "1000000000:P:1:2:1\n", kDataLines, NewPGenLine);

    TimeReader("ABC reader, 10^6 lines", "abc.txt");
    TimeReader("ABC reader with a result limit, 10^6 lines", "abc-limit.txt");
    TimeReader("ABCD reader, 10^6 lines", "abcd.txt");
    TimeHandOut("hand-out, NewPGen", "newpgen.txt");
    TimeHandOut("hand-out, ABC", "abc.txt");
    TimeHandOut("hand-out, ABCD", "abcd.txt");

    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
