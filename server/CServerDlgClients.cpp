// The Clients grid: registration of a new client on the GUI thread, the row of a client after
// each request, and the comparison its header-click sort uses.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "server/CServerDlg.h"
#include "server/TimeText.h"

namespace {

int sign(double d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

// The result is folded to -1, 0 or 1 so that this comparison answers in the same form as the
// numeric ones.
int compareBytes(const std::string& a, const std::string& b) {
    // std::string compares char_traits<char>, which compares as unsigned char.
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string rateText(double rate) {
    // Written as a negation so that a NaN rate also gives an empty cell, as does 0.0001 or less;
    // 12.5 gives "12.500 s/per".
    if (!(rate > 0.0001)) return {};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%0.3f s/per", rate);
    return buf;
}

std::string scoreText(double score) {
    if (!(score > 0)) return "0";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%0.4f", score);
    return buf;
}

}  // namespace

// The cells hold the texts UpdateClientRow wrote, so numbers are parsed back out of them. A null
// grid or a column not listed here makes the two cells equal.
int CompareClientCells(const std::string& cell1, const std::string& cell2, intptr_t data) {
    const auto* grid = reinterpret_cast<const ui::Grid*>(data);
    const int column = grid ? grid->SortColumn() : -1;
    switch (column) {
        case hubui::kClientName:
        case hubui::kClientLastSeen:
        case hubui::kClientFinish: return compareBytes(cell1, cell2);
        case hubui::kClientAveRate:
            // strtod stops at the space, so "12.500 s/per" reads as 12.5; an empty rate cell reads
            // as 0.
            return sign(std::strtod(cell1.c_str(), nullptr) - std::strtod(cell2.c_str(), nullptr));
        case hubui::kClientWip:
        case hubui::kClientDone:
        // "Unk" reads as 0, and scores "12.7500" and "12.2500" both read as 12 and tie.
        case hubui::kClientScore: {
            long long a = std::strtoll(cell1.c_str(), nullptr, 10);
            long long b = std::strtoll(cell2.c_str(), nullptr, 10);
            return a < b ? -1 : (a > b ? 1 : 0);
        }
        default: return 0;
    }
}

void CServerDlg::OnNewClient(const char* name) {
    if (!name) return;
    const unsigned count = core.clients.Count();
    // Row 0 holds the headings, so the grid needs one row for them, one per registered client and
    // one for the newcomer: with 3 clients, 5 rows and the text "4 Active clients". The count is
    // taken before core.AddClient changes it.
    clientsGrid.SetRowCount(static_cast<int>(count) + 2);
    activeClientsText.SetText(std::to_string(count + 1) + " Active clients");
    core.AddClient(name);
}

void CServerDlg::UpdateClientRow() {
    ClientList& clients = core.clients;
    // The lock is recursive, so a caller that already holds it can enter here.
    std::lock_guard<platform::RecursiveLock> guard(core.serverLock);
    const int index = clients.Current();
    // Record 0 is never used, so index 0 means that no client has been found or added yet.
    if (index == 0 || index == -1) return;
    ClientStats& rec = clients.Record(index);
    const int rows = static_cast<int>(clients.Count());
    // A sort can reorder the rows, so the record index does not tell the row; it is looked up by
    // the name cell instead.
    int row = 1;
    while (row <= rows && clientsGrid.ItemText(row, hubui::kClientName) != rec.name) ++row;
    if (row > rows) return;

    if (rec.nWip > 0) {
        clientsGrid.SetItemText(row, hubui::kClientWip, std::to_string(rec.nWip));
    } else {
        clientsGrid.SetItemText(row, hubui::kClientWip, "Unk");
        // A negative count is stored back as 0, so the finish time below falls on the last contact
        // and not before it.
        rec.nWip = 0;
    }
    clientsGrid.SetItemText(row, hubui::kClientDone, std::to_string(rec.nDone));
    clientsGrid.SetItemText(row, hubui::kClientLastSeen, ClientDateText(rec.tLastContact));
    clientsGrid.SetItemText(row, hubui::kClientAveRate, rateText(rec.AveRate));
    // Last contact plus the time the outstanding items should take: contact at 1000 with 20 items
    // at 3.0 seconds each gives 1060.
    const double finish = static_cast<double>(rec.tLastContact) + rec.nWip * rec.AveRate;
    clientsGrid.SetItemText(row, hubui::kClientFinish, ClientDateText(static_cast<int64_t>(finish)));
    clientsGrid.SetItemText(row, hubui::kClientScore, scoreText(rec.Score));
    clientsGrid.Redraw();
}
