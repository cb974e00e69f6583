// Grids as the Files and Clients grids use them: cells only inside the grid, counts and
// widths, sorting below the fixed rows with a compare function that reads the sort column,
// stable order, the header-click toggle, bounded sorting under an inconsistent compare
// function, right clicks reported to the dialog, and selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ui/Dialog.h"
#include "platform/ui/Grid.h"
#include "platform/ui/HeadlessBackend.h"
#include "platform/ui/Message.h"

namespace {

using ui::Grid;

// Reads a column from top to bottom with the fixed header row included, so the expected lists in
// the sort tests start with the header's text.
std::vector<std::string> column(const Grid& g, int col) {
    std::vector<std::string> out;
    for (int r = 0; r < g.RowCount(); ++r) out.push_back(g.ItemText(r, col));
    return out;
}

TEST(Grid, CellsExistOnlyInsideTheGrid) {
    Grid g(1005, 5, 6, 1, 1);
    EXPECT_EQ(g.RowCount(), 5);
    EXPECT_EQ(g.ColumnCount(), 6);
    EXPECT_EQ(g.FixedRowCount(), 1);
    EXPECT_EQ(g.FixedColumnCount(), 1);
    // Checks both ends of each range. With 5 rows and 6 columns, (4, 5) is the last cell, while
    // row 5 and column 6 are one past the end. (0, 0) shows that fixed cells are valid too.
    struct Case {
        int row, col;
        bool valid;
    } cases[] = {{0, 0, true}, {4, 5, true}, {5, 0, false}, {0, 6, false}, {-1, 0, false}, {0, -1, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(g.IsValid(c.row, c.col), c.valid) << c.row << "," << c.col;
        EXPECT_EQ(g.SetItemText(c.row, c.col, "x"), c.valid) << c.row << "," << c.col;
        // A read outside the grid gives an empty string, the same as an empty cell; IsValid tells
        // the two apart.
        EXPECT_EQ(g.ItemText(c.row, c.col), c.valid ? "x" : "") << c.row << "," << c.col;
    }

    // Growing keeps cells and adds empty rows; shrinking drops the last rows.
    ASSERT_TRUE(g.SetItemText(1, 0, "list.txt"));
    ASSERT_TRUE(g.SetRowCount(8));
    EXPECT_EQ(g.ItemText(1, 0), "list.txt");
    EXPECT_EQ(g.ItemText(7, 5), "");
    // Rows 2 to 7 go and row 1 with its text stays. The negative count below is refused and leaves
    // 2 rows.
    ASSERT_TRUE(g.SetRowCount(2));
    EXPECT_FALSE(g.IsValid(2, 0));
    EXPECT_FALSE(g.SetRowCount(-1));
    EXPECT_EQ(g.RowCount(), 2);

    EXPECT_EQ(g.ColumnWidth(0), Grid::kDefaultColumnWidth);
    EXPECT_TRUE(g.SetColumnWidth(0, 245));
    EXPECT_EQ(g.ColumnWidth(0), 245);
    // Columns run from 0 to 5 here, so 6 is refused, and -1 marks a column without a width. Once
    // the count is 7, column 6 becomes valid.
    EXPECT_FALSE(g.SetColumnWidth(6, 10));
    EXPECT_EQ(g.ColumnWidth(6), -1);
    ASSERT_TRUE(g.SetColumnCount(7));
    EXPECT_EQ(g.ColumnWidth(0), 245);
    EXPECT_EQ(g.ItemText(1, 0), "list.txt");
    EXPECT_TRUE(g.IsValid(1, 6));
}

// The Clients grid's rule reads the sort column through the grid, as the server's does.
const Grid* sortGrid = nullptr;
// The compare function gets two texts and no column, so it asks sortGrid, which must point at the
// grid before SortItems runs. SortItems in turn must store the new column before its first
// comparison.
int byColumn(const std::string& a, const std::string& b, intptr_t) {
    if (sortGrid->SortColumn() == 1) {
        // atoi gives 0 for a text that does not start with a number, so "Unk" sorts below "9". As
        // numbers 9 comes before 10; as texts "10" would come first.
        int x = std::atoi(a.c_str()), y = std::atoi(b.c_str());
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    return 0;  // other columns: equal
}

// Rows a and c share the count 10, so their order shows whether a sort is stable. The grid needs
// at least 5 rows and 3 columns to take all the cells.
void fillClients(Grid& g) {
    const char* rows[][3] = {{"Client Name / IP", "# WIP", "x"}, {"a", "10", ""}, {"b", "9", ""},
                             {"c", "10", ""}, {"d", "Unk", ""}};
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 3; ++c) g.SetItemText(r, c, rows[r][c]);
    }
}

TEST(Grid, SortsBodyRowsStablyThroughTheCompareFunction) {
    Grid g(1006, 5, 3, 1, 1);
    fillClients(g);
    sortGrid = &g;
    g.SetCompareFunction(byColumn);
    EXPECT_EQ(g.SortColumn(), -1);

    // The keys are d 0, b 9, a 10 and c 10; a stays ahead of c because it was there before.
    ASSERT_TRUE(g.SortItems(1, true));
    EXPECT_EQ(column(g, 0), (std::vector<std::string>{"Client Name / IP", "d", "b", "a", "c"}));
    ASSERT_TRUE(g.SortItems(1, false));
    // Descending is not the ascending list reversed, which would give c, a, b, d: equal rows keep
    // their order in both directions.
    EXPECT_EQ(column(g, 0), (std::vector<std::string>{"Client Name / IP", "a", "c", "b", "d"}));
    EXPECT_EQ(g.ItemText(1, 1), "10");  // whole rows move
    ASSERT_TRUE(g.SortItems(2, true));  // all equal: order kept
    EXPECT_EQ(column(g, 0), (std::vector<std::string>{"Client Name / IP", "a", "c", "b", "d"}));
    EXPECT_FALSE(g.SortItems(3, true));

    // Without a compare function texts compare as unsigned bytes: "\xE9" sorts after "z".
    g.SetCompareFunction(nullptr);
    // The first bytes are 0x5A for "Z", 0x7A for "z" and 0xE9. Read as a signed char, 0xE9 would
    // be negative and come first. "z" goes before "za" as its prefix.
    g.SetItemText(1, 0, "\xE9");
    g.SetItemText(2, 0, "z");
    g.SetItemText(3, 0, "Z");
    g.SetItemText(4, 0, "za");
    ASSERT_TRUE(g.SortItems(0, true));
    EXPECT_EQ(column(g, 0), (std::vector<std::string>{"Client Name / IP", "Z", "z", "za", "\xE9"}));
    // g is local to this test, so the global pointer must not outlast it.
    sortGrid = nullptr;
}

TEST(Grid, HeaderClickTogglesDirectionOnlyWhenEnabled) {
    Grid g(1006, 5, 3, 1, 1);
    fillClients(g);
    sortGrid = &g;
    g.SetCompareFunction(byColumn);
    g.OnFixedRowClick(0, 1);  // header sort off: nothing
    EXPECT_EQ(g.SortColumn(), -1);

    g.SetHeaderSort(true);
    // The steps share one grid, so each starts from the state the last one left. Column 1 goes up,
    // down and up again; coming back to it from column 2 starts ascending; column 9 does not exist
    // and changes nothing.
    struct Step {
        int col;
        int expectColumn;
        bool expectAscending;
    } steps[] = {{1, 1, true}, {1, 1, false}, {1, 1, true}, {2, 2, true}, {1, 1, true}, {9, 1, true}};
    for (const Step& s : steps) {
        g.OnFixedRowClick(0, s.col);
        EXPECT_EQ(g.SortColumn(), s.expectColumn) << s.col;
        EXPECT_EQ(g.SortAscending(), s.expectAscending) << s.col;
    }
    EXPECT_EQ(g.ItemText(1, 0), "d");
    sortGrid = nullptr;
}

// Ignores its arguments, so the same pair can compare differently each time. std::sort has
// undefined behaviour with such a function, which is why the grid's own sort must bound its steps.
int coinFlip(const std::string&, const std::string&, intptr_t) { return (std::rand() % 3) - 1; }

TEST(Grid, InconsistentCompareFunctionStaysInsideTheRows) {
    Grid g(1006, 301, 2, 1, 1);
    for (int r = 1; r < 301; ++r) g.SetItemText(r, 0, std::to_string(r));
    g.SetCompareFunction(coinFlip);
    std::srand(7);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(g.SortItems(0, i % 2 == 0));
    std::vector<std::string> names = column(g, 0);
    std::vector<int> numbers;
    for (size_t i = 1; i < names.size(); ++i) numbers.push_back(std::atoi(names[i].c_str()));
    std::sort(numbers.begin(), numbers.end());
    // Sorted, the 300 body texts must be exactly 1 to 300: a lost or doubled row would shift a
    // number away from i + 1.
    for (int i = 0; i < 300; ++i) ASSERT_EQ(numbers[static_cast<size_t>(i)], i + 1);  // a permutation
}

class OpenDialog : public ui::Dialog {
public:
    // Destroy runs here because the OnMessage override is already gone once the base destructor
    // starts.
    ~OpenDialog() override { Destroy(); }
    std::vector<ui::Message> seen;

protected:
    intptr_t OnMessage(const ui::Message& m) override {
        seen.push_back(m);
        return 0;
    }
};

TEST(Grid, RightClicksReachTheDialogAndSelectionClears) {
    ui::HeadlessBackend backend;
    ui::SetBackend(&backend);
    OpenDialog d;
    Grid g(1006, 3, 7, 1, 1);
    EXPECT_FALSE(g.RightClick(1, 2));  // no owner yet
    d.AddControl(g);
    EXPECT_EQ(d.FindControl(1006), &g);
    EXPECT_EQ(d.FindControl(1005), nullptr);
    ASSERT_TRUE(d.Create());
    ASSERT_TRUE(g.RightClick(2, 6));
    // The notice waits in the dialog's queue until it is dispatched, so seen is checked after this
    // call.
    d.DispatchPending();
    ASSERT_EQ(d.seen.size(), 1u);
    EXPECT_EQ(d.seen[0].id, ui::kNotify);
    EXPECT_EQ(d.seen[0].wParam, 1006u);
    EXPECT_EQ(ui::NoticeKind(d.seen[0].lParam), ui::kNotifyRightClick);
    EXPECT_EQ(ui::NoticeRow(d.seen[0].lParam), 2);
    EXPECT_EQ(ui::NoticeColumn(d.seen[0].lParam), 6);

    g.SetSelectedCell(1, 1);
    EXPECT_TRUE(g.HasSelection());
    g.ClearSelection();
    EXPECT_FALSE(g.HasSelection());
    g.SetSelectedCell(9, 9);  // outside: ignored
    EXPECT_FALSE(g.HasSelection());

    g.SetEditable(false);
    g.SetRowResize(false);
    g.SetCellSelection(false);
    EXPECT_FALSE(g.Editable() || g.RowResize() || g.CellSelection());
    // g is declared after d and so is destroyed first. Ending the dialog here does it while its
    // grid and the back end both still exist.
    d.Destroy();
    ui::SetBackend(nullptr);
}

}  // namespace
