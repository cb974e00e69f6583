// The input-file queue: its slots and counters, the open head file with its header and ABCD
// carry, the result logs of the head, Add File's checks and count, the removal of completed
// files, the rotation of a file read to its end, and the queue's part of the settings file.
#include "server/InputQueue.h"

#include <algorithm>
#include <filesystem>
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
#include "server/AbcdCarry.h"
#include "server/IniFile.h"
#include "server/HandOutStaging.h"
#include "server/InputLines.h"
#include "server/TimeText.h"

namespace {

constexpr size_t kMaxPath = 255;
constexpr size_t kHeaderRoom = 4096;  // 4095 characters and a NUL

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

// One file under two spellings ("big.txt", "./big.txt", a link to it) is one file.
bool sameFile(const InputFileInfo& slot, const std::string& path) {
    if (slot.FileName == path) return true;
    std::error_code error;
    return std::filesystem::equivalent(slot.FileName, path, error) && !error;
}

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

const char InputQueue::kCantOpen[] = "Error Opening the file!, Not added";
const char InputQueue::kNoData[] = "No data in the file!, Not added";

InputQueue::InputQueue(QueueHost& host) : host_(host) {}

InputQueue::~InputQueue() { Close(); }

void InputQueue::Close() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (currentFile) std::fclose(currentFile);
    currentFile = nullptr;
    ResultLogs.Close();
}

void InputQueue::RemoveSlot(unsigned index) {
    for (unsigned i = index; i + 1 < fileCount; ++i) queue[i] = queue[i + 1];
    queue[fileCount - 1] = InputFileInfo{};
    --fileCount;
    for (unsigned i = index; i < fileCount; ++i) host_.ShowFilesRow(static_cast<int>(i) + 1, queue[i]);
    host_.ClearFilesRow(static_cast<int>(fileCount) + 1);
}
void InputQueue::OpenResultLogs() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    const std::string name = fileCount != 0 ? queue[0].FileName : std::string();
    if (!ResultLogs.Open(name))
        host_.LogQueueEvent("Could not open every result log of " + (name.empty() ? std::string("Qorv-Hub-Default") : name));
}
void InputQueue::CheckHeaderLine() {
    std::lock_guard<std::recursive_mutex> guard(lock);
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
void InputQueue::PositionHeadFile() {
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
bool InputQueue::OpenHeadFile() {
    currentFile = std::fopen(queue[0].FileName.c_str(), "rb");
    if (!currentFile) {
        host_.LogQueueEvent("Could not open " + queue[0].FileName + " for serving");
        return false;
    }
    CheckHeaderLine();
    PositionHeadFile();
    return true;
}
void InputQueue::OpenQueueHead() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (currentFile || fileCount == 0) return;
    // A file read to its end only waits for its results; the first one with lines left to
    // hand out becomes the head.
    unsigned first = 0;
    while (first < fileCount && queue[first].readToEnd) ++first;
    if (first == fileCount) return;
    if (first != 0) {
        std::rotate(queue.begin(), queue.begin() + first, queue.begin() + first + 1);
        for (unsigned i = 0; i < fileCount; ++i) host_.ShowFilesRow(static_cast<int>(i) + 1, queue[i]);
    }
    OpenHeadFile();
    OpenResultLogs();
}
int32_t InputQueue::CountItems(const std::string& path) {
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
bool InputQueue::Refuses(const std::string& path, std::string& message) {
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
const char* InputQueue::Add(const std::string& path, int32_t lines) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    const bool queued = std::any_of(queue.begin(), queue.begin() + fileCount,
                                    [&](const InputFileInfo& s) { return sameFile(s, path); });
    // Two slots reading one file would serve every line twice.
    if (queued || fileCount >= kMaxFiles) return kCantOpen;
    host_.SetFilesRowName(static_cast<int>(fileCount) + 1, path);
    if (lines == 0) return kNoData;
    InputFileInfo& slot = queue[fileCount];
    slot = InputFileInfo{};
    slot.FileName = path;
    slot.nLines = lines;
    host_.ShowFilesRow(static_cast<int>(fileCount) + 1, slot);
    ++fileCount;
    OpenQueueHead();
    return nullptr;
}
void InputQueue::Refresh() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (fileCount == 0) return;
    bool removed = false;
    bool headRemoved = false;
    const int64_t now = host_.NowSeconds();
    for (unsigned i = 0; i < fileCount;) {
        // A head still being read completes once its end is reached (FinishHead):
        // removing it now would leave its open file serving under the next file's name.
        if (queue[i].Completed() && !(i == 0 && currentFile)) {
            host_.AddLogLine(LocalTimeText("%H:%M %a %b %d - ", now) + " " + queue[i].FileName + " completed-1");
            RemoveSlot(i);
            removed = true;
            headRemoved = headRemoved || i == 0;
            continue;
        }
        host_.ShowFilesRow(static_cast<int>(i) + 1, queue[i]);
        ++i;
    }
    if (!removed) return;
    if (fileCount == 0) {
        std::string done = LocalTimeText("%H:%M %a %b %d - ALL DONE!! (1)", now);
        host_.SetFilesRowName(1, done);
        host_.AddLogLine(done);
    }
    host_.EnableAddFile(true);
    if (headRemoved) {
        OpenQueueHead();
        OpenResultLogs();
    }
    host_.QueueChanged();
}
void InputQueue::FinishHead() {
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (fileCount == 0) return;
    if (currentFile) {
        std::fclose(currentFile);
        currentFile = nullptr;
    }
    const int64_t now = host_.NowSeconds();
    InputFileInfo finished = queue[0];
    RemoveSlot(0);
    if (finished.nWip != 0) {
        // Items are still out: the file waits at the end of the queue for their results.
        finished.readToEnd = true;
        finished.nCurOffset = 0;
        finished.storedHeader.clear();
        queue[fileCount++] = finished;
    } else {
        host_.AddLogLine(LocalTimeText("%H:%M %a %b %d - ", now) + " " + finished.FileName + " completed-2");
    }
    headerLine.clear();
    hasHeader = false;
    OpenResultLogs();
    Refresh();
    if (fileCount == 0) {
        std::string done = LocalTimeText("%H:%M %a %b %d - ALL DONE!! (2)", now);
        host_.ClearFilesRow(1);
        host_.SetFilesRowName(1, done);
        host_.AddLogLine(done);
    }
    host_.EnableAddFile(true);
    host_.QueueChanged();
    OpenQueueHead();
}

namespace {

std::string sectionName(unsigned index) { return "File" + std::to_string(index); }

std::string decimal(uint64_t value) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%" PRIu64, value);
    return buf;
}

std::string withoutLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace

InputQueue::SlotLoad InputQueue::LoadSlot(const IniFile& settings, unsigned a) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    const std::string section = sectionName(a);
    InputFileInfo slot;
    settings.ReadString(section.c_str(), "FileName", slot.FileName, "");
    if (slot.FileName.empty()) return SlotLoad::NoFileName;
    unsigned value = 0;
    settings.ReadInt(section.c_str(), "nLines", &value, 0);
    slot.nLines = static_cast<int32_t>(value);
    settings.ReadInt(section.c_str(), "nWip", &value, 0);
    slot.nWip = static_cast<int32_t>(value);
    settings.ReadInt(section.c_str(), "nDone", &value, 0);
    slot.nDone = static_cast<int32_t>(value);
    settings.ReadInt(section.c_str(), "nSkipped", &value, 0);
    slot.nSkipped = static_cast<int32_t>(value);
    std::string offset;
    settings.ReadString(section.c_str(), "nCurOffset", offset, "0");
    slot.nCurOffset = static_cast<int64_t>(std::strtoull(offset.c_str(), nullptr, 10));
    settings.ReadBool(section.c_str(), "ReadToEnd", &slot.readToEnd, false);
    settings.ReadString(section.c_str(), "HeaderLine", slot.storedHeader, "", 4095);

    FILE* probe = std::fopen(slot.FileName.c_str(), "r");
    if (!probe) {
        // The queue is compacted, so the files that remain keep their order and the next
        // save lists them; this line is the operator's record of the one dropped.
        char text[600];
        std::snprintf(text, sizeof text,
                      "Dropped %s from the queue: it no longer opens (lines %d, wip %d, done %d, skipped %d)",
                      slot.FileName.c_str(), slot.nLines, slot.nWip, slot.nDone, slot.nSkipped);
        host_.LogQueueEvent(text);
        return SlotLoad::Dropped;
    }
    std::fclose(probe);
    queue[fileCount] = slot;
    host_.ShowFilesRow(static_cast<int>(fileCount) + 1, queue[fileCount]);
    ++fileCount;
    return SlotLoad::Loaded;
}

void InputQueue::RecoverHandOuts(const std::string& dataFolder) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    // A hand-out is the client's once the position after it was saved; one the saved queue
    // does not cover never reached its client and is dropped, so its lines are served again.
    handoutstaging::Recover(dataFolder, [this](const std::string& fileName, const handoutstaging::Position& pos) {
        for (unsigned i = 0; i < fileCount; ++i) {
            const InputFileInfo& slot = queue[i];
            if (slot.FileName != fileName) continue;
            if (slot.readToEnd) return true;
            return !pos.end && slot.nCurOffset >= pos.offset;
        }
        return false;
    });
}

void InputQueue::AppendSettings(std::vector<platform::ProfileFile::SectionEntries>& sections) const {
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (unsigned i = 0; i < fileCount; ++i) {
        const InputFileInfo& slot = queue[i];
        // Only the head's ABCD header moves on as it is served; an empty value elsewhere
        // keeps a section reused by another file from inheriting a stale one.
        std::string carried;
        if (i == 0 && currentFile && hasHeader && headerLine.compare(0, 5, "ABCD ") == 0)
            carried = withoutLineEnd(headerLine);
        sections.push_back({sectionName(i),
                            {{"FileName", slot.FileName},
                             {"nLines", decimal(static_cast<uint32_t>(slot.nLines))},
                             {"nWip", decimal(static_cast<uint32_t>(slot.nWip))},
                             {"nDone", decimal(static_cast<uint32_t>(slot.nDone))},
                             {"nCurOffset", decimal(static_cast<uint64_t>(slot.nCurOffset))},
                             {"nSkipped", decimal(static_cast<uint32_t>(slot.nSkipped))},
                             {"ReadToEnd", slot.readToEnd ? "true" : "false"},
                             {"HeaderLine", carried}}});
    }
}

InputQueue::Snapshot InputQueue::Save() const {
    std::lock_guard<std::recursive_mutex> guard(lock);
    Snapshot snapshot;
    snapshot.queue = queue;
    snapshot.fileCount = fileCount;
    if (currentFile && fileCount != 0) {
        snapshot.headName = queue[0].FileName;
        snapshot.headOffset = static_cast<int64_t>(ftello(currentFile));
    }
    snapshot.headerLine = headerLine;
    snapshot.hasHeader = hasHeader;
    return snapshot;
}

void InputQueue::Restore(const Snapshot& snapshot) {
    std::lock_guard<std::recursive_mutex> guard(lock);
    const std::string head = currentFile && fileCount != 0 ? queue[0].FileName : std::string();
    // Add File may have queued a file meanwhile.
    std::vector<InputFileInfo> added;
    for (unsigned i = 0; i < fileCount; ++i) {
        const bool known = std::any_of(snapshot.queue.begin(), snapshot.queue.begin() + snapshot.fileCount,
                                       [&](const InputFileInfo& s) { return s.FileName == queue[i].FileName; });
        if (!known) added.push_back(queue[i]);
    }
    const unsigned shownBefore = fileCount;
    queue = snapshot.queue;
    fileCount = snapshot.fileCount;
    for (const InputFileInfo& slot : added)
        if (fileCount < kMaxFiles) queue[fileCount++] = slot;
    headerLine = snapshot.headerLine;
    hasHeader = snapshot.hasHeader;
    const bool sameHead = !head.empty() && head == snapshot.headName;
    if (!sameHead) {
        if (currentFile) std::fclose(currentFile);
        currentFile = nullptr;
        if (!snapshot.headName.empty()) {
            currentFile = std::fopen(snapshot.headName.c_str(), "rb");
            if (!currentFile) host_.LogQueueEvent("Could not open " + snapshot.headName + " for serving");
        }
        OpenResultLogs();
    }
    if (currentFile) fseeko(currentFile, static_cast<off_t>(snapshot.headOffset), SEEK_SET);
    for (unsigned i = 0; i < fileCount; ++i) host_.ShowFilesRow(static_cast<int>(i) + 1, queue[i]);
    for (unsigned i = fileCount; i < shownBefore; ++i) host_.ClearFilesRow(static_cast<int>(i) + 1);
    host_.QueueChanged();
}
