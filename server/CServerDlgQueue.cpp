// The input-file queue: Add File, the header test of the file being served, the Files grid,
// the removal of completed files and the rotation of a file read to its end.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "inputfiles/InputFile.h"
#include "inputfiles/OpenInputFile.h"
#include "platform/FileSystem.h"
#include "platform/ui/MessageBox.h"
#include "server/AbcdCarry.h"
#include "server/CServerDlg.h"
#include "server/InputLines.h"
#include "server/TimeText.h"

namespace {

constexpr size_t kMaxPath = 255;
constexpr size_t kHeaderRoom = 4096;  // 4095 characters and a NUL
constexpr char kCantFind[] = "Error, cant find listed file";
constexpr char kCantOpen[] = "Error Opening the file!, Not added";
constexpr char kNoData[] = "No data in the file!, Not added";

bool startsWith(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

bool isNewPGenHeader(const std::string& line) { return ClassifyFirstLine(line.c_str(), 0) == InputKind::NewPGen; }

// Candidates of an ABCD file as the hand-out counts them: the header, then each data line
// that yields a candidate (a new signature line included).
int64_t countAbcdItems(FILE* f, const std::string& header) {
    AbcdWalk walk(header);
    if (walk.Status() != BracketStatus::Ok) return 0;
    int64_t items = 1;
    std::string line;
    while (inputlines::ReadRawLine(f, line))
        if (walk.Take(line) != AbcdWalk::Line::Nothing) ++items;
    return items;
}

// Moves an ABCD file on by k candidates as the hand-out's chunks would have: the header ends
// up naming the last one consumed.
void replayAbcd(FILE* f, std::string& headerLine, int64_t k) {
    AbcdWalk walk(headerLine);
    if (walk.Status() != BracketStatus::Ok) return;
    std::string line;
    for (int64_t consumed = 0; consumed < k && inputlines::ReadRawLine(f, line);)
        if (walk.Take(line) != AbcdWalk::Line::Nothing) ++consumed;
    headerLine = walk.Header();
}

bool sameFileName(const InputFileInfo& slot, const std::string& path) { return slot.FileName == path; }

std::string firstLineOf(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    std::string line;
    if (f) {
        inputlines::ReadRawLine(f, line);
        std::fclose(f);
    }
    return line;
}

}  // namespace

void CServerDlg::AddLogBoxLine(const std::string& line) {
    int index = logBox.AddString(line);
    logBox.SetCurSel(index);
}

void CServerDlg::WriteFilesRow(int row, const InputFileInfo& slot) {
    filesGrid.SetItemText(row, 0, slot.FileName);
    filesGrid.SetItemText(row, 1, std::to_string(slot.nLines));
    filesGrid.SetItemText(row, 2, std::to_string(slot.nWip));
    filesGrid.SetItemText(row, 3, std::to_string(slot.nDone));
    filesGrid.SetItemText(row, 4, std::to_string(slot.nSkipped));
    filesGrid.SetItemText(row, 5, std::to_string(slot.ToDo()));
}

void CServerDlg::ClearFilesRow(int row) {
    for (int col = 0; col < 6; ++col) filesGrid.SetItemText(row, col, "");
}

void CServerDlg::RemoveSlot(unsigned index) {
    for (unsigned i = index; i + 1 < fileCount; ++i) queue[i] = queue[i + 1];
    queue[fileCount - 1] = InputFileInfo{};
    --fileCount;
    for (unsigned i = index; i < fileCount; ++i) WriteFilesRow(static_cast<int>(i) + 1, queue[i]);
    ClearFilesRow(static_cast<int>(fileCount) + 1);
}

void CServerDlg::OpenResultLogs() {
    std::lock_guard<std::recursive_mutex> guard(queueLock);
    const std::string name = fileCount != 0 ? queue[0].FileName : std::string();
    if (!ResultLogs.Open(name))
        PostServerLog("Could not open every result log of %s", name.empty() ? "Qorv-Hub-Default" : name.c_str());
}

void CServerDlg::CheckHeaderLine() {
    std::lock_guard<std::recursive_mutex> guard(queueLock);
    headerLine.clear();
    hasHeader = false;
    if (!currentFile) return;
    char buf[kHeaderRoom];
    if (std::fgets(buf, sizeof buf, currentFile)) headerLine = buf;
    // The file is read as Windows text mode would present it.
    if (headerLine.size() >= 2 && headerLine.compare(headerLine.size() - 2, 2, "\r\n") == 0)
        headerLine.erase(headerLine.size() - 2, 1);
    hasHeader = isNewPGenHeader(headerLine) || startsWith(headerLine, "ABC ") || startsWith(headerLine, "ABCD ");
    if (!hasHeader) std::rewind(currentFile);
}

void CServerDlg::PositionHeadFile() {
    InputFileInfo& slot = queue[0];
    const bool abcd = hasHeader && startsWith(headerLine, "ABCD ");
    if (slot.nCurOffset != 0) {
        fseeko(currentFile, static_cast<off_t>(slot.nCurOffset), SEEK_SET);
        if (abcd && startsWith(slot.storedHeader, "ABCD ")) headerLine = slot.storedHeader + "\n";
    } else {
        // No stored position: skip the items already out or reported, whole lines at a time,
        // or for ABCD by replaying the carry of the running values.
        const int64_t skip = static_cast<int64_t>(std::max(slot.nWip, 0)) + std::max(slot.nDone, 0) +
                             std::max(slot.nSkipped, 0);
        if (abcd) {
            replayAbcd(currentFile, headerLine, skip);
        } else {
            const inputlines::ItemRule rule = inputlines::ItemRule::For(hasHeader, headerLine);
            std::string line;
            for (int64_t i = 0; i < skip && inputlines::ReadRawLine(currentFile, line);)
                if (rule.IsItem(line)) ++i;
        }
    }
    slot.storedHeader.clear();
}

bool CServerDlg::OpenHeadFile() {
    currentFile = std::fopen(queue[0].FileName.c_str(), "rb");
    if (!currentFile) {
        PostServerLog("Could not open %s for serving", queue[0].FileName.c_str());
        return false;
    }
    CheckHeaderLine();
    PositionHeadFile();
    return true;
}

void CServerDlg::OpenQueueHead() {
    std::lock_guard<std::recursive_mutex> guard(queueLock);
    if (currentFile || fileCount == 0) return;
    // A file read to its end only waits for its results; the first one with lines left to
    // hand out becomes the head.
    unsigned first = 0;
    while (first < fileCount && queue[first].readToEnd) ++first;
    if (first == fileCount) return;
    if (first != 0) {
        std::rotate(queue.begin(), queue.begin() + first, queue.begin() + first + 1);
        for (unsigned i = 0; i < fileCount; ++i) WriteFilesRow(static_cast<int>(i) + 1, queue[i]);
    }
    OpenHeadFile();
    OpenResultLogs();
}

int32_t CServerDlg::CountItems(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    // Every line once, a last line without a line end included, exactly as the hand-out
    // serves them; a NewPGen or ABC header is not an item, an ABCD header is the first one.
    std::string line;
    int64_t count = 0;
    if (inputlines::ReadRawLine(f, line)) {
        if (startsWith(line, "ABCD ")) {
            count = countAbcdItems(f, line);
        } else {
            const bool header = isNewPGenHeader(line) || startsWith(line, "ABC ");
            const inputlines::ItemRule rule = inputlines::ItemRule::For(header, line);
            count = header || !rule.IsItem(line) ? 0 : 1;
            while (inputlines::ReadRawLine(f, line))
                if (rule.IsItem(line)) ++count;
        }
    }
    std::fclose(f);
    return static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
}

bool CServerDlg::RefuseAddFile(const std::string& path, std::string& message) {
    message = kCantOpen;
    if (path.size() > kMaxPath) return true;
    // Only formats that can be cut into chunks: every later chunk reaches the client without
    // the file's first line, so a script, a network control file, a result file or a
    // single-header format (ABC2, CPAP, PrZ) would be misread.
    InputKind kind = InputKind::Simple;
    if (!ClassifyInputFile(path.c_str(), &kind)) return true;
    if (kind != InputKind::Simple && kind != InputKind::NewPGen && kind != InputKind::Abc && kind != InputKind::Abcd)
        return true;
    const std::string first = firstLineOf(path);
    if (startsWith(first, "ABCD ")) {
        AbcdBracket bracket;
        switch (ParseAbcdBracket(first, bracket)) {
            case BracketStatus::Ok: break;
            case BracketStatus::NoOpen: message = "Error first line is ABCD, but no '[' char found"; return true;
            case BracketStatus::NoClose: message = "Error first line is ABCD, but no ']' char found"; return true;
            case BracketStatus::BadValue: return true;
        }
    }
    // Every chunk is read by the reader of the file's kind, so a header that reader refuses
    // (a field out of range, an unknown type or mode) would make every chunk fail.
    if (kind != InputKind::Simple) {
        std::unique_ptr<InputFile> reader(OpenUntrustedInputFile(path.c_str(), nullptr, nullptr));
        if (!reader) return true;
    }
    return false;
}

void CServerDlg::OnAddFile() {
    const std::string path = pathEdit.Text();
    long given = std::strtol(lineCountEdit.Text().c_str(), nullptr, 10);
    const int32_t lineCnt = given > 0 && given <= INT32_MAX ? static_cast<int32_t>(given) : 0;
    {
        std::lock_guard<std::recursive_mutex> guard(queueLock);
        if (fileCount >= hubui::kMaxQueuedFiles) {
            pathEdit.Enable(false);
            addFileButton.Enable(false);
            return;
        }
    }

    bool stop = false;
    std::string refusal;
    if (path.empty() || !platform::PathExists(path)) {
        ui::MessageBox(this, kCantFind);
    } else if (!platform::IsRegularFile(path) || RefuseAddFile(path, refusal)) {
        ui::MessageBox(this, refusal.empty() ? kCantOpen : refusal);
    } else if (FILE* probe = std::fopen(path.c_str(), "r"); !probe) {
        ui::MessageBox(this, kCantOpen);
    } else {
        std::fclose(probe);
        // Counted before the lock is taken: a long file must not hold up serving.
        const int32_t lines = lineCnt != 0 ? lineCnt : CountItems(path);
        // A box waits for the operator, so it is shown only once the queue is free again.
        const char* box = QueueAddedFile(path, lines);
        if (box) {
            ui::MessageBox(this, box);
            stop = box == kNoData;
        }
    }
    if (stop) return;
    std::lock_guard<std::recursive_mutex> guard(queueLock);
    if (fileCount > 3) {
        pathEdit.Enable(false);
        addFileButton.Enable(false);
    }
    SaveSettings();
    UpdateTitle();
}

const char* CServerDlg::QueueAddedFile(const std::string& path, int32_t lines) {
    std::lock_guard<std::recursive_mutex> guard(queueLock);
    const bool queued = std::any_of(queue.begin(), queue.begin() + fileCount,
                                    [&](const InputFileInfo& s) { return sameFileName(s, path); });
    // Two slots reading one file would serve every line twice.
    if (queued || fileCount >= hubui::kMaxQueuedFiles) return kCantOpen;
    filesGrid.SetItemText(static_cast<int>(fileCount) + 1, 0, path);
    if (lines == 0) return kNoData;
    InputFileInfo& slot = queue[fileCount];
    slot = InputFileInfo{};
    slot.FileName = path;
    slot.nLines = lines;
    WriteFilesRow(static_cast<int>(fileCount) + 1, slot);
    ++fileCount;
    OpenQueueHead();
    lineCountEdit.SetText("0");
    pathEdit.SetText("");
    return nullptr;
}

void CServerDlg::RefreshFilesGrid() {
    std::lock_guard<std::recursive_mutex> guard(queueLock);
    if (fileCount == 0) return;
    bool removed = false;
    bool headRemoved = false;
    const int64_t now = NowSeconds();
    for (unsigned i = 0; i < fileCount;) {
        // A head still being read completes once its end is reached (FinishCurrentFile):
        // removing it now would leave its open file serving under the next file's name.
        if (queue[i].Completed() && !(i == 0 && currentFile)) {
            AddLogBoxLine(LocalTimeText("%H:%M %a %b %d - ", now) + " " + queue[i].FileName + " completed-1");
            RemoveSlot(i);
            removed = true;
            headRemoved = headRemoved || i == 0;
            continue;
        }
        WriteFilesRow(static_cast<int>(i) + 1, queue[i]);
        ++i;
    }
    if (!removed) return;
    if (fileCount == 0) {
        std::string done = LocalTimeText("%H:%M %a %b %d - ALL DONE!! (1)", now);
        filesGrid.SetItemText(1, 0, done);
        AddLogBoxLine(done);
    }
    pathEdit.Enable(true);
    addFileButton.Enable(true);
    if (headRemoved) {
        OpenQueueHead();
        OpenResultLogs();
    }
    UpdateTitle();
}

void CServerDlg::FinishCurrentFile() {
    std::lock_guard<std::recursive_mutex> guard(queueLock);
    if (fileCount == 0) return;
    if (currentFile) {
        std::fclose(currentFile);
        currentFile = nullptr;
    }
    const int64_t now = NowSeconds();
    InputFileInfo finished = queue[0];
    RemoveSlot(0);
    if (finished.nWip != 0) {
        // Items are still out: the file waits at the end of the queue for their results.
        finished.readToEnd = true;
        finished.nCurOffset = 0;
        finished.storedHeader.clear();
        queue[fileCount++] = finished;
    } else {
        AddLogBoxLine(LocalTimeText("%H:%M %a %b %d - ", now) + " " + finished.FileName + " completed-2");
    }
    headerLine.clear();
    hasHeader = false;
    OpenResultLogs();
    RefreshFilesGrid();
    if (fileCount == 0) {
        std::string done = LocalTimeText("%H:%M %a %b %d - ALL DONE!! (2)", now);
        ClearFilesRow(1);
        filesGrid.SetItemText(1, 0, done);
        AddLogBoxLine(done);
    }
    pathEdit.Enable(true);
    addFileButton.Enable(true);
    UpdateTitle();
    OpenQueueHead();
}
