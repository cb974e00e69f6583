// The server's input-file queue: up to four files served one after the other, slot 0 being
// read, with the counters of each, the open head file, its header (and the ABCD start value
// carried in it), the result logs of the head, and its part of the settings file
// "./Qorv_Hub.ini". The server thread hands out and books through it; the showing thread adds
// files and is shown every change through QueueHost.
//
// Threads: every member is guarded by lock, which both threads take; when the registry's lock
// is needed as well it is taken first.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ProfileFile.h"
#include "server/InputFileInfo.h"
#include "server/QueueHost.h"
#include "server/ResultLogFiles.h"

class IniFile;

class InputQueue {
public:
    static constexpr size_t kMaxFiles = 4;
    // Add File's refusal and its box for a file without items.
    static const char kCantOpen[];
    static const char kNoData[];

    explicit InputQueue(QueueHost& host);
    ~InputQueue();
    InputQueue(const InputQueue&) = delete;
    InputQueue& operator=(const InputQueue&) = delete;

    // --- Add File -----------------------------------------------------------------------
    // Whether Add File refuses the file, and with which text (kCantOpen, or an ABCD bracket
    // text): too long a path, a format that cannot be cut into chunks, a header its reader
    // refuses.
    static bool Refuses(const std::string& path, std::string& message);
    // The file's items, counted exactly as the hand-out serves them.
    static int32_t CountItems(const std::string& path);
    // Queues a checked file; the text of the box to show once the lock is released, or null
    // when the file was queued (the head is opened when it is the first).
    const char* Add(const std::string& path, int32_t lines);

    // --- The head of the queue ------------------------------------------------------------
    // Reads the first line of currentFile into headerLine; without a NewPGen, "ABC " or
    // "ABCD " header the file is rewound so that its first line is an item.
    void CheckHeaderLine();
    // When no file is open: makes the first slot that still has lines to hand out the head
    // and opens it at its stored position. Called after every change of the head.
    void OpenQueueHead();
    // The result logs of slot 0, or the default logs with an empty queue.
    void OpenResultLogs();
    // Rewrites the Files grid and removes every completed slot (except a slot 0 still being
    // read, which completes when its end is reached).
    void Refresh();
    // Slot 0 has been read to its end (the hand-out closed it): it leaves the head, and goes
    // back to the end of the queue while items of it are still out.
    void FinishHead();

    // --- Settings -------------------------------------------------------------------------
    enum class SlotLoad { Loaded, Dropped, NoFileName };
    // Section [File<a>] into the next free slot; a file that no longer opens is dropped
    // (and logged).
    SlotLoad LoadSlot(const IniFile& settings, unsigned a);
    // After the slots are loaded: completes the hand-outs the saved queue covers and drops
    // the others (a crash came between their staging and the save).
    void RecoverHandOuts(const std::string& dataFolder);
    // The [File%d] sections of the queued slots, for one rewrite of the settings file.
    void AppendSettings(std::vector<platform::ProfileFile::SectionEntries>& sections) const;

    // Closes the head file and the result logs.
    void Close();

    // The queue as a request found it, for taking back a request whose writes failed.
    struct Snapshot {
        std::array<InputFileInfo, 6> queue;
        unsigned fileCount = 0;
        std::string headName;  // the open head file, or empty
        int64_t headOffset = 0;
        std::string headerLine;
        bool hasHeader = false;
    };
    Snapshot Save() const;
    // Puts the queue back as it was (the head file reopened at its position when the request
    // finished it); files added since are kept after the restored ones.
    void Restore(const Snapshot& snapshot);

    mutable std::recursive_mutex lock;
    std::array<InputFileInfo, 6> queue;
    unsigned fileCount = 0;
    FILE* currentFile = nullptr;  // slot 0 open for reading, or none
    std::string headerLine;       // header of currentFile (with its line end), carried on for ABCD
    bool hasHeader = false;
    ResultLogFiles ResultLogs;

private:
    void RemoveSlot(unsigned index);
    bool OpenHeadFile();
    void PositionHeadFile();

    QueueHost& host_;
};
