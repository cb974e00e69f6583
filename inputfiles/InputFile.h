// InputFile: the reader interface every source of candidate numbers implements, and at the same
// time the plain reader ("SIMPLE_FILE": one expression per line, "//" comments, a trailing '\'
// continues a line). With an IniStore attached it records where the client stands in the file,
// so that a later run resumes at the line in progress.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

#include "foundation/String.h"

class IniStore;
class Integer;

// The one type a reader throws when it cannot be opened or its header is bad; the factory puts
// what() into "Error %s opening file %s".
class ReaderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class InputFile {
public:
    // Opens path for reading; throws ReaderError("Can't find input file") when it cannot be
    // opened or is not a regular file (a directory would open on Linux and then fail to read).
    explicit InputFile(const char* path);
    // Closes the file. A reader that became the store's current file stores its line in
    // progress (or clears it once the file was finished), unregisters it and flushes the store.
    virtual ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Binds the store, parses the header, prints the description and, unless this is a
    // network source or ini is null, resumes where qorv.ini says and becomes the current file.
    // Always 0; whatever ParseHeader throws passes through.
    int AttachIni(IniStore* store);

    // The next logical line into out: 0 = a line, -1 = no more lines. value and valueSet may be
    // null; the base clears *valueSet and never touches *value.
    virtual int GetNextLine(String& out, Integer* value, char* valueSet);
    // Both counters and 0; -1/-1 and -1 once the stream has ended (or is closed). Right after a
    // last line without a line end this already gives -1: that is not "no line".
    virtual int GetLineNumbers(int* lineNumberOut, int* rawLineNumberOut);
    // SkipToLine(1).
    virtual int Rewind();
    // Positions the reader so that the next GetNextLine returns logical line n; n, or -1 when
    // the file ends first. Callers test only for -1: derived readers return 0 on success.
    virtual int SkipToLine(int n);
    // 2 = not available.
    virtual int GetParams(uint64_t* k, uint64_t* n, int* base);
    // The outcome of the test of the current line (result non-zero: probable prime). The base
    // sets *hasReport to 0 when it is given.
    virtual void ProcessResult(int result, char* hasReport, String* report);
    virtual void PrintDescription();
    // The type tag, e.g. "SIMPLE_FILE".
    virtual String GetTypeName();
    // Reads and checks the format's header; throws ReaderError on failure.
    virtual void ParseHeader();
    // Asked by the ABC family's GetNextLine for each candidate line.
    virtual bool LineWanted();
    // One raw read of at most size - 1 characters, up to and including the line end, with
    // leading blanks and tabs removed; buf is emptied first. True only when nothing was read
    // and the stream has ended (end of file, a read error, or no open file).
    virtual bool ReadLine(char* buf, int size);

    // The raw read of ReadLine on any stream, as Windows text mode presents the file: "\r\n"
    // is read as "\n" before the size limit counts. The factory reads first lines with it.
    static bool ReadTextLine(FILE* stream, char* buf, int size);

protected:
    // End of file, a read error, or the file is closed: nothing more can be read.
    bool StreamEnded() const;
    // Closes the file once; derived readers that finish early use it so the destructor does
    // not close it again.
    void CloseFile();
    // Back to the start of the file for positioning, reopening a file closed at its end; the
    // file is being processed again. False (atEnd set) when it cannot be opened.
    bool RestartFile();
    // Positioning for readers whose every candidate depends on all before it: reopens a file
    // closed at its end, rewinds, restart() reads the header again (false: the stream ends),
    // then readOne() (true: the data ended) until lineNumber reaches n. *skipMode is set
    // meanwhile. 0, or -1 with atEnd set.
    int SkipFromStart(int n, bool* skipMode, const std::function<bool()>& restart,
                      const std::function<bool()>& readOne);
    // readOne() (true: the data ended) until lineNumber reaches n, then the store's line
    // number. 0, or -1 with atEnd set and the file's processing ended.
    int ReadForwardTo(int n, const std::function<bool()>& readOne);

    // For the plain reader the number of the NEXT line to be returned; derived readers such
    // as NewPGen keep the current line here instead. Each is consistent with its own
    // SkipToLine, so both resume correctly; do not harmonise them.
    int lineNumber = 1;
    int rawLineNumber = 1;  // raw reads that returned text, plus 1
    FILE* file = nullptr;   // null once closed
    char* filePath = nullptr;
    IniStore* ini = nullptr;  // not owned; null = no resume bookkeeping
    String curLine;           // the line last returned; registered with the store
    String description;
    bool atEnd = false;
    // AttachIni made this reader the store's current file; only then may the destructor
    // write the store's line record (a reader whose header failed, or a network source, must
    // not overwrite the record of the file the client was really working on).
    bool madeCurrent = false;
    // The plain line rules read raw lines in pieces of at most this many characters minus one.
    int linePieceSize = 5000;

private:
    // A logical line is complete: it becomes the current line and the counters move on.
    int FinishLine(const String& line);
    void Resume();
    bool ResumeMatches(String& line, String& expected, int& start);
};
