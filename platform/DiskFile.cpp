// fsync-based durability helpers.
#include "platform/DiskFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/DeferredRelease.h"
#include "platform/FileSystem.h"
#include "platform/ForceBatch.h"
#include "platform/PowerCut.h"

namespace platform {
namespace {

void syncFolder(const std::string& path) {
    const std::string folder = ParentFolder(path);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        if (fsync(fd) == 0) PowerCut::FolderForced(folder);
        close(fd);
    }
}

std::atomic<AtomicWriteFault> writeFault{nullptr};
std::atomic<unsigned> tmpCounter{0};

bool stepAllowed(AtomicWriteStep step) {
    AtomicWriteFault fault = writeFault.load();
    if (!fault || fault(step)) return true;
    errno = EIO;
    return false;
}

// The file a path names after following its links (a dangling link names the file it would
// create); the path itself when it is no link.
std::string linkTarget(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        ssize_t n = readlink(current.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<size_t>(n) >= link.size()) return current;
        link.resize(static_cast<size_t>(n));
        current = link[0] == '/' ? link : ParentFolder(current) + "/" + link;
    }
    return current;
}

// Now, whatever batch is open: what follows (a rename) must not pass the data.
bool forceNow(FILE* f) {
    if (fflush(f) != 0) return false;
    if (fsync(fileno(f)) != 0) return errno == EINVAL;
    PowerCut::FileForced(fileno(f));
    return true;
}

}  // namespace

bool ForceToDisk(FILE* f) {
    if (!f) return false;
    if (fflush(f) != 0) return false;
    if (ForceBatch* batch = ForceBatch::Current()) return batch->NoteStream(f);
    if (fsync(fileno(f)) != 0) return errno == EINVAL;  // EINVAL: a pipe or terminal, nothing to sync
    PowerCut::FileForced(fileno(f));
    return true;
}

bool CreateNewFile(const std::string& path, const std::string& contents) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
    if (ok) PowerCut::FileForced(fd);
    ok = (close(fd) == 0) && ok;
    if (!ok) {
        unlink(path.c_str());
        errno = saved ? saved : EIO;
    }
    return ok;
}

void SetAtomicWriteFault(AtomicWriteFault fault) { writeFault.store(fault); }

bool WriteFileAtomically(const std::string& path, const std::string& contents, bool force) {
    // Through a link to its target: the link stays a link, and the target keeps its mode.
    const std::string target = linkTarget(path);
    struct stat old {};
    const bool existed = stat(target.c_str(), &old) == 0;
    // A unique temporary name: two stores of one process (the library and its host) may
    // rewrite the same file at the same moment. Created as fopen would create the file (the
    // umask applies), then given the old file's mode.
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = target + ".tmp" + std::to_string(getpid()) + "." + std::to_string(tmpCounter.fetch_add(1));
        fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    if (existed) fchmod(fd, old.st_mode & 07777);
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        close(fd);
        unlink(tmp.c_str());
        return false;
    }
    bool ok = stepAllowed(AtomicWriteStep::Write) && fwrite(contents.data(), 1, contents.size(), f) == contents.size();
    ok = ok && stepAllowed(AtomicWriteStep::Sync) && (!force || forceNow(f));
    ok = (fclose(f) == 0) && ok;
    // The new file must not name, or stand for, writes of the open batch that are not yet
    // on disk: those are forced first (side by side with this one when the batch was started).
    if (ForceBatch* batch = ForceBatch::Current(); ok && force && batch) ok = batch->Flush();
    if (ok) ok = stepAllowed(AtomicWriteStep::Rename) && RenameFile(tmp, target);
    if (!ok) {
        unlink(tmp.c_str());
        return false;
    }
    if (force) syncFolder(target);
    return true;
}

namespace {

std::string spareOf(const std::string& target) {
    const auto slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    return folder + "." + target.substr(slash == std::string::npos ? 0 : slash + 1) + ".spare";
}

bool writeAllAt0(int fd, const std::string& contents) {
    size_t done = 0;
    while (done < contents.size()) {
        ssize_t n = pwrite(fd, contents.data() + done, contents.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return ftruncate(fd, static_cast<off_t>(contents.size())) == 0;
}

}  // namespace

bool RewriteFileAtomically(const std::string& path, const std::string& contents, bool force) {
    const std::string target = linkTarget(path);
    struct stat old {};
    const bool existed = stat(target.c_str(), &old) == 0;
    if (existed && !S_ISREG(old.st_mode)) return WriteFileAtomically(path, contents, force);
    const std::string spare = spareOf(target);
    // Never through a link planted under the spare's name.
    int fd = open(spare.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return WriteFileAtomically(path, contents, force);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        close(fd);
        return WriteFileAtomically(path, contents, force);
    }
    if (existed) fchmod(fd, old.st_mode & 07777);
    bool ok = stepAllowed(AtomicWriteStep::Write) && writeAllAt0(fd, contents);
    ok = ok && stepAllowed(AtomicWriteStep::Sync) && (!force || fsync(fd) == 0);
    if (ok && force) PowerCut::FileForced(fd);
    ok = (close(fd) == 0) && ok;
    // As in WriteFileAtomically: the batch's writes reach the disk before the file changes.
    if (ForceBatch* batch = ForceBatch::Current(); ok && force && batch) ok = batch->Flush();
    ok = ok && stepAllowed(AtomicWriteStep::Rename);
    if (ok && existed) {
        if (renameat2(AT_FDCWD, spare.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
            // A file system without the exchange: the spare replaces the file instead.
            ok = (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) && RenameFile(spare, target);
        } else {
            PowerCut::NameChanged();
        }
    } else if (ok) {
        ok = rename(spare.c_str(), target.c_str()) == 0;
        if (ok) PowerCut::NameChanged();
    }
    if (!ok) return false;
    if (force) syncFolder(target);
    return true;
}

bool ReadWholeFile(const std::string& path, std::string& contents) {
    contents.clear();
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) contents.append(buf, n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

std::string TextModeView(const std::string& raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        out.push_back(raw[i]);
    }
    return out;
}

}  // namespace platform
