// The three ways the ini store reaches the disk, behind a replaceable table so that tests
// can make an open, a create or a rewrite fail (permission bits do not stop root).
#pragma once
#include <cstdio>
#include <string>

struct IniStoreDisk {
    // fopen(path, "r"); null with errno set when the file cannot be opened.
    FILE* (*openForReading)(const char* path);
    // Makes path holding contents only when no file of that name exists (an existing file is
    // never truncated); false with errno set, and no partial file left, when it cannot.
    bool (*createNew)(const char* path, const std::string& contents);
    // Replaces path by contents atomically; false leaves the old file as it was.
    bool (*replace)(const std::string& path, const std::string& contents);
};

// The table the store uses now; the real disk unless a test installed another.
const IniStoreDisk& CurrentIniStoreDisk();
// Installs a table (kept by pointer); null puts the real disk back.
void SetIniStoreDisk(const IniStoreDisk* disk);
// The real disk's table, for tests that wrap one of its entries.
const IniStoreDisk& RealIniStoreDisk();
