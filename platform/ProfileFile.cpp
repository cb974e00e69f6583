// Reading and rewriting profile files line by line; the file is read afresh for each call
// and replaced atomically, so a crash leaves either the old or the new file.
#include "platform/ProfileFile.h"

#include <sys/stat.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/DiskFile.h"

namespace platform {
namespace {

// One lock for every profile file of the process: the GUI thread and the server thread
// both write the settings file, possibly through different objects.
std::mutex& profileLock() {
    static std::mutex lock;
    return lock;
}

struct Line {
    std::string text;  // without its line end
    std::string eol;   // "\r\n", "\n" or empty for a last line without one
};

std::vector<Line> splitLines(const std::string& raw) {
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < raw.size()) {
        size_t nl = raw.find('\n', pos);
        Line line;
        if (nl == std::string::npos) {
            line.text = raw.substr(pos);
            pos = raw.size();
        } else {
            size_t end = nl;
            if (end > pos && raw[end - 1] == '\r') --end;
            line.text = raw.substr(pos, end - pos);
            line.eol = raw.substr(end, nl + 1 - end);
            pos = nl + 1;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string joinLines(const std::vector<Line>& lines) {
    std::string out;
    for (const Line& l : lines) out += l.text + l.eol;
    return out;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

bool equalsIgnoringCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The name of a section line "[name]", or false for any other line.
bool sectionName(const std::string& text, std::string& name) {
    std::string t = trim(text);
    if (t.empty() || t[0] != '[') return false;
    size_t close = t.find(']');
    name = trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    return true;
}

// The key of a "key=value" line; comment lines (';') and lines without '=' have none.
bool keyName(const std::string& text, std::string& key) {
    size_t eq = text.find('=');
    if (eq == std::string::npos) return false;
    std::string t = trim(text.substr(0, eq));
    if (t.empty() || t[0] == ';') return false;
    key = t;
    return true;
}

// Where a section's lines are: [begin, end) after its header; begin is npos when absent.
struct SectionSpan {
    size_t header = std::string::npos;
    size_t end = 0;
};

SectionSpan findSection(const std::vector<Line>& lines, const char* section) {
    SectionSpan span;
    std::string name;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!sectionName(lines[i].text, name)) continue;
        if (span.header != std::string::npos) {
            span.end = i;
            return span;
        }
        if (equalsIgnoringCase(name, section)) span.header = i;
    }
    span.end = lines.size();
    return span;
}

size_t findKey(const std::vector<Line>& lines, const SectionSpan& span, const char* key) {
    std::string name;
    for (size_t i = span.header + 1; i < span.end; ++i) {
        if (keyName(lines[i].text, name) && equalsIgnoringCase(name, key)) return i;
    }
    return std::string::npos;
}

// The raw value of a key, or false when the file, section or key is missing.
bool lookUp(const std::string& path, const char* section, const char* key, std::string& value) {
    if (!section || !key) return false;
    std::string raw;
    if (!ReadWholeFile(path, raw)) return false;
    std::vector<Line> lines = splitLines(raw);
    SectionSpan span = findSection(lines, section);
    if (span.header == std::string::npos) return false;
    size_t at = findKey(lines, span, key);
    if (at == std::string::npos) return false;
    const std::string& text = lines[at].text;
    value = trim(text.substr(text.find('=') + 1));
    return true;
}

bool breaksLine(const char* s) { return std::strpbrk(s, "\r\n") != nullptr; }

// The line end new lines get: the one the file already uses, "\n" for a new file.
std::string lineEndOf(const std::vector<Line>& lines) {
    for (const Line& l : lines) {
        if (!l.eol.empty()) return l.eol;
    }
    return "\n";
}

}  // namespace

bool ProfileFile::Exists() const {
    struct stat st{};
    return stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ProfileFile::GetString(const char* section, const char* key, const char* defaultValue,
                                   size_t maxChars) const {
    std::string value;
    bool found;
    {
        std::lock_guard<std::mutex> guard(profileLock());
        found = lookUp(path_, section, key, value);
    }
    if (!found) value = defaultValue ? defaultValue : "";
    if (value.size() > maxChars) value.resize(maxChars);
    return value;
}

uint32_t ProfileFile::GetString(const char* section, const char* key, const char* defaultValue,
                                char* buffer, uint32_t size) const {
    if (!buffer || size == 0) return 0;
    std::string value = GetString(section, key, defaultValue, size - 1);
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return static_cast<uint32_t>(value.size());
}

int32_t ProfileFile::GetInt(const char* section, const char* key, int32_t defaultValue) const {
    std::string value;
    {
        std::lock_guard<std::mutex> guard(profileLock());
        if (!lookUp(path_, section, key, value) || value.empty()) return defaultValue;
    }
    size_t i = 0;
    bool negative = false;
    if (value[i] == '+' || value[i] == '-') negative = value[i++] == '-';
    uint32_t v = 0;  // wraps modulo 2^32, as the Windows reader does
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        v = v * 10u + static_cast<uint32_t>(value[i] - '0');
    }
    if (negative) v = 0u - v;
    return static_cast<int32_t>(v);
}

namespace {

bool refusedEntry(const char* section, const char* key, const char* value) {
    return !section || !key || !value || !*key || breaksLine(section) || breaksLine(key) || breaksLine(value) ||
           std::strchr(key, '=') || std::strchr(section, ']');
}

// Sets one key in the lines; false when the value was already there.
bool applyWrite(std::vector<Line>& lines, const char* section, const char* key, const char* value) {
    const std::string eol = lineEndOf(lines);
    SectionSpan span = findSection(lines, section);
    if (span.header == std::string::npos) {
        if (!lines.empty() && lines.back().eol.empty()) lines.back().eol = eol;
        if (!lines.empty() && !trim(lines.back().text).empty()) lines.push_back({"", eol});
        lines.push_back({std::string("[") + section + "]", eol});
        lines.push_back({std::string(key) + "=" + value, eol});
        return true;
    }
    if (size_t at = findKey(lines, span, key); at != std::string::npos) {
        Line& line = lines[at];
        std::string replaced = line.text.substr(0, line.text.find('=') + 1) + value;
        if (replaced == line.text) return false;
        line.text = replaced;
        return true;
    }
    // After the section's last non-blank line, so blank separators stay before the next.
    size_t insertAt = span.end;
    while (insertAt > span.header + 1 && trim(lines[insertAt - 1].text).empty()) --insertAt;
    if (lines[insertAt - 1].eol.empty()) lines[insertAt - 1].eol = eol;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), Line{std::string(key) + "=" + value, eol});
    return true;
}

}  // namespace

bool ProfileFile::WriteString(const char* section, const char* key, const char* value) {
    if (!section && !key && !value) return Flush();
    if (refusedEntry(section, key, value)) return false;
    return WriteStrings(section, {Entry{key, value}});
}

bool ProfileFile::WriteStrings(const char* section, const std::vector<Entry>& entries) {
    if (!section) return false;
    return WriteSections({SectionEntries{section, entries}});
}

bool ProfileFile::WriteSections(const std::vector<SectionEntries>& sections) {
    for (const SectionEntries& s : sections)
        for (const Entry& e : s.entries)
            if (refusedEntry(s.section.c_str(), e.key, e.value.c_str()) || e.value.find('\0') != std::string::npos)
                return false;
    std::lock_guard<std::mutex> guard(profileLock());
    std::string raw;
    if (!ReadWholeFile(path_, raw) && Exists()) return false;  // present but unreadable
    std::vector<Line> lines = splitLines(raw);
    bool changed = false;
    for (const SectionEntries& s : sections)
        for (const Entry& e : s.entries) changed = applyWrite(lines, s.section.c_str(), e.key, e.value.c_str()) || changed;
    if (!changed) return true;  // spare the disk a rewrite
    return RewriteFileAtomically(path_, joinLines(lines), forced_);
}

}  // namespace platform
