// The real disk behind the ini store: plain reads, an exclusive create for the default
// file, and the atomic replace for rewrites.
#include "foundation/IniStoreDisk.h"

#include <atomic>

#include "platform/DiskFile.h"

namespace {

FILE* openForReading(const char* path) { return fopen(path, "r"); }

// Exclusive: a file that exists but could not be read must never be overwritten here.
bool createNew(const char* path, const std::string& contents) { return platform::CreateNewFile(path, contents); }

bool replace(const std::string& path, const std::string& contents) {
    return platform::WriteFileAtomically(path, contents);
}

constexpr IniStoreDisk kRealDisk{openForReading, createNew, replace};
std::atomic<const IniStoreDisk*> current{nullptr};

}  // namespace

const IniStoreDisk& CurrentIniStoreDisk() {
    const IniStoreDisk* disk = current.load();
    return disk ? *disk : kRealDisk;
}

void SetIniStoreDisk(const IniStoreDisk* disk) { current.store(disk); }

const IniStoreDisk& RealIniStoreDisk() { return kRealDisk; }
