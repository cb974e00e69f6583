// The settings file: reads that honour the start-up existence snapshot, writes through the
// platform's profile layer (atomic, write-through).
#include "server/IniFile.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>

namespace {

// Resolves "." and ".." by text alone, following no links: "./Qorv_Hub.ini" under "/srv/hub" gives
// "/srv/hub/Qorv_Hub.ini". If the working folder can't be had, the path stays as given.
std::string absolutePath(const char* path) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(path, ec);
    return ec ? std::string(path) : full.lexically_normal().string();
}

bool equalsIgnoringCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    // Both texts must end together, so "tru" does not match "true".
    return i == a.size() && !b[i];
}

}  // namespace

// Members are built in declaration order, path, existed, file_, so existed can take its real value
// only in the body, once file_ is there.
IniFile::IniFile(const char* p) : path(absolutePath(p)), existed(false), file_(path) { existed = file_.Exists(); }

// A negative number comes out wrapped, -1 as 4294967295; InputQueue::LoadSlot casts it back to
// int32_t.
bool IniFile::ReadInt(const char* section, const char* key, unsigned* out, int defaultValue) const {
    *out = static_cast<unsigned>(existed ? file_.GetInt(section, key, defaultValue) : defaultValue);
    return existed;
}

bool IniFile::ReadString(const char* section, const char* key, std::string& out, const char* defaultValue,
                         size_t maxChars) const {
    out = existed ? file_.GetString(section, key, defaultValue, maxChars) : std::string(defaultValue ? defaultValue : "");
    return existed;
}

bool IniFile::ReadBool(const char* section, const char* key, bool* out, bool defaultValue) const {
    std::string text;
    // Other text, such as "yes", gives false even when the default is true.
    if (existed) text = file_.GetString(section, key, "", 255);
    *out = text.empty() ? defaultValue : (text == "1" || equalsIgnoringCase(text, "true"));
    return existed;
}

// Leaves existed alone, so after a first start even a value just written reads back as its
// default.
void IniFile::WriteString(const char* section, const char* key, const char* text) {
    file_.WriteString(section, key, text);
}

void IniFile::WriteInt(const char* section, const char* key, int32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%" PRId32, value);
    file_.WriteString(section, key, buf);
}

bool IniFile::WriteSections(const std::vector<platform::ProfileFile::SectionEntries>& sections) {
    return file_.WriteSections(sections);
}
