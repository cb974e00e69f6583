// Building a dialog's window from its layout and keeping the window in step with the
// dialog. Views are made by the control's type; a placed id without a control is skipped.
#include "platform/ui/fltk/DialogWindow.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include "platform/ui/Button.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/EditField.h"
#include "platform/ui/Grid.h"
#include "platform/ui/LogBox.h"
#include "platform/ui/Message.h"
#include "platform/ui/StaticText.h"
#include "platform/ui/fltk/ButtonView.h"
#include "platform/ui/fltk/EditView.h"
#include "platform/ui/fltk/FltkText.h"
#include "platform/ui/fltk/GridView.h"
#include "platform/ui/fltk/IconArt.h"
#include "platform/ui/fltk/LogDropDown.h"
#include "platform/ui/fltk/MenuBarRow.h"
#include "platform/ui/fltk/PngWriter.h"
#include "platform/ui/fltk/TextView.h"
#include "platform/ui/fltk/TrayIndicator.h"

namespace ui::fltk {
namespace {

// Builds FLTK widgets from a dialog's layout and then carries state both ways. PullWindow and
// PullControls copy the model into the widgets, while the close box and window-manager changes are
// posted to the dialog as messages, and the window follows once the model has changed. The views
// are kept in creation order for pulls and dumps, with a map from control to view beside them.
// Detach cuts the link when the dialog goes, after which the window keeps only its own copies.
constexpr int kWindowIconSize = 32;
constexpr int kIndicatorSize = 22;

// A group box: an engraved frame with its caption on the top line.
class GroupFrame : public Fl_Widget {
public:
    GroupFrame(const std::string& caption, const LayoutRect& r)
        : Fl_Widget(r.x, r.y, r.w, r.h), caption_(caption) {}
    void draw() override {
        fl_font(FL_HELVETICA, 12);
        // The font must be set before this, as the height and width below are measured in it.
        // Starting the frame half a line down makes its top edge run through the middle of the
        // caption.
        const int half = fl_height() / 2;
        fl_draw_box(FL_ENGRAVED_FRAME, x(), y() + half, w(), h() - half, FL_BACKGROUND_COLOR);
        const int tw = static_cast<int>(fl_width(caption_.c_str()));
        fl_color(FL_BACKGROUND_COLOR);
        // Clears the frame line behind the caption, with 3 pixels to spare on each side: for a
        // caption 50 wide the strip covers x+6 to x+62 and the text x+9 to x+59.
        fl_rectf(x() + 6, y(), tw + 6, fl_height());
        fl_color(FL_FOREGROUND_COLOR);
        fl_draw(caption_.c_str(), x() + 9, y(), tw, fl_height(), FL_ALIGN_LEFT, nullptr, 0);
    }

private:
    std::string caption_;
};

// A fixed label beside a control ("Line Cnt").
class FixedLabel : public Fl_Widget {
public:
    FixedLabel(const std::string& text, const LayoutRect& r) : Fl_Widget(r.x, r.y, r.w, r.h), text_(text) {}
    void draw() override {
        fl_color(FL_FOREGROUND_COLOR);
        fl_font(FL_HELVETICA, 12);
        fl_draw(text_.c_str(), x(), y(), w(), h(), FL_ALIGN_LEFT, nullptr, 0);
    }

private:
    std::string text_;
};

// The dialog's icon inside the window (the About box).
class DialogIcon : public Fl_Widget {
public:
    // The icon number is read once here, so drawing does not need the dialog after it has closed.
    DialogIcon(Dialog& dialog, const LayoutRect& r) : Fl_Widget(r.x, r.y, r.w, r.h), icon_(dialog.Icon(true)) {}
    void draw() override { DrawTrayFace(icon_, x(), y(), w(), h()); }

private:
    const int icon_;
};

const char* stateName(Dialog::ShowState s) {
    switch (s) {
        case Dialog::ShowState::Normal: return "normal";
        case Dialog::ShowState::Hidden: return "hidden";
        case Dialog::ShowState::Minimized: return "minimized";
    }
    return "?";
}

}  // namespace

DialogWindow::DialogWindow(Dialog& dialog, ViewHost& host, const DialogLayout& layout, bool mainWindow)
    : Fl_Double_Window(layout.width, layout.height), dialog_(&dialog), host_(host), main_(mainWindow) {
    const bool menus = dialog.MenuBar().Count() > 0;
    const int top = menus ? MenuBarRow::kHeight : 0;
    // The layout's height does not include the menu row, so the window grows by it. The equal
    // minimum and maximum on the next line then fix the size.
    size(layout.width, layout.height + top);
    size_range(w(), h(), w(), h());
    xclass("Qorv_Hub");
    callback(onCloseBox);
    if (menus) menuRow_ = new MenuBarRow(dialog, host, 0, 0, w());
    // The base constructor has made this window the current FLTK group, so widgets created from
    // here until end() become its children.
    build(layout, top);
    if (main_) {
        // Centred in the menu row, or 4 pixels from the top without one. In a window 400 wide it
        // starts at 374 and ends 4 pixels short of the right edge. Being created last, it is drawn
        // over its earlier siblings.
        indicator_ = new TrayIndicator(host, w() - kIndicatorSize - 4, (top ? (top - kIndicatorSize) / 2 : 4),
                                       kIndicatorSize, kIndicatorSize);
    }
    end();
    title_ = dialog.Title();
    copy_label(title_.c_str());
}

// Nothing to delete by hand: FLTK destroys a group's children along with it.
DialogWindow::~DialogWindow() = default;

void DialogWindow::build(const DialogLayout& layout, int top) {
    // Layout positions count from below the menu row, so each rectangle moves down by its height.
    auto shifted = [top](LayoutRect r) {
        r.y += top;
        return r;
    };
    for (const Decoration& d : layout.decorations) {
        const LayoutRect r = shifted(d.rect);
        switch (d.kind) {
            // The pointers are not kept, as the window owns these widgets as its children.
            case Decoration::Kind::GroupBox: new GroupFrame(d.text, r); break;
            case Decoration::Kind::Label: new FixedLabel(d.text, r); break;
            case Decoration::Kind::Icon: new DialogIcon(*dialog_, r); break;
        }
        // Decorations are not views and have no Describe, so their dump lines are made here.
        if (d.kind == Decoration::Kind::GroupBox) frames_.push_back("frame " + DumpText(d.text));
        if (d.kind == Decoration::Kind::Label) frames_.push_back("label " + DumpText(d.text));
    }
    for (const ControlPlacement& p : layout.controls) {
        Control* control = dialog_->FindControl(p.id);
        if (!control) continue;
        const LayoutRect r = shifted(p.rect);
        ControlView* view = nullptr;
        // The control's type picks the view, and a style bit is looked at only in the branch it
        // concerns.
        if (auto* button = dynamic_cast<Button*>(control)) {
            view = new ButtonView(*button, r.x, r.y, r.w, r.h, (p.style & kDefaultButton) != 0);
        } else if (auto* edit = dynamic_cast<EditField*>(control)) {
            view = new EditView(*edit, r.x, r.y, r.w, r.h, (p.style & kNumericEdit) != 0);
        } else if (auto* text = dynamic_cast<StaticText*>(control)) {
            view = new TextView(*text, r.x, r.y, r.w, r.h, (p.style & kCentredText) != 0);
        } else if (auto* log = dynamic_cast<LogBox*>(control)) {
            view = new LogDropDown(*log, host_, r.x, r.y, r.w, r.h);
        } else if (auto* grid = dynamic_cast<Grid*>(control)) {
            view = new GridView(*grid, r.x, r.y, r.w, r.h);
        }
        // A control of a type not handled above gets no widget.
        if (!view) continue;
        views_.push_back(view);
        byControl_[control] = view;
    }
}

// The pointer serves as a key and is not followed. After Detach the map is empty, so the answer is
// null.
ControlView* DialogWindow::ViewOf(const Control* control) const {
    auto it = byControl_.find(control);
    return it == byControl_.end() ? nullptr : it->second;
}

ControlView* DialogWindow::ViewById(int id) const {
    for (ControlView* v : views_) {
        if (v->Id() == id) return v;
    }
    return nullptr;
}

void DialogWindow::PullControls() {
    for (ControlView* v : views_) v->Pull();
}

void DialogWindow::ShowIndicator(int icon, const std::string& tooltip) {
    if (indicator_) indicator_->Show(icon, tooltip);
}

void DialogWindow::PullWindow() {
    if (!dialog_) return;
    const std::string title = dialog_->Title();
    if (title != title_) {
        title_ = title;
        copy_label(title_.c_str());
    }
    // Without a tray the taskbar entry stands for the tray icon, so it wears its face.
    int icon = dialog_->Icon(true);
    // An indicator icon of 0 means none is shown, and the dialog's own icon stays.
    if (indicator_ && indicator_->Icon() != 0) icon = indicator_->Icon();
    if (icon != windowIcon_) {
        // Remembered even when there is no image for the number; the window then keeps its former
        // icon and the lookup is not repeated at each pull.
        windowIcon_ = icon;
        if (const Fl_RGB_Image* image = IconImage(icon, kWindowIconSize)) this->icon(image);
    }
    if (menuRow_) menuRow_->Pull();
    // Comes last, so that a window shown for the first time already has its title and icon.
    pullState();
}

void DialogWindow::pullState() {
    pullShowState();
    // Each X window of ours reports its WM_STATE changes (a new one after every hide).
    if (shown() && fl_xid(this) != watchedXid_) {
        watchedXid_ = fl_xid(this);
        XWindowAttributes a;
        if (XGetWindowAttributes(fl_display, watchedXid_, &a))
            XSelectInput(fl_display, watchedXid_, a.your_event_mask | PropertyChangeMask);
    }
}

void DialogWindow::pullShowState() {
    switch (dialog_->State()) {
        case Dialog::ShowState::Normal:
            // In FLTK an iconized window is still shown() but not visible(). Testing both avoids a
            // show() on a window already in view, which would raise it at each pull.
            if (!shown() || !visible()) show();
            break;
        case Dialog::ShowState::Minimized:
            // Skipped when the window is already iconic, as after the person minimized it and the
            // model followed.
            if (!shown() || visible()) iconize();
            break;
        case Dialog::ShowState::Hidden:
            if (host_.IconInTray()) {
                if (shown()) hide();
            } else if (!shown() || visible()) {
                iconize();  // there is no tray to bring it back from
            }
            break;
    }
}

void DialogWindow::Detach() {
    // Cleared before the hide below, so events that the hide causes find no dialog to post to.
    dialog_ = nullptr;
    for (ControlView* v : views_) v->Detach();
    if (menuRow_) menuRow_->Detach();
    // The keys point to controls that may be gone; views_ stays for the dump.
    byControl_.clear();
    hide();
}

// FLTK calls this for the close box and for Escape. Since it replaces the default callback, which
// would hide the window, the window stays until the dialog itself decides to close.
void DialogWindow::onCloseBox(Fl_Widget* w, void*) {
    auto* window = static_cast<DialogWindow*>(w);
    if (!window->dialog_) return;
    // Both tests are needed, as event_key can still hold an earlier key when the close box is
    // clicked.
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) {
        window->dialog_->Post(kCommand, kIdCancel, 0);  // Escape is the Cancel command
    } else {
        window->dialog_->Post(kClose, 0, 0);
    }
}

void DialogWindow::WindowManagerState(long state) {
    if (!dialog_) return;
    constexpr long kNormal = 1, kIconic = 3;  // ICCCM NormalState, IconicState
    const Dialog::ShowState shown = dialog_->State();
    // Posts only when the report differs from the model, so the window's own changes do not echo
    // back: when pullShowState iconizes for Minimized, the report of 3 finds the model no longer
    // Normal and nothing is sent.
    if (state == kIconic && shown == Dialog::ShowState::Normal) {
        dialog_->Post(kSysCommand, kScMinimize, 0);
    } else if (state == kNormal && shown != Dialog::ShowState::Normal) {
        // Restored from the taskbar; without a tray that entry stands for the tray icon.
        if (main_ && shown == Dialog::ShowState::Hidden && !host_.IconInTray() && host_.TrayIconShown()) {
            host_.TrayMouse(kLButtonDblClk);
        } else {
            dialog_->Post(kSysCommand, kScRestore, 0);
        }
    }
}

void DialogWindow::Describe(std::string& out) const {
    const int indicatorIcon = indicator_ ? indicator_->Icon() : 0;
    // The title is the window's copy but the state is the model's, so a dump taken before a pull
    // can show the two out of step.
    out += "window title=" + DumpText(title_) + " state=" + (dialog_ ? stateName(dialog_->State()) : "closed") +
           " shown=" + (const_cast<DialogWindow*>(this)->shown() ? "1" : "0") + " visible=" + (visible() ? "1" : "0") +
           " width=" + std::to_string(w()) + " height=" + std::to_string(h()) + " icon=" + std::to_string(windowIcon_) +
           "\n";
    if (menuRow_) menuRow_->Describe(out);
    for (const std::string& f : frames_) out += f + "\n";
    if (indicator_) {
        out += "indicator icon=" + std::to_string(indicatorIcon) +
               " tooltip=" + DumpText(indicator_->TooltipText()) + "\n";
    }
    for (const ControlView* v : views_) v->Describe(out);
}

bool DialogWindow::WriteScreenshot(const std::string& path) {
    if (!shown() || !visible()) return false;
    // Pending redraws must reach the X server and be carried out before the pixels are read, or
    // the picture would show older contents.
    Fl::flush();
    XSync(fl_display, False);
    make_current();
    // With no buffer given and alpha 0, FLTK allocates three bytes per pixel, which the caller
    // must free with delete[].
    uchar* rgb = fl_read_image(nullptr, 0, 0, w(), h());
    if (!rgb) return false;
    const bool ok = WritePng(path, w(), h(), rgb);
    delete[] rgb;
    return ok;
}

}  // namespace ui::fltk
