// What one request frame changed in the work files and result logs, kept so that a frame
// whose writes failed can be taken back whole: a reply is sent only for what the disk holds,
// and a frame left unanswered must leave nothing its resend would meet a second time.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

class FrameUndo {
public:
    FrameUndo() = default;
    ~FrameUndo();
    FrameUndo(FrameUndo&& other) noexcept;
    FrameUndo& operator=(FrameUndo&& other) noexcept;
    FrameUndo(const FrameUndo&) = delete;
    FrameUndo& operator=(const FrameUndo&) = delete;

    // Before the frame first replaces or removes path: its contents, or that it is absent.
    void KeepFile(const std::string& path);
    // Before the frame first appends to path: its size, to cut it back to.
    void KeepSize(const std::string& path);
    // Before the frame first appends to an open log: its size (the file is held by a
    // duplicate of its descriptor, so the stream may be closed before Restore).
    void KeepStream(FILE* f);
    // Before the frame renames from to to: renamed back by Restore, which then needs no free
    // space, unlike a rewrite of its kept contents.
    void KeepMove(const std::string& from, const std::string& to);

    // Puts every kept file back, the latest kept first; false when one could not be.
    bool Restore();
    bool Empty() const { return entries_.empty(); }

private:
    struct Entry {
        enum class Kind { Contents, Absent, Size, Moved };
        Entry(Kind k, std::string p) : kind(k), path(std::move(p)) {}
        Kind kind;
        std::string path;   // empty for a stream
        int fd = -1;        // a stream's duplicate descriptor
        std::string contents;
        std::string movedTo;
        uint64_t size = 0;
    };
    bool Kept(const std::string& path) const;
    void Release();

    std::vector<Entry> entries_;
};
