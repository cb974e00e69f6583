// How texts reach FLTK safely. FLTK reads "@" in labels as the start of a symbol and "&" in
// menus and buttons as a mnemonic, so a client name or a log line could otherwise draw as
// something else; and Windows line ends in message texts would show as boxes.
#pragma once
#include <string>

namespace ui::fltk {

// A program text for a label or menu item: "@" shows as itself, "&x" stays a mnemonic.
std::string LabelText(const std::string& text);
// A text that must show exactly as it is, also in a menu: "@" and "&" both escaped.
std::string LiteralText(const std::string& text);
// "\r\n" and lone "\r" become "\n".
std::string WithoutCarriageReturns(const std::string& text);
// A text on one line of a widget dump: backslash, line feed and carriage return escaped.
std::string DumpText(const std::string& text);

}  // namespace ui::fltk
