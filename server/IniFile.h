// The server's settings file "./Qorv_Hub.ini" in Windows profile format. Whether the file
// existed is noted once, at construction: while the program runs, reads behave as if the
// file were missing when it was missing at start, so a first start takes every default.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ProfileFile.h"

class IniFile {
public:
    // path is made absolute against the working folder of this moment.
    explicit IniFile(const char* path);

    // Each read returns existed; out gets the default when the key is missing or the file
    // did not exist.
    bool ReadInt(const char* section, const char* key, unsigned* out, int defaultValue) const;
    // At most maxChars characters (255 unless asked for more).
    bool ReadString(const char* section, const char* key, std::string& out, const char* defaultValue,
                    size_t maxChars = 255) const;
    // True exactly for "1" or "true" in any letter case; an empty text gives the default.
    bool ReadBool(const char* section, const char* key, bool* out, bool defaultValue) const;

    // Profile writes; a failed write is not reported (the next save writes again).
    void WriteString(const char* section, const char* key, const char* text);
    void WriteInt(const char* section, const char* key, int32_t value);    // "%d"
    // Several sections in one atomic rewrite; false when the file could not be replaced.
    bool WriteSections(const std::vector<platform::ProfileFile::SectionEntries>& sections);
    // Writes are never cached, so there is nothing to flush.
    void Flush() {}

    std::string path;  // the full path
    bool existed;      // the file existed when the object was made

private:
    platform::ProfileFile file_;
};
