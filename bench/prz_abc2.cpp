// Times the decoding readers against their text references in one run: a PrZ file of 10^6
// candidates against the same candidates read from the uncompressed ABCD text, and the ABC2
// odometer expanding 10^6 combinations (ranges, and primes on the slow and on the fast variable)
// against an ABC file listing the same 10^6 data lines.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>

#include "foundation/String.h"
#include "inputfiles/InputFile.h"
#include "inputfiles/OpenInputFile.h"

namespace {

constexpr int kCandidates = 1000000;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void PutLittleEndian(std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The same candidates as a PrZ file (generic kind, 8-bit codes, one escape) and as ABCD text.
void WriteSieveFiles(const char* prz, const char* abcd) {
    std::mt19937 random(7);
    const uint64_t first = 1000001;
    std::string header = "ABCD $a*2^100000+1 [" + std::to_string(first) + "]";
    std::string bytes = "PrZ";
    bytes += std::string(2, '\0');
    bytes += static_cast<char>(0x25);  // W = 8, E = 1: plain gaps 1..254
    bytes += '\0';
    bytes += '\0';
    PutLittleEndian(bytes, kCandidates, 4);
    bytes += std::string(4, '\0');
    PutLittleEndian(bytes, first, 8);
    bytes += header;
    bytes += '\0';
    std::string text = header + "\n";
    for (int i = 1; i < kCandidates; ++i) {
        const unsigned gap = 2 * (1 + random() % 100);
        bytes += static_cast<char>(gap - 1);
        text += std::to_string(gap) + "\n";
    }
    if (FILE* f = std::fopen(prz, "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    if (FILE* f = std::fopen(abcd, "w")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

void WriteText(const char* path, const std::string& text) {
    if (FILE* f = std::fopen(path, "w")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

// Reads the whole file through the factory; seconds, and the count in *count.
double TimeReader(const char* what, const char* path, long* countOut = nullptr) {
    const auto start = std::chrono::steady_clock::now();
    char* error = nullptr;
    std::unique_ptr<InputFile> reader(OpenInputFile(path, nullptr, &error));
    if (!reader) {
        std::printf("%-46s could not open: %s\n", what, error);
        return 0;
    }
    String line;
    long count = 0;
    while (reader->GetNextLine(line, nullptr, nullptr) == 0) ++count;
    const double s = Seconds(start);
    std::printf("%-46s %8ld expressions in %6.3f s: %6.2f million/s\n", what, count, s, count / s / 1e6);
    if (countOut) *countOut = count;
    return s;
}

void Ratio(const char* what, double measured, double reference) {
    if (measured > 0 && reference > 0) std::printf("  %-44s %.2f x the time of its reference\n", what, measured / reference);
}

}  // namespace

int main() {
    std::error_code ignored;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qorv-bench-prz-abc2";
    std::filesystem::remove_all(dir, ignored);
    std::filesystem::create_directories(dir);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);

    WriteSieveFiles("sieve.prz", "sieve.abcd");
    const double abcd = TimeReader("ABCD text, 10^6 candidates", "sieve.abcd");
    const double prz = TimeReader("PrZ, the same 10^6 candidates", "sieve.prz");
    Ratio("PrZ against ABCD text", prz, abcd);

    std::string abc = "ABC $a*2^$b+1\n";
    for (int b = 1; b <= 1000; ++b)
        for (int a = 1; a <= 1000; ++a) abc += std::to_string(a) + " " + std::to_string(b) + "\n";
    WriteText("list.abc", abc);
    WriteText("ranges.abc2", "ABC2 $a*2^$b+1\na: from 1 to 1000\nb: from 1 to 1000\n");
    // 1000 values of a and the primes below 7933 (1000 of them) for b, and the other way round.
    WriteText("slow-primes.abc2", "ABC2 $a*2^$b+1\na: from 1 to 1000\nb: primes from 2 to 7919\n");
    WriteText("fast-primes.abc2", "ABC2 $a*2^$b+1\na: primes from 2 to 7919\nb: from 1 to 1000\n");
    const double list = TimeReader("ABC data lines, 10^6", "list.abc");
    const double ranges = TimeReader("ABC2 ranges, 10^6 combinations", "ranges.abc2");
    const double slow = TimeReader("ABC2 primes on the slow variable, 10^6", "slow-primes.abc2");
    const double fast = TimeReader("ABC2 primes on the fast variable, 10^6", "fast-primes.abc2");
    Ratio("ABC2 ranges against ABC lines", ranges, list);
    Ratio("ABC2 slow primes against ABC lines", slow, list);
    Ratio("ABC2 fast primes against ABC lines", fast, list);

    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
