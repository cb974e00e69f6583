// The tray icon's face and mouse: TrayIndicator shows it inside the main window when the
// desktop has no system tray (the icon state stays visible, a double click acts as on the
// tray icon); the tray dock's window draws and reacts the same way.
#pragma once
#include <FL/Fl_Widget.H>

#include <string>

#include "platform/ui/fltk/ControlView.h"

namespace ui::fltk {

// Draws icon number icon (nothing for 0) centred in the box on the window's background.
void DrawTrayFace(int icon, int x, int y, int w, int h);
// An FLTK mouse event on the icon turned into the tray notification (left double click,
// right click); false for events that are none.
bool ForwardTrayMouse(int event, ViewHost& host);

class TrayIndicator : public Fl_Widget {
public:
    TrayIndicator(ViewHost& host, int x, int y, int w, int h);
    // Shows an icon with its tooltip; 0 hides the indicator.
    void Show(int icon, const std::string& tooltip);
    int Icon() const { return icon_; }
    const std::string& TooltipText() const { return tooltip_; }

protected:
    void draw() override;
    int handle(int event) override;

private:
    ViewHost& host_;
    int icon_ = 0;
    std::string tooltip_;
};

}  // namespace ui::fltk
