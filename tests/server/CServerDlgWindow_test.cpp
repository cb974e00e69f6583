// The main window's own behaviour: the tray alert's blinking, log-box lines, the Clients
// grid's rows and sort, minimising to the tray, registration of a new client, and the
// start-up failures that leave the window open without serving.
#include <cstring>

#include "DialogFixture.h"
#include "HubFixture.h"
#include "foundation/OutputSink.h"
#include "support/FakeClock.h"

namespace {

// OnServerLog is given text allocated with new[], and the tests do not free it after the call. The
// text must not be null; the test of a null line passes nullptr directly.
char* HeapText(const char* text) {
    char* copy = new char[std::strlen(text) + 1];
    std::strcpy(copy, text);
    return copy;
}

}  // namespace

class WindowTest : public DialogTest {
protected:
    // Lets the dialog's timers run for ms of fake time, a second at a time.
    void RunFor(uint64_t ms) {
        // Pending timers are dispatched after each second and not once after a single long jump,
        // so a timer can fire step by step. A part of a second counts as a whole one: 1500 would
        // run two steps.
        for (uint64_t t = 0; t < ms; t += 1000) {
            clock.Advance(1000);
            dlg->DispatchPending();
        }
    }
    // Takes effect only in tests that call Install(), which they do before making the dialog.
    FakeClock clock{1000000};
};

TEST_F(WindowTest, LogLineRaisesTheAlertThatBlinksFiveTimes) {
    clock.Install();
    CServerDlg& d = NewDialog();
    d.wallClock = [] { return int64_t{1709647629}; };  // 2024-03-05 14:07:09 UTC
    d.OnServerLog(1, HeapText("x"));
    // The log line puts the day first, 5 March as 05/03, while the Clients grid below writes the
    // month first, as in 11/14.
    EXPECT_EQ(d.logBox.Items().back(), "05/03 14:07:09  x");
    EXPECT_EQ(d.logBox.SelectedText(), "05/03 14:07:09  x");
    EXPECT_EQ(d.trayIcon.Tooltip(), "05/03 14:07:09  x");
    RunFor(12000);
    // The alert icon 132 is shown at once, followed by five rounds of 133 and back to 132: 1 + 5 *
    // 2 = 11 entries. Twelve seconds are enough for the timer to stop by itself, and it ends on
    // the alert icon, which stays until it is reset.
    const std::vector<int> blinks = {132, 133, 132, 133, 132, 133, 132, 133, 132, 133, 132};
    EXPECT_EQ(backend.TrayIconHistory(), blinks);
    EXPECT_EQ(d.TimerCount(), 0u);
    EXPECT_TRUE(d.alertOn);

    ui::Menu& options = *d.MenuBar().PopupAt(1);
    // The menu entry's state is worked out when the popup is about to open, so this has to be
    // called again after the reset before the entry shows as disabled.
    d.OnInitMenuPopup(&options);
    EXPECT_TRUE(options.IsEnabled(hubui::kCmdResetIcon));
    d.OnResetIcon();
    EXPECT_EQ(d.trayIcon.Icon(), 128);
    d.OnInitMenuPopup(&options);
    EXPECT_FALSE(options.IsEnabled(hubui::kCmdResetIcon));
}

TEST_F(WindowTest, AlertDuringBlinkingStartsAgainWithOneTimer) {
    clock.Install();
    CServerDlg& d = NewDialog();
    d.OnServerLog(1, HeapText("first"));
    RunFor(1000);  // now on 133, waiting to go back
    d.OnServerLog(1, HeapText("second"));
    // The second alert must replace the running timer. With two of them the icon would change at
    // twice the rate and blinkCount would be advanced from both.
    EXPECT_EQ(d.TimerCount(), 1u);
    EXPECT_EQ(d.blinkCount, 0);
    EXPECT_EQ(d.trayIcon.Icon(), 132);
    // A line without the alert flag is only shown; no text at all is ignored.
    d.OnServerLog(0, HeapText("quiet"));
    d.OnServerLog(1, nullptr);
    // First, second and quiet: the null text added no line.
    EXPECT_EQ(d.logBox.Count(), 3);
}

TEST_F(WindowTest, ClientRowShowsTheRecordAsFormattedText) {
    struct Case {
        int32_t nWip;
        double rate;
        double score;
        std::vector<std::string> cells;  // columns 1 to 6
        // Showing a row also repairs the record: a negative nWip, here -3, is set to 0 and shown
        // as "Unk", just as 0 is.
        int32_t wipAfter;
    } cases[] = {
        {0, 1.0, 0, {"Unk", "4", "11/14 22:13", "1.000 s/per", "11/14 22:13", "0"}, 0},
        {-3, 0.00005, 1.23456, {"Unk", "4", "11/14 22:13", "", "11/14 22:13", "1.2346"}, 0},
        {7, 2.5, 0, {"7", "4", "11/14 22:13", "2.500 s/per", "11/14 22:13", "0"}, 7},
        {10, 60, 2, {"10", "4", "11/14 22:13", "60.000 s/per", "11/14 22:23", "2.0000"}, 10},
    };
    for (const Case& c : cases) {
        CServerDlg& d = NewDialog();
        d.OnNewClient("alice");
        d.clientsGrid.SetItemText(1, 0, "alice");
        // Held by reference, so the change that UpdateClientRow makes to nWip can be seen after
        // the call.
        ClientStats& rec = d.core.clients.Record(d.core.clients.FindClient("alice"));
        rec.nWip = c.nWip;
        rec.nDone = 4;
        rec.tLastContact = static_cast<int32_t>(kTestNow);
        rec.AveRate = c.rate;
        rec.Score = c.score;
        d.UpdateClientRow();
        std::vector<std::string> cells;
        // Column 5 is the last contact plus nWip * AveRate seconds. 10 * 60 = 600 moves 22:13 to
        // 22:23, while 7 * 2.5 = 17.5 stays within the same minute.
        for (int col = 1; col <= 6; ++col) cells.push_back(d.clientsGrid.ItemText(1, col));
        EXPECT_EQ(cells, c.cells) << "nWip " << c.nWip;
        EXPECT_EQ(rec.nWip, c.wipAfter);
    }
}

TEST_F(WindowTest, NewClientGetsARowAndIsCounted) {
    CServerDlg& d = NewDialog();
    d.OnNewClient("alice");
    d.OnNewClient("bob");
    // Row 0 is the heading, so two clients make three rows.
    EXPECT_EQ(d.clientsGrid.RowCount(), 3);
    EXPECT_EQ(d.activeClientsText.Text(), "2 Active clients");
    EXPECT_EQ(d.core.clients.Count(), 2u);
    // Names are found whatever their case, and -1 means not found.
    EXPECT_NE(d.core.clients.FindClient("BOB"), -1);
}

TEST_F(WindowTest, ClientCellsCompareByTheirColumnsKind) {
    CServerDlg& d = NewDialog();
    struct Case {
        int column;
        const char* a;
        const char* b;
        // The sign of the comparison, 0 for equal. In column 2, 12 comes after 9 because the cells
        // are compared as numbers; as text it would come before. "Unk" counts as 0, and column 7,
        // which has no kind of its own, compares as equal.
        int expected;
    } cases[] = {
        {6, "2.9", "2.1", 0},          // the score by its integral part
        {6, "10.0", "9.9", 1},
        {4, "0.5 s/per", "0.25 s/per", 1},
        {0, "\xE9", "z", 1},           // bytes as unsigned
        {3, "11/14 22:13", "11/14 22:23", -1},
        {1, "Unk", "0", 0},
        {2, "12", "9", 1},
        {7, "a", "b", 0},
    };
    for (const Case& c : cases) {
        // The last case sorts by column 7, one past the grid's usual columns 0 to 6.
        d.clientsGrid.SetColumnCount(8);
        d.clientsGrid.SortItems(c.column, true);  // records the sort column
        EXPECT_EQ(CompareClientCells(c.a, c.b, ClientsGridSortData(d.clientsGrid)), c.expected) << c.column << " " << c.a << " " << c.b;
    }
}

TEST_F(WindowTest, HeaderClicksSortByScoreUpThenDown) {
    CServerDlg& d = NewDialog();
    d.SetupGridColumns();
    d.clientsGrid.SetHeaderSort(true);
    d.clientsGrid.SetCompareFunction(CompareClientCells, ClientsGridSortData(d.clientsGrid));
    // By integral part the scores are 2, 10 and 2, so a and c are equal and their order shows how
    // ties are treated.
    const char* rows[][2] = {{"a", "2.9"}, {"b", "10.5"}, {"c", "2.1"}};
    d.clientsGrid.SetRowCount(4);
    for (int i = 0; i < 3; ++i) {
        d.clientsGrid.SetItemText(i + 1, 0, rows[i][0]);
        d.clientsGrid.SetItemText(i + 1, 6, rows[i][1]);
    }
    auto order = [&] {
        std::string s;
        for (int r = 1; r <= 3; ++r) s += d.clientsGrid.ItemText(r, 0);
        return s;
    };
    d.clientsGrid.OnFixedRowClick(0, 6);
    EXPECT_EQ(order(), "acb");
    // A second click on the same column turns the direction round. The equal rows are not reversed
    // with it: a stays ahead of c both times.
    d.clientsGrid.OnFixedRowClick(0, 6);
    EXPECT_EQ(order(), "bac");
}

TEST_F(WindowTest, MinimisingHidesInTheTrayAndADoubleClickBringsItBack) {
    CServerDlg& d = NewDialog();
    ASSERT_TRUE(d.LoadSettings());
    d.core.trayIconOn = true;
    // With the tray icon on, minimising hides the window and stores that state at once. A right
    // click on the icon leaves it hidden; a double click brings it back.
    d.OnSysCommand(ui::kScMinimize);
    EXPECT_EQ(d.State(), ui::Dialog::ShowState::Hidden);
    EXPECT_EQ(Setting("WIP", "Minimized"), "true");
    d.OnTrayNotify(hubui::kTrayId, ui::kRButtonUp);
    EXPECT_EQ(d.State(), ui::Dialog::ShowState::Hidden);
    d.OnTrayNotify(hubui::kTrayId, ui::kLButtonDblClk);
    EXPECT_EQ(d.State(), ui::Dialog::ShowState::Normal);
    EXPECT_EQ(Setting("WIP", "Minimized"), "false");

    d.OnTrayIcon();  // off: the icon goes, minimising is the window's own again
    EXPECT_FALSE(d.trayIcon.Visible());
    EXPECT_EQ(Setting("WIP", "TrayIcon"), "false");
    d.OnSysCommand(ui::kScMinimize);
    EXPECT_EQ(d.State(), ui::Dialog::ShowState::Minimized);
}

class StartUpTest : public HubTest {};

TEST_F(StartUpTest, FailuresLeaveTheWindowOpenWithoutServing) {
    struct Case {
        const char* host;
        std::vector<std::string> boxes;
    } cases[] = {
        // The lookup's error is 11001 (not found) or 11002 (no name server answered).
        {"no-such-host.invalid", {"'no-such-host.invalid' not fnd, err(1100", "can't call http_open() this machine!!!"}},
        // The default address: accepted, but no socket binds to it.
        {"255.255.255.0", {"Error calling listen on this IP/Port!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        WriteText("Qorv_Hub.ini", std::string("[Networking]\nHostIP=") + c.host + "\nHostPort=23147\n");
        const size_t before = backend.MessageBoxes().size();
        dlg = std::make_unique<CServerDlg>();
        CServerDlg* d = dlg.get();
        // RunModal blocks until the dialog ends, so it gets its own thread, and ShutDown follows
        // on that same thread.
        gui = std::thread([d] {
            d->RunModal();
            d->ShutDown();
        });
        ASSERT_TRUE(Eventually([&] { return backend.MessageBoxes().size() >= before + c.boxes.size(); }));
        std::vector<std::string> shown;
        for (size_t i = before; i < backend.MessageBoxes().size(); ++i) shown.push_back(backend.MessageBoxes()[i].text);
        ASSERT_EQ(shown.size(), c.boxes.size());
        // Each entry is a prefix of the text shown. "err(1100" therefore accepts both 11001 and
        // 11002, whichever the machine's name lookup gives.
        for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i].rfind(c.boxes[i], 0), 0u) << shown[i];
        EXPECT_EQ(d->core.BoundPort(), 0);
        EXPECT_FALSE(d->HasEnded());
        EXPECT_NE(GlobalOutputSink.load(), nullptr);  // texts still have somewhere to go
        // The dialog's thread must be finished before the next round, because assigning to a
        // std::thread that is still joinable ends the program.
        StopHub();
    }
}
