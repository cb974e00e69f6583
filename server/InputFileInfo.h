// One slot of the server's input-file queue: the file as the operator queued it and the
// counters of its items, as kept in the settings file "./Qorv_Hub.ini".
#pragma once
#include <cstdint>
#include <string>

struct InputFileInfo {
    std::string FileName;   // path as entered, at most 255 characters
    int32_t nLines = 0;     // items of the file
    int32_t nWip = 0;       // handed out and not yet reported
    int32_t nDone = 0;      // reported by "PR" lines
    // Slot 0 only: read position of the next unread line; 0 means none is stored. 64 bits,
    // so files beyond 2 GiB resume too; written as an unsigned decimal.
    int64_t nCurOffset = 0;
    int32_t nSkipped = 0;   // reported by "ND" lines
    // Every line has been handed out; the slot stays only to take results and to complete,
    // and is never opened for hand-out again.
    bool readToEnd = false;
    // The carried ABCD header saved with the head of the queue: where its running values
    // stood at the saved offset (the file's own first line names only where they began).
    std::string storedHeader;

    // Every item has been reported (counters can overshoot: duplicate reports, alternatives).
    bool Completed() const { return static_cast<int64_t>(nDone) + nSkipped >= nLines; }
    // Items neither out nor reported.
    int64_t ToDo() const { return static_cast<int64_t>(nLines) - nSkipped - nDone - nWip; }
};
