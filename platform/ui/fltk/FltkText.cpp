// Escaping of texts for FLTK labels, menus, message boxes and the widget dump.
#include "platform/ui/fltk/FltkText.h"

namespace ui::fltk {
namespace {

// Each function builds a new string in one pass and leaves its argument alone. The two label
// functions differ only in the set they give to doubled, which writes a listed character twice:
// "a@b" becomes "a@@b".
std::string doubled(const std::string& text, const char* specials) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        for (const char* s = specials; *s; ++s) {
            if (c == *s) {
                out += c;
                break;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace

std::string LabelText(const std::string& text) { return doubled(text, "@"); }

std::string LiteralText(const std::string& text) { return doubled(text, "@&"); }

std::string WithoutCarriageReturns(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            // A carriage return before a line feed is dropped; any other one, also at the very
            // end, turns into a line feed.
            out += text[i];
        } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
            out += '\n';
        }
    }
    return out;
}

std::string DumpText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            // The backslash is escaped too, so a backslash followed by the letter n stays distinct
            // from a line feed.
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace ui::fltk
