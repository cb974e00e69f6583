// A grid: the model's fixed first row is the column header, fixed columns are drawn grey,
// a left click on a header cell sorts (under a wait cursor, since the sort may wait for the
// server's lock), a right click on any cell goes to the model as the dialog's notification.
#pragma once
#include <FL/Fl_Table.H>

#include <string>
#include <vector>

#include "platform/ui/fltk/ControlView.h"

namespace ui {
class Grid;
}

namespace ui::fltk {

class GridView : public Fl_Table, public ControlView {
public:
    GridView(Grid& model, int x, int y, int w, int h);
    Fl_Widget& Widget() override { return *this; }
    void Pull() override;
    void Describe(std::string& out) const override;

    // The widget's copy of the cells, by model row and column (row 0 the header).
    std::string Cell(int row, int col) const;
    int CellRows() const { return static_cast<int>(cells_.size()); }
    int WidthOf(int col) const;
    // True while a header click's sort runs; the window shows the wait cursor meanwhile.
    bool Sorting() const { return sorting_; }
    // Where a model cell is drawn, in window coordinates; false when it is not in view.
    bool CellArea(int row, int col, int& x, int& y, int& w, int& h);

protected:
    void draw_cell(TableContext context, int R, int C, int X, int Y, int W, int H) override;
    int handle(int event) override;

private:
    void drawCell(int row, int col, int X, int Y, int W, int H, bool fixed) const;
    void sortByHeader(int row, int col);

    std::vector<std::vector<std::string>> cells_;
    std::vector<int> widths_;
    int columns_ = 0;
    int headerRows_ = 0;  // 1 when the model's first row is fixed: it becomes the header
    int fixedRows_ = 0, fixedColumns_ = 0;
    struct Press {
        int row = -1, col = -1, button = 0;
    } press_;
    bool sorting_ = false;
};

}  // namespace ui::fltk
