// The qorv.ini store: loading the shared copy, lookups and changes in a section, and the
// whole-file rewrite. The resume keys live in IniStoreResume.cpp.
#include "foundation/IniStore.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "foundation/IniStoreDisk.h"
#include "foundation/OutputSink.h"
#include "platform/Clock.h"

namespace {

const char kDefaultPath[] = "qorv.ini";
const char kDefaultFile[] = "[Qorv]\nMODE=PRP\n";

// Section and key names compare with only a-z folded, as String::CompareNoCase does.
bool equalNoCase(const char* a, const char* b) {
    if (!a || !b) return a == b;
    for (;; ++a, ++b) {
        char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 32) : *a;
        char y = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 32) : *b;
        if (x != y) return false;
        if (x == '\0') return true;
    }
}

char* copyText(const char* text) {
    size_t n = std::strlen(text);
    char* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}

String toString(const char* text, size_t len) { return String(std::string(text, len).c_str()); }

// The value's leading decimal integer (blanks and a sign allowed), saturated to 32 bits the
// way the 32-bit atol saturated; a plain cast of a 64-bit long would wrap instead.
int32_t leadingInt32(const char* text) {
    if (!text) return 0;
    errno = 0;
    long v = std::strtol(text, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

String int32Text(int32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%" PRId32, v);
    return String(buf);
}

int64_t nowSeconds() { return static_cast<int64_t>(platform::NowMs() / 1000); }

// PtrList insert: count grows, room is made, the tail moves up, the slot is filled.
void insertAt(OwningPtrList<IniEntry>& list, uint32_t at, IniEntry* entry) {
    list.count += 1;
    const uint32_t count = static_cast<uint32_t>(list.count);
    list.Reserve(count);
    list.ShiftUp(at, count);
    *list.At(at) = entry;
}

void reportCannotCreate() {
    ForceNextError = true;
    PrintError("WARNING, can not create the ini file!!!\n");
}

void reportNoResume(const char* path) {
    ForceNextError = true;
    PrintError("WARNING! Qorv was not able to open for writing or create the %s file.\n", path);
    ForceNextError = true;
    PrintError("Qorv can (and will) continue processing, but there will be NO resume capabilities!\n");
    ForceNextError = true;
    PrintError("\n");
}

std::string rewriteText(const OwningPtrList<IniEntry>& entries) {
    std::string out;
    const char* previous = "";
    for (int32_t i = 0; i < entries.count; ++i) {
        const IniEntry& e = *entries.data[i];
        if (!equalNoCase(e.Section().data, previous)) {
            if (i > 0) out += '\n';  // a blank line before every section line but the first
            out += '[';
            out += e.Section().data;
            out += "]\n";
            previous = e.Section().data;
        }
        if (e.Key().data[0] != '\0') {
            out += e.Key().data;
            out += '=';
            out += e.Value().data;
        } else {
            out += e.Line().data;  // a comment goes back as it was read
        }
        out += '\n';
    }
    return out;
}

}  // namespace

IniEntry::IniEntry(const String& section, const String& key, const String& value, const String& line)
    : section(section), key(key), value(value), line(line) {}

platform::RecursiveLock& IniStore::lock() {
    // Never destroyed: stores in static objects may outlive every other static.
    static platform::RecursiveLock* const theLock = new platform::RecursiveLock;
    return *theLock;
}

IniStore::IniStore(const char* path, bool noFlushOnExit)
    : falseText("false"),
      trueText("true"),
      selectedSection(nullptr),
      parseSection(copyText("")),
      curLineNum(0),
      writtenLineNum(0),
      sectionBegin(0),
      sectionEnd(0),
      dirty(false),
      valid(false),
      curFileProcessing(false),
      noFlushOnExit(noFlushOnExit) {
    std::lock_guard<platform::RecursiveLock> guard(lock());
    lockUsers.fetch_add(1);
    if (++instanceCount == 1) Load(path);
    valid = sharedEntries != nullptr;
}

IniStore::~IniStore() {
    if (!noFlushOnExit) Flush();
    std::lock_guard<platform::RecursiveLock> guard(lock());
    lockUsers.fetch_sub(1);
    delete[] selectedSection;
    delete[] parseSection;
    if (--instanceCount == 0) {
        delete sharedEntries;
        sharedEntries = nullptr;
        delete[] sharedPath;
        sharedPath = nullptr;
    }
}

// Only a missing file is created; any other failure to open or read leaves the file as it
// is and the store invalid, so that settings and resume state are never overwritten.
void IniStore::Load(const char* path) {
    lastWriteTime = nowSeconds();
    sharedPath = copyText(path ? path : kDefaultPath);
    const IniStoreDisk& disk = CurrentIniStoreDisk();
    FILE* file = disk.openForReading(sharedPath);
    if (!file && errno == ENOENT) {
        if (disk.createNew(sharedPath, kDefaultFile))
            file = disk.openForReading(sharedPath);
        else
            reportCannotCreate();
    }
    if (!file) {
        reportNoResume(sharedPath);
        return;
    }
    sharedEntries = new OwningPtrList<IniEntry>(Boolean::Of(true));
    const bool readAll = ReadEntries(file);
    std::fclose(file);
    if (!readAll) {
        delete sharedEntries;
        sharedEntries = nullptr;
        reportNoResume(sharedPath);
        return;
    }
    SelectSection("Qorv");
}

// Reads the whole file and keeps its lines; false on a read error (a directory named like
// the file fails here), which must not pass for the end of the file.
bool IniStore::ReadEntries(FILE* file) {
    std::string text;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) text.append(buf, n);
    if (std::ferror(file)) return false;
    // A CR, an LF or both end a line, so files written on Windows read the same.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        if (end > start) KeepLine(text.data() + start, end - start);
        start = end + 1;
    }
    return true;
}

void IniStore::KeepLine(const char* raw, size_t len) {
    size_t first = 0;
    while (first < len && (raw[first] == ' ' || raw[first] == '\t')) ++first;
    if (first == len) return;
    const String rawLine = toString(raw, len);
    if (raw[first] == '[') {
        size_t nameEnd = first + 1;
        while (nameEnd < len && raw[nameEnd] != ']' && raw[nameEnd] != '[') ++nameEnd;
        delete[] parseSection;
        parseSection = copyText(std::string(raw + first + 1, nameEnd - first - 1).c_str());
        return;
    }
    if (raw[first] == '#') {
        insertAt(*sharedEntries, static_cast<uint32_t>(sharedEntries->count),
                 new IniEntry(String(parseSection), String(), String(), rawLine));
        return;
    }
    const char* equals = static_cast<const char*>(std::memchr(raw, '=', len));
    if (!equals) return;
    const size_t at = static_cast<size_t>(equals - raw);
    const String key = toString(raw + first, at - first);
    const String value = toString(raw + at + 1, len - at - 1);
    insertAt(*sharedEntries, static_cast<uint32_t>(sharedEntries->count),
             new IniEntry(String(parseSection), key, value, rawLine));
    if (equalNoCase(key.data, "CurLineNum") && equalNoCase(parseSection, "Qorv"))
        curLineNum = leadingInt32(value.data);
}

int IniStore::SelectSection(const char* name) {
    if (!sharedEntries) return IniNotValid;  // also called while the load runs
    if (!name) name = "";
    if (selectedSection && equalNoCase(selectedSection, name)) return IniOk;
    char* copy = copyText(name);
    delete[] selectedSection;
    selectedSection = copy;
    FindRange();
    return IniOk;
}

int IniStore::SelectSectionLocked(const char* name) {
    if (!valid) return IniNotValid;
    std::lock_guard<platform::RecursiveLock> guard(lock());
    return SelectSection(name);
}

void IniStore::GetSelectedSection(String& out) { out = String(selectedSection); }

void IniStore::Deselect() {
    delete[] selectedSection;
    selectedSection = nullptr;
    sectionBegin = sectionEnd = 0;
}

// Found anew for every use: another instance may have inserted entries since.
void IniStore::FindRange() {
    const uint32_t count = static_cast<uint32_t>(sharedEntries->count);
    sectionBegin = sectionEnd = count;
    if (!selectedSection) return;
    uint32_t i = 0;
    while (i < count && !equalNoCase(sharedEntries->data[i]->Section().data, selectedSection)) ++i;
    if (i == count) return;
    sectionBegin = i;
    while (i < count && equalNoCase(sharedEntries->data[i]->Section().data, selectedSection)) ++i;
    sectionEnd = i;
}

IniEntry* IniStore::FindKey(const String& key) {
    FindRange();
    for (uint32_t i = sectionBegin; i < sectionEnd; ++i) {
        IniEntry* e = sharedEntries->data[i];
        if (e->Key().data[0] != '\0' && equalNoCase(e->Key().data, key.data)) return e;
    }
    return nullptr;
}

void IniStore::InsertEntry(const String& key, const String& value) {
    FindRange();
    insertAt(*sharedEntries, sectionEnd,
             new IniEntry(String(selectedSection), Storable(key), Storable(value), String()));
    sectionEnd += 1;
    if (sectionEnd == static_cast<uint32_t>(sharedEntries->count) && sectionBegin == sectionEnd)
        sectionBegin = sectionEnd - 1;  // the section's first entry, appended at the end
    dirty = true;
}

int IniStore::Lookup(String& out, const String& key, const String& dflt, bool create) {
    out = dflt;
    if (!selectedSection) return IniNoSection;
    if (IniEntry* e = FindKey(key)) {
        out = e->Value();
        return IniOk;
    }
    if (!create) return IniNotFound;
    InsertEntry(key, dflt);
    FlushUnlocked();  // an added key is on disk before the caller goes on
    return IniOk;
}

int IniStore::GetString(String& out, const String& key, const String* dflt, bool create) {
    const String fallback = dflt ? *dflt : String();
    if (!valid) {
        out = fallback;
        return IniNotValid;
    }
    std::lock_guard<platform::RecursiveLock> guard(lock());
    return Lookup(out, key, fallback, create);
}

int IniStore::GetInt(int* out, const String& key, int dflt, bool create) {
    *out = dflt;
    const String dfltText = int32Text(dflt);
    String text;
    const int status = GetString(text, key, &dfltText, create);
    if (status == IniOk) *out = leadingInt32(text.data);
    return status;
}

int IniStore::GetBool(char* out, const String& key, bool dflt, bool create) {
    *out = dflt ? 1 : 0;
    String text;
    const int status = GetString(text, key, dflt ? &trueText : &falseText, create);
    if (status == IniOk) *out = (equalNoCase(text.data, "false") || equalNoCase(text.data, "0")) ? 0 : 1;
    return status;
}

// Values compare byte for byte: CurLineExpr and file paths are case-sensitive.
int IniStore::SetString(const String& value, const String& key) {
    if (!valid) return IniNotValid;
    if (!selectedSection) return IniNoSection;
    const String text = Storable(value);
    if (IniEntry* e = FindKey(key)) {
        if (std::strcmp(e->Value().data, text.data) != 0) {
            e->Value(text);
            dirty = true;
            MaybeFlush();
        }
        return IniOk;
    }
    InsertEntry(key, text);
    MaybeFlush();
    return IniOk;
}

int IniStore::SetInt(int value, const String& key) {
    std::lock_guard<platform::RecursiveLock> guard(lock());
    return SetString(int32Text(value), key);
}

int IniStore::SetBool(bool value, const String& key) {
    const String& text = value ? trueText : falseText;
    std::lock_guard<platform::RecursiveLock> guard(lock());
    if (valid && selectedSection) {
        IniEntry* e = FindKey(key);
        if (e && equalNoCase(e->Value().data, text.data)) return IniOk;  // "TRUE" is true already
    }
    return SetString(text, key);
}

void IniStore::Flush() {
    if (!valid) return;
    std::lock_guard<platform::RecursiveLock> guard(lock());
    FlushUnlocked();
}

void IniStore::MaybeFlush() {
    if (!valid) return;
    const int64_t now = nowSeconds();
    if (now < lastWriteTime - 6 || now - lastWriteTime > 30) FlushUnlocked();
}

void IniStore::FlushUnlocked() {
    if (!valid) return;
    lastWriteTime = nowSeconds();
    ResumeSteps();
    if (!dirty) return;
    // On failure the old file stays whole and the change stays pending for the next write.
    if (CurrentIniStoreDisk().replace(sharedPath, rewriteText(*sharedEntries))) dirty = false;
}

String IniStore::Storable(const String& text) {
    std::string bytes(text.data, text.length);
    for (char& c : bytes)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    return String(bytes.c_str());
}
