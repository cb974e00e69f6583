// Window messages of the UI layer: the numbers the dialog code compares keep their Windows
// values, so the program's own message numbers (1690, 1691, 2024, 6740) sit beside them.
#pragma once
#include <cstdint>

namespace ui {

struct Message {
    uint32_t id = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

constexpr uint32_t kClose = 0x0010;          // the window's close box
constexpr uint32_t kNotify = 0x004E;         // a control tells its dialog: wParam id, lParam kind+cell
constexpr uint32_t kCommand = 0x0111;        // wParam: command of a button or menu item
constexpr uint32_t kSysCommand = 0x0112;     // wParam: system-menu command
constexpr uint32_t kTimer = 0x0113;          // wParam: timer id
constexpr uint32_t kInitMenuPopup = 0x0117;  // sent before a menu opens; wParam: the Menu*
constexpr uint32_t kLButtonDblClk = 0x0203;  // tray notification: left double click
constexpr uint32_t kRButtonUp = 0x0205;      // tray notification: right click
constexpr uint32_t kUser = 0x0400;           // first number free for a program's own messages

// Commands every dialog knows.
constexpr uint32_t kIdOk = 1;
constexpr uint32_t kIdCancel = 2;  // also what the Escape key sends

// System commands; compare them with their low four bits cleared.
constexpr uint32_t kScMinimize = 0xF020;
constexpr uint32_t kScClose = 0xF060;
constexpr uint32_t kScRestore = 0xF120;

// Notification kinds in the high half of a kNotify lParam.
constexpr uint32_t kNotifyRightClick = 1;

// A grid cell packed into a kNotify lParam: kind in bits 48-63, row in 24-47, column in 0-23.
constexpr intptr_t PackCellNotice(uint32_t kind, int row, int col) {
    return static_cast<intptr_t>((static_cast<uint64_t>(kind) << 48) |
                                 ((static_cast<uint64_t>(row) & 0xFFFFFF) << 24) |
                                 (static_cast<uint64_t>(col) & 0xFFFFFF));
}
constexpr uint32_t NoticeKind(intptr_t l) { return static_cast<uint32_t>(static_cast<uint64_t>(l) >> 48); }
constexpr int NoticeRow(intptr_t l) { return static_cast<int>((static_cast<uint64_t>(l) >> 24) & 0xFFFFFF); }
constexpr int NoticeColumn(intptr_t l) { return static_cast<int>(static_cast<uint64_t>(l) & 0xFFFFFF); }

}  // namespace ui
