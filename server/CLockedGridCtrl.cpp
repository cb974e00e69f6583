// The locked grid: the header-click sort of the base grid, taken under the grid's lock.
#include "server/CLockedGridCtrl.h"

#include <mutex>

CLockedGridCtrl::CLockedGridCtrl(int id, int rows, int columns, int fixedRows, int fixedColumns)
    : CLockedGridCtrl(id, rows, columns, fixedRows, fixedColumns, ownLock_) {}

CLockedGridCtrl::CLockedGridCtrl(int id, int rows, int columns, int fixedRows, int fixedColumns,
                                 platform::RecursiveLock& shared)
    : ui::Grid(id, rows, columns, fixedRows, fixedColumns), lock(shared) {
    SetEditable(false);
    SetRowResize(false);
    SetCellSelection(false);
}

void CLockedGridCtrl::OnFixedRowClick(int row, int col) {
    if (!IsValid(row, col) || !HeaderSort()) return;
    std::lock_guard<platform::RecursiveLock> guard(lock);
    ui::Grid::OnFixedRowClick(row, col);
}
