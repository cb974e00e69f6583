// A test mode of the disk layer that simulates a power cut. kill -9 keeps the page cache, so
// it cannot show a missing fsync; this mode can. While it is armed on a folder, the layer
// reports each of its steps here: a forced file is recorded with its contents as they are
// at that moment, a forced folder with the names it lists. A crash, after a chosen step or
// on request, stops every later step from counting; Restore then rewrites the folder to
// what a machine that lost its power at that instant would find: each file as of its last
// force (empty when never forced), each folder with the names of its last force. What was
// in the folder when it was armed counts as on disk. While it is armed a ForceBatch runs its
// forces one after another in the order noted, so that the n-th step is the same force in
// every run. While the mode is off each hook costs one relaxed load.
#pragma once
#include <atomic>
#include <string>
#include <vector>

namespace platform {

class PowerCut {
public:
    // Starts the mode on root and everything below it. crashAfter: the step after which
    // the power goes (0: only CrashNow does it).
    static void Arm(const std::string& root, unsigned crashAfter = 0);
    // The power goes after `more` further steps (0: not on its own).
    static void CrashAfterMore(unsigned more);
    // Steps reported since Arm.
    static unsigned Steps();
    // What each of those steps was ("file <path> forced", "folder <path> forced", "a name
    // changed"), for a failing test to say where the power went.
    static std::vector<std::string> StepLog();
    static bool Crashed();
    // The power goes now (the steps so far count).
    static void CrashNow();
    // A thread that reports a step after the crash waits here until Release, so that
    // nothing it would do next (a reply) can happen after the power is gone. Release lets
    // them go on; what they do no longer counts.
    static void Release();
    // Rewrites root to its durable state as of the crash and ends the mode. Call it after
    // Release, once nothing writes in root any more. False when a file could not be written.
    static bool Restore();
    // Ends the mode without touching the disk.
    static void Disarm();

    // The disk layer's hooks, each called after its step succeeded.
    // A file was forced through the descriptor fd.
    static void FileForced(int fd) {
        if (On()) fileForced(fd);
    }
    // The folder path was forced.
    static void FolderForced(const std::string& path) {
        if (On()) folderForced(path);
    }
    // A name was created, renamed or removed (nothing reaches the disk by this alone).
    static void NameChanged() {
        if (On()) nameChanged();
    }

    // Whether the mode is on.
    static bool Armed() { return On(); }

private:
    static bool On() { return on_.load(std::memory_order_relaxed); }
    static void fileForced(int fd);
    static void folderForced(const std::string& path);
    static void nameChanged();

    static std::atomic<bool> on_;
};

}  // namespace platform
