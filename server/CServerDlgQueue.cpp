// The window's side of the input-file queue: the Add File button and the Files grid rows and
// log lines the queue asks for.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "server/CServerDlg.h"

void CServerDlg::AddLogLine(const std::string& line) {
    int index = logBox.AddString(line);
    logBox.SetCurSel(index);
}

// Writes the six cells of the row anew, so the queue may call it after a change to any of the
// counters.
void CServerDlg::ShowFilesRow(int row, const InputFileInfo& slot) {
    filesGrid.SetItemText(row, 0, slot.FileName);
    filesGrid.SetItemText(row, 1, std::to_string(slot.nLines));
    filesGrid.SetItemText(row, 2, std::to_string(slot.nWip));
    filesGrid.SetItemText(row, 3, std::to_string(slot.nDone));
    filesGrid.SetItemText(row, 4, std::to_string(slot.nSkipped));
    filesGrid.SetItemText(row, 5, std::to_string(slot.ToDo()));
}

void CServerDlg::ClearFilesRow(int row) {
    // Blanks the same six columns ShowFilesRow fills; the row itself stays in the grid.
    for (int col = 0; col < 6; ++col) filesGrid.SetItemText(row, col, "");
}

void CServerDlg::SetFilesRowName(int row, const std::string& text) { filesGrid.SetItemText(row, 0, text); }

// The path field and the button change together; the line count field is left as it is.
void CServerDlg::EnableAddFile(bool enable) {
    pathEdit.Enable(enable);
    addFileButton.Enable(enable);
}

void CServerDlg::OnAddFile() {
    long given = std::strtol(lineCountEdit.Text().c_str(), nullptr, 10);
    // An empty field, text without a leading number, zero or a negative number is passed on as 0;
    // "5000" gives 5000.
    const int32_t lineCnt = given > 0 && given <= INT32_MAX ? static_cast<int32_t>(given) : 0;
    // When the core refuses the file, both fields keep what the operator typed, so it can be
    // corrected and tried again.
    if (!core.AddFile(pathEdit.Text(), lineCnt)) return;
    lineCountEdit.SetText("0");
    pathEdit.SetText("");
}
