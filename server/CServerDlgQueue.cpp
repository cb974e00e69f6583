// The window's side of the input-file queue: the Add File button and the Files grid rows and
// log lines the queue asks for.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/FileSystem.h"
#include "platform/ui/MessageBox.h"
#include "server/CServerDlg.h"

namespace {

constexpr char kCantFind[] = "Error, cant find listed file";

}  // namespace

void CServerDlg::AddLogLine(const std::string& line) {
    int index = logBox.AddString(line);
    logBox.SetCurSel(index);
}

void CServerDlg::ShowFilesRow(int row, const InputFileInfo& slot) {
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

void CServerDlg::SetFilesRowName(int row, const std::string& text) { filesGrid.SetItemText(row, 0, text); }

void CServerDlg::EnableAddFile(bool enable) {
    pathEdit.Enable(enable);
    addFileButton.Enable(enable);
}









void CServerDlg::OnAddFile() {
    const std::string path = pathEdit.Text();
    long given = std::strtol(lineCountEdit.Text().c_str(), nullptr, 10);
    const int32_t lineCnt = given > 0 && given <= INT32_MAX ? static_cast<int32_t>(given) : 0;
    {
        std::lock_guard<std::recursive_mutex> guard(inputs.lock);
        if (inputs.fileCount >= InputQueue::kMaxFiles) {
            EnableAddFile(false);
            return;
        }
    }

    bool stop = false;
    std::string refusal;
    if (path.empty() || !platform::PathExists(path)) {
        ui::MessageBox(this, kCantFind);
    } else if (!platform::IsRegularFile(path) || InputQueue::Refuses(path, refusal)) {
        ui::MessageBox(this, refusal.empty() ? InputQueue::kCantOpen : refusal);
    } else if (FILE* probe = std::fopen(path.c_str(), "r"); !probe) {
        ui::MessageBox(this, InputQueue::kCantOpen);
    } else {
        std::fclose(probe);
        // Counted before the lock is taken: a long file must not hold up serving.
        const int32_t lines = lineCnt != 0 ? lineCnt : InputQueue::CountItems(path);
        // A box waits for the operator, so it is shown only once the queue is free again.
        const char* box = inputs.Add(path, lines);
        if (box) {
            ui::MessageBox(this, box);
            stop = box == InputQueue::kNoData;
        } else {
            lineCountEdit.SetText("0");
            pathEdit.SetText("");
        }
    }
    if (stop) return;
    std::lock_guard<std::recursive_mutex> guard(inputs.lock);
    if (inputs.fileCount > 3) EnableAddFile(false);
    SaveSettings();
    UpdateTitle();
}



