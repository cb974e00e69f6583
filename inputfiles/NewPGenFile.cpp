// The NewPGen reader: header and first line, the group of members per data line, the number
// handed over with the text, the group progression and the positioning by file line.
#include "inputfiles/NewPGenFile.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/GmpTable.h"
#include "foundation/IniStore.h"
#include "foundation/OutputSink.h"
#include "foundation/TestableSize.h"
#include "inputfiles/NewPGenReport.h"
#include "inputfiles/NewPGenScan.h"
#include "inputfiles/NewPGenTypeTable.h"
#include "inputfiles/Primorial.h"

namespace {

// The header is read with this limit, the data lines with the smaller one; a line NewPGen
// writes is far shorter than either.
constexpr int kHeaderBufferSize = 1024;
constexpr int kDataBufferSize = 128;
// The longest member text ("16*k*b^(n+3)-1" with 20-digit k and n) is about 60 characters.
constexpr size_t kTextSize = 128;
constexpr size_t kDescriptionSize = 256;

constexpr char kInvalidFormat[] = "Invalid NewPGen file.  The first line is not of a valid format!\n";

bool HasBlank(const char* line) { return std::strchr(line, ' ') != nullptr; }

bool Has(int32_t mode, int32_t bits) { return (mode & bits) == bits; }

// Types whose group goes on past a composite member once the first member was prime.
bool GoesOnPastComposite(char type) { return type == 'J' || type == 'K' || type == 'Y' || type == 'Z'; }

// The row's description text with the first line's numbers, the base and the chain length.
String DescriptionText(const NewPGenRow& row, uint64_t k, uint64_t n, int32_t b, int32_t length) {
    char text[kDescriptionSize];
    const char* f = row.description;
    switch (row.descriptionArgs) {
        case NewPGenDescriptionArgs::None: std::snprintf(text, sizeof text, "%s", f); break;
        case NewPGenDescriptionArgs::BN: std::snprintf(text, sizeof text, f, b, n); break;
        case NewPGenDescriptionArgs::N: std::snprintf(text, sizeof text, f, n); break;
        case NewPGenDescriptionArgs::KB: std::snprintf(text, sizeof text, f, k, b); break;
        case NewPGenDescriptionArgs::K: std::snprintf(text, sizeof text, f, k); break;
        case NewPGenDescriptionArgs::BNBN: std::snprintf(text, sizeof text, f, b, n, b, n); break;
        case NewPGenDescriptionArgs::NN: std::snprintf(text, sizeof text, f, n, n); break;
        // n - 1 wraps in 64 bits for n = 0, as the sieve's own numbers do.
        case NewPGenDescriptionArgs::LBNm1: std::snprintf(text, sizeof text, f, length, b, n - 1); break;
        case NewPGenDescriptionArgs::LN: std::snprintf(text, sizeof text, f, length, n); break;
    }
    return String(text);
}

// Members of a chain of the header's length, 0 for a length below 1; the row's size caps it.
int32_t ChainMembers(const NewPGenRow& row, int32_t length) {
    const int64_t members = int64_t{length} * row.membersPerLength;
    if (members < 0) return 0;
    return members > row.groupSize ? row.groupSize : static_cast<int32_t>(members);
}

}  // namespace

NewPGenFile::NewPGenFile(const char* path) : InputFile(path) { description = "NewPGen file: "; }

NewPGenFile::~NewPGenFile() = default;

bool NewPGenFile::ReadHeaderLine(char* buf, int size) { return ReadLine(buf, size); }

void NewPGenFile::ParseHeader() {
    char line[kHeaderBufferSize];
    if (ReadHeaderLine(line, sizeof line)) throw ReaderError("Error, Not a valid NewPGen file");
    if (ReadLine(line, sizeof line)) throw ReaderError("Empty NewPGen file");
    if (!HasBlank(line)) throw ReaderError(kInvalidFormat);
    uint64_t k = 0, n = 0;
    ScanNewPGenData(line, &k, &n);

    // Back to the header, so the file stands at the first data line again.
    if (!file) throw ReaderError("Error, Not a valid NewPGen file");
    std::rewind(file);
    ReadHeaderLine(line, sizeof line);
    SelectTemplate(line, k, n);
}

void NewPGenFile::SelectTemplate(const char* header, uint64_t firstK, uint64_t firstLineN) {
    firstN = firstLineN;
    lineNumber = 1;
    rawLineNumber = 1;

    NewPGenHeader fields;
    if (!ScanNewPGenHeader(header, &fields)) throw ReaderError(kInvalidFormat);
    sieveType = fields.type;
    chainLength = fields.chainLength;
    base = fields.base;
    mode = fields.mode;

    // A new header replaces what an earlier one set up (the PrZ reader selects again).
    multiplier.reset();
    directValue = false;

    primorial = Has(mode, kNewPGenPrimorial);
    grouped = true;
    if (primorial) description += String("primorial ");
    if (Has(mode, kNewPGenModeK)) description += String(primorial ? "PrimoProth " : "mode-K sieve ");
    else directValue = true;

    const NewPGenRow row = FindNewPGenRow(sieveType, mode, base);
    for (int i = 0; i < kMaxGroup; ++i) templates[i] = row.templates[i];
    powerFirst = row.powerFirst;
    biTwin = row.biTwin;
    primorialOfK = row.primorialOfK;
    divisor = row.divisor;
    if (row.membersPerLength) groupSize = ChainMembers(row, chainLength);
    else groupSize = row.groupSize;
    if (groupSize == 0 && !row.membersPerLength) grouped = false;
    description += DescriptionText(row, firstK, firstN, base, chainLength);

    if (row.membersPerLength && int64_t{chainLength} * row.membersPerLength > row.groupSize) {
        if (row.capReplaces) description = row.capNotice;
        else description += String(row.capNotice);
    }
    if (row.modeOverride) mode = row.modeOverride;
    // The SG pair is written with k, b, n whatever bit 0x40 says.
    if (row.baseArguments) primorial = false;

    // The number goes with the text only where it is the text's number: the tuples' n# must be
    // a multiple of 5 (35), the exponent must fit the power's 32 bits, and "k*-3^n" does not
    // read as k*(-3)^n.
    if (!row.valueForm) directValue = false;
    if (divisor == 5 && firstN < 5) directValue = false;
    if (divisor == 35 && firstN < 7) directValue = false;
    if (firstN > UINT32_MAX) directValue = false;
    if (!primorial && base < 0) directValue = false;
    lineNumber = 1;
}

const Integer& NewPGenFile::Multiplier() {
    if (!multiplier) {
        auto m = std::make_unique<Integer>();
        const uint32_t n = static_cast<uint32_t>(firstN);  // directValue is off above 2^32 - 1
        if (primorial) {
            Primorial(*m, n);
            if (divisor) m->DivRemInt(divisor);
        } else {
            m->SetPower(base, n);
        }
        multiplier = std::move(m);
    }
    return *multiplier;
}

void NewPGenFile::FormatMember(char* buf, size_t size) const {
    buf[0] = '\0';
    if (groupIndex < 0 || groupIndex >= kMaxGroup) return;
    const char* t = templates[groupIndex];
    if (!t) return;
    if (!primorial && !powerFirst) std::snprintf(buf, size, t, curK, base, curN);
    else if (!primorial) std::snprintf(buf, size, t, base, curN, curK);
    else if (!powerFirst) std::snprintf(buf, size, t, curK, curN);
    else std::snprintf(buf, size, t, curN, curK);
}

void NewPGenFile::SetDirectValue(const String& text, Integer* value, char* valueSet) {
    if (!directValue || curN != firstN) return;
    const Integer* c = nullptr;
    if (text.length >= 2) {
        const char* end = text.data + text.length - 2;
        if (std::strcmp(end, "-1") == 0) c = &minusOne;
        else if (std::strcmp(end, "+1") == 0) c = &one;
        else if (std::strcmp(end, "+5") == 0) c = &five;
        else if (std::strcmp(end, "+7") == 0) c = &seven;
    }
    if (!c) {
        ForceNextError = true;
        PrintError("NewPGen processing problem! What the heck kind of format is this???\n");
        return;
    }
    Integer k;
    GmpTable.__gmpz_set_ui(k.mpz, curK);
    *value = Multiplier() * k + *c;
    *valueSet = 1;
}

bool NewPGenFile::ReadDataLine() {
    // Counted before the read: lineNumber is the line now being worked on.
    rawLineNumber += 1;
    lineNumber += 1;
    if (ini) ini->SetCurLineNum(lineNumber);
    char line[kDataBufferSize];
    if (ReadLine(line, sizeof line)) return false;
    // A line without a blank (an empty line too) repeats the numbers of the line before.
    if (HasBlank(line)) ScanNewPGenData(line, &curK, &curN);
    return true;
}

double NewPGenFile::NumberBits() const {
    // n# is about e^n (the prime number theorem's theta(n) ~ n); the members of a group differ
    // from the first by a few bits at most.
    constexpr double kLog2E = 1.4426950408889634;
    const double kBits = std::log2(static_cast<double>(curK ? curK : 1));
    const double n = static_cast<double>(curN);
    if (primorialOfK) return static_cast<double>(curK) * kLog2E + n;
    if (primorial) return kBits + n * kLog2E;
    const double b = std::fabs(static_cast<double>(base));
    return kBits + (b > 1 ? n * std::log2(b) : 0.0);
}

bool NewPGenFile::RefuseUntestable() {
    const double bits = NumberBits();
    if (!(bits > static_cast<double>(kLargestTestableBits))) return false;
    ForceNextError = true;
    PrintError("Error, line %d of NewPGen file %s (k = %" PRIu64 ", n = %" PRIu64
               ") stands for a number of about %.0f bits, more than the %" PRIu64
               " bits any test can take; the line is skipped\n",
               lineNumber, filePath, curK, curN, bits, kLargestTestableBits);
    return true;
}

int NewPGenFile::GetNextLine(String& out, Integer* value, char* valueSet) {
    out = "";
    if (valueSet) *valueSet = 0;
    if (atEnd) {
        curLine = "";
        return -1;
    }

    const bool readLine = !groupActive || !grouped || groupIndex >= groupSize;
    if (readLine) {
        do {
            if (!ReadDataLine()) {
                if (ini) ini->SetCurFileProcessing(false);
                atEnd = true;
                curLine = "";
                return -1;
            }
        } while (value && valueSet && RefuseUntestable());
        groupIndex = 0;
    }

    char text[kTextSize];
    FormatMember(text, sizeof text);
    out = text;
    if (value && valueSet) SetDirectValue(out, value, valueSet);
    // The resume key names the first member of the line.
    if (readLine) curLine = out;
    return 0;
}

int NewPGenFile::SkipToLine(int n) {
    if (n < lineNumber) {
        if (!file) {
            atEnd = true;
            return -1;
        }
        std::rewind(file);
        lineNumber = rawLineNumber = 1;
        char header[kHeaderBufferSize];
        ReadHeaderLine(header, sizeof header);
        if (ini) ini->SetCurFileProcessing(true);
        atEnd = false;
    }
    int result = 0;
    char line[kDataBufferSize];
    while (lineNumber < n) {
        if (ReadLine(line, sizeof line)) {
            if (ini) ini->SetCurFileProcessing(false);
            atEnd = true;
            result = -1;
            break;
        }
        lineNumber += 1;
    }
    if (ini) ini->SetCurLineNum(lineNumber);
    return result;
}

int NewPGenFile::GetParams(uint64_t* k, uint64_t* n, int* b) {
    if (k) *k = curK;
    if (n) *n = curN;
    if (b) *b = base;
    return 0;
}

void NewPGenFile::ProcessResult(int isPrime, char* hasReport, String* report) {
    groupActive = isPrime != 0;
    if (hasReport) *hasReport = 0;
    if (!isPrime) {
        if (groupIndex != 0 && GoesOnPastComposite(sieveType)) {
            if (groupIndex < INT32_MAX) groupIndex += 1;
            groupActive = true;
        } else {
            groupIndex = 0;
        }
        return;
    }
    if (groupIndex < INT32_MAX) groupIndex += 1;
    const char* text = NewPGenReport(groupIndex, sieveType, mode, biTwin);
    if (text && hasReport && report) {
        *report = text;
        *hasReport = 1;
    }
}

void NewPGenFile::PrintDescription() {
    ForceNextError = true;
    PrintError("%s\n", description.data);
}

String NewPGenFile::GetTypeName() { return String("NEWPGEN_FILE"); }
