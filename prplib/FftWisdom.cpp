// The wisdom file and the exchange of FFTW's wisdom store between the host and the library.
#include "prplib/FftWisdom.h"

#include <fftw3.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/Crc32.h"
#include "platform/DiskFile.h"

namespace {

struct WisdomState {
    std::string path = kWisdomFileName;
    // What the library knows, in FFTW's text form: the file as first read, and what this
    // process learnt since.
    std::string known;
    bool fileRead = false;
    int depth = 0;           // scopes open
    bool exchanged = false;  // the store holds the library's wisdom
    bool learnt = false;     // a plan was made that the wisdom did not hold
    std::string host;        // the host's wisdom while exchanged
    double seconds = 0.0;    // spent planning and exchanging, for PlanningSeconds
};

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Never destroyed: a static kit may plan or release plans as the process ends.
WisdomState& State() {
    static auto* state = new WisdomState;
    return *state;
}

std::string ExportWisdom() {
    char* text = fftw_export_wisdom_to_string();
    if (!text) return {};
    std::string out(text);
    std::free(text);  // FFTW hands out its text with malloc
    return out;
}

// Adds a text to the store; false when it is empty or FFTW refuses it.
bool ImportWisdom(const std::string& wisdom) { return !wisdom.empty() && fftw_import_wisdom_from_string(wisdom.c_str()); }

// The file's wisdom, when it has a sound one.
bool ReadFileWisdom(const std::string& path, std::string& wisdom) {
    std::string file;
    return !path.empty() && platform::ReadWholeFile(path, file) && DecodeWisdomFile(file, wisdom);
}

constexpr char kHeader[] = "mulkern FFTW wisdom CRC32=";
constexpr size_t kHeaderLength = sizeof kHeader - 1;
constexpr size_t kFirstLineLength = kHeaderLength + 8 + 1;  // the hex digits and "\n"

uint32_t WisdomCrc(const std::string& wisdom) {
    return Crc32Update(kCrc32Start, reinterpret_cast<const unsigned char*>(wisdom.data()), wisdom.size());
}

// The library's wisdom into the emptied store: what this process knows and, the first time
// (or after the file was changed), the file's. A text FFTW refuses part-way may have left
// some of itself behind, so the store is then emptied and only what is sound goes back.
void LoadLibraryWisdom(WisdomState& s) {
    if (!s.known.empty() && !ImportWisdom(s.known)) {
        fftw_forget_wisdom();
        s.known.clear();
    }
    if (s.fileRead) return;
    s.fileRead = true;
    std::string wisdom;
    if (!ReadFileWisdom(s.path, wisdom)) return;
    if (!ImportWisdom(wisdom)) {
        fftw_forget_wisdom();
        ImportWisdom(s.known);
    } else {
        s.known = s.known.empty() ? std::move(wisdom) : ExportWisdom();
    }
}

// What was learnt into the file, with what other processes added to it since it was read.
void SaveLearnt(WisdomState& s) {
    const std::string mine = ExportWisdom();
    std::string wisdom;
    if (ReadFileWisdom(s.path, wisdom) && !ImportWisdom(wisdom)) {
        fftw_forget_wisdom();
        ImportWisdom(mine);
    }
    s.known = ExportWisdom();
    // Replaced whole, so a reader never sees half a file; not forced to disk, since a file
    // lost in a crash only costs one planning again.
    if (!s.path.empty()) platform::WriteFileAtomically(s.path, EncodeWisdomFile(s.known), false);
}

}  // namespace

void SetWisdomFile(const std::string& path) {
    WisdomState& s = State();
    s.path = path;
    s.fileRead = false;
}

const std::string& WisdomFile() { return State().path; }

std::string EncodeWisdomFile(const std::string& wisdom) {
    char line[kFirstLineLength + 1];
    std::snprintf(line, sizeof line, "%s%08" PRIX32 "\n", kHeader, WisdomCrc(wisdom));
    return line + wisdom;
}

bool DecodeWisdomFile(const std::string& file, std::string& wisdom) {
    if (file.size() <= kFirstLineLength || file.compare(0, kHeaderLength, kHeader) != 0 ||
        file[kFirstLineLength - 1] != '\n')
        return false;
    uint32_t stored = 0;
    for (size_t i = kHeaderLength; i < kHeaderLength + 8; ++i) {
        const char c = file[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return false;
        stored = stored << 4 | static_cast<uint32_t>(digit);
    }
    std::string body = file.substr(kFirstLineLength);
    // FFTW reads its text up to a NUL, which would hide the rest from it but not from the CRC.
    if (WisdomCrc(body) != stored || body.find('\0') != std::string::npos) return false;
    wisdom = std::move(body);
    return true;
}

FftPlanningScope::FftPlanningScope() { ++State().depth; }

FftPlanningScope::~FftPlanningScope() {
    WisdomState& s = State();
    if (--s.depth > 0 || !s.exchanged) return;
    const double start = Now();
    try {
        if (s.learnt) SaveLearnt(s);
    } catch (...) {
        // No memory for the texts: the plans stand, only the file misses what they taught.
    }
    fftw_forget_wisdom();
    ImportWisdom(s.host);
    s.host.clear();
    fftw_set_timelimit(FFTW_NO_TIMELIMIT);
    s.exchanged = false;
    s.learnt = false;
    s.seconds += Now() - start;
}

void FftPlanningScope::UseLibraryWisdom(double seconds) {
    WisdomState& s = State();
    if (!s.exchanged) {
        const double start = Now();
        s.host = ExportWisdom();
        fftw_forget_wisdom();
        LoadLibraryWisdom(s);
        s.exchanged = true;
        s.seconds += Now() - start;
    }
    fftw_set_timelimit(seconds);
}

void FftPlanningScope::NoteNewWisdom() { State().learnt = true; }

void FftPlanningScope::AddPlanningSeconds(double seconds) { State().seconds += seconds; }

double PlanningSeconds() { return State().seconds; }
