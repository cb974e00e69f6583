// Grid drawing from the view's own copy of the cells (the model may be changed by the
// server thread at any time; the copy is refreshed on the GUI thread), and the clicks.
#include "platform/ui/fltk/GridView.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>

#include "platform/ui/Grid.h"
#include "platform/ui/fltk/FltkText.h"

namespace ui::fltk {
namespace {

// Pull copies the model into cells_, widths_ and the fixed counts; drawing and the dump then read
// that copy, not the model. Model rows count the header as row 0 while the table's body rows start
// below it, so headerRows_ (0 or 1) is the offset between the two. handle pairs a press with its
// release through press_ and turns the place into a model row before it calls the model. A header
// click ends in another Pull, which brings in what the click changed.
constexpr int kRowHeight = 22;
constexpr int kHeaderHeight = 24;
constexpr int kFontSize = 12;

}  // namespace

GridView::GridView(Grid& model, int x, int y, int w, int h)
    : Fl_Table(x, y, w, h), ControlView(model, model.Id()) {
    col_header_height(kHeaderHeight);
    row_height_all(kRowHeight);
    // Column widths come from the model, so dragging a border is switched off.
    col_resize(0);
    row_resize(0);
    color(FL_BACKGROUND2_COLOR);  // the area below the last row, as a grid control's window
    // Fl_Table's constructor leaves a group open for children; without this, widgets made next
    // would land inside the grid.
    end();
}

void GridView::Pull() {
    if (!model_) return;
    Grid& grid = *static_cast<Grid*>(model_);
    // A negative count becomes 0, since the casts to size_t below would turn it into a huge size.
    const int rows = std::max(grid.RowCount(), 0);
    columns_ = std::max(grid.ColumnCount(), 0);
    fixedRows_ = grid.FixedRowCount();
    fixedColumns_ = grid.FixedColumnCount();
    cells_.assign(static_cast<size_t>(rows), std::vector<std::string>(static_cast<size_t>(columns_)));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns_; ++c) cells_[static_cast<size_t>(r)][static_cast<size_t>(c)] = grid.ItemText(r, c);
    }
    widths_.assign(static_cast<size_t>(columns_), 0);
    for (int c = 0; c < columns_; ++c) widths_[static_cast<size_t>(c)] = std::max(grid.ColumnWidth(c), 0);

    // One row at most becomes the header, however many are fixed. With 10 rows of which 2 are
    // fixed, the table gets 9 body rows, and the second fixed row is body row 0, still drawn grey.
    headerRows_ = fixedRows_ > 0 && rows > 0 ? 1 : 0;
    col_header(headerRows_);
    // The setters make the table work out its layout again, so they are called just for a changed
    // value.
    if (this->rows() != rows - headerRows_) this->rows(rows - headerRows_);
    if (this->cols() != columns_) this->cols(columns_);
    for (int c = 0; c < columns_; ++c) {
        if (col_width(c) != widths_[static_cast<size_t>(c)]) col_width(c, widths_[static_cast<size_t>(c)]);
    }
    PullEnabled();
    redraw();
}

std::string GridView::Cell(int row, int col) const {
    // A position outside the copy gives an empty text, so callers need no range check of their
    // own.
    if (row < 0 || col < 0 || row >= static_cast<int>(cells_.size()) || col >= columns_) return {};
    return cells_[static_cast<size_t>(row)][static_cast<size_t>(col)];
}

int GridView::WidthOf(int col) const {
    // -1 marks an unknown column, as 0 is a valid width.
    return col >= 0 && col < columns_ ? widths_[static_cast<size_t>(col)] : -1;
}

void GridView::draw_cell(TableContext context, int R, int C, int X, int Y, int W, int H) {
    switch (context) {
        case CONTEXT_STARTPAGE: fl_font(FL_HELVETICA, kFontSize); return;
        case CONTEXT_COL_HEADER: drawCell(0, C, X, Y, W, H, true); return;
        case CONTEXT_CELL: {
            // With a header, body row 0 is model row 1; the test for fixed cells needs the model
            // row.
            const int row = R + headerRows_;
            drawCell(row, C, X, Y, W, H, row < fixedRows_ || C < fixedColumns_);
            return;
        }
        default: return;
    }
}

void GridView::drawCell(int row, int col, int X, int Y, int W, int H, bool fixed) const {
    // Without the clip a text longer than its cell would run into the next one. It must be popped
    // again before the method ends.
    fl_push_clip(X, Y, W, H);
    if (fixed) {
        fl_draw_box(FL_THIN_UP_BOX, X, Y, W, H, FL_BACKGROUND_COLOR);
    } else {
        fl_color(FL_BACKGROUND2_COLOR);
        fl_rectf(X, Y, W, H);
        fl_color(FL_LIGHT1);
        // Just the bottom and right edges are drawn, so neighbouring cells share a single line.
        fl_xyline(X, Y + H - 1, X + W - 1);
        fl_yxline(X + W - 1, Y, Y + H - 1);
    }
    fl_color(active_r() ? FL_FOREGROUND_COLOR : fl_inactive(FL_FOREGROUND_COLOR));
    fl_font(FL_HELVETICA, kFontSize);
    // Client names come from outside: drawn without FLTK's symbol rules.
    fl_draw(Cell(row, col).c_str(), X + 3, Y, W - 6, H, FL_ALIGN_LEFT, nullptr, 0);
    fl_pop_clip();
}

// Presses and releases on cells and headers are kept from Fl_Table. Returning 1 for the press
// makes FLTK send the matching release here too.
int GridView::handle(int event) {
    if (event != FL_PUSH && event != FL_RELEASE) return Fl_Table::handle(event);
    int R = -1, C = -1;
    ResizeFlag resize = RESIZE_NONE;
    const TableContext context = cursor2rowcol(R, C, resize);
    if (context != CONTEXT_CELL && context != CONTEXT_COL_HEADER) {
        // A press or release off the cells forgets the stored press, so it cannot pair with a
        // later release on a cell.
        press_ = {};
        return Fl_Table::handle(event);  // scrollbars and the empty area
    }
    const int row = context == CONTEXT_COL_HEADER ? 0 : R + headerRows_;
    const int button = Fl::event_button();
    if (event == FL_PUSH) {
        press_ = {row, C, button};
        return 1;
    }
    // A click is a press and a release on the same cell with the same button.
    const bool click = press_.row == row && press_.col == C && press_.button == button;
    // Cleared before the model is called, so one press counts for one click at most.
    press_ = {};
    if (!click || !model_) return 1;
    if (button == FL_RIGHT_MOUSE) {
        static_cast<Grid*>(model_)->RightClick(row, C);
    } else if (button == FL_LEFT_MOUSE && row < fixedRows_) {
        // With two fixed rows the second one, in the table's body, gets here as well; a left click
        // on any other body row does nothing.
        sortByHeader(row, C);
    }
    return 1;
}

void GridView::sortByHeader(int row, int col) {
    Fl_Window* win = window();
    sorting_ = true;
    if (win) {
        win->cursor(FL_CURSOR_WAIT);
        Fl::flush();  // the cursor shows before a sort that may wait for the server's lock
    }
    static_cast<Grid*>(model_)->OnFixedRowClick(row, col);
    if (win) win->cursor(FL_CURSOR_DEFAULT);
    sorting_ = false;
    // The cells still hold the state from before the click until they are copied again.
    Pull();
}

bool GridView::CellArea(int row, int col, int& X, int& Y, int& W, int& H) {
    if (row < 0 || col < 0 || col >= columns_) return false;
    // With a header, model row 0 is the header cell and model row 3 is body row 2; without one,
    // model row 3 is body row 3.
    const bool header = row < headerRows_;
    const int R = header ? 0 : row - headerRows_;
    if (!header && R >= rows()) return false;
    return find_cell(header ? CONTEXT_COL_HEADER : CONTEXT_CELL, R, col, X, Y, W, H) == 0;
}

void GridView::Describe(std::string& out) const {
    const std::string id = std::to_string(id_);
    out += "grid " + id + " rows=" + std::to_string(cells_.size()) + " cols=" + std::to_string(columns_) + "\n";
    for (int c = 0; c < columns_; ++c) out += "width " + id + " " + std::to_string(c) + " " + std::to_string(WidthOf(c)) + "\n";
    // Where each header cell is on the window, so that a test can click it.
    for (int c = 0; c < columns_ && headerRows_ > 0; ++c) {
        int X, Y, W, H;
        if (const_cast<GridView*>(this)->CellArea(0, c, X, Y, W, H))
            out += "header " + id + " " + std::to_string(c) + " " + std::to_string(X) + " " + std::to_string(Y) + " " +
                   std::to_string(W) + " " + std::to_string(H) + "\n";
    }
    for (size_t r = 0; r < cells_.size(); ++r) {
        for (int c = 0; c < columns_; ++c) {
            const std::string& text = cells_[r][static_cast<size_t>(c)];
            // Empty cells are left out; the counts in the first line still tell the grid's full
            // size.
            if (!text.empty())
                out += "cell " + id + " " + std::to_string(r) + " " + std::to_string(c) + " " + DumpText(text) + "\n";
        }
    }
}

}  // namespace ui::fltk
