// The window's widget for one control of the model. A view copies what the model holds
// when told to (Pull, on the GUI thread) and turns the person's input into the model's
// operations (a click, typing, a header click), so FLTK widgets are touched on the GUI
// thread only, whichever thread changed the model.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

class Fl_Widget;

namespace ui {
class Control;
}

namespace ui::fltk {

// What views need from the back end.
class ViewHost {
public:
    virtual ~ViewHost() = default;
    // Runs a nested loop (an open drop-down list) until done() holds; the dialogs' messages
    // and timers keep being served meanwhile, as they would be on Windows.
    virtual void RunNestedLoop(const std::function<bool()>& done) = 0;
    // The next pop-up menu drops down below this widget instead of opening at the cursor.
    virtual void AnchorNextPopup(Fl_Widget& under) = 0;
    // The person's mouse on the tray icon or its stand-in in the window (kLButtonDblClk...).
    virtual void TrayMouse(uint32_t mouseMessage) = 0;
    // Whether the tray icon sits in a system tray; otherwise hiding the window would leave
    // no way back, so "hidden" iconifies instead.
    virtual bool IconInTray() const = 0;
    // Whether a tray icon is shown at all (in a tray or in the window).
    virtual bool TrayIconShown() const = 0;
};

class ControlView {
public:
    ControlView(Control& model, int id) : model_(&model), id_(id) {}
    virtual ~ControlView() = default;
    ControlView(const ControlView&) = delete;
    ControlView& operator=(const ControlView&) = delete;

    virtual Fl_Widget& Widget() = 0;
    // Shows the model's current state.
    virtual void Pull() = 0;
    // The widget's own state as lines "kind id field=value ..." (and more lines for lists
    // and grids), for the widget dump.
    virtual void Describe(std::string& out) const = 0;

    // After its dialog has closed the model may be gone: the view then only shows what it has.
    void Detach() { model_ = nullptr; }
    Control* Model() const { return model_; }
    int Id() const { return id_; }

protected:
    // Enables or disables the widget as the model says.
    void PullEnabled();

    Control* model_;
    const int id_;
};

}  // namespace ui::fltk
