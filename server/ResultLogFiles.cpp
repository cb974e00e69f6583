// Names and opening of the result logs that lie beside each input file.
#include "server/ResultLogFiles.h"

#include "platform/FileSystem.h"
#include "platform/ForceBatch.h"

namespace {

// The logs' common stem while no input file is named.
constexpr char kDefaultStem[] = "Qorv-Hub-Default";

std::string stemOf(const std::string& fileName) { return fileName.empty() ? kDefaultStem : fileName; }

// A log made here is a new name in its folder: until that folder is forced, a power cut may
// take the log away with every result forced into it. A log that cannot be made durable is
// not used (its results go to the default log instead).
FILE* openForAppend(const std::string& path) {
    const bool existed = platform::PathExists(path);
    FILE* f = std::fopen(path.c_str(), "a");
    if (f && !existed && !platform::ForceFolder(platform::ParentFolder(path))) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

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
