// What the input-file queue needs from whoever shows it (through CoreHost: the main window,
// or the console host): the Files grid's rows, the log box, the Add File controls and the
// title, a log line for the operator and the wall clock. Called with the queue's lock held,
// on either thread: none of them may wait for the GUI thread.
#pragma once
#include <cstdint>
#include <string>

struct InputFileInfo;

class QueueHost {
public:
    virtual ~QueueHost() = default;
    // Files grid row (1 for slot 0) from a slot; its six cells emptied; only its first cell.
    virtual void ShowFilesRow(int row, const InputFileInfo& slot) = 0;
    virtual void ClearFilesRow(int row) = 0;
    virtual void SetFilesRowName(int row, const std::string& text) = 0;
    // A line added to the log box and selected.
    virtual void AddLogLine(const std::string& line) = 0;
    // The path edit and the Add File button.
    virtual void EnableAddFile(bool enable) = 0;
    // The queue became empty or not: the title follows.
    virtual void QueueChanged() = 0;
    // A posted log line that raises the tray alert.
    virtual void LogQueueEvent(const std::string& text) = 0;
    // Seconds since 1970.
    virtual int64_t NowSeconds() = 0;
};
