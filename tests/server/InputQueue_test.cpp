// The input-file queue without a window: a recording host stands in for the main dialog, so
// the queue's rows, log lines and rotation are seen as the dialog would be told them.
#include "server/InputQueue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/ScopedWorkDir.h"

namespace {

class RecordingQueueHost : public QueueHost {
public:
    void ShowFilesRow(int row, const InputFileInfo& slot) override {
        rows.push_back(std::to_string(row) + " " + slot.FileName + " " + std::to_string(slot.nWip));
    }
    void ClearFilesRow(int row) override { rows.push_back(std::to_string(row) + " cleared"); }
    void SetFilesRowName(int row, const std::string& text) override { rows.push_back(std::to_string(row) + " " + text); }
    void AddLogLine(const std::string& line) override { log.push_back(line); }
    void EnableAddFile(bool enable) override { addFileEnabled = enable; }
    void QueueChanged() override { ++changes; }
    void LogQueueEvent(const std::string& text) override { events.push_back(text); }
    int64_t NowSeconds() override { return 1700000000; }

    bool Logged(const std::string& part) const {
        for (const std::string& line : log)
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

    std::vector<std::string> rows, log, events;
    bool addFileEnabled = true;
    int changes = 0;
};

TEST(InputQueue, AFileReadToItsEndWaitsAtTheBackAndLeavesOnceReported) {
    ScopedWorkDir work;
    std::ofstream("a.txt") << "a1\na2\n";
    std::ofstream("b.txt") << "b1\n";
    RecordingQueueHost host;
    InputQueue queue(host);
    EXPECT_EQ(InputQueue::CountItems("a.txt"), 2);
    EXPECT_EQ(queue.Add("a.txt", 2), nullptr);
    EXPECT_EQ(queue.Add("b.txt", 1), nullptr);
    // One file, one slot, however it is spelled.
    std::filesystem::create_directory("sub");
    std::filesystem::create_symlink("../a.txt", "sub/link.txt");
    for (const char* spelling : {"a.txt", "./a.txt", "sub/../a.txt", "sub/link.txt"})
        EXPECT_STREQ(queue.Add(spelling, 2), InputQueue::kCantOpen) << spelling;
    ASSERT_NE(queue.currentFile, nullptr);
    EXPECT_EQ(queue.queue[0].FileName, "a.txt");

    // The hand-out took both lines and closed the file: a.txt goes to the back, b.txt is
    // opened at once.
    std::fclose(queue.currentFile);
    queue.currentFile = nullptr;
    queue.queue[0].nWip = 2;
    queue.FinishHead();
    ASSERT_EQ(queue.fileCount, 2u);
    EXPECT_EQ(queue.queue[0].FileName, "b.txt");
    EXPECT_EQ(queue.queue[1].FileName, "a.txt");
    EXPECT_TRUE(queue.queue[1].readToEnd);
    EXPECT_NE(queue.currentFile, nullptr);

    // Its two items reported: it completes and leaves.
    queue.queue[1].nWip = 0;
    queue.queue[1].nDone = 2;
    queue.Refresh();
    EXPECT_EQ(queue.fileCount, 1u);
    EXPECT_TRUE(host.Logged(" a.txt completed-1"));
    EXPECT_TRUE(host.addFileEnabled);
    EXPECT_GT(host.changes, 0);
}

}  // namespace
