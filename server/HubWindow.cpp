// The main window's layout in pixels: the Add File row and the Files grid in the "Input
// File(s) Information" frame, the active-clients count and the Clients grid in the
// "Clients Information" frame, the log drop-down at the bottom. The grids are as wide as
// their columns (Files 644, Clients 673 pixels) with room for a scroll bar.
#include "server/HubWindow.h"

#include <cstdlib>
#include <typeindex>

#include "platform/ui/fltk/FltkBackend.h"
#include "platform/ui/fltk/WindowLayout.h"
#include "server/CServerDlg.h"

namespace {

using ui::fltk::ControlPlacement;
using ui::fltk::Decoration;
using ui::fltk::DialogLayout;

DialogLayout mainWindowLayout() {
    DialogLayout l;
    l.width = 728;
    l.height = 606;
    l.decorations = {
        {Decoration::Kind::GroupBox, "Input File(s) Information", {6, 4, 716, 224}},
        {Decoration::Kind::Label, "Line Cnt", {492, 26, 52, 24}},
        {Decoration::Kind::GroupBox, "Clients Information", {6, 234, 716, 334}},
    };
    l.controls = {
        {hubui::kPathEdit, {14, 26, 470, 24}, 0},
        {hubui::kLineCountEdit, {546, 26, 70, 24}, ui::fltk::kNumericEdit},
        {hubui::kAddFileButton, {624, 25, 90, 26}, ui::fltk::kDefaultButton},
        {hubui::kFilesGrid, {14, 58, 700, 162}, 0},
        {hubui::kActiveClientsText, {14, 254, 700, 20}, ui::fltk::kCentredText},
        {hubui::kClientsGrid, {14, 278, 700, 282}, 0},
        {hubui::kLogBox, {6, 574, 716, 26}, 0},
    };
    return l;
}

}  // namespace

bool UseHubWindow() {
    ui::fltk::RegisterDialogLayout(std::type_index(typeid(CServerDlg)), mainWindowLayout());
    ui::fltk::FltkBackend* window = ui::fltk::InstallWindowBackend();
    if (!window) return false;
    const char* probe = std::getenv("QORV_UI_PROBE");
    window->CatchSignals(probe ? probe : "");
    return true;
}
