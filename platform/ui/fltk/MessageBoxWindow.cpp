// Message box layout: the text is measured with its font, the box sized to it within
// bounds, the OK button centred below.
#include "platform/ui/fltk/MessageBoxWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/fl_draw.H>

#include <algorithm>

#include "platform/ui/Message.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/fltk/FltkText.h"
#include "platform/ui/fltk/IconArt.h"
#include "platform/ui/fltk/TrayIndicator.h"

namespace ui::fltk {
namespace {

// Builds a modal box in its constructor, where order matters: the font is set, the text measured,
// the window resized, and the children are placed from those numbers. The button and the window's
// own callback both lead through onOk to Press, which stores the answer and hides the box.
// PlaceOver centres by the size the constructor settled on, and a caller learns the outcome from
// Answered and Answer.
constexpr int kMargin = 16;
constexpr int kIconSize = 32;
constexpr int kMinTextWidth = 220, kMaxTextWidth = 560;
constexpr int kButtonWidth = 88, kButtonHeight = 28;
constexpr int kFontSize = 12;

// The box's text, drawn without FLTK's symbol and mnemonic rules.
class TextBlock : public Fl_Widget {
public:
    TextBlock(const std::string& text, int x, int y, int w, int h) : Fl_Widget(x, y, w, h), text_(text) {}
    void draw() override {
        fl_color(FL_FOREGROUND_COLOR);
        fl_font(FL_HELVETICA, kFontSize);
        fl_draw(text_.c_str(), x(), y(), w(), h(), FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_WRAP | FL_ALIGN_INSIDE, nullptr, 0);
    }

private:
    std::string text_;
};

class IconBlock : public Fl_Widget {
public:
    IconBlock(int x, int y) : Fl_Widget(x, y, kIconSize, kIconSize) {}
    void draw() override { DrawTrayFace(132, x(), y(), w(), h()); }
};

}  // namespace

MessageBoxWindow::MessageBoxWindow(const std::string& text, const std::string& caption, uint32_t flags)
    : Fl_Window(kMinTextWidth, 100), text_(WithoutCarriageReturns(text)), caption_(caption.empty() ? "Error" : caption) {
    const bool icon = (flags & kMbIconError) != 0;
    // fl_measure works with the current font, so this must stay the font TextBlock::draw sets, or
    // the text would not fit its block.
    fl_font(FL_HELVETICA, kFontSize);
    int tw = 0, th = 0;
    // A width of 0 measures without wrapping; the last 0 leaves symbols uninterpreted, as the
    // drawing does.
    fl_measure(text_.c_str(), tw, th, 0);
    if (tw > kMaxTextWidth) {
        tw = kMaxTextWidth;
        th = 0;
        fl_measure(text_.c_str(), tw, th, 0);  // wrapped at the widest allowed
    }
    tw = std::max(tw, kMinTextWidth);
    th = std::max(th, kIconSize);
    const int textX = kMargin + (icon ? kIconSize + kMargin : 0);
    // One short line without an icon gives a width of 16 + 220 + 16 = 252 and a height of 16 + 32
    // + 16 + 28 + 16 = 108; an icon moves the text to x 64 and the width to 300.
    const int width = textX + tw + kMargin;
    const int height = kMargin + th + kMargin + kButtonHeight + kMargin;
    size(width, height);

    // Widgets created from here to end() become children of this window, which deletes them with
    // itself.
    begin();
    if (icon) new IconBlock(kMargin, kMargin);
    new TextBlock(text_, textX, kMargin, tw, th);
    ok_ = new Fl_Button((width - kButtonWidth) / 2, height - kMargin - kButtonHeight, kButtonWidth, kButtonHeight, "OK");
    ok_->labelsize(kFontSize);
    ok_->shortcut(FL_Enter);
    ok_->callback(onOk, this);
    end();

    // label() keeps only the pointer, so the text has to live in a member as long as the window.
    label(caption_.c_str());
    callback(onOk, this);  // the close box and Escape answer as OK does
    set_modal();
}

void MessageBoxWindow::PlaceOver(Fl_Window* owner) {
    int cx, cy;
    if (owner && owner->shown() && owner->visible()) {
        cx = owner->x() + owner->w() / 2;
        cy = owner->y() + owner->h() / 2;
    } else {
        int sx, sy, sw, sh;
        Fl::screen_xywh(sx, sy, sw, sh);
        cx = sx + sw / 2;
        cy = sy + sh / 2;
    }
    // A box 252 wide over an owner at x 0 and 100 wide would start at 50 - 126 = -76; it starts at
    // 0 instead.
    position(std::max(cx - w() / 2, 0), std::max(cy - h() / 2, 0));
}

void MessageBoxWindow::Press() {
    answer_ = static_cast<int>(kIdOk);
    hide();
}

void MessageBoxWindow::onOk(Fl_Widget*, void* self) { static_cast<MessageBoxWindow*>(self)->Press(); }

}  // namespace ui::fltk
