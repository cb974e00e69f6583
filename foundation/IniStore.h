// IniStore: reader and writer of "qorv.ini". All instances of one module share one cached
// copy of the file's kept lines under one process-wide lock; each instance has its own
// selected section. Changes reach the disk by rewriting the whole file atomically: at once
// for a key added by a lookup, otherwise at most every 30 seconds.
//
// The store also keeps the resume state of the current input file in [Qorv] (CurFileName,
// CurFileProcessing, CurLineNum, CurLineExpr, CurLineChecksum). Only the instance that
// loaded the file reads CurLineNum from it, so a reader's attached store must be that one.
//
// The library and its host each have their own cache in one process; each whole-file rewrite
// drops the other's unwritten changes (the last writer wins), but the file stays whole.
#pragma once
#include <atomic>
#include <cstdint>

#include "foundation/PtrList.h"
#include "foundation/String.h"
#include "platform/RecursiveLock.h"

// One kept line of the file: a key entry, or a comment (empty key and value).
class IniEntry {
public:
    IniEntry(const String& section, const String& key, const String& value, const String& line);

    const String& Section() const { return section; }
    const String& Key() const { return key; }
    const String& Value() const { return value; }
    // The raw line as read, without its line end; empty for an entry the program added.
    const String& Line() const { return line; }
    void Section(const String& text) { section = text; }
    void Key(const String& text) { key = text; }
    void Value(const String& text) { value = text; }
    void Line(const String& text) { line = text; }

private:
    String section;  // "" before the first section line
    String key;      // text before the first '=', blanks before it included
    String value;    // text after the first '=', verbatim
    String line;
};

// Status codes of the getters and setters.
enum IniStatus : int {
    IniOk = 0,         // found, added because create was asked, or done
    IniNotValid = 2,   // the shared copy is not loaded; the result is the default
    IniNoSection = 4,  // no section selected
    IniNotFound = 5,   // key not found and not added
};

class IniStore {
public:
    // path null means "qorv.ini"; only the first living instance's path counts. The first
    // instance loads the file (creating "[Qorv]\nMODE=PRP\n" when it does not exist) and
    // starts with [Qorv] selected; later ones start with no section selected.
    IniStore(const char* path, bool noFlushOnExit);
    // Writes unless noFlushOnExit; the last instance frees the shared copy.
    ~IniStore();
    IniStore(const IniStore&) = delete;
    IniStore& operator=(const IniStore&) = delete;

    // Selects a section (names match ignoring case); the caller holds lock(). 0, or 2 when
    // the store is not valid.
    int SelectSection(const char* name);
    // SelectSection under the lock.
    int SelectSectionLocked(const char* name);
    // The selected name as it was passed, "" when none.
    void GetSelectedSection(String& out);

    // Lookups in the selected section (keys match ignoring case; only the first run of the
    // section is searched). out is the stored text, else the default ("" for a null default).
    // With create a missing key is added with the default and the file rewritten at once.
    int GetString(String& out, const String& key, const String* dflt, bool create);
    // The value's leading decimal integer, saturated to 32 bits; 0 when it has none.
    int GetInt(int* out, const String& key, int dflt, bool create);
    // 0 for "false" or "0" (any case), 1 for any other text, the empty text included.
    int GetBool(char* out, const String& key, bool dflt, bool create);

    // Stores value under key in the selected section (adding the key when missing); a write
    // follows when the time rule allows. The caller holds lock(). CR, LF and NUL in value are
    // stored as blanks so that no value can split into lines of its own.
    int SetString(const String& value, const String& key);
    int SetInt(int value, const String& key);
    // Setting a value that is already stored in another letter case changes nothing.
    int SetBool(bool value, const String& key);

    // Writes now when valid (takes the lock).
    void Flush();
    // Writes when more than 30 s passed since the last write, or the clock went back by more
    // than 6 s; the caller holds lock().
    void MaybeFlush();
    // Runs the resume steps, then rewrites the file when this instance changed something; a
    // failed rewrite keeps the old file and leaves dirty set. The caller holds lock().
    void FlushUnlocked();

    // ---- Resume state of the current input file (section [Qorv]) ----
    void SetCurLineNum(int n);
    int GetCurLineNum();
    // Stores the path (line breaks as blanks).
    void SetCurFileName(const String& name);
    // A new String the caller deletes: the stored name, "" when not valid (adds the key empty).
    String* GetCurFileName();
    void SetCurFileProcessing(bool b);
    // When valid: the stored flag (added as "true" when missing); else the last value set.
    bool GetCurFileProcessing();
    // Stores a line (null or empty clears it) as CurLineExpr with its CurLineChecksum.
    void SetCurLineExpr(const String* line);
    // Registers the line that every write of any instance stores; null unregisters. The
    // owner unregisters it before freeing it.
    static void SetCurLinePtr(String* line);
    // Compares a line read from the file with the stored one. When a line is stored, line
    // becomes its stored form (abbreviated) and expected the stored text; true when equal.
    // No line stored: true exactly when the stored checksum is 0.
    bool CheckLineMatches(String& line, String& expected);
    // True when not valid, or when neither a line nor a checksum is stored. Adds no key.
    bool NoStoredLine();

    // The form a line is stored in: CR, LF and NUL as blanks, a line of more than 60
    // characters as its first 27, "....." and its last 27.
    static String StoredLineText(const String& line);
    // CurLineChecksum of a stored text: its CRC-32 as a signed 32-bit value, 0 when empty.
    static int32_t StoredLineChecksum(const String& text);

    // The process-wide lock around every use of the shared copy and every rewrite. It is
    // never destroyed, so instances may live in static objects of any order.
    static platform::RecursiveLock& lock();

    // Per instance.
    String falseText;           // "false"
    String trueText;            // "true"
    char* selectedSection;      // owned; null = none selected
    char* parseSection;         // owned; section of the line being read while loading
    int32_t curLineNum;         // resume line number to record
    int32_t writtenLineNum;     // resume line number last written
    uint32_t sectionBegin;      // [sectionBegin, sectionEnd): the selected section's first run
    uint32_t sectionEnd;
    bool dirty;                 // changed the shared copy since this instance's last rewrite
    bool valid;                 // the shared copy is loaded
    bool curFileProcessing;     // resume flag, the answer while not valid
    bool noFlushOnExit;

    // Process-wide, constant-initialised so that a store made during static initialisation
    // (the GMP binding reads qorv.ini then) finds them ready and no constructor resets them.
    static constinit inline OwningPtrList<IniEntry>* sharedEntries = nullptr;
    static constinit inline int32_t instanceCount = 0;
    static constinit inline char* sharedPath = nullptr;      // owned copy of the first path
    static constinit inline int64_t lastWriteTime = 0;       // seconds, monotonic clock
    static constinit inline String* curLinePtr = nullptr;    // registered current line
    static constinit inline std::atomic<int32_t> lockUsers{-1};  // instances using the lock, -1

private:
    class QorvSelection;  // "with [Qorv] selected": selects it, puts the old selection back

    // text with CR, LF and NUL (over its whole length) turned into blanks.
    static String Storable(const String& text);

    void Load(const char* path);
    bool ReadEntries(FILE* file);
    void KeepLine(const char* raw, size_t len);
    void FindRange();
    IniEntry* FindKey(const String& key);
    void InsertEntry(const String& key, const String& value);
    int Lookup(String& out, const String& key, const String& dflt, bool create);
    void Deselect();
    void StoreStep(const String* line);
    void ResumeSteps();
};
