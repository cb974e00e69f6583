// The real disk behind the ini store: plain reads, an exclusive create for the default
// file, and the atomic replace for rewrites.
#include "foundation/IniStoreDisk.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/DiskFile.h"

namespace {

FILE* openForReading(const char* path) { return fopen(path, "r"); }

// O_EXCL: a file that exists but could not be read must never be overwritten here.
bool createNew(const char* path, const std::string& contents) {
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    size_t done = 0;
    bool ok = true;
    while (ok && done < contents.size()) {
        ssize_t n = write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    int saved = errno;
    ok = (close(fd) == 0) && ok;
    if (!ok) {
        unlink(path);  // no half-written default file left behind
        errno = saved ? saved : EIO;
    }
    return ok;
}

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
