// The reader factory: the first-line classifier, the construction of the chosen reader and the
// factory's error text.
#include "inputfiles/OpenInputFile.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "inputfiles/Abc2File.h"
#include "inputfiles/AbcFile.h"
#include "inputfiles/AbcdFile.h"
#include "inputfiles/CheckFile.h"
#include "inputfiles/CpapFile.h"
#include "inputfiles/InputFile.h"
#include "inputfiles/Network2File.h"
#include "inputfiles/NetworkFile.h"
#include "inputfiles/NewPGenFile.h"
#include "inputfiles/NewPGenScan.h"
#include "inputfiles/PrzAbcdFile.h"
#include "inputfiles/PrzNewPGenFile.h"
#include "platform/FileSystem.h"

namespace {

// The factory's error text; one per thread, so that the server thread and the window thread
// never write the text the other is reading.
constexpr size_t kErrorTextSize = 260;
thread_local char errorTextBuffer[kErrorTextSize];

std::atomic<ScriptReaderMaker> scriptReaderMaker{nullptr};

// The first raw line is read with this limit.
constexpr int kFirstLineSize = 65000;
// The PrZ header: byte 6 holds the flags; flag 8 marks a NewPGen-style file.
constexpr size_t kPrzHeaderSize = 16;
constexpr size_t kPrzFlagsByte = 6;
constexpr unsigned char kPrzNewPGenFlag = 8;

bool BeginsWith(const char* line, const char* prefix) {
    return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

bool Contains(const char* line, const char* part) { return std::strstr(line, part) != nullptr; }

// A header of the NewPGen shape goes to the NewPGen reader, which refuses one it cannot use.
bool IsNewPGenHeader(const char* line) { return ScanNewPGenHeaderShape(line) != NewPGenHeaderShape::None; }

// A stream for reading only when path names a regular file.
FILE* OpenRegularFile(const char* path, const char* mode) {
    if (!path) return nullptr;
    FILE* f = std::fopen(path, mode);
    if (f && !platform::IsRegularFile(f)) {
        std::fclose(f);
        f = nullptr;
    }
    return f;
}

// Byte 6 of the 16-byte PrZ header; a shorter file counts as flags 0, so that the PrZ ABCD
// reader's header check reports it.
unsigned char ReadPrzFlags(const char* path) {
    unsigned char header[kPrzHeaderSize] = {};
    if (FILE* f = OpenRegularFile(path, "rb")) {
        size_t got = std::fread(header, 1, kPrzHeaderSize, f);
        std::fclose(f);
        if (got <= kPrzFlagsByte) return 0;
    }
    return header[kPrzFlagsByte];
}

// Builds the reader class of kind.
InputFile* MakeReader(InputKind kind, const char* path) {
    switch (kind) {
        case InputKind::NewPGen:
            return new NewPGenFile(path);
        case InputKind::Abc:
            return new AbcFile(path);
        case InputKind::Abcd:
            return new AbcdFile(path);
        case InputKind::Abc2:
            return new Abc2File(path);
        case InputKind::Check:
            return new CheckFile(path);
        case InputKind::Cpap:
            return new CpapFile(path);
        case InputKind::PrzNewPGen:
            return new PrzNewPGenFile(path);
        case InputKind::PrzAbcd:
            return new PrzAbcdFile(path);
        case InputKind::Network2:
            return new Network2File(path);
        case InputKind::Network:
            return new NetworkFile(path);
        case InputKind::Script:
            if (ScriptReaderMaker make = scriptReaderMaker.load()) return make(path);
            throw "No script interpreter";
        case InputKind::Simple:
            break;
    }
    return new InputFile(path);
}

// Plain lines in place of every source that could run a script, open a connection or check
// results: files from outside must not do more than hand out their lines.
InputKind Restrict(InputKind kind) {
    switch (kind) {
        case InputKind::Network2:
        case InputKind::Network:
        case InputKind::Script:
        case InputKind::Check:
            return InputKind::Simple;
        default:
            return kind;
    }
}

// The error text composed by one call; it reaches the thread's buffer only when the call
// returns, so a reader that opens another file in its constructor (the NETWORK2 source opens
// its batch file) cannot leave that inner call's text behind a successful outer one.
class ErrorText {
public:
    explicit ErrorText(char** out) : out_(out) {}
    ~ErrorText() {
        std::memcpy(errorTextBuffer, text_, kErrorTextSize);
        if (out_) *out_ = errorTextBuffer;
    }
    ErrorText(const ErrorText&) = delete;
    ErrorText& operator=(const ErrorText&) = delete;

    void Set(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(text_, kErrorTextSize, fmt, args);  // cut, never overflowed
        va_end(args);
    }

private:
    char** out_;
    char text_[kErrorTextSize] = {};
};

InputFile* Open(const char* path, IniStore* ini, char** errorText, bool restricted) {
    ErrorText error(errorText);
    InputKind kind;
    if (!ClassifyInputFile(path, &kind)) {
        error.Set("Error opening file %s", path ? path : "");
        return nullptr;
    }
    if (restricted) kind = Restrict(kind);

    InputFile* reader = nullptr;
    std::string thrown;
    try {
        reader = MakeReader(kind, path);
        reader->AttachIni(ini);
        return reader;
    } catch (const std::exception& e) {
        thrown = e.what();
    } catch (const char* text) {
        thrown = text ? text : "";
    }
    delete reader;
    error.Set("Error %s opening file %s", thrown.c_str(), path);
    return nullptr;
}

}  // namespace

ScriptReaderMaker SetScriptReaderMaker(ScriptReaderMaker maker) { return scriptReaderMaker.exchange(maker); }

const char* InputKindTag(InputKind kind) {
    switch (kind) {
        case InputKind::NewPGen: return "NEWPGEN_FILE";
        case InputKind::Cpap: return "CPAP_FILE";
        case InputKind::Abc: return "ABC_FILE";
        case InputKind::Abcd: return "ABCD_FILE";
        case InputKind::Abc2: return "ABC2_FILE";
        case InputKind::PrzNewPGen: return "PrZ_NPG_FILE";
        case InputKind::PrzAbcd: return "PrZ_FILE";
        case InputKind::Network2:
        case InputKind::Network: return "NETWORK_FILE";
        case InputKind::Script: return "SCRIPT_FILE";
        case InputKind::Check: return "CHECK_FILE";
        case InputKind::Simple: return "SIMPLE_FILE";
    }
    return "SIMPLE_FILE";
}

InputKind ClassifyFirstLine(const char* line, unsigned char przFlags) {
    if (IsNewPGenHeader(line)) return InputKind::NewPGen;
    if (BeginsWith(line, "QK CPAP-")) return InputKind::Cpap;
    if (BeginsWith(line, "ABC ")) return InputKind::Abc;
    if (BeginsWith(line, "ABCD ")) return InputKind::Abcd;
    if (BeginsWith(line, "ABC2 ")) return InputKind::Abc2;
    if (BeginsWith(line, "PrZ"))
        return (przFlags & kPrzNewPGenFlag) ? InputKind::PrzNewPGen : InputKind::PrzAbcd;
    if (BeginsWith(line, "NETWORK2")) return InputKind::Network2;
    if (BeginsWith(line, "NETWORK")) return InputKind::Network;
    if (BeginsWith(line, "SCRIPT")) return InputKind::Script;
    if (Contains(line, " is composite: ") || (Contains(line, " is ") && Contains(line, "-PRP! ")))
        return InputKind::Check;
    if (Contains(line, " is a probable prime.") || Contains(line, " is not prime."))
        return InputKind::Check;
    return InputKind::Simple;
}

bool ClassifyInputFile(const char* path, InputKind* kind) {
    FILE* f = OpenRegularFile(path, "r");
    if (!f) return false;
    auto line = std::make_unique<char[]>(kFirstLineSize);
    InputFile::ReadTextLine(f, line.get(), kFirstLineSize);
    std::fclose(f);
    unsigned char przFlags = BeginsWith(line.get(), "PrZ") ? ReadPrzFlags(path) : 0;
    if (kind) *kind = ClassifyFirstLine(line.get(), przFlags);
    return true;
}

InputFile* OpenInputFile(const char* path, IniStore* ini, char** errorText) {
    return Open(path, ini, errorText, false);
}

InputFile* OpenUntrustedInputFile(const char* path, IniStore* ini, char** errorText) {
    return Open(path, ini, errorText, true);
}
