// Model menus as FLTK items: texts with their mnemonics, a check box only on checked items,
// grayed items inactive and never chosen, separators as dividers on the item above (none at
// either end), sub-menus nested with their own end, and the command of each leaf.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Menu.h"
#include "platform/ui/fltk/MenuItems.h"

namespace {

struct Row {
    std::string text;
    int flags;
    uint32_t command;
};

// The items of a level as rows; a sub-menu's items follow its title, then "<end>".
std::vector<Row> rowsOf(const Fl_Menu_Item* items) {
    std::vector<Row> rows;
    int depth = 0;
    for (const Fl_Menu_Item* m = items;; ++m) {
        if (!m->text) {
            if (depth == 0) break;
            --depth;
            rows.push_back({"<end>", 0, 0});
            continue;
        }
        rows.push_back({m->text, m->flags, ui::fltk::MenuItems::CommandOf(m)});
        if (m->flags & FL_SUBMENU) ++depth;
    }
    return rows;
}

}  // namespace

TEST(MenuItems, MarksDividersAndCommands) {
    ui::Menu menu;
    menu.AppendSeparator();  // dropped: nothing above it
    menu.AppendItem(32774, "Remove client from Grid.");
    menu.AppendItem(32777, "Merge Selected Client HERE", true);
    menu.AppendSeparator();
    menu.AppendItem(32772, "Tray Icon");
    menu.AppendItem(32781, "View Clients Primes (new && archived)");
    menu.AppendSeparator();  // dropped: nothing below it
    menu.SetChecked(32772, true);

    ui::fltk::MenuItems items(menu);
    std::vector<Row> rows = rowsOf(items.Items());
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].text, "Remove client from Grid.");
    EXPECT_EQ(rows[0].flags, 0);
    EXPECT_EQ(rows[0].command, 32774u);
    EXPECT_EQ(rows[1].flags, FL_MENU_INACTIVE | FL_MENU_DIVIDER);
    EXPECT_EQ(rows[1].command, 0u) << "a grayed item is never chosen";
    EXPECT_EQ(rows[2].flags, FL_MENU_TOGGLE | FL_MENU_VALUE);
    EXPECT_EQ(rows[2].command, 32772u);
    EXPECT_EQ(rows[3].text, "View Clients Primes (new && archived)") << "FLTK shows && as one &, as Windows does";
}

TEST(MenuItems, SubMenusNestAndTextsFromOutsideStayLiteral) {
    ui::Menu bar;
    ui::Menu& file = bar.AppendPopup("&File");
    file.AppendItem(32771, "&Exit");
    ui::Menu& options = bar.AppendPopup("Options");
    options.AppendItem(32772, "Tray Icon");
    options.AppendSeparator();
    options.AppendItem(32773, "Reset @ once");

    ui::fltk::MenuItems items(bar);
    std::vector<Row> rows = rowsOf(items.Items());
    std::vector<std::string> texts;
    for (const Row& r : rows) texts.push_back(r.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"&File", "&Exit", "<end>", "Options", "Tray Icon", "Reset @@ once", "<end>"}));
    EXPECT_TRUE(rows[0].flags & FL_SUBMENU);
    EXPECT_EQ(rows[0].command, 0u) << "a sub-menu title is no command";
    EXPECT_TRUE(rows[4].flags & FL_MENU_DIVIDER);
    EXPECT_EQ(rows[5].command, 32773u);
}

TEST(MenuItems, EmptyMenusHaveNoItems) {
    ui::Menu empty;
    EXPECT_EQ(ui::fltk::MenuItems(empty).Items(), nullptr);
    ui::Menu onlySeparators;
    onlySeparators.AppendSeparator();
    EXPECT_EQ(ui::fltk::MenuItems(onlySeparators).Items(), nullptr);
    EXPECT_EQ(ui::fltk::MenuItems::CommandOf(nullptr), 0u);
}
