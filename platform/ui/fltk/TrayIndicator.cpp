// The icon's face from the program's own icon art, and its clicks.
#include "platform/ui/fltk/TrayIndicator.h"

#include <FL/Fl.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/fl_draw.H>

#include <algorithm>

#include "platform/ui/Message.h"
#include "platform/ui/fltk/IconArt.h"

namespace ui::fltk {

// Paints a tray icon and turns mouse events on it into host notifications, as free functions that
// need no particular widget. TrayIndicator wraps them: Show stores the icon number and tooltip,
// redraws only on a change and ties visibility to a nonzero icon, while draw and handle pass the
// stored state and the events on. The background is filled first, so a smaller or missing image
// leaves nothing of the previous one.
void DrawTrayFace(int icon, int x, int y, int w, int h) {
    fl_color(FL_BACKGROUND_COLOR);
    fl_rectf(x, y, w, h);
    // The image is the largest square that fits: a box of 40 by 32 gives size 32, drawn 4 pixels
    // in from the left.
    const int size = std::min(w, h);
    if (icon == 0 || size < 1) return;
    if (const Fl_RGB_Image* image = IconImage(icon, size)) {
        const_cast<Fl_RGB_Image*>(image)->draw(x + (w - size) / 2, y + (h - size) / 2);
    }
}

bool ForwardTrayMouse(int event, ViewHost& host) {
    // FLTK counts a second press soon after the first as a double click.
    if (event == FL_PUSH && Fl::event_button() == FL_LEFT_MOUSE && Fl::event_clicks() > 0) {
        host.TrayMouse(kLButtonDblClk);
        return true;
    }
    if (event == FL_RELEASE && Fl::event_button() == FL_RIGHT_MOUSE) {
        host.TrayMouse(kRButtonUp);
        return true;
    }
    return false;
}

TrayIndicator::TrayIndicator(ViewHost& host, int x, int y, int w, int h) : Fl_Widget(x, y, w, h), host_(host) {
    // Starts hidden to agree with icon_ being 0; Show reveals it with the first nonzero icon.
    Fl_Widget::hide();
}

void TrayIndicator::Show(int icon, const std::string& tooltip) {
    if (icon != icon_) {
        icon_ = icon;
        redraw();
    }
    if (tooltip != tooltip_) {
        tooltip_ = tooltip;
        copy_tooltip(tooltip_.c_str());
    }
    if (icon_ != 0 && !visible()) {
        Fl_Widget::show();
    } else if (icon_ == 0 && visible()) {
        Fl_Widget::hide();
        // A hidden widget no longer draws, so the parent has to paint over the place it leaves.
        if (parent()) parent()->redraw();
    }
}

void TrayIndicator::draw() { DrawTrayFace(icon_, x(), y(), w(), h()); }

int TrayIndicator::handle(int event) {
    switch (event) {
        case FL_ENTER:
        case FL_LEAVE: return 1;  // so that the tooltip shows
        case FL_PUSH:
            ForwardTrayMouse(event, host_);
            return 1;  // the release comes here too
        case FL_RELEASE: ForwardTrayMouse(event, host_); return 1;
        default: return Fl_Widget::handle(event);
    }
}

}  // namespace ui::fltk
