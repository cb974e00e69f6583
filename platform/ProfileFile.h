// Windows profile files ("[Section]" and "key=value" lines), as the server keeps its
// settings "./Qorv_Hub.ini" and each client's "clientstats.ini". Section and key names
// compare ignoring ASCII case. Every write goes straight to disk through an atomic
// replace (nothing is cached), keeps every other line byte for byte, and is serialised
// with every other profile access of the process.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class ProfileFile {
public:
    explicit ProfileFile(std::string path) : path_(std::move(path)) {}
    // forced false: rewrites still replace the file whole but do not wait for the disk (for
    // files whose loss in a power cut costs nothing but a figure, such as statistics).
    ProfileFile(std::string path, bool forced) : path_(std::move(path)), forced_(forced) {}

    const std::string& Path() const { return path_; }
    // Whether the file exists now.
    bool Exists() const;

    // The key's value with surrounding blanks removed (quotes are kept as they are), or
    // defaultValue (null: empty) when the file, the section or the key is missing; cut to
    // at most maxChars characters.
    std::string GetString(const char* section, const char* key, const char* defaultValue,
                          size_t maxChars) const;
    // The same into a caller's buffer of size bytes: at most size - 1 characters and a NUL;
    // returns the number of characters stored.
    uint32_t GetString(const char* section, const char* key, const char* defaultValue, char* buffer,
                       uint32_t size) const;

    // The key's value as an integer: optional blanks, an optional sign, then decimal digits,
    // wrapping modulo 2^32, so "4294967295" reads back as -1. A missing key or an empty
    // value gives defaultValue; a value without leading digits gives 0.
    int32_t GetInt(const char* section, const char* key, int32_t defaultValue) const;

    // Sets key=value in the section, creating the file, the section or the key when missing;
    // an existing key keeps its place and spelling. A value, key or section name that would
    // break the line structure (a line end, or '=' in a key, ']' in a section) is refused.
    // False when the file cannot be written.
    bool WriteString(const char* section, const char* key, const char* value);

    struct Entry {
        const char* key;
        std::string value;
    };
    // Several keys of one section, with the rules of WriteString, in one rewrite of the
    // file (one disk flush instead of one per key). Refused as a whole when any entry is.
    bool WriteStrings(const char* section, const std::vector<Entry>& entries);
    struct SectionEntries {
        std::string section;
        std::vector<Entry> entries;
    };
    // Keys of several sections in one rewrite, so that they change together or not at all.
    bool WriteSections(const std::vector<SectionEntries>& sections);
    // The all-null profile write that asks for cached data to be written: writes are never
    // cached here, so there is nothing to do.
    bool Flush() { return true; }

private:
    std::string path_;
    bool forced_ = true;
};

}  // namespace platform
