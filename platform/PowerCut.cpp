// The durable state is kept per inode: a file's contents as of its last force, a folder's
// names (each naming an inode) as of its last force. Every inode the model knows is held
// open, so that its number cannot be reused by a new file while the mode runs.
#include "platform/PowerCut.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace platform {

std::atomic<bool> PowerCut::on_{false};

namespace {

using InodeKey = std::pair<dev_t, ino_t>;

enum class Kind { File, Folder, Link };

struct Name {
    Kind kind = Kind::File;
    InodeKey inode{};
    std::string link;  // a symbolic link's text
};

struct Inode {
    int held = -1;
    std::string contents;               // a file's durable bytes
    std::map<std::string, Name> names;  // a folder's durable entries
};

struct Model {
    std::mutex lock;
    std::condition_variable released;
    std::string root;
    InodeKey rootKey{};
    std::map<InodeKey, Inode> inodes;
    unsigned steps = 0;
    std::vector<std::string> log;  // what each step was
    unsigned crashAfter = 0;
    bool crashed = false;
    bool letGo = false;
};

Model& model() {
    static Model* instance = new Model;  // never destroyed: hooks may run at exit
    return *instance;
}

InodeKey keyOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }

bool readAll(int fd, std::string& out) {
    out.clear();
    char buf[65536];
    for (off_t at = 0;;) {
        ssize_t n = pread(fd, buf, sizeof buf, at);
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buf, static_cast<size_t>(n));
        at += n;
    }
}

// A readable descriptor of the file behind fd (which may be open for writing only).
int reopenForReading(int fd) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

// The path a descriptor was opened with, for the step log.
std::string pathOf(int fd) {
    char text[4096];
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), text, sizeof text);
    return n > 0 ? std::string(text, static_cast<size_t>(n)) : "?";
}

// The model's entry of the inode, holding fd for it when it is new (fd closed otherwise).
Inode& know(Model& m, const InodeKey& key, int fd) {
    auto [it, added] = m.inodes.try_emplace(key);
    if (added || it->second.held < 0) {
        it->second.held = fd;
    } else if (fd >= 0) {
        close(fd);
    }
    return it->second;
}

// Records the names dirFd lists as its durable ones. Files met for the first time get
// their present contents when baseline is set (what is there at Arm is on disk), and none
// otherwise (created since, never forced); folders met for the first time are read the
// same way when baseline is set and are empty otherwise.
void recordFolder(Model& m, int dirFd, const InodeKey& key, bool baseline) {
    std::map<std::string, Name> names;
    // A descriptor of its own: a duplicate would share the held one's reading position.
    int listFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (!d) {
        if (listFd >= 0) close(listFd);
        return;
    }
    std::vector<std::pair<std::string, InodeKey>> newFolders;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        Name entry;
        entry.inode = keyOf(st);
        if (S_ISLNK(st.st_mode)) {
            entry.kind = Kind::Link;
            char text[4096];
            ssize_t n = readlinkat(dirFd, name.c_str(), text, sizeof text);
            if (n < 0) continue;
            entry.link.assign(text, static_cast<size_t>(n));
        } else if (S_ISDIR(st.st_mode)) {
            entry.kind = Kind::Folder;
            const bool isNew = !m.inodes.count(entry.inode);
            know(m, entry.inode, openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (isNew && baseline) newFolders.emplace_back(name, entry.inode);
        } else if (S_ISREG(st.st_mode)) {
            const bool isNew = !m.inodes.count(entry.inode);
            Inode& inode = know(m, entry.inode, openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (isNew && baseline && inode.held >= 0) readAll(inode.held, inode.contents);
        } else {
            continue;  // devices and pipes are no part of what the server keeps
        }
        names[name] = entry;
    }
    closedir(d);
    m.inodes[key].names = std::move(names);
    for (const auto& [name, inode] : newFolders) {
        const int sub = m.inodes[inode].held;
        if (sub >= 0) recordFolder(m, sub, inode, true);
    }
}

// Counts a step; after the crash, holds the caller until Release. True when the step is to
// be recorded (the power was still on).
bool step(Model& m, std::unique_lock<std::mutex>& guard) {
    if (m.crashed) {
        m.released.wait(guard, [&] { return m.letGo; });
        return false;
    }
    return true;
}

// After a recorded step: the crash, when this was the chosen one, and the caller waits.
void afterStep(Model& m, std::unique_lock<std::mutex>& guard, std::string what) {
    ++m.steps;
    m.log.push_back(std::move(what));
    if (m.crashAfter != 0 && m.steps == m.crashAfter) {
        m.crashed = true;
        m.released.wait(guard, [&] { return m.letGo; });
    }
}

void clear(Model& m) {
    for (auto& [key, inode] : m.inodes)
        if (inode.held >= 0) close(inode.held);
    m.inodes.clear();
    m.steps = 0;
    m.log.clear();
    m.crashAfter = 0;
    m.crashed = false;
    m.letGo = false;
}

bool writeFile(const std::string& path, const std::string& contents) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < contents.size()) {
        ssize_t n = write(fd, contents.data() + done, contents.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return close(fd) == 0 && done == contents.size();
}

// Writes the durable entries of folder key into path (which exists and is empty).
bool rebuild(const Model& m, const InodeKey& key, const std::string& path, std::set<InodeKey>& visited) {
    if (!visited.insert(key).second) return true;  // one folder under two names: once is enough
    auto it = m.inodes.find(key);
    if (it == m.inodes.end()) return true;
    bool ok = true;
    for (const auto& [name, entry] : it->second.names) {
        const std::string target = path + "/" + name;
        if (entry.kind == Kind::Link) {
            ok = symlink(entry.link.c_str(), target.c_str()) == 0 && ok;
        } else if (entry.kind == Kind::Folder) {
            ok = mkdir(target.c_str(), 0777) == 0 && rebuild(m, entry.inode, target, visited) && ok;
        } else {
            auto file = m.inodes.find(entry.inode);
            ok = writeFile(target, file == m.inodes.end() ? std::string() : file->second.contents) && ok;
        }
    }
    return ok;
}

}  // namespace

void PowerCut::Arm(const std::string& root, unsigned crashAfter) {
    Model& m = model();
    std::unique_lock<std::mutex> guard(m.lock);
    clear(m);
    char* full = realpath(root.c_str(), nullptr);
    m.root = full ? full : root;
    std::free(full);
    m.crashAfter = crashAfter;
    int fd = open(m.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0) close(fd);
        return;
    }
    m.rootKey = keyOf(st);
    know(m, m.rootKey, fd);
    recordFolder(m, fd, m.rootKey, true);
    on_.store(true);
}

void PowerCut::CrashAfterMore(unsigned more) {
    Model& m = model();
    std::lock_guard<std::mutex> guard(m.lock);
    m.crashAfter = more == 0 ? 0 : m.steps + more;
}

unsigned PowerCut::Steps() {
    Model& m = model();
    std::lock_guard<std::mutex> guard(m.lock);
    return m.steps;
}

std::vector<std::string> PowerCut::StepLog() {
    Model& m = model();
    std::lock_guard<std::mutex> guard(m.lock);
    return m.log;
}

bool PowerCut::Crashed() {
    Model& m = model();
    std::lock_guard<std::mutex> guard(m.lock);
    return m.crashed;
}

void PowerCut::CrashNow() {
    Model& m = model();
    std::lock_guard<std::mutex> guard(m.lock);
    m.crashed = true;
}

void PowerCut::Release() {
    Model& m = model();
    std::lock_guard<std::mutex> guard(m.lock);
    m.crashed = true;
    m.letGo = true;
    m.released.notify_all();
}

bool PowerCut::Restore() {
    Model& m = model();
    std::unique_lock<std::mutex> guard(m.lock);
    on_.store(false);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(m.root, error))
        std::filesystem::remove_all(entry.path(), error);
    std::set<InodeKey> visited;
    const bool ok = !error && rebuild(m, m.rootKey, m.root, visited);
    clear(m);
    return ok;
}

void PowerCut::Disarm() {
    Model& m = model();
    std::unique_lock<std::mutex> guard(m.lock);
    on_.store(false);
    m.letGo = true;
    m.released.notify_all();
    clear(m);
}

void PowerCut::fileForced(int fd) {
    Model& m = model();
    std::unique_lock<std::mutex> guard(m.lock);
    if (!on_.load() || !step(m, guard)) return;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const int reader = reopenForReading(fd);
        Inode& inode = know(m, keyOf(st), reader);
        const int from = inode.held >= 0 ? inode.held : reader;
        if (from >= 0) readAll(from, inode.contents);
    }
    afterStep(m, guard, "file " + pathOf(fd) + " forced");
}

void PowerCut::folderForced(const std::string& path) {
    Model& m = model();
    std::unique_lock<std::mutex> guard(m.lock);
    if (!on_.load() || !step(m, guard)) return;
    int fd = open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && fstat(fd, &st) == 0) {
        const InodeKey key = keyOf(st);
        Inode& inode = know(m, key, fd);
        recordFolder(m, inode.held, key, false);
    } else if (fd >= 0) {
        close(fd);
    }
    afterStep(m, guard, "folder " + (path.empty() ? std::string(".") : path) + " forced");
}

void PowerCut::nameChanged() {
    Model& m = model();
    std::unique_lock<std::mutex> guard(m.lock);
    if (!on_.load() || !step(m, guard)) return;
    afterStep(m, guard, "a name changed");
}

}  // namespace platform
