// Grid cells and sorting. The sort is our own merge sort: it only ever indexes inside the
// rows, even when a compare function is not a consistent ordering (text read as numbers).
#include "platform/ui/Grid.h"

#include <algorithm>

#include "platform/ui/Dialog.h"
#include "platform/ui/Message.h"

namespace ui {
namespace {

// Bytes are compared unsigned, so 0xE9 comes after 'z' whatever the sign of char. When one text
// begins the other, the shorter is first: "ab" against "abc" gives -1. Digits are plain characters
// here, so "10" comes before "9".
int compareBytes(const std::string& a, const std::string& b, intptr_t) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

// Negative fixed counts become 0. A negative row or column count is refused by the setters, which
// leaves the grid with none.
Grid::Grid(int id, int rows, int columns, int fixedRows, int fixedColumns)
    : Control(id), fixedRows_(std::max(fixedRows, 0)), fixedColumns_(std::max(fixedColumns, 0)) {
    SetColumnCount(columns);
    SetRowCount(rows);
}

bool Grid::IsValid(int row, int col) const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return row >= 0 && col >= 0 && row < static_cast<int>(cells_.size()) && col < columns_;
}

// Changed is called once the lock is released, as the base class asks. Writing the text a cell
// already holds succeeds without a notice. IsValid locks again inside the lock, which the
// recursive mutex allows.
bool Grid::SetItemText(int row, int col, const std::string& text) {
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        if (!IsValid(row, col)) return false;
        std::string& cell = cells_[static_cast<size_t>(row)][static_cast<size_t>(col)];
        if (cell == text) return true;
        cell = text;
    }
    Changed();
    return true;
}

std::string Grid::ItemText(int row, int col) const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (!IsValid(row, col)) return {};
    return cells_[static_cast<size_t>(row)][static_cast<size_t>(col)];
}

// Rows are added or dropped at the end. A new row is made columns_ wide because IsValid checks col
// against columns_ and not against the row itself, so a shorter row would be indexed past its end.
bool Grid::SetRowCount(int rows) {
    if (rows < 0) return false;
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        cells_.resize(static_cast<size_t>(rows), Row(static_cast<size_t>(columns_)));
        if (selectedRow_ >= rows) selectedRow_ = selectedColumn_ = -1;
    }
    Changed();
    return true;
}

int Grid::RowCount() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return static_cast<int>(cells_.size());
}

// A selection or sort column beyond the new edge is reset to -1: going from 5 columns to 3 forgets
// a sort by column 3 or 4, so the next header click sorts ascending.
bool Grid::SetColumnCount(int columns) {
    if (columns < 0) return false;
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        columns_ = columns;
        for (Row& r : cells_) r.resize(static_cast<size_t>(columns));
        widths_.resize(static_cast<size_t>(columns), kDefaultColumnWidth);
        if (selectedColumn_ >= columns) selectedRow_ = selectedColumn_ = -1;
        if (sortColumn_ >= columns) sortColumn_ = -1;
    }
    Changed();
    return true;
}

int Grid::ColumnCount() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return columns_;
}

bool Grid::SetColumnWidth(int col, int pixels) {
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        if (col < 0 || col >= columns_ || pixels < 0) return false;
        widths_[static_cast<size_t>(col)] = pixels;
    }
    Changed();
    return true;
}

int Grid::ColumnWidth(int col) const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return col >= 0 && col < columns_ ? widths_[static_cast<size_t>(col)] : -1;
}

void Grid::SetCompareFunction(CompareFunction compare, intptr_t data) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    compare_ = compare;
    compareData_ = data;
}

// Merges neighbouring runs of doubling width. With 5 rows the widths are 1, 2 and 4, and the last
// pass merges rows 0 to 3 with row 4. Clamping mid and hi to the row count lets a short or empty
// right run through; 0 or 1 rows need no pass.
void Grid::mergeSort(std::vector<Row>& rows, int col, bool ascending) const {
    CompareFunction cmp = compare_ ? compare_ : compareBytes;
    const size_t c = static_cast<size_t>(col);
    // b goes before a only when it is strictly before it, so equal rows keep their order.
    auto before = [&](const Row& b, const Row& a) {
        int r = cmp(b[c], a[c], compareData_);
        // Descending tests r > 0 instead of negating the ascending test, which would count equal
        // rows as before and reverse them.
        return ascending ? r < 0 : r > 0;
    };
    std::vector<Row> buffer(rows.size());
    for (size_t width = 1; width < rows.size(); width *= 2) {
        for (size_t lo = 0; lo < rows.size(); lo += 2 * width) {
            size_t mid = std::min(lo + width, rows.size()), hi = std::min(lo + 2 * width, rows.size());
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) buffer[k++] = std::move(before(rows[j], rows[i]) ? rows[j++] : rows[i++]);
            while (i < mid) buffer[k++] = std::move(rows[i++]);
            while (j < hi) buffer[k++] = std::move(rows[j++]);
        }
        // The pass has moved every row into buffer; the swap makes them the next pass's input and
        // the emptied rows its target.
        rows.swap(buffer);
    }
}

bool Grid::SortItems(int col, bool ascending) {
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        if (col < 0 || col >= columns_) return false;
        sortColumn_ = col;
        sortAscending_ = ascending;
        // Clamped because the grid may hold fewer rows than fixed ones: with 1 fixed row and no
        // rows, first is 0 and body is empty.
        size_t first = std::min(static_cast<size_t>(fixedRows_), cells_.size());
        std::vector<Row> body(std::make_move_iterator(cells_.begin() + static_cast<std::ptrdiff_t>(first)),
                              std::make_move_iterator(cells_.end()));
        mergeSort(body, col, ascending);
        std::move(body.begin(), body.end(), cells_.begin() + static_cast<std::ptrdiff_t>(first));
    }
    Changed();
    return true;
}

int Grid::SortColumn() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return sortColumn_;
}

bool Grid::SortAscending() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return sortAscending_;
}

void Grid::SetHeaderSort(bool on) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    headerSort_ = on;
}

bool Grid::HeaderSort() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return headerSort_;
}

// Repeated clicks on one column alternate between ascending and descending. The direction is
// worked out before SortItems, which overwrites the recorded column and direction.
void Grid::OnFixedRowClick(int row, int col) {
    if (!IsValid(row, col) || !HeaderSort()) return;
    bool ascending = col != SortColumn() ? true : !SortAscending();
    SortItems(col, ascending);
    Redraw();
}

// Posted, not sent, so the caller does not wait and the owner handles the click on its own thread.
bool Grid::RightClick(int row, int col) {
    if (!Owner()) return false;
    return Owner()->Post(kNotify, static_cast<uintptr_t>(Id()), PackCellNotice(kNotifyRightClick, row, col));
}

// An invalid cell is ignored and the old selection stays. Row and column are set and cleared
// together, which is why HasSelection looks at the row alone.
void Grid::SetSelectedCell(int row, int col) {
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        if (!IsValid(row, col)) return;
        selectedRow_ = row;
        selectedColumn_ = col;
    }
    Changed();
}

void Grid::ClearSelection() {
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        if (selectedRow_ < 0) return;
        selectedRow_ = selectedColumn_ = -1;
    }
    Changed();
}

bool Grid::HasSelection() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return selectedRow_ >= 0;
}

void Grid::SetEditable(bool on) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    editable_ = on;
}

bool Grid::Editable() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return editable_;
}

void Grid::SetRowResize(bool on) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    rowResize_ = on;
}

bool Grid::RowResize() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return rowResize_;
}

void Grid::SetCellSelection(bool on) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    cellSelection_ = on;
}

bool Grid::CellSelection() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return cellSelection_;
}

void Grid::Redraw() { Changed(); }

}  // namespace ui
