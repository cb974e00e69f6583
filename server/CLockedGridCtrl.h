// A grid of the main window with a lock of its own. The Clients grid's lock is the server's
// one lock: it guards the client registry, the request being served and that grid, so a
// header-click sort waits for a request in progress and a request waits for a sort.
#pragma once
#include "platform/RecursiveLock.h"
#include "platform/ui/Grid.h"

class CLockedGridCtrl : public ui::Grid {
public:
    // Editing, row resizing and cell selection are off.
    CLockedGridCtrl(int id, int rows, int columns, int fixedRows, int fixedColumns);

    // Sorts by the clicked header's column under the lock (ascending for a new column,
    // else the other way round from the last sort).
    void OnFixedRowClick(int row, int col) override;

    platform::RecursiveLock lock;
};
