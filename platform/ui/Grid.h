// A grid of text cells with fixed header rows and columns, as the Files and Clients grids
// use it: cells set and read by row and column, row and column counts, column widths, a
// sort of the non-fixed rows by one column through a compare function, sorting on a
// header click, and a selection that can be cleared.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Control.h"

namespace ui {

class Grid : public Control {
public:
    // -1, 0 or 1 as a is below, equal to or above b; data is what SetCompareFunction got.
    using CompareFunction = int (*)(const std::string& a, const std::string& b, intptr_t data);
    static constexpr int kDefaultColumnWidth = 70;

    Grid(int id, int rows, int columns, int fixedRows, int fixedColumns);

    bool IsValid(int row, int col) const;
    // False (and nothing changes) for a cell that does not exist.
    bool SetItemText(int row, int col, const std::string& text);
    std::string ItemText(int row, int col) const;  // empty for a cell that does not exist

    // New rows and columns are empty; a count below zero is refused.
    bool SetRowCount(int rows);
    int RowCount() const;
    bool SetColumnCount(int columns);
    int ColumnCount() const;
    int FixedRowCount() const { return fixedRows_; }
    int FixedColumnCount() const { return fixedColumns_; }
    bool SetColumnWidth(int col, int pixels);
    int ColumnWidth(int col) const;  // -1 for a column that does not exist

    // Null restores the default: texts compared byte by byte as unsigned characters.
    void SetCompareFunction(CompareFunction compare, intptr_t data = 0);
    // Sorts the rows below the fixed ones by a column; the order of rows that compare
    // equal is kept. The sort column and direction are recorded before the first
    // comparison, so a compare function may read them. False for a column that does not
    // exist.
    bool SortItems(int col, bool ascending);
    int SortColumn() const;  // -1 before the first sort
    bool SortAscending() const;

    // Whether a click on a fixed-row cell sorts by its column.
    void SetHeaderSort(bool on);
    bool HeaderSort() const;
    // A click on a cell of a fixed row (back ends call it): when the cell is valid and
    // header sort is on, sorts by its column, ascending when it is not the current sort
    // column, else the other way round from the last sort, and redraws.
    virtual void OnFixedRowClick(int row, int col);
    // A right click on a cell (back ends call it): posts kNotify to the owner with this
    // control's id and PackCellNotice(kNotifyRightClick, row, col). False without an open
    // owner.
    bool RightClick(int row, int col);

    void SetSelectedCell(int row, int col);
    void ClearSelection();
    bool HasSelection() const;

    void SetEditable(bool on);
    bool Editable() const;
    void SetRowResize(bool on);
    bool RowResize() const;
    void SetCellSelection(bool on);
    bool CellSelection() const;

    // Asks the back end to show the current cells.
    void Redraw();

private:
    using Row = std::vector<std::string>;
    void mergeSort(std::vector<Row>& rows, int col, bool ascending) const;

    std::vector<Row> cells_;
    std::vector<int> widths_;
    int columns_ = 0;
    const int fixedRows_, fixedColumns_;
    CompareFunction compare_ = nullptr;
    intptr_t compareData_ = 0;
    int sortColumn_ = -1;
    bool sortAscending_ = true;
    bool headerSort_ = false;
    int selectedRow_ = -1, selectedColumn_ = -1;
    bool editable_ = true, rowResize_ = true, cellSelection_ = true;
};

}  // namespace ui
