// The three result logs of one input file: probable primes, composites and skipped work,
// named after the file as queued so that they lie beside it, or the default logs when the
// name is empty. Opened for appending in text mode; a log made by opening it has its folder
// forced, so that its name is on disk before any result in it is acknowledged.
#pragma once
#include <cstdio>
#include <string>

// "%s_Primes.log", "%s_Composites.txt", "%s_SkippedWork.txt" of fileName; with an empty
// fileName "Qorv-Hub-Default_Primes.log" and so on.
std::string PrimesLogName(const std::string& fileName);
std::string CompositesLogName(const std::string& fileName);
std::string SkippedLogName(const std::string& fileName);

class ResultLogFiles {
public:
    ResultLogFiles() = default;
    ~ResultLogFiles() { Close(); }
    ResultLogFiles(const ResultLogFiles&) = delete;
    ResultLogFiles& operator=(const ResultLogFiles&) = delete;

    // Closes what is open, then opens the three logs of fileName (empty: the defaults).
    // False when one of them did not open; the others stay open and usable.
    bool Open(const std::string& fileName);
    void Close();

    FILE* primes = nullptr;
    FILE* composites = nullptr;
    FILE* skipped = nullptr;
};
