// The journal of one frame's file changes. Restoring replaces a file whole (never a moment
// without it) and does not wait for the disk: what it puts back is what the disk held before
// the frame, which the frame's reply never acknowledged.
#include "server/FrameUndo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/DiskFile.h"
#include "platform/DeferredRelease.h"
#include "platform/FileSystem.h"

FrameUndo::~FrameUndo() { Release(); }

FrameUndo::FrameUndo(FrameUndo&& other) noexcept : entries_(std::move(other.entries_)) { other.entries_.clear(); }

FrameUndo& FrameUndo::operator=(FrameUndo&& other) noexcept {
    if (this != &other) {
        Release();
        entries_ = std::move(other.entries_);
        other.entries_.clear();
    }
    return *this;
}

void FrameUndo::Release() {
    for (Entry& e : entries_)
        if (e.fd >= 0) close(e.fd);
    entries_.clear();
}

bool FrameUndo::Kept(const std::string& path) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.path == path; });
}

void FrameUndo::KeepFile(const std::string& path) {
    if (Kept(path)) return;
    Entry e(Entry::Kind::Absent, path);
    if (platform::ReadWholeFile(path, e.contents)) e.kind = Entry::Kind::Contents;
    entries_.push_back(std::move(e));
}

void FrameUndo::KeepSize(const std::string& path) {
    if (Kept(path)) return;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        entries_.emplace_back(Entry::Kind::Absent, path);
        return;
    }
    if (!S_ISREG(st.st_mode)) return;  // a device or a folder: nothing to cut back
    Entry e(Entry::Kind::Size, path);
    e.size = static_cast<uint64_t>(st.st_size);
    entries_.push_back(std::move(e));
}

void FrameUndo::KeepStream(FILE* f) {
    if (!f) return;
    struct stat st {};
    const int fd = fileno(f);
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;  // nothing to cut back
    for (const Entry& e : entries_) {
        struct stat kept {};
        if (e.fd >= 0 && fstat(e.fd, &kept) == 0 && kept.st_dev == st.st_dev && kept.st_ino == st.st_ino) return;
    }
    Entry e(Entry::Kind::Size, std::string());
    e.fd = dup(fd);
    if (e.fd < 0) return;
    // What the stream still buffers is not in the file yet, and is cut with the rest.
    e.size = static_cast<uint64_t>(st.st_size);
    entries_.push_back(std::move(e));
}

void FrameUndo::KeepMove(const std::string& from, const std::string& to) {
    Entry e(Entry::Kind::Moved, from);
    e.movedTo = to;
    entries_.push_back(std::move(e));
}

bool FrameUndo::Restore() {
    bool ok = true;
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        Entry& e = *it;
        switch (e.kind) {
            case Entry::Kind::Contents: {
                // A file moved back holds its contents already: a full disk takes no rewrite.
                std::string now;
                if (platform::ReadWholeFile(e.path, now) && now == e.contents) break;
                ok = platform::WriteFileAtomically(e.path, e.contents, false) && ok;
                break;
            }
            case Entry::Kind::Moved:
                if (platform::PathExists(e.movedTo)) ok = platform::RenameFile(e.movedTo, e.path) && ok;
                break;
            case Entry::Kind::Absent:
                if (platform::PathExists(e.path)) ok = platform::RemoveFile(e.path) && ok;
                break;
            case Entry::Kind::Size:
                if (e.fd >= 0) {
                    ok = ftruncate(e.fd, static_cast<off_t>(e.size)) == 0 && ok;
                } else {
                    ok = truncate(e.path.c_str(), static_cast<off_t>(e.size)) == 0 && ok;
                }
                break;
        }
    }
    Release();
    return ok;
}
