// A grid of the main window whose header-click sort runs under a lock: its own, or one it is
// given. The Clients grid is given the server's lock, which guards the client registry, the
// request being served and that grid, so a sort waits for a request in progress and a
// request waits for a sort.
#pragma once
#include "platform/RecursiveLock.h"
#include "platform/ui/Grid.h"

class CLockedGridCtrl : public ui::Grid {
public:
    // Editing, row resizing and cell selection are off.
    CLockedGridCtrl(int id, int rows, int columns, int fixedRows, int fixedColumns);
    CLockedGridCtrl(int id, int rows, int columns, int fixedRows, int fixedColumns, platform::RecursiveLock& shared);

    // Sorts by the clicked header's column under the lock (ascending for a new column,
    // else the other way round from the last sort).
    void OnFixedRowClick(int row, int col) override;

private:
    platform::RecursiveLock ownLock_;

public:
    platform::RecursiveLock& lock;
};
