// The resume state of the current input file, kept in [Qorv] of qorv.ini: which file, whether
// it is still being processed, the next line number and the line in progress with its CRC.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "foundation/Crc32.h"
#include "foundation/IniStore.h"

namespace {

// Lines longer than this are stored as their two ends, which is enough to recognise them.
constexpr size_t kWholeLineMax = 60;
constexpr size_t kEndLength = 27;

int32_t storedChecksum(const String& text) {
    const char* s = text.data;
    long v = s ? std::strtol(s, nullptr, 10) : 0;
    if (v > INT32_MAX || v < INT32_MIN) return v > 0 ? INT32_MAX : INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace

// "With [Qorv] selected": holds the lock, selects [Qorv] and puts the caller's selection
// back afterwards, none included.
class IniStore::QorvSelection {
public:
    explicit QorvSelection(IniStore& store)
        : store_(store), guard_(IniStore::lock()), previous_(store.selectedSection ? String(store.selectedSection) : String()),
          hadSelection_(store.selectedSection != nullptr) {
        store_.SelectSection("Qorv");
    }
    ~QorvSelection() {
        if (hadSelection_)
            store_.SelectSection(previous_.data);
        else
            store_.Deselect();
    }
    QorvSelection(const QorvSelection&) = delete;
    QorvSelection& operator=(const QorvSelection&) = delete;

private:
    IniStore& store_;
    std::lock_guard<platform::RecursiveLock> guard_;
    String previous_;
    bool hadSelection_;
};

String IniStore::StoredLineText(const String& line) {
    std::string text = Storable(line).data;
    if (text.size() > kWholeLineMax)
        text = text.substr(0, kEndLength) + "....." + text.substr(text.size() - kEndLength);
    return String(text.c_str());
}

int32_t IniStore::StoredLineChecksum(const String& text) {
    const int len = SafeStrLen(text.data);
    // Through int32_t: the file holds the signed 32-bit decimal, whatever size long has.
    return static_cast<int32_t>(Crc32(reinterpret_cast<const unsigned char*>(text.data), len));
}

// The store step: the line's stored form and checksum, or "" and 0 for no line.
void IniStore::StoreStep(const String* line) {
    String text;
    int32_t checksum = 0;
    if (line && line->length > 0) {
        text = StoredLineText(*line);
        checksum = StoredLineChecksum(text);
    }
    QorvSelection qorv(*this);
    SetString(text, "CurLineExpr");
    SetInt(checksum, "CurLineChecksum");
}

// Run by every write before the file is rewritten.
void IniStore::ResumeSteps() {
    if (curLineNum != writtenLineNum) {
        {
            QorvSelection qorv(*this);
            SetInt(curLineNum, "CurLineNum");
        }
        writtenLineNum = curLineNum;
        dirty = true;
    }
    if (curLinePtr) StoreStep(curLinePtr);
}

void IniStore::SetCurLineNum(int n) {
    std::lock_guard<platform::RecursiveLock> guard(lock());
    curLineNum = n;
    if (valid) MaybeFlush();
}

int IniStore::GetCurLineNum() { return curLineNum; }

void IniStore::SetCurFileName(const String& name) {
    if (!valid) return;
    QorvSelection qorv(*this);
    SetString(name, "CurFileName");  // stored with line breaks as blanks
    MaybeFlush();
}

String* IniStore::GetCurFileName() {
    String* name = new String();
    if (!valid) return name;
    QorvSelection qorv(*this);
    const String empty;
    GetString(*name, "CurFileName", &empty, true);
    return name;
}

void IniStore::SetCurFileProcessing(bool b) {
    std::lock_guard<platform::RecursiveLock> guard(lock());
    curFileProcessing = b;
    if (!valid) return;
    {
        QorvSelection qorv(*this);
        SetBool(b, "CurFileProcessing");
    }
    MaybeFlush();
}

bool IniStore::GetCurFileProcessing() {
    if (!valid) return curFileProcessing;
    QorvSelection qorv(*this);
    char processing = 1;
    GetBool(&processing, "CurFileProcessing", true, true);
    return processing != 0;
}

void IniStore::SetCurLineExpr(const String* line) {
    if (!valid) return;
    std::lock_guard<platform::RecursiveLock> guard(lock());
    StoreStep(line);
    MaybeFlush();
}

void IniStore::SetCurLinePtr(String* line) {
    std::lock_guard<platform::RecursiveLock> guard(lock());
    curLinePtr = line;
}

bool IniStore::CheckLineMatches(String& line, String& expected) {
    if (!valid) return false;
    QorvSelection qorv(*this);
    String stored, sumText;
    GetString(stored, "CurLineExpr", nullptr, false);
    GetString(sumText, "CurLineChecksum", nullptr, false);
    if (stored.data[0] == '\0') return storedChecksum(sumText) == 0;
    // The line read gets the same treatment the stored one had; the checksum plays no part.
    line = StoredLineText(line);
    expected = stored;
    return std::strcmp(line.data, stored.data) == 0;
}

bool IniStore::NoStoredLine() {
    if (!valid) return true;
    QorvSelection qorv(*this);
    String stored, sumText;
    GetString(stored, "CurLineExpr", nullptr, false);
    GetString(sumText, "CurLineChecksum", nullptr, false);
    return stored.data[0] == '\0' && storedChecksum(sumText) == 0;
}
