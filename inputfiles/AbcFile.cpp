// The ABC reader: header grammar, substitution of the values, the modular condition, the result
// logic and positioning.
#include "inputfiles/AbcFile.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "foundation/IniStore.h"
#include "foundation/Integer.h"
#include "foundation/OutputSink.h"
#include "inputfiles/ClientGlobals.h"
#include "inputfiles/script/store/SymbolTable.h"

namespace {

constexpr char kInvalidHeader[] = "Invalid file.  The first line is not of a valid format!\n";
constexpr char kUnknownCondition[] =
    "Unknown condition within modular factoring expression in the ABC file\n";
constexpr size_t kOptionsMax = 255;
// The template part follows the four-character signature ("ABC ", or what the family's other
// readers hand over in its place).
constexpr size_t kTemplateStart = 4;
constexpr size_t kMinHeaderLength = 6;
// The condition shared with the factoring step holds at most this many characters.
constexpr size_t kConditionMax = kModularConditionSize - 1;
// Evaluated condition items become r mod 2^31.
constexpr uint32_t kConditionModulus = 0x80000000u;

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool OnlyDigits(const std::string& text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

void SetText(String& out, const char* text, size_t len) {
    out.Reserve(static_cast<uint32_t>(len + 1));
    if (len) std::memcpy(out.data, text, len);
    out.data[len] = '\0';
    out.length = static_cast<uint32_t>(len);
}

// The condition starts at "-f{" and ends at the first blank (kept), else the first tab (kept),
// else just before the line end, else at the end of the options.
std::string ConditionOf(const std::string& options) {
    const size_t t = options.find("-f{");
    if (t == std::string::npos || options.find('}', t) == std::string::npos) return {};
    size_t end = options.find(' ', t);
    if (end == std::string::npos) end = options.find('\t', t);
    if (end != std::string::npos) return options.substr(t, end - t + 1);
    end = options.find_first_of("\r\n", t);
    return options.substr(t, end == std::string::npos ? std::string::npos : end - t);
}

void AddTemplate(std::vector<std::string>& expressions, std::vector<int>& orFollows,
                 std::string piece, int orFlag) {
    if (expressions.size() == static_cast<size_t>(AbcFile::kMaxExpressions)) {
        char text[96];
        std::snprintf(text, sizeof text,
                      "\nCritical Error, TOO many initializers in ABC type file. Max is %d\n",
                      AbcFile::kMaxExpressions);
        throw ReaderError(text);
    }
    expressions.push_back(std::move(piece));
    orFollows.push_back(orFlag);
}

// The decimal text of r modulo 2^31, the non-negative residue also for negative r.
std::string ConditionResidue(const Integer& r) {
    uint32_t m = r.ModWord(kConditionModulus);
    if (r.mpz[0]._mp_size < 0 && m != 0) m = kConditionModulus - m;
    return std::to_string(m);
}

// Checks the tag of every '{' after the first character of a substituted condition as the
// text streams past, so a long or dropped condition is still checked without being built.
class TagChecker {
public:
    void Feed(char c) {
        if (tagPending_ && !KnownTag(c)) Fail();
        tagPending_ = c == '{' && position_ > 0;
        ++position_;
    }
    void Finish() {
        if (tagPending_) Fail();
    }

private:
    static bool KnownTag(char c) { return c == 'y' || c == 'n' || c == 'f' || c == 'p'; }
    [[noreturn]] static void Fail() {
        SetModularCondition("");
        throw ReaderError(kUnknownCondition);
    }
    bool tagPending_ = false;
    size_t position_ = 0;
};

// Evaluates the items of the brace group at pos of a condition in place. False when the
// condition is to be dropped (an item did not evaluate, or the text outgrew its buffer).
bool EvalModularCondition(std::string& text, size_t pos, bool tagged) {
    if (pos >= text.size() || text[pos] != '{') return true;
    size_t p = pos + 1;
    int items = 1;
    if (tagged) {
        // The tags were checked before; here only the number of items matters.
        const char tag = p < text.size() ? text[p] : '\0';
        items = (tag == 'y' || tag == 'n') ? 2 : 1;
        p += 2;  // the tag and its comma
    }
    if (p > text.size() || text.find('}', p) == std::string::npos) return true;
    for (int k = 0; k < items; ++k) {
        size_t end = text.find_first_of(",}", p);
        if (end == std::string::npos) return true;
        const std::string item = text.substr(p, end - p);
        if (!OnlyDigits(item)) {
            Integer r;
            if (!Evaluate(String(item.c_str()), &r, kDefaultSymbolTable)) return false;
            const std::string residue = ConditionResidue(r);
            text.replace(p, end - p, residue);
            // A condition cut to fit would be a different condition.
            if (text.size() > kConditionMax) return false;
            end = p + residue.size();
        }
        if (text[end] == '}') return true;
        p = end + 1;
    }
    return true;
}

}  // namespace

AbcFile::AbcFile(const char* path) : InputFile(path), lineBuffer(new char[kLineBufferSize]) {
    lineBuffer[0] = '\0';
    description = "ABC File";
}

AbcFile::~AbcFile() = default;

int AbcFile::VariableIndex(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a';
    return -1;
}

String AbcFile::GetTypeName() { return String("ABC_FILE"); }

void AbcFile::PrintDescription() {
    ForceNextError = true;
    PrintError("%s\n", description.data);
}

bool AbcFile::LineWanted() { return !limit || limit->IsWanted(values); }

bool AbcFile::ReopenFile() {
    if (!file) file = std::fopen(filePath, "r");
    return file != nullptr;
}

void AbcFile::ParseHeader() {
    PrintError("Recognized ABC Sieve file: \n");
    if (ReadLine(lineBuffer.get(), kLineBufferSize)) {
        CloseFile();
        throw ReaderError("Error, Not a valid ABC Sieve file");
    }
    ParseAbcHeader(lineBuffer.get());
    lineNumber = 1;
}

AbcFile::Header AbcFile::ParseAbcHeaderText(const std::string& line) {
    Header h;
    std::string text = line;
    const size_t slash = text.find("//");
    if (slash != std::string::npos) {
        h.options = text.substr(slash, kOptionsMax);
        text.erase(slash);
    }
    h.conditionText = ConditionOf(h.options);

    size_t limitAt = h.options.find("{number_primes,");
    if (limitAt == std::string::npos) limitAt = h.options.find("{number_comps,");
    if (limitAt != std::string::npos) {
        h.hasLimitOption = true;
        h.limit = NumberLimit::Parse(h.options.c_str() + limitAt);
    }

    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.pop_back();
    if (text.size() < kMinHeaderLength) throw ReaderError(kInvalidHeader);

    // Every '$' must name a variable; the highest one sets how many values a line gives.
    for (size_t i = kTemplateStart; i < text.size(); ++i) {
        if (text[i] != '$') continue;
        const int index = i + 1 < text.size() ? VariableIndex(text[i + 1]) : -1;
        if (index < 0) throw ReaderError(kInvalidHeader);
        if (index > h.maxVariable) h.maxVariable = index;
    }
    // A limit on a variable no line supplies could never be looked up.
    if (h.limit && h.limit->Variable() > h.maxVariable) h.limit.reset();

    std::string piece;
    for (size_t i = kTemplateStart; i < text.size(); ++i) {
        char c = text[i];
        if (static_cast<unsigned char>(c) == 0xDD) c = '|';
        if (c == '&' || c == '|') {
            AddTemplate(h.expressions, h.orFollows, std::move(piece), c == '|' ? 1 : 0);
            piece.clear();
        } else {
            piece += c;
        }
    }
    AddTemplate(h.expressions, h.orFollows, std::move(piece), 0);
    return h;
}

void AbcFile::CommitHeader(Header&& h) {
    expressions = std::move(h.expressions);
    orFollows = std::move(h.orFollows);
    maxVariable = h.maxVariable;
    expressionCount = static_cast<int>(expressions.size());
    currentExpression = primesInLine = 0;
    for (std::string& v : values) v.clear();
    options = std::move(h.options);
    conditionText = std::move(h.conditionText);
    // Without a limit option an earlier limit stays in force.
    if (!h.hasLimitOption) return;
    limit = std::move(h.limit);
    if (!limit) return;
    char text[96];
    std::snprintf(text, sizeof text, " Processing for at most %d %s\n", limit->MaxCount(),
                  limit->CountsPrimes() ? "Primes" : "Composites");
    description += String(text);
}

void AbcFile::ParseAbcHeader(const char* line) { CommitHeader(ParseAbcHeaderText(line)); }

// Value i is the first word at or after scan position i; position i+1 lies just past the first
// blank at or after position i. So words separated by single blanks come in order.
bool AbcFile::GivesValues(const char* line, int count, std::string* values) {
    const char* position = line;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            position = std::strchr(position, ' ');
            if (!position) return false;
            ++position;
        }
        const char* word = position;
        while (*word && IsSpace(*word)) ++word;
        if (!*word) return false;
        const char* end = word;
        while (*end && !IsSpace(*end)) ++end;
        if (values) values[i].assign(word, static_cast<size_t>(end - word));
    }
    return true;
}

bool AbcFile::ReadValues(const char* line) { return GivesValues(line, maxVariable + 1, values); }

int AbcFile::ValuesUsed(const std::string& headerLine) {
    try {
        return ParseAbcHeaderText(headerLine).maxVariable + 1;
    } catch (const ReaderError&) {
        return -1;
    }
}

int AbcFile::GetNextLine(String& out, Integer*, char* valueSet) {
    if (valueSet) *valueSet = 0;
    if (atEnd) {
        curLine = "";
        return -1;
    }
    const bool newLine = currentExpression == 0;
    if (newLine) {
        for (;;) {
            primesInLine = 0;
            if (ReadLine(lineBuffer.get(), kLineBufferSize)) {
                if (ini) ini->SetCurFileProcessing(false);
                atEnd = true;
                curLine = "";
                return -1;
            }
            const bool complete = ReadValues(lineBuffer.get());
            // A short line still counts, so that a resume does not skip the line after it.
            lineNumber += 1;
            if (ini) ini->SetCurLineNum(lineNumber);
            if (!complete) {
                out = "";
                curLine = "";
                return 0;
            }
            if (LineWanted()) break;
        }
    }
    BuildExpression(out);
    if (newLine) curLine = out;
    PrepareCondition();
    return 0;
}

void AbcFile::BuildExpression(String& out) {
    const std::string& pattern = expressions[static_cast<size_t>(currentExpression)];
    std::string text;
    text.reserve(pattern.size() + 64);
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\r' || c == '\n') break;
        // Every '$' of a template was checked to name a variable of the line.
        if (c == '$' && i + 1 < pattern.size()) {
            text += values[VariableIndex(pattern[++i])];
            continue;
        }
        text += c;
    }
    size_t start = 0;
    while (start < text.size() && text[start] == ' ') ++start;
    SetText(out, text.data() + start, text.size() - start);
}

void AbcFile::PrepareCondition() {
    if (conditionText.empty()) return;
    // Substitute up to the first blank. The text is built only as far as the shared buffer
    // could hold it, but every tag is checked, also in a condition that is then dropped.
    std::string text;
    bool dropped = false;
    TagChecker tags;
    auto emit = [&](char c) {
        tags.Feed(c);
        if (text.size() < kConditionMax + 1) text += c;
    };
    for (size_t i = 2; i < conditionText.size() && conditionText[i] != ' '; ++i) {
        const char c = conditionText[i];
        if (c == '$') {
            const int index = i + 1 < conditionText.size() ? VariableIndex(conditionText[i + 1]) : -1;
            if (index >= 0 && index <= maxVariable) {
                for (char v : values[index]) emit(v);
                ++i;
                continue;
            }
            dropped = true;  // no value exists for it
        }
        emit(c);
    }
    tags.Finish();
    if (dropped || text.size() > kConditionMax) {
        SetModularCondition("");
        return;
    }

    bool kept = EvalModularCondition(text, 0, false);
    for (size_t i = 1; kept && i < text.size(); ++i)
        if (text[i] == '{') kept = EvalModularCondition(text, i, true);
    SetModularCondition(kept ? text.c_str() : "");
}

void AbcFile::ProcessResult(int isPrime, char* hasReport, String* report) {
    const int k = currentExpression;
    if (limit) limit->CountResult(values, isPrime != 0);
    if (hasReport) *hasReport = 0;
    if (isPrime) {
        primesInLine += 1;
        currentExpression = k + 1;
    } else {
        // The deciding flag is the one of the expression before the tested one.
        const int j = orFollows[static_cast<size_t>(k > 0 ? k - 1 : 0)];
        if (j == 0) {
            currentExpression = 0;
            return;
        }
        currentExpression = k + 1;
        if (orFollows[static_cast<size_t>(k)] == 0 && primesInLine == 0) {
            currentExpression = 0;
            return;
        }
    }
    if (currentExpression < expressionCount) return;

    currentExpression = 0;
    if (expressionCount <= 1 || !hasReport || !report) return;
    const char* text = nullptr;
    if (primesInLine == expressionCount) text = "  - Complete Set -";
    else if (primesInLine > 1) text = "  - Partial Set -";
    if (!text) return;
    *report = text;
    *hasReport = 1;
}

int AbcFile::SkipToLine(int n) {
    if (lineNumber > n) {
        if (!ReopenFile()) {
            atEnd = true;
            return -1;
        }
        std::rewind(file);
        std::clearerr(file);
        rawLineNumber = 1;
        ReadLine(lineBuffer.get(), kLineBufferSize);  // the header, not parsed again
        lineNumber = 1;
        if (ini) ini->SetCurFileProcessing(true);
        atEnd = false;
    }
    return ReadForwardTo(n, [this] { return ReadLine(lineBuffer.get(), kLineBufferSize); });
}
