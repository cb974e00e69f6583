// Times the NewPGen reader on files of 10^6 data lines: expressions per second as the server
// expands a chunk (first members only, no numbers), as a client reads a twin file reporting
// every member prime (whole groups), and as a client that also takes the number of each text.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "foundation/Integer.h"
#include "foundation/String.h"
#include "inputfiles/InputFile.h"
#include "inputfiles/OpenInputFile.h"

namespace {

constexpr int kDataLines = 1000000;
constexpr int kRounds = 3;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// k grows by 2 per line; n stays, so every line is one the number can be handed over for.
bool WriteFile(const std::string& path, const char* header) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fputs(header, f);
    for (int i = 0; i < kDataLines; ++i) std::fprintf(f, "%d 100000\n", 3 + 2 * i);
    return std::fclose(f) == 0;
}

enum class Use { Server, Groups, Numbers };

// One pass over the file through the factory; expressions per second.
double Pass(const std::string& path, Use use, long* count) {
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<InputFile> reader(OpenInputFile(path.c_str(), nullptr, nullptr));
    if (!reader) return 0;
    String line;
    Integer value;
    char valueSet = 0;
    *count = 0;
    for (;;) {
        const int rc = use == Use::Numbers ? reader->GetNextLine(line, &value, &valueSet)
                                           : reader->GetNextLine(line, nullptr, nullptr);
        if (rc != 0) break;
        ++*count;
        if (use == Use::Groups) reader->ProcessResult(1, nullptr, nullptr);
    }
    return *count / Seconds(start);
}

// The best of a few rounds, so a busy machine shows less in the figure.
void Time(const char* what, const std::string& path, Use use) {
    double best = 0;
    long count = 0;
    for (int round = 0; round < kRounds; ++round) {
        const double rate = Pass(path, use, &count);
        if (rate > best) best = rate;
    }
    std::printf("%-52s %8ld expressions: %6.2f million/s\n", what, count, best / 1e6);
}

}  // namespace

int main() {
    std::error_code ignored;
    const auto dir = std::filesystem::temp_directory_path() / "qorv-bench-newpgen";
    std::filesystem::create_directories(dir, ignored);
    const std::string twin = (dir / "twin.txt").string();
    const std::string proth = (dir / "proth.txt").string();
    if (!WriteFile(twin, "1000000000:T:0:2:3\n") || !WriteFile(proth, "1000000000:P:0:2:1\n")) {
        std::printf("could not write the files in %s\n", dir.c_str());
        return 1;
    }
    Time("twin file, server expansion (first members)", twin, Use::Server);
    Time("twin file, every member reported prime", twin, Use::Groups);
    Time("k*2^100000+1 file, with the number of each text", proth, Use::Numbers);
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
