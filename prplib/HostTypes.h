// A host's side of the two classes that cross mulkern's boundary by pointer, installed beside
// mulkern.h so that a host needs nothing but GMP. Their layouts are those of the library's own
// OutputSink and Integer: the virtual operations in this order, then the data members. The
// library's build compares sizes and member offsets with its own classes (HostLayoutCheck.cpp).
#pragma once
#include <gmp.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// A host derives its sink from this class and keeps the object alive for the library's life.
class OutputSink {
public:
    OutputSink() : logPath(nullptr), logFile(nullptr) {}
    // Closes the message log and frees its path.
    virtual ~OutputSink() {
        if (logFile) std::fclose(logFile);
        std::free(logPath);
    }
    // Removes from the display the status line last written, nChars characters long.
    virtual void EraseLine(int nChars) = 0;
    // Never called; kept for the layout.
    virtual int Aux(int) = 0;
    // printf-style texts; args points to the library's list: read it through a va_copy.
    virtual int VPrintError(const char* fmt, va_list* args) = 0;
    virtual int VPrintInfo(const char* fmt, va_list* args) = 0;

    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    // When the host sets logPath (malloc'ed, e.g. by strdup), the library appends every
    // information text to that file, which it opens into logFile.
    char* logPath;
    FILE* logFile;
};

// One GMP integer behind a vptr; the host reads and sets it with GMP's functions on mpz.
class Integer {
public:
    Integer() { mpz_init2(mpz, 255); }
    virtual ~Integer() { mpz_clear(mpz); }

    Integer(const Integer&) = delete;
    Integer& operator=(const Integer&) = delete;

    mpz_t mpz;
};

static_assert(sizeof(OutputSink) == 24 && sizeof(Integer) == 24, "layouts shared with libmulkern");
