// libFuzzer target of the script reader: the input, behind the "SCRIPT" signature line, is
// loaded and run through the factory as a test driver runs a script, results fed back. A crash,
// an overrun, a leak, memory past the fuzzer's limit or a run that never ends is a finding.
//
// Scripts start programs and write the files they name. Inputs that hold the word SHELL (in
// any case) are skipped; files open only by plain names (no '/') inside a scratch directory,
// the working directory, which is emptied after each input but for the script itself, so a
// script can open itself ("fuzz.scr") and nest. A script that loops is ended through
// bAbortRequested by a watchdog, as a test driver's stop would end it.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "foundation/Integer.h"
#include "foundation/String.h"
#include "inputfiles/ClientGlobals.h"
#include "inputfiles/InputFile.h"
#include "inputfiles/OpenInputFile.h"
#include "support/TestSymbolTable.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kScriptName = "fuzz.scr";
// A run longer than this is a loop, stopped as a driver would stop it.
constexpr auto kRunTime = std::chrono::milliseconds(100);
// Tables the store hands out per input: nested scripts deeper than this fall back on table 0,
// and the one after that is refused.
constexpr int kTablesPerInput = 6;
constexpr int kMaxSteps = 300;

bool HoldsShell(const std::string& bytes) {
    std::string upper(bytes);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper.find("SHELL") != std::string::npos;
}

bool PlainName(const String& path) { return std::string(path.data, path.length).find('/') == std::string::npos; }

// The test store, opening files only by plain names.
class ScratchStore : public TestSymbolTable {
public:
    bool OpenInputFileVar(int table, const String& name, const String& path, String* errorText) override {
        if (!PlainName(path)) return Refuse(errorText);
        return TestSymbolTable::OpenInputFileVar(table, name, path, errorText);
    }
    bool OpenOutputFileVar(int table, const String& name, const String& path, String* errorText,
                           int append) override {
        if (!PlainName(path)) return Refuse(errorText);
        return TestSymbolTable::OpenOutputFileVar(table, name, path, errorText, append);
    }

private:
    static bool Refuse(String* errorText) {
        if (errorText) *errorText = "Only plain names inside the scratch directory";
        return false;
    }
};

// Sets bAbortRequested once the current input has run for kRunTime.
class Watchdog {
public:
    Watchdog() : thread_([this] { Watch(); }) { thread_.detach(); }
    void Start() { startedAt_ = Clock::now().time_since_epoch().count(); }
    void Stop() { startedAt_ = 0; }

private:
    void Watch() {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const auto started = startedAt_.load();
            if (started != 0 && Clock::now().time_since_epoch().count() - started >
                                    std::chrono::duration_cast<Clock::duration>(kRunTime).count())
                bAbortRequested = true;
        }
    }
    std::atomic<Clock::rep> startedAt_{0};
    std::thread thread_;
};

// The working directory while one input runs, and emptied afterwards, so that the fuzzer's
// own relative paths (corpus, artifacts) keep their meaning between inputs.
class ScratchDirectory {
public:
    ScratchDirectory()
        : home_(fs::current_path()), dir_(home_ / ("qorv-fuzz-script-" + std::to_string(getpid()))) {
        fs::create_directories(dir_);
    }
    void Enter() const { fs::current_path(dir_); }
    void Leave() const {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(dir_, ignored))
            if (entry.path().filename() != kScriptName) fs::remove_all(entry.path(), ignored);
        fs::current_path(home_);
    }

private:
    fs::path home_;
    fs::path dir_;
};

void Run(InputFile& reader, size_t size) {
    String line, report;
    Integer value;
    char valueSet = 0, hasReport = 0;
    try {
        for (int i = 0; i < kMaxSteps; ++i) {
            if (reader.GetNextLine(line, &value, &valueSet) != 0) break;
            LastMaxRoundoff = static_cast<double>((i + size) % 7) / 16.0;
            reader.ProcessResult(((i * 7 + static_cast<int>(size)) % 3) != 0, &hasReport, &report);
        }
        reader.GetNextLine(line, nullptr, nullptr);
        reader.SkipToLine(1);
    } catch (const ReaderError&) {
        // A reader that GETNEXT reads (an ABC condition with an unknown tag) reports by a throw.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScratchStore* store = new ScratchStore;
    static Watchdog* watchdog = new Watchdog;
    static const ScratchDirectory* scratch = new ScratchDirectory;
    const std::string bytes = "SCRIPT\n" + std::string(reinterpret_cast<const char*>(data), size);
    if (HoldsShell(bytes)) return 0;
    scratch->Enter();
    if (FILE* f = std::fopen(kScriptName, "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    store->tablesLeft = kTablesPerInput;
    store->calls.clear();
    store->hookCalls.clear();
    store->factorsText = size % 2 ? "7^2*13" : "1";
    store->factorQ = size % 3 ? std::make_unique<int>(1) : nullptr;
    bAbortRequested = false;
    watchdog->Start();
    {
        char* error = nullptr;
        std::unique_ptr<InputFile> reader(OpenInputFile(kScriptName, nullptr, &error));
        if (reader) Run(*reader, size);
    }
    watchdog->Stop();
    bAbortRequested = false;
    scratch->Leave();
    return 0;
}
