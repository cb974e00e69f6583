// The result-file checker: result lines assembled by the plain line rules, the residue forms,
// and the comparison with the new outcome.
#include "inputfiles/CheckFile.h"

#include <cstdio>
#include <cstring>

#include "foundation/IniStore.h"
#include "foundation/OutputSink.h"
#include "inputfiles/ClientGlobals.h"

namespace {

// Result lines are read in pieces of 65534 characters.
constexpr int kCheckPieceSize = 65535;
// In "composite: [", the digits start this many characters after the word's start.
constexpr size_t kBracketDigitsOffset = 12;
constexpr uint64_t kLow62Bits = (uint64_t{1} << 62) - 1;

// At most 16 capital hexadecimal digits from text, ending at end (or after the sixteenth);
// false at any other character, the end of the text included.
bool ReadResidue(const char* text, char end, uint64_t* out) {
    uint64_t v = 0;
    for (int i = 0; i < 16; ++i) {
        const char c = text[i];
        if (c == end) break;
        if (c >= '0' && c <= '9') v = v * 16 + static_cast<uint64_t>(c - '0');
        else if (c >= 'A' && c <= 'F') v = v * 16 + static_cast<uint64_t>(c - 'A' + 10);
        else return false;
    }
    *out = v;
    return true;
}

// "[%lX%08lX]" or "RES64: %lX%08lX" of a 64-bit residue: the high half without leading zeros.
std::string ResidueText(uint64_t v, bool bracket) {
    char text[40];
    const unsigned high = static_cast<unsigned>(v >> 32), low = static_cast<unsigned>(v);
    if (bracket) std::snprintf(text, sizeof text, "[%X%08X]", high, low);
    else std::snprintf(text, sizeof text, "RES64: %X%08X", high, low);
    return text;
}

void SetPrefix(String& out, const char* text, size_t len) {
    out = String(std::string(text, len).c_str());
}

}  // namespace

CheckFile::CheckFile(const char* path) : InputFile(path) { linePieceSize = kCheckPieceSize; }

CheckFile::~CheckFile() = default;

String CheckFile::GetTypeName() { return String("CHECK_FILE"); }

void CheckFile::PrintDescription() {
    ForceNextError = true;
    PrintError("Check File\n");
}

CheckFile::Examined CheckFile::Examine(const char* text, String& expression) {
    bracketForm = false;
    const size_t length = std::strlen(text);
    const char* is = std::strstr(text, " is ");
    for (const char* marker : {"Res64: ", "RES64: "}) {
        const char* at = std::strstr(text, marker);
        if (!at) continue;
        uint64_t residue;
        if (!is || !ReadResidue(at + std::strlen(marker), ' ', &residue)) return Examined::Bad;
        SetPrefix(expression, text, static_cast<size_t>(is - text));
        expectPrp = false;
        expectedResidue = residue;
        return Examined::Good;
    }
    if (const char* at = std::strstr(text, "composite")) {
        const size_t start = static_cast<size_t>(at - text);
        // The digits lie past the text's end in "7 is composite": that is a bad line, not a
        // residue read from whatever the buffer held before.
        if (start < 4 || start + kBracketDigitsOffset > length) return Examined::Bad;
        uint64_t residue;
        if (!ReadResidue(at + kBracketDigitsOffset, ']', &residue)) return Examined::Bad;
        SetPrefix(expression, text, start - 4);
        expectPrp = false;
        bracketForm = true;
        expectedResidue = residue;
        return Examined::Good;
    }
    if (std::strstr(text, "PRP")) {
        if (!is) return Examined::Bad;
        SetPrefix(expression, text, static_cast<size_t>(is - text));
        expectedResidue = 1;
        expectPrp = true;
        return Examined::Good;
    }
    if (const char* at = std::strstr(text, " is a probable prime.")) {
        SetPrefix(expression, text, static_cast<size_t>(at - text));
        expectedResidue = 1;
        expectPrp = true;
        return Examined::Good;
    }
    return Examined::Dropped;
}

int CheckFile::GetNextLine(String& out, Integer*, char* valueSet) {
    if (valueSet) *valueSet = 0;
    out = "";
    if (atEnd) {
        curLine = "";
        return -1;
    }
    for (;;) {
        // The plain rules put the line together; it is counted only once it proved good.
        const String previous = curLine;
        const int number = lineNumber;
        IniStore* store = ini;
        ini = nullptr;
        String text;
        const int got = InputFile::GetNextLine(text, nullptr, nullptr);
        ini = store;
        if (got == -1) {
            if (ini) ini->SetCurFileProcessing(false);
            return -1;
        }
        lineNumber = number;
        curLine = previous;
        String expression;
        switch (Examine(text.data, expression)) {
            case Examined::Dropped:
                continue;
            case Examined::Bad:
                ForceNextError = true;
                PrintError("Bad line at line %d", lineNumber);
                return 1;
            case Examined::Good:
                lineNumber += 1;
                if (ini) ini->SetCurLineNum(lineNumber);
                out = expression;
                curLine = out;
                return 0;
        }
    }
}

void CheckFile::ProcessResult(int result, char* hasReport, String* report) {
    if (!hasReport || !report) return;
    const std::string line(curLine.data, curLine.length);
    const std::string head = "\n!!!Double Verify ERROR!!! testing " + line;
    if (result && !expectPrp) {
        *report = (head + ": PRP result NOT expected.\n").c_str();
        *hasReport = 1;
        return;
    }
    if (!result && expectPrp) {
        *report = (head + ": PRP result WAS expected.\n").c_str();
        *hasReport = 1;
        return;
    }
    *hasReport = 0;
    if (result) return;
    if (bracketForm) LastResidue &= kLow62Bits;
    if (LastResidue == expectedResidue || LastResidue == 0) return;
    const std::string text = head + ": Residue mismatch.\nExpected residue: " +
                             ResidueText(expectedResidue, bracketForm) +
                             " residue computed: " + ResidueText(LastResidue, bracketForm) + "\n\n";
    *report = text.c_str();
    *hasReport = 1;
}
