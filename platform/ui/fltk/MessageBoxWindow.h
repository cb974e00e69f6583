// A message box: the text as it is (line ends kept, "@" and "&" shown), an error icon when
// asked for, and an OK button that also answers Enter and Escape. The caption defaults to
// "Error", as a Windows box without a caption has it.
#pragma once
#include <FL/Fl_Window.H>

#include <cstdint>
#include <string>

class Fl_Button;

namespace ui::fltk {

class MessageBoxWindow : public Fl_Window {
public:
    MessageBoxWindow(const std::string& text, const std::string& caption, uint32_t flags);

    // Centres the box over a window (null: the screen).
    void PlaceOver(Fl_Window* owner);
    bool Answered() const { return answer_ != 0; }
    int Answer() const { return answer_; }
    // What the OK button, Enter, Escape and the close box do; tests call it too.
    void Press();

    const std::string& Text() const { return text_; }
    const std::string& Caption() const { return caption_; }
    Fl_Button& OkButton() { return *ok_; }

private:
    static void onOk(Fl_Widget*, void* self);
    std::string text_, caption_;
    Fl_Button* ok_;
    int answer_ = 0;
};

}  // namespace ui::fltk
