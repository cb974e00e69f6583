// Names and opening of the result logs that lie beside each input file.
#include "server/ResultLogFiles.h"

namespace {

// The logs' common stem while no input file is named.
constexpr char kDefaultStem[] = "Qorv-Hub-Default";

std::string stemOf(const std::string& fileName) { return fileName.empty() ? kDefaultStem : fileName; }

FILE* openForAppend(const std::string& path) { return std::fopen(path.c_str(), "a"); }

void closeLog(FILE*& f) {
    if (f) std::fclose(f);
    f = nullptr;
}

}  // namespace

std::string PrimesLogName(const std::string& fileName) { return stemOf(fileName) + "_Primes.log"; }
std::string CompositesLogName(const std::string& fileName) { return stemOf(fileName) + "_Composites.txt"; }
std::string SkippedLogName(const std::string& fileName) { return stemOf(fileName) + "_SkippedWork.txt"; }

bool ResultLogFiles::Open(const std::string& fileName) {
    Close();
    primes = openForAppend(PrimesLogName(fileName));
    composites = openForAppend(CompositesLogName(fileName));
    skipped = openForAppend(SkippedLogName(fileName));
    return primes && composites && skipped;
}

void ResultLogFiles::Close() {
    closeLog(primes);
    closeLog(composites);
    closeLog(skipped);
}
