// A small client test program for the end-to-end test: it reads its work through the reader
// factory (a NETWORK2 control file), tests every k*b^n+c it gets with libmulkern.so loaded the
// way a host program loads it, and reports each outcome to the reader. SIGTERM asks it to
// stop as a test driver's abort key would.
//
//   network2_driver [--short-waits] <libmulkern.so> <control file> [kill-at]
//
// --short-waits has the source's fixed pauses (after a delivery, before a close, between
// retries) sleep a fiftieth of their time, so a test runs many exchanges quickly; what goes
// over the wire is the same.
//
// Every line it starts is appended to "tested.log" before its test; with kill-at n the
// program sends itself SIGKILL while its n-th line is in progress. Texts go to "driver.log".
// Exit code 0 after an orderly stop, 2 when it could not start, 3 for a line it cannot test.
#include <dlfcn.h>
#include <fcntl.h>
#include <gmp.h>
#include <signal.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/IniStore.h"
#include "foundation/Integer.h"
#include "foundation/OutputSink.h"
#include "inputfiles/ClientGlobals.h"
#include "inputfiles/InputFile.h"
#include "inputfiles/OpenInputFile.h"
#include "platform/Clock.h"
#include "prplib/mulkern.h"

namespace {

class FileSink : public OutputSink {
public:
    explicit FileSink(const char* path) : out_(std::fopen(path, "a")) {}
    ~FileSink() override {
        if (out_) std::fclose(out_);
    }
    void EraseLine(int) override {}
    int Aux(int) override { return 0; }
    int VPrintError(const char* fmt, va_list* args) override { return Write(fmt, args); }
    int VPrintInfo(const char* fmt, va_list* args) override { return Write(fmt, args); }

private:
    int Write(const char* fmt, va_list* args) {
        if (!out_) return 0;
        va_list copy;
        va_copy(copy, *args);
        const int n = std::vfprintf(out_, fmt, copy);
        va_end(copy);
        std::fflush(out_);
        return n;
    }
    FILE* out_;
};

struct Library {
    decltype(&mulk_Proth_SetupRuntimeEnvironment) setup = nullptr;
    decltype(&mulk_Proth_IBDWT) ibdwt = nullptr;
    decltype(&mulk_SetPRPType) setPrpType = nullptr;

    std::string Load(const char* path) {
        void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return dlerror();
        setup = reinterpret_cast<decltype(setup)>(dlsym(handle, "mulk_Proth_SetupRuntimeEnvironment"));
        ibdwt = reinterpret_cast<decltype(ibdwt)>(dlsym(handle, "mulk_Proth_IBDWT"));
        setPrpType = reinterpret_cast<decltype(setPrpType)>(dlsym(handle, "mulk_SetPRPType"));
        return setup && ibdwt && setPrpType ? "" : "an export is missing";
    }
};

// k*b^n+c or k*b^n-c with the values in range of the library's arguments.
struct Form {
    uint64_t k = 0;
    uint32_t b = 0, n = 0;
    int32_t c = 0;
};

bool ParseForm(const char* text, Form& form) {
    char sign = 0;
    unsigned c = 0;
    int used = 0;
    if (std::sscanf(text, "%" SCNu64 "*%u^%u%c%u%n", &form.k, &form.b, &form.n, &sign, &c, &used) != 5 ||
        text[used] != '\0' || (sign != '+' && sign != '-') || form.k > INT64_MAX || c > INT32_MAX)
        return false;
    form.c = sign == '+' ? static_cast<int32_t>(c) : -static_cast<int32_t>(c);
    return true;
}

void NoteTested(const char* line) {
    const int fd = open("tested.log", O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd < 0) return;
    std::string text = std::string(line) + "\n";
    if (write(fd, text.data(), text.size()) < 0) {
    }
    close(fd);
}

void StopRequested(int) { bAbortRequested.store(true); }

// Real time, shortened sleeps: deadlines measured on the clock keep their length.
class ShortWaitClock final : public platform::Clock {
public:
    explicit ShortWaitClock(platform::Clock& real) : real_(real) {}
    uint64_t NowMs() const override { return real_.NowMs(); }
    void SleepMs(uint32_t ms) override { real_.SleepMs(ms / 50); }

private:
    platform::Clock& real_;
};

}  // namespace

int main(int argc, char** argv) {
    static ShortWaitClock shortWaits(platform::CurrentClock());
    if (argc > 1 && std::strcmp(argv[1], "--short-waits") == 0) {
        platform::SetCurrentClock(&shortWaits);
        --argc;
        ++argv;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: network2_driver [--short-waits] <libmulkern.so> <control file> [kill-at]\n");
        return 2;
    }
    const long killAt = argc > 3 ? std::atol(argv[3]) : 0;
    signal(SIGPIPE, SIG_IGN);
    signal(SIGTERM, StopRequested);

    static FileSink sink("driver.log");
    GlobalOutputSink = &sink;
    Library lib;
    const std::string error = lib.Load(argv[1]);
    if (!error.empty()) {
        PrintError("cannot load %s: %s\n", argv[1], error.c_str());
        return 2;
    }
    lib.setup(&sink, false, false);
    lib.setPrpType(6);  // small tests: no restore files

    IniStore ini("qorv.ini", false);
    char* openError = nullptr;
    InputFile* reader = OpenInputFile(argv[2], &ini, &openError);
    if (!reader) {
        PrintError("%s\n", openError);
        return 2;
    }

    int code = 0;
    long started = 0;
    String line;
    while (reader->GetNextLine(line, nullptr, nullptr) == 0) {
        NoteTested(line.data);
        if (++started == killAt) kill(getpid(), SIGKILL);
        Form form;
        if (!ParseForm(line.data, form)) {
            PrintError("cannot test %s\n", line.data);
            code = 3;
            break;
        }
        Integer N, E, residue, at20;
        mpz_ui_pow_ui(N.mpz, form.b, form.n);
        mpz_mul_ui(N.mpz, N.mpz, form.k);
        if (form.c >= 0) mpz_add_ui(N.mpz, N.mpz, static_cast<unsigned long>(form.c));
        else mpz_sub_ui(N.mpz, N.mpz, static_cast<unsigned long>(-static_cast<int64_t>(form.c)));
        mpz_sub_ui(E.mpz, N.mpz, 1);
        int32_t isPrp = 0;
        double maxErr = 0;
        lib.ibdwt(static_cast<int64_t>(form.k), form.b, form.n, form.c, 0, "PRP", line.data, 3, &E, &N, &residue,
                  &isPrp, 0, 1000, 0, &maxErr, false, &at20, false);
        LastResidue = mpz_getlimbn(residue.mpz, 0);
        reader->ProcessResult(isPrp == 1, nullptr, nullptr);
    }
    delete reader;
    return code;
}
