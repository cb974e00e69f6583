// The small controls and the tray: texts and enabling seen by the back end, buttons that
// become commands only while enabled, the log's selection, the tray's icon, tooltip and
// notifications, and writers on another thread while the dialog's thread reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/EditField.h"
#include "platform/ui/HeadlessBackend.h"
#include "platform/ui/LogBox.h"
#include "platform/ui/Message.h"
#include "platform/ui/StaticText.h"
#include "platform/ui/TrayIcon.h"

namespace {

// Counts the model's change notices on top of the headless behaviour.
class CountingBackend : public ui::HeadlessBackend {
public:
    // The count starts at zero with each test's new fixture and is not reset, so the tests compare
    // running totals.
    void ControlChanged(ui::Control&) override { ++changes; }
    int changes = 0;
};

// Records what arrives and returns 0 without default handling, so a command such as a button click
// is seen but has no further effect on the dialog.
class SimpleDialog : public ui::Dialog {
public:
    // Destroy runs here because, once this destructor is over, seen is gone and virtual calls no
    // longer reach this class.
    ~SimpleDialog() override { Destroy(); }
    std::vector<ui::Message> seen;

protected:
    intptr_t OnMessage(const ui::Message& m) override {
        seen.push_back(m);
        return 0;
    }
};

class ControlsTest : public ::testing::Test {
protected:
    // The back end is a fixture member and the installed pointer is cleared in TearDown, after the
    // test's local controls and dialogs are gone but before backend_ itself is.
    void SetUp() override { ui::SetBackend(&backend_); }
    void TearDown() override { ui::SetBackend(nullptr); }
    CountingBackend backend_;
};

TEST_F(ControlsTest, TextsAndEnablingNotifyOnlyOnChange) {
    ui::EditField path(1001);
    ui::StaticText active(1008);
    EXPECT_EQ(path.Text(), "");
    path.SetText("/data/list.txt");
    path.SetText("/data/list.txt");
    active.SetText("0 Active clients");
    EXPECT_EQ(path.Text(), "/data/list.txt");
    EXPECT_EQ(active.Text(), "0 Active clients");
    // One notice for the path's first text and one for the label; setting the same path again adds
    // none.
    EXPECT_EQ(backend_.changes, 2);

    EXPECT_TRUE(path.IsEnabled());
    path.Enable(false);
    path.Enable(false);
    EXPECT_FALSE(path.IsEnabled());
    EXPECT_EQ(backend_.changes, 3);
    EXPECT_EQ(path.Id(), 1001);
}

TEST_F(ControlsTest, ButtonClickIsACommandWhileEnabled) {
    SimpleDialog d;
    ui::Button add(1000, "Add File");
    EXPECT_FALSE(add.Click());  // no dialog
    d.AddControl(add);
    EXPECT_EQ(add.Owner(), &d);
    ASSERT_TRUE(d.Create());
    EXPECT_TRUE(add.Click());
    add.Enable(false);
    EXPECT_FALSE(add.Click());
    // Three clicks were made, but one message is expected: the click without a dialog and the
    // click while disabled must leave nothing in the queue.
    d.DispatchPending();
    ASSERT_EQ(d.seen.size(), 1u);
    EXPECT_EQ(d.seen[0].id, ui::kCommand);
    EXPECT_EQ(d.seen[0].wParam, 1000u);
    EXPECT_EQ(add.Label(), "Add File");
}

TEST_F(ControlsTest, LogBoxKeepsLinesAndSelection) {
    ui::LogBox log(1009);
    EXPECT_EQ(log.CurSel(), -1);
    EXPECT_EQ(log.SelectedText(), "");
    EXPECT_EQ(log.AddString("first"), 0);
    EXPECT_EQ(log.AddString("second"), 1);
    EXPECT_TRUE(log.SetCurSel(1));
    EXPECT_EQ(log.SelectedText(), "second");
    // With two lines the valid indexes are 0 and 1. Index 2 is refused and also clears the
    // selection, so CurSel drops to -1 instead of staying at 1.
    EXPECT_FALSE(log.SetCurSel(2));
    EXPECT_EQ(log.CurSel(), -1);
    EXPECT_EQ(log.Count(), 2);
    EXPECT_EQ(log.ItemText(0), "first");
    EXPECT_EQ(log.ItemText(5), "");
    EXPECT_EQ(log.Items(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(ControlsTest, LogBoxKeepsItsNewestLinesAndTheSelectedOne) {
    // Five lines into a box of three; the selection is made after the given line was added.
    struct Case {
        const char* what;
        int selectAfter;  // index of the line selected right after it was added
        int selected;     // CurSel at the end
        const char* selectedText;
    };
    const Case cases[] = {
        {"the newest line selected", 4, 2, "l4"},
        {"a kept line follows its text", 3, 1, "l3"},
        {"a dropped line leaves no selection", 1, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui::LogBox log(1009, 3);
        for (int i = 0; i < 5; ++i) {
            const int index = log.AddString("l" + std::to_string(i));
            EXPECT_EQ(index, std::min(i, 2));
            if (i == c.selectAfter) log.SetCurSel(index);
        }
        EXPECT_EQ(log.Count(), 3);
        EXPECT_EQ(log.Items(), (std::vector<std::string>{"l2", "l3", "l4"}));
        EXPECT_EQ(log.CurSel(), c.selected);
        EXPECT_EQ(log.SelectedText(), c.selectedText);
    }
    // The server's log box is bounded too, far above what the drop-down needs.
    ui::LogBox server(1009);
    for (size_t i = 0; i < ui::LogBox::kDefaultMaxLines + 10; ++i) server.AddString(std::to_string(i));
    EXPECT_EQ(static_cast<size_t>(server.Count()), ui::LogBox::kDefaultMaxLines);
    EXPECT_EQ(server.ItemText(0), "10");
}

TEST_F(ControlsTest, LogBoxTellsAViewOnlyTheLinesItHasNotSeen) {
    ui::LogBox log(1009, 3);
    for (int i = 0; i < 5; ++i) log.AddString("l" + std::to_string(i));
    log.SetCurSel(2);
    struct Case {
        uint64_t seen;
        std::vector<std::string> fresh;
    };
    const Case cases[] = {
        {0, {"l2", "l3", "l4"}},  // more new lines than kept: the kept ones
        {3, {"l3", "l4"}},
        {5, {}},
        {9, {}},  // a view ahead of the box gets nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seen);
        ui::LogBox::Update update = log.UpdateSince(c.seen);
        EXPECT_EQ(update.fresh, c.fresh);
        EXPECT_EQ(update.added, 5u);
        EXPECT_EQ(update.selected, 2);
    }
}

TEST_F(ControlsTest, LogWritesFromAnotherThreadAreAllKept) {
    ui::LogBox log(1009);
    std::thread server([&] {
        // Adding and selecting are two calls, so the reader may see a new line before it is
        // selected, but a selected index must already have its line.
        for (int i = 0; i < 500; ++i) log.SetCurSel(log.AddString("line " + std::to_string(i)));
    });
    int lastSeen = -1;
    while (lastSeen < 499) {
        int sel = log.CurSel();
        if (sel >= 0) {
            // Lines are only appended here, so an index read a moment ago still names the same
            // text even if the writer has moved on.
            EXPECT_EQ(log.ItemText(sel), "line " + std::to_string(sel));
            lastSeen = std::max(lastSeen, sel);
        }
        if (log.Count() == 500 && log.CurSel() == 499) break;
    }
    server.join();
    EXPECT_EQ(log.Count(), 500);
}

TEST_F(ControlsTest, TrayIconShowsRemovesAndNotifies) {
    SimpleDialog d;
    ui::TrayIcon tray(131);
    EXPECT_FALSE(tray.Visible());
    EXPECT_FALSE(tray.Notify(ui::kLButtonDblClk));  // not shown
    tray.SetNotification(&d, 6740);
    tray.Show(128);
    tray.SetTooltip("Qorv_Hub");
    tray.Show(132);
    tray.Show(132);
    // Icon 0 takes the tray icon away but keeps the tooltip.
    tray.Show(0);
    EXPECT_FALSE(tray.Visible());
    EXPECT_EQ(tray.Icon(), 0);
    EXPECT_EQ(tray.Tooltip(), "Qorv_Hub");
    // Repeating 132 is recorded again, unlike a control's unchanged text, which gives no notice.
    EXPECT_EQ(backend_.TrayIconHistory(), (std::vector<int>{128, 132, 132, 0}));

    tray.Show(128);
    EXPECT_FALSE(tray.Notify(ui::kLButtonDblClk));  // dialog not open
    ASSERT_TRUE(d.Create());
    EXPECT_TRUE(tray.Notify(ui::kLButtonDblClk));
    d.DispatchPending();
    ASSERT_EQ(d.seen.size(), 1u);
    // The id comes from SetNotification, wParam is the tray icon's own id and lParam is the mouse
    // message.
    EXPECT_EQ(d.seen[0].id, 6740u);
    EXPECT_EQ(d.seen[0].wParam, 131u);
    EXPECT_EQ(d.seen[0].lParam, static_cast<intptr_t>(ui::kLButtonDblClk));
}

}  // namespace
