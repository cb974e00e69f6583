// The plain reader's line rules, its positioning and the resume bookkeeping every reader
// inherits.
#include "inputfiles/InputFile.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "foundation/IniStore.h"
#include "foundation/OutputSink.h"
#include "platform/FileSystem.h"

namespace {

// At most this many lines are compared when looking for the line in progress.
constexpr int kResumeReads = 6;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// Removes the line-end characters at the end; true when there were any (a complete piece).
bool StripLineEnd(char* buf, size_t& len) {
    bool complete = len > 0 && IsLineEnd(buf[len - 1]);
    while (len > 0 && IsLineEnd(buf[len - 1])) buf[--len] = '\0';
    return complete;
}

void StripTrailingBlanks(char* buf, size_t& len) {
    while (len > 0 && IsBlank(buf[len - 1])) buf[--len] = '\0';
}

// Cuts the text from the first "//"; true when there was one.
bool CutComment(char* buf, size_t& len) {
    char* comment = std::strstr(buf, "//");
    if (!comment) return false;
    *comment = '\0';
    len = static_cast<size_t>(comment - buf);
    return true;
}

// File names are compared as the Windows original did, folding a-z only; the line check of
// the resume protects against two different files whose names differ in case.
bool SameFileName(const String& a, const char* b) { return a.CompareNoCase(String(b)) == 0; }

char* CopyText(const char* text) {
    size_t len = std::strlen(text);
    char* copy = new char[len + 1];
    std::memcpy(copy, text, len + 1);
    return copy;
}

}  // namespace

InputFile::InputFile(const char* path) {
    if (!path) throw ReaderError("Can't find input file");
    file = std::fopen(path, "r");
    if (file && !platform::IsRegularFile(file)) CloseFile();
    if (!file) throw ReaderError("Can't find input file");
    filePath = CopyText(path);
}

InputFile::~InputFile() {
    CloseFile();
    if (ini && madeCurrent) {
        std::lock_guard<platform::RecursiveLock> guard(IniStore::lock());
        // A reader opened later may have taken over the record; it is then not ours to write.
        if (IniStore::curLinePtr == &curLine) {
            ini->SetCurLineExpr(ini->GetCurFileProcessing() ? &curLine : nullptr);
            IniStore::SetCurLinePtr(nullptr);
            ini->Flush();
        }
    }
    delete[] filePath;
}

bool InputFile::StreamEnded() const { return !file || std::feof(file) || std::ferror(file); }

void InputFile::CloseFile() {
    if (file) std::fclose(file);
    file = nullptr;
}

bool InputFile::ReadTextLine(FILE* stream, char* buf, int size) {
    if (size <= 0) return !stream || std::feof(stream) || std::ferror(stream);
    buf[0] = '\0';
    if (!stream) return true;
    int len = 0;
    // A NUL ends the line's text; the raw line still ends at its line end.
    bool cut = false;
    while (len < size - 1) {
        int c = getc_unlocked(stream);
        if (c == EOF) break;
        if (c == '\r') {
            // Text mode shows "\r\n" as "\n"; a lone CR stays.
            int next = getc_unlocked(stream);
            if (next == '\n') c = '\n';
            else if (next != EOF) ungetc(next, stream);
        }
        if (c == '\0') cut = true;
        if (cut && c != '\n') continue;
        buf[len++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    if (len == 0 && cut) buf[len++] = '\n';  // only a cut text before the end of the file
    buf[len] = '\0';
    if (len == 0) return std::feof(stream) || std::ferror(stream);
    int start = 0;
    while (start < len && IsBlank(buf[start])) ++start;
    if (start > 0) std::memmove(buf, buf + start, static_cast<size_t>(len - start + 1));
    return false;
}

bool InputFile::ReadLine(char* buf, int size) { return ReadTextLine(file, buf, size); }

int InputFile::GetNextLine(String& out, Integer*, char* valueSet) {
    if (valueSet) *valueSet = 0;
    out = "";
    curLine = "";
    if (atEnd) return -1;

    auto buf = std::make_unique<char[]>(static_cast<size_t>(linePieceSize));
    // The rest of a raw line whose "//" was cut in an earlier piece is comment too.
    bool inCommentTail = false;
    // The pieces read so far of an over-long raw line gave text: the logical line ends with
    // that raw line even when its last piece adds nothing (it may be only the line end).
    bool longLineText = false;
    while (!StreamEnded()) {
        if (ReadLine(buf.get(), linePieceSize)) break;
        size_t len = std::strlen(buf.get());
        if (len == 0 && StreamEnded()) break;  // the empty read at the end is not a raw line
        rawLineNumber += 1;
        bool complete = StripLineEnd(buf.get(), len);
        if (!complete && inCommentTail) continue;
        if (!complete) {
            inCommentTail = CutComment(buf.get(), len);
            StripTrailingBlanks(buf.get(), len);
            if (len > 0) longLineText = true;
            out += String(buf.get());
            continue;
        }
        const bool endsLongLine = longLineText;
        longLineText = false;
        if (inCommentTail) {
            // The raw line ends here; what came before its "//" is the line, if anything.
            inCommentTail = false;
            if (endsLongLine) return FinishLine(out);
            continue;
        }
        if (len > 0) {
            CutComment(buf.get(), len);
            if (len > 0 && buf[len - 1] == '\\') {
                buf[--len] = '\0';
                out += String(buf.get());
                continue;
            }
            StripTrailingBlanks(buf.get(), len);
        }
        if (len == 0) {
            if (endsLongLine) return FinishLine(out);
            continue;
        }
        out += String(buf.get());
        return FinishLine(out);
    }

    if (out.length == 0) {
        if (ini) ini->SetCurFileProcessing(false);
        atEnd = true;
        curLine = "";
        return -1;
    }
    // A last line without a line end, or a continuation the file ends in.
    return FinishLine(out);
}

int InputFile::FinishLine(const String& line) {
    curLine = line;
    lineNumber += 1;
    if (ini) ini->SetCurLineNum(lineNumber);
    return 0;
}

int InputFile::GetLineNumbers(int* lineNumberOut, int* rawLineNumberOut) {
    bool ended = StreamEnded();
    if (lineNumberOut) *lineNumberOut = ended ? -1 : lineNumber;
    if (rawLineNumberOut) *rawLineNumberOut = ended ? -1 : rawLineNumber;
    return ended ? -1 : 0;
}

int InputFile::Rewind() { return SkipToLine(1); }

int InputFile::SkipToLine(int n) {
    if (n < lineNumber) {
        if (!file) {
            atEnd = true;
            return -1;
        }
        lineNumber = rawLineNumber = 1;
        std::rewind(file);
        if (ini) ini->SetCurFileProcessing(true);
        atEnd = false;
    }

    int result = n;
    {
        // Detached, the reads neither record line numbers nor end the file's processing; the
        // store comes back even when a derived GetNextLine throws.
        struct Reattach {
            InputFile& reader;
            IniStore* store;
            ~Reattach() { reader.ini = store; }
        } reattach{*this, ini};
        ini = nullptr;
        String scratch;
        while (lineNumber < n) {
            if (GetNextLine(scratch, nullptr, nullptr) == -1) {
                atEnd = true;
                result = -1;
                break;
            }
        }
    }
    if (ini) ini->SetCurLineNum(lineNumber);
    return result;
}

int InputFile::GetParams(uint64_t*, uint64_t*, int*) { return 2; }

void InputFile::ProcessResult(int, char* hasReport, String*) {
    if (hasReport) *hasReport = 0;
}

void InputFile::PrintDescription() {}

String InputFile::GetTypeName() { return String("SIMPLE_FILE"); }

void InputFile::ParseHeader() {}

bool InputFile::LineWanted() { return true; }

int InputFile::AttachIni(IniStore* store) {
    ini = store;
    ParseHeader();
    PrintDescription();
    if (!ini || GetTypeName() == "NETWORK_FILE") return 0;

    Resume();
    IniStore::SetCurLinePtr(&curLine);
    ini->SetCurFileName(String(filePath));
    ini->SetCurLineNum(lineNumber);
    ini->SetCurFileProcessing(true);
    atEnd = false;
    madeCurrent = true;
    return 0;
}

// Goes back to the line in progress when qorv.ini says this file was being processed, after
// checking that one of the lines around it is the stored one.
void InputFile::Resume() {
    bool processing = ini->GetCurFileProcessing();
    std::unique_ptr<String> storedName(ini->GetCurFileName());
    if (!storedName || !SameFileName(*storedName, filePath)) return;
    if (!processing) {
        PrintInfo("\n***WARNING! file %s may have already been fully processed.\n\n", filePath);
        return;
    }

    int stored = ini->GetCurLineNum();
    PrintInfo("Resuming input file %s at line %d\n\n", filePath, stored);
    int start = ini->NoStoredLine() ? stored - 1 : stored - 4;
    if (start < 1) start = 1;
    SkipToLine(start);

    String line;
    String expected;
    if (ResumeMatches(line, expected, start)) {
        SkipToLine(start);  // the next GetNextLine returns the matching line again
        return;
    }
    PrintInfo("\n***WARNING! file %s line %d does not match what is expected.\n", filePath,
              ini->GetCurLineNum());
    PrintInfo("Expecting:      %s\n", expected.data);
    PrintInfo("File contained: %s\n", line.data);
    PrintInfo("Starting over at the beginning of the file\n\n");
    SkipToLine(1);
}

// Reads up to six lines from start on; true at the first that matches the stored line, with
// start its number. line and expected hold the last comparison.
bool InputFile::ResumeMatches(String& line, String& expected, int& start) {
    for (int read = 0; read < kResumeReads; ++read) {
        // A bad line of a result file (1) is no line: it has no number to count.
        while (GetNextLine(line, nullptr, nullptr) == 1) {
        }
        if (ini->CheckLineMatches(line, expected)) return true;
        start += 1;
    }
    return false;
}
