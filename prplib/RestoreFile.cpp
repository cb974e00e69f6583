// Writing, reading and naming restore files.
#include "prplib/RestoreFile.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "foundation/Crc32.h"
#include "foundation/Integer.h"
#include "platform/Clock.h"
#include "platform/DiskFile.h"
#include "prplib/LibraryState.h"
#include "prplib/StatusLine.h"

std::string RestoreExpr;
uint64_t NextRestoreSave = 0;

namespace {

constexpr const char* kHeader = "Qorv Generic Restore File, Version 1.0\r\n";
constexpr const char* kDigits36 = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr uint32_t kNameModulus = 2147483629u;
constexpr int kNameChars = 7;
constexpr uint64_t kSaveSeconds = 1200;
constexpr size_t kLineColumns = 75;    // the "Residue=" line and every continuation line
constexpr size_t kExprWhole = 36;      // expressions shorter than this are kept whole
constexpr size_t kExprPart = 16;
constexpr int kLineLimit = 256;        // lines are read 255 characters at a time
// Far above any residue's text; a longer remainder is not a restore file of ours.
constexpr long kLargestRemainder = 64L * 1024 * 1024;

void RestartSaveClock() {
    NextRestoreSave = platform::NowMs() + kSaveSeconds * static_cast<uint64_t>(ClockTicksPerSecond);
}

// "Residue=" and the digits, broken after every 75 characters with a backslash, CR, LF.
void AppendResidue(std::string& body, const char* digits) {
    body += "Residue=";
    size_t column = 8;
    for (const char* d = digits; *d; ++d) {
        if (column == kLineColumns) {
            body += "\\\r\n";
            column = 0;
        }
        body.push_back(*d);
        ++column;
    }
    body += "\r\n";
}

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The reader of one file: each line after the CRC line goes into the CRC as read.
class RestoreReader {
public:
    explicit RestoreReader(FILE* f) : file_(f) { RestoreCrcBegin(&crc_); }

    // The next line into line_, false at the end of the file.
    bool NextLine(bool addToCrc) {
        if (!std::fgets(line_, sizeof line_, file_)) return false;
        if (addToCrc) RestoreCrcAdd(&crc_, line_, std::strlen(line_));
        return true;
    }
    // The next line begins with prefix.
    bool LineWith(const char* prefix) { return NextLine(true) && StartsWith(line_, prefix); }
    // The number after prefix in the current line, read as a 32-bit unsigned number.
    bool NumberAfter(const char* prefix, uint32_t& value) const {
        return std::sscanf(line_ + std::strlen(prefix), "%u", &value) == 1;
    }
    const char* Line() const { return line_; }
    uint32_t Crc() const { return crc_; }

    // The remainder of the file, up to its first NUL byte, added to the CRC.
    bool Remainder(std::string& rest) {
        const long here = std::ftell(file_);
        if (here < 0 || std::fseek(file_, 0, SEEK_END) != 0) return false;
        const long end = std::ftell(file_);
        if (end < here || end - here > kLargestRemainder || std::fseek(file_, here, SEEK_SET) != 0) return false;
        rest.resize(static_cast<size_t>(end - here));
        if (!rest.empty() && std::fread(rest.data(), 1, rest.size(), file_) != rest.size()) return false;
        rest.resize(std::strlen(rest.c_str()));
        RestoreCrcAdd(&crc_, rest.data(), rest.size());
        return true;
    }

private:
    FILE* file_;
    uint32_t crc_ = 0;
    char line_[kLineLimit] = "";
};

// The hexadecimal digits after "Residue=", skipping line breaks, backslashes and the rest.
std::string ResidueDigits(const std::string& rest) {
    std::string digits;
    for (size_t i = std::strlen("Residue="); i < rest.size(); ++i) {
        const char c = rest[i];
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) digits.push_back(c);
    }
    return digits;
}

}  // namespace

void RestoreCrcBegin(uint32_t* crc) { *crc = kCrc32Start; }

void RestoreCrcAdd(uint32_t* crc, const char* data, size_t length) {
    *crc = Crc32Update(*crc, reinterpret_cast<const unsigned char*>(data), length);
}

std::string AbbreviateRestoreExpr(const char* expr) {
    const std::string text = expr ? expr : "";
    if (text.size() < kExprWhole) return text;
    return text.substr(0, kExprPart) + "...." + text.substr(text.size() - kExprPart);
}

void MakeRestoreFileName(const Integer* N, char* out) {
    uint32_t v = N->ModWord(kNameModulus) + 0x80000000u;  // the remainder is below 2^31: no wrap
    for (int k = 0; k < kNameChars; ++k) {
        out[k] = kDigits36[v % 36];
        v /= 36;
    }
    std::memcpy(out + kNameChars, ".nvr", 5);
    RestartSaveClock();
}

bool RestoreSaveDue() { return platform::NowMs() >= NextRestoreSave; }

bool WriteRestoreFile(int prpType, const char* path, int iDone, const Integer* residue, int base, bool force) {
    if (prpType == kNoRestoreFiles) return false;
    if (!force && !RestoreSaveDue()) return false;

    std::string body = FormatText("Expr=%.70s\r\nePRPType=%d\r\niDone=%d\r\niBase=%d\r\n", RestoreExpr.c_str(),
                                  prpType, iDone, base);
    const std::unique_ptr<char[]> digits(residue->Itoa(16));
    AppendResidue(body, digits.get());
    uint32_t crc;
    RestoreCrcBegin(&crc);
    RestoreCrcAdd(&crc, body.data(), body.size());

    // Written beside the old file and renamed over it: a crash or a full disk never leaves
    // the run without its last good state.
    const std::string contents = std::string(kHeader) + FormatText("CRC32=%08X\r\n", crc) + body;
    if (!platform::WriteFileAtomically(path, contents)) return false;
    RestartSaveClock();
    return true;
}

bool ReadRestoreFile(int expectedType, const char* path, int* iDone, Integer* residue, int base) {
    const File file(std::fopen(path, "rb"));
    if (!file) return false;
    RestoreReader reader(file.get());

    if (!reader.NextLine(false) || !StartsWith(reader.Line(), kHeader)) return false;
    unsigned storedCrc = 0;
    if (!reader.NextLine(false) || std::sscanf(reader.Line(), "CRC32=%X", &storedCrc) != 1) return false;

    if (!reader.LineWith("Expr=") || std::strncmp(reader.Line() + 5, RestoreExpr.c_str(), RestoreExpr.size()) != 0)
        return false;
    uint32_t type = 0;
    if (!reader.LineWith("ePRPType=") || !reader.NumberAfter("ePRPType=", type) ||
        type != static_cast<uint32_t>(expectedType))
        return false;
    uint32_t candidate = 0;
    if (!reader.LineWith("iDone=") || !reader.NumberAfter("iDone=", candidate)) return false;
    if (!reader.NextLine(true)) return false;
    if (StartsWith(reader.Line(), "nBits=")) {
        if (!reader.LineWith("nLimbs=") || !reader.LineWith("iBase=")) return false;
    } else if (!StartsWith(reader.Line(), "iBase=")) {
        return false;
    }
    uint32_t storedBase = 0;
    if (!reader.NumberAfter("iBase=", storedBase) || storedBase != static_cast<uint32_t>(base)) return false;

    std::string rest;
    if (!reader.Remainder(rest) || !StartsWith(rest.c_str(), "Residue=")) return false;
    const std::string digits = ResidueDigits(rest);
    if (digits.empty() || residue->atoI(digits.c_str(), 16) != 0) return false;
    if (reader.Crc() != storedCrc) return false;
    *iDone = static_cast<int>(candidate);
    return true;
}

void ResetRestoreState() {
    RestoreExpr.clear();
    NextRestoreSave = 0;
}
