// The log drop-down: lines copied from the model as they are added (never all again), and
// a list window that grabs the mouse while it is open, like a combo box's list.
#include "platform/ui/fltk/LogDropDown.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Menu_Window.H>
#include <FL/Fl_Output.H>

#include <algorithm>

#include "platform/ui/Dialog.h"
#include "platform/ui/LogBox.h"
#include "platform/ui/fltk/FltkText.h"

namespace ui::fltk {
namespace {

// Pull keeps a copy of the log in lines_ and shows the selected line in a read-only field.
// OpenList shows the list window and stays in a nested loop while it is open. A pick, a click
// outside or Escape ends in ChooseFromList, which stores chosenIndex_ and lowers listOpen_; the
// loop's condition sees that, and OpenList takes the window down and passes the choice to the
// model. listOpen_ also keeps a second list from opening.
constexpr int kArrowWidth = 22;
constexpr int kVisibleLines = 12;
constexpr int kLineHeight = 18;

}  // namespace

// The open list: a borderless window under the edit part holding every line.
class LogDropDown::List : public Fl_Menu_Window {
public:
    List(LogDropDown& owner, int x, int y, int w, int h)
        : Fl_Menu_Window(x, y, w, h), owner_(owner), browser_(new Fl_Hold_Browser(0, 0, w, h)) {
        // The browser was made while this window was the current group, so it is a child and is
        // deleted with it. Closing the group keeps later widgets out.
        end();
        browser_->format_char(0);  // "@" at a line's start is text, not a format
        browser_->textsize(12);
        browser_->when(FL_WHEN_RELEASE);
        browser_->callback(onPick, this);
        // The browser gets its lines once, here; lines pulled while the list is open show up at
        // the next opening.
        for (const std::string& line : owner_.lines_) browser_->add(line.c_str());
        if (owner_.selected_ >= 0) {
            // Browser lines count from 1 and lines_ from 0, hence the shift here and back in
            // onPick.
            browser_->value(owner_.selected_ + 1);
            browser_->middleline(owner_.selected_ + 1);
        } else {
            browser_->bottomline(browser_->size());
        }
        clear_border();
        set_modal();
    }

    int handle(int event) override {
        // Under the mouse grab, clicks elsewhere arrive here too, in this window's coordinates, so
        // they can be negative or beyond its size.
        if (event == FL_PUSH && (Fl::event_x() < 0 || Fl::event_y() < 0 || Fl::event_x() >= w() || Fl::event_y() >= h())) {
            owner_.ChooseFromList(-1);  // a click outside dismisses the list
            return 1;
        }
        if (event == FL_KEYBOARD && Fl::event_key() == FL_Escape) {
            owner_.ChooseFromList(-1);
            return 1;
        }
        return Fl_Menu_Window::handle(event);
    }

private:
    static void onPick(Fl_Widget*, void* self) {
        auto* list = static_cast<List*>(self);
        int line = list->browser_->value();
        // 0 means that no line is picked, and the list stays open.
        if (line > 0) list->owner_.ChooseFromList(line - 1);
    }

    LogDropDown& owner_;
    Fl_Hold_Browser* browser_;
};

LogDropDown::LogDropDown(LogBox& model, ViewHost& host, int x, int y, int w, int h)
    : Fl_Group(x, y, w, h), ControlView(model, model.Id()), host_(host) {
    edit_ = new Fl_Output(x, y, w - kArrowWidth, h);
    edit_->textsize(12);
    arrow_ = new Fl_Button(x + w - kArrowWidth, y, kArrowWidth, h, "@-22>");
    arrow_->callback(onArrow, this);
    end();
}

void LogDropDown::onArrow(Fl_Widget*, void* self) { static_cast<LogDropDown*>(self)->OpenList(); }

void LogDropDown::Pull() {
    if (!model_) return;
    LogBox& box = *static_cast<LogBox*>(model_);
    LogBox::Update update = box.UpdateSince(copied_);
    if (update.added < copied_) lines_.clear();  // a model that was replaced
    for (std::string& line : update.fresh) lines_.push_back(std::move(line));
    // The model's bound drops its oldest lines; the copy drops the same ones.
    const size_t kept = static_cast<size_t>(std::min<uint64_t>(update.added, box.MaxLines()));
    if (lines_.size() > kept) lines_.erase(lines_.begin(), lines_.end() - static_cast<std::ptrdiff_t>(kept));
    copied_ = update.added;
    selected_ = update.selected;
    const std::string shown = selected_ >= 0 && selected_ < static_cast<int>(lines_.size())
                                  ? lines_[static_cast<size_t>(selected_)]
                                  : std::string();
    if (shown != edit_->value()) edit_->value(shown.c_str());
    PullEnabled();
}

std::string LogDropDown::EditText() const { return edit_->value(); }

int LogDropDown::OpenList() {
    if (listOpen_ || !window()) return -1;
    // An empty log still gets a list one line high. 3 lines make 3 * 18 + 4 = 58 pixels, 40 lines
    // are held to 12 and make 220.
    const int visible = std::clamp(static_cast<int>(lines_.size()), 1, kVisibleLines);
    List list(*this, window()->x_root() + x(), window()->y_root() + y() + h(), w(), visible * kLineHeight + 4);
    list_ = &list;
    listOpen_ = true;
    int chosen = -1;
    // Stays -1 when the loop ends because the dialog or the model has gone, not through a choice.
    chosenIndex_ = -1;
    list.show();
    Fl::grab(&list);
    // The list goes with its dialog when that ends meanwhile.
    host_.RunNestedLoop([this] { return !listOpen_ || !model_ || !model_->Owner() || model_->Owner()->HasEnded(); });
    // Lowered here too, since the loop can end without a call of ChooseFromList.
    listOpen_ = false;
    Fl::grab(nullptr);
    list.hide();
    list_ = nullptr;
    chosen = chosenIndex_;
    // The model may have gone during the loop, so it is tested again. The edit part follows at the
    // next Pull.
    if (chosen >= 0 && model_) static_cast<LogBox*>(model_)->SetCurSel(chosen);
    return chosen;
}

// The call can come from the list's own event handler, so the window is not taken down here but in
// OpenList, once the loop has returned.
void LogDropDown::ChooseFromList(int index) {
    if (!listOpen_) return;
    chosenIndex_ = index;
    listOpen_ = false;
}

void LogDropDown::Describe(std::string& out) const {
    out += "log " + std::to_string(id_) + " count=" + std::to_string(lines_.size()) +
           " selected=" + std::to_string(selected_) + " value=" + DumpText(edit_->value()) + "\n";
    for (size_t i = 0; i < lines_.size(); ++i)
        out += "line " + std::to_string(id_) + " " + std::to_string(i) + " " + DumpText(lines_[i]) + "\n";
}

}  // namespace ui::fltk
