// Texts reach FLTK as they are: "@" (FLTK's symbol mark) and, for literal texts, "&" (its
// mnemonic mark) are doubled; Windows line ends become "\n"; the widget dump keeps each
// text on one line.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/fltk/FltkText.h"

TEST(FltkText, EscapesForLabelsMenusAndTheDump) {
    struct Case {
        std::string in, label, literal, dump;
    };
    const Case cases[] = {
        {"plain", "plain", "plain", "plain"},
        {"@circle", "@@circle", "@@circle", "@circle"},
        {"a&b @ c", "a&b @@ c", "a&&b @@ c", "a&b @ c"},
        {"&About Qorv_Hub...", "&About Qorv_Hub...", "&&About Qorv_Hub...", "&About Qorv_Hub..."},
        {"two\nlines\\", "two\nlines\\", "two\nlines\\", "two\\nlines\\\\"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(ui::fltk::LabelText(c.in), c.label);
        EXPECT_EQ(ui::fltk::LiteralText(c.in), c.literal);
        EXPECT_EQ(ui::fltk::DumpText(c.in), c.dump);
    }
}

TEST(FltkText, WindowsLineEnds) {
    EXPECT_EQ(ui::fltk::WithoutCarriageReturns("a\r\nb\rc\n"), "a\nb\nc\n");
    EXPECT_EQ(ui::fltk::WithoutCarriageReturns("end\r"), "end\n");
    EXPECT_EQ(ui::fltk::WithoutCarriageReturns("Error, the OCX control MsFlxgrd.ocx is not installed,\r\nand I"),
              "Error, the OCX control MsFlxgrd.ocx is not installed,\nand I");
}
