// The ABCD reader: bracket parsing, increment lines turned into ABC data lines, header switches
// inside the data, and positioning from the start of the file.
#include "inputfiles/AbcdFile.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "foundation/IniStore.h"
#include "foundation/OutputSink.h"
#include "inputfiles/SieveWarning.h"

namespace {

constexpr const char* kNotAbcd = AbcdFile::kNotValidAbcd;

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// A value: white space skipped, optional sign, decimal digits, wrapping modulo 2^64 (the sums
// wrap the same way, so an increment of 18446744073709551615 acts as -1). Invalid when it reads
// as 0 while the character at its start is not the digit '0': "x", "-0" and "" are invalid.
bool ReadValue(const char* start, uint64_t* out) {
    const char* p = start;
    while (*p && IsSpace(*p)) ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    uint64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) v = v * 10u + static_cast<uint64_t>(*p - '0');
    if (negative) v = 0u - v;
    *out = v;
    return !(v == 0 && *start != '0');
}

[[noreturn]] void BadArgument(const char* notValid, int position) {
    char text[96];
    std::snprintf(text, sizeof text, "%s, argument %d in [] format not valid", notValid, position);
    throw ReaderError(text);
}

void CopyOut(char* buf, int size, const char* text, size_t len) {
    if (size <= 0) return;
    if (len > static_cast<size_t>(size - 1)) len = static_cast<size_t>(size - 1);
    std::memcpy(buf, text, len);
    buf[len] = '\0';
}

}  // namespace

AbcdFile::AbcdFile(const char* path) : AbcFile(path), headerBuffer(new char[kLineBufferSize]) {
    headerBuffer[0] = '\0';
    description = "ABCD File";
}

AbcdFile::~AbcdFile() = default;

String AbcdFile::GetTypeName() { return String("ABCD_FILE"); }

AbcdFile::Bracket AbcdFile::ParseBracket(const char* line, const char* notValid, bool firstOnly) {
    const char* open = std::strchr(line, '[');
    if (!open) throw ReaderError(std::string(notValid) + ", Can't find a [ char in the first line");
    const char* close = std::strchr(open + 1, ']');
    if (!close) throw ReaderError(std::string(notValid) + ", Can't find a ] char in the first line");

    Bracket b;
    // The ABC header parser sees the line without its bracket and with "ABCD" turned into
    // "ABC": everything after the first four characters moves one place to the left.
    b.abcHeader.assign(line, static_cast<size_t>(open - line));
    b.abcHeader += close + 1;
    if (b.abcHeader.size() >= 4) b.abcHeader.erase(3, 1);

    const char* first = open + 1;
    while (first < close && (*first == ' ' || *first == '\t')) ++first;
    b.text.assign(first, static_cast<size_t>(close - first));

    // The first value starts the text, every blank starts a further one.
    const char* text = b.text.c_str();
    if (!ReadValue(text, &b.values[0])) BadArgument(notValid, 1);
    b.valueCount = 1;
    if (firstOnly) return b;
    for (const char* blank = std::strchr(text, ' '); blank; blank = std::strchr(blank + 1, ' ')) {
        if (b.valueCount == kMaxVariables) BadArgument(notValid, kMaxVariables + 1);
        if (!ReadValue(blank + 1, &b.values[b.valueCount])) BadArgument(notValid, b.valueCount + 1);
        b.valueCount += 1;
    }
    return b;
}

bool AbcdFile::AcceptsHeader(const char* line) {
    try {
        ParseAbcHeaderText(ParseBracket(line).abcHeader);
        return true;
    } catch (const ReaderError&) {
        return false;
    }
}

void AbcdFile::ParseAbcdHeader(const char* line) {
    Bracket b = ParseBracket(line);
    Header h = ParseAbcHeaderText(b.abcHeader);
    // Both parts parsed: only now does the reader change.
    CommitHeader(std::move(h));
    std::memcpy(runningValues, b.values, sizeof runningValues);
    valueCount = b.valueCount;
    lineText = std::move(b.text);
    startPending = true;
}

void AbcdFile::ParseHeader() {
    PrintError("Recognized ABCD Sieve file: \n");
    if (InputFile::ReadLine(headerBuffer.get(), kLineBufferSize)) {
        CloseFile();
        throw ReaderError(kNotAbcd);
    }
    lineNumber = 0;
    rawLineNumber = 0;
    ParseAbcdHeader(headerBuffer.get());
    lineNumber = 1;
}

bool AbcdFile::AddIncrements(const char* line) {
    uint64_t increments[kMaxVariables];
    if (!ReadValue(line, &increments[0])) {
        PrintSieveWarning("WARNING, Invalid line in ABCD file (error in argument 1 line %d)\n", lineNumber);
        return false;
    }
    int count = 1;
    // With one value the rest of the line is ignored.
    if (valueCount > 1) {
        for (const char* blank = std::strchr(line, ' '); blank; blank = std::strchr(blank + 1, ' ')) {
            uint64_t value;
            // Every value is checked, so an invalid one is named even past the expected count.
            if (!ReadValue(blank + 1, &value)) {
                PrintSieveWarning("WARNING, Invalid line in ABCD file (error in argument %d line %d\n)", count + 1,
                     lineNumber);
                return false;
            }
            // Values past the expected count refuse the line below; they are never stored.
            if (count < valueCount) increments[count] = value;
            count += 1;
        }
        if (count != valueCount) {
            PrintSieveWarning("WARNING, Wrong number of arguments in ABCD file (ignoring line %d)\n", lineNumber);
            return false;
        }
    }
    for (int i = 0; i < valueCount; ++i) runningValues[i] += increments[i];
    return true;
}

bool AbcdFile::ReadLine(char* buf, int size) {
    char* raw = headerBuffer.get();
    for (;;) {
        if (startPending) {
            startPending = false;
            CopyOut(buf, size, lineText.data(), lineText.size());
            return false;
        }
        if (InputFile::ReadLine(raw, kLineBufferSize)) {
            CloseFile();
            return true;
        }
        const char* line = raw;
        while (*line == ' ' || *line == '\t') ++line;
        if (*line == '\n' || *line == '\0') {
            lineNumber += 1;
            rawLineNumber += 1;
            continue;
        }
        if (std::strncmp(line, "ABCD", 4) == 0) {
            // A refused header changes nothing: the old templates and sums go on.
            PrintSieveWarning("A new ABCD signature seen on line %d, switching to use this new format\n", lineNumber);
            try {
                ParseAbcdHeader(line);
            } catch (const ReaderError& e) {
                PrintSieveWarning("Warning, [%s] parsing line %d will try to continue\n", e.what(), lineNumber);
            }
            continue;
        }
        if (!AddIncrements(line)) {
            lineNumber += 1;
            rawLineNumber += 1;
            continue;
        }
        rawLineNumber += 1;
        if (!skipMode) {
            char text[kMaxVariables * 21 + 2];
            size_t len = 0;
            for (int i = 0; i < valueCount; ++i)
                len += static_cast<size_t>(std::snprintf(text + len, sizeof text - len, "%s%" PRIu64,
                                                         i ? " " : "", runningValues[i]));
            text[len++] = '\n';
            CopyOut(buf, size, text, len);
        }
        return false;
    }
}

bool AbcdFile::RestartFromHeader() {
    return ReloadHeader([this] {
        if (InputFile::ReadLine(headerBuffer.get(), kLineBufferSize)) throw ReaderError(kNotAbcd);
        ParseAbcdHeader(headerBuffer.get());
        rawLineNumber = 0;
        lineNumber = 1;
    });
}

int AbcdFile::SkipToLine(int n) {
    return SkipFromStart(
        n, &skipMode, [this] { return RestartFromHeader(); },
        [this] { return ReadLine(lineBuffer.get(), kLineBufferSize); });
}
