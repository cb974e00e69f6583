// The input-file queue and the settings file: the first start, Add File's checks and line
// counts, the resume of the file being served, the header test, and the removal and
// rotation of files as their items come back.
#include <sys/stat.h>

#include <mutex>
#include <thread>

#include "DialogFixture.h"
#include "support/Numbered.h"

namespace {

// Reads on from the file's current position and moves it, so each call uses up a line of the very
// stream the queue serves from. A null file and the end of the file both give "<end>", which lets
// a test compare the result without checking the pointer first.
std::string NextLine(FILE* f) {
    char buf[4096] = {};
    if (!f || !std::fgets(buf, sizeof buf, f)) return "<end>";
    return buf;
}

}  // namespace

class QueueTest : public DialogTest {};

// With no settings file present, LoadSettings succeeds and writes the default address itself. That
// address alone does not make the server serve, so the title ends in "Not Serving".
TEST_F(QueueTest, FirstStartWritesTheDefaultAddressAndServesNothing) {
    CServerDlg& d = NewDialog();
    ASSERT_TRUE(d.LoadSettings());
    EXPECT_EQ(Setting("Networking", "HostIP"), "255.255.255.0");
    EXPECT_EQ(Setting("Networking", "HostPort"), "23147");
    EXPECT_EQ(d.core.inputs.fileCount, 0u);
    EXPECT_TRUE(d.core.trayIconOn);
    EXPECT_FALSE(d.core.startMinimized);
    EXPECT_EQ(d.Title(), "Qorv Server Version 2 (255.255.255.0:23147) Not Serving");
    d.core.SaveSettings();
    EXPECT_EQ(Setting("WIP", "nFiles"), "0");
}

TEST_F(QueueTest, AddFileChecksAndCountsItemsAsTheHandOutServesThem) {
    ::mkdir("folder", 0755);
    // Each case adds one file to a fresh dialog. The value of lines picks the checks: nonzero
    // means the file must be queued with that count, 0 means it must be refused with the text in
    // box.
    struct Case {
        const char* what;
        std::string text;  // null text: the path is not created
        // This flag, not the text, decides whether the file is written. The empty file and the
        // missing file both have an empty text and differ only here, and they get different boxes.
        bool create;
        // Passed to AddFile as the operator's own count. 0 has the file counted, while any other
        // value is taken as it is: the two-line file with 10 given is queued with 10 items.
        int lineCount;
        int32_t lines;      // 0: refused
        const char* box;    // the message box, or null for none
    } cases[] = {
        {"terminated lines", "a\nb\nc\n", true, 0, 3, nullptr},
        {"last line without end", "a\nb\nc", true, 0, 3, nullptr},
        // Blank lines are never handed out, so they are no items either.
        {"CRLF and a blank line", "a\r\n\r\nc\r\n", true, 0, 2, nullptr},
        {"plain list: blank lines first, between and last", " \na\n\t\n  \nb\n\n", true, 0, 2, nullptr},
        {"only blank lines", "\n  \n\r\n", true, 0, 0, "No data in the file!, Not added"},
        {"NewPGen: blank lines are no items, a line without a blank is", "100:P:1:2:257\n3 100\n\n  \n5 100\n7\n",
         true, 0, 3, nullptr},
        // The reader yields nothing for them, so no client could ever report them.
        {"ABC: empty and short data lines are no items", "ABC $a*2^$b+1\n3 100\n\n5\n5 100\n", true, 0, 2, nullptr},
        // Refused as the NewPGen reader refuses them, or every chunk would fail to expand.
        {"NewPGen header with a negative field", "-1:P:0:2:1\n3 100\n", true, 0, 0,
         "Error Opening the file!, Not added"},
        {"NewPGen header with a 23-digit field", "12345678901234567890123:P:1:2:257\n3 100\n", true, 0, 0,
         "Error Opening the file!, Not added"},
        {"NewPGen header of an unknown type", "100:@:1:2:257\n3 100\n", true, 0, 0,
         "Error Opening the file!, Not added"},
        {"operator's count", "a\nb\n", true, 10, 10, nullptr},
        {"NewPGen header is no item", "100:P:1:2:257\n3 100\n5 100\n", true, 0, 2, nullptr},
        {"ABC header is no item", "ABC $a*2^$b+1\n3 100\n5 100\n", true, 0, 2, nullptr},
        {"ABCD header is the first item", "ABCD $a*2^1000+1 [100]\n2\n\nx\n4\n", true, 0, 3, nullptr},
        {"empty file", "", true, 0, 0, "No data in the file!, Not added"},
        {"missing file", "", false, 0, 0, "Error, cant find listed file"},
        {"ABC2 cannot be cut into chunks", "ABC2 $a+1\na: from 1 to 9\n", true, 0, 0,
         "Error Opening the file!, Not added"},
        {"CPAP cannot be cut into chunks", "QK CPAP-3 10^99\n100 6\n", true, 0, 0,
         "Error Opening the file!, Not added"},
        {"PrZ cannot be cut into chunks", std::string("PrZ\0\0\x21\0\0\x02\0\0\0\0\0\0\0", 16), true, 0, 0,
         "Error Opening the file!, Not added"},
        {"a result file is not queued", "7 is a probable prime.\n", true, 0, 0, "Error Opening the file!, Not added"},
        {"a script is never queued", "SCRIPT\nPRINT 1\n", true, 0, 0, "Error Opening the file!, Not added"},
        {"network control file", "NETWORK2\n127.0.0.1\n", true, 0, 0, "Error Opening the file!, Not added"},
        {"ABCD without bracket", "ABCD $a*2^1000+1 100\n2\n", true, 0, 0,
         "Error first line is ABCD, but no '[' char found"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The paths run f0.txt, f1.txt and so on, so no case can find the file or the stored name
        // of the one before it.
        const std::string path = work.File(Numbered("f", n++) + ".txt");
        if (c.create) WriteText(path, c.text);
        CServerDlg& d = NewDialog();
        // The backend gathers boxes over all the cases, so an accepted file is checked against the
        // number shown before it was added.
        const size_t boxes = backend.MessageBoxes().size();
        AddFile(path, c.lineCount);
        if (c.lines != 0) {
            ASSERT_EQ(d.core.inputs.fileCount, 1u);
            // Two traces: the CRLF list "a", blank, "c" gives 2, since a line holding just its
            // line end is blank. The ABCD file gives 3, because its header is itself a candidate,
            // 2 and 4 follow it, and the blank line and the x add nothing.
            EXPECT_EQ(d.core.inputs.queue[0].nLines, c.lines);
            // Row 1 of the grid shows queue[0], with the name in column 0 and the item count in
            // column 1.
            EXPECT_EQ(d.filesGrid.ItemText(1, 1), std::to_string(c.lines));
            EXPECT_EQ(d.pathEdit.Text(), "");
            // The first file of an empty queue becomes the head and is opened at once, with no
            // further call.
            EXPECT_NE(d.core.inputs.currentFile, nullptr);
            EXPECT_EQ(Setting("File0", "FileName"), path);
            EXPECT_EQ(backend.MessageBoxes().size(), boxes);
        } else {
            EXPECT_EQ(d.core.inputs.fileCount, 0u);
            EXPECT_EQ(LastBox(), c.box);
        }
        // Removes the settings this case stored, so that a File0 section read in the next round
        // can come only from that round's own add.
        std::remove("Qorv_Hub.ini");
    }
    NewDialog();
    // On Linux fopen can open a directory for reading and the failure comes only with the first
    // read, so a successful open is not enough to accept a path.
    AddFile(work.File("folder"));
    EXPECT_EQ(dlg->core.inputs.fileCount, 0u);
    EXPECT_EQ(LastBox(), "Error Opening the file!, Not added");
}

TEST_F(QueueTest, AQueueHoldsFourDifferentFiles) {
    CServerDlg& d = NewDialog();
    for (int i = 0; i < 4; ++i) {
        WriteText(Numbered("q", i), "x\n");
        AddFile(Numbered("q", i));
    }
    EXPECT_EQ(d.core.inputs.fileCount, 4u);
    // A full queue disables the button and the path field. The fifth add below shows that the
    // limit of four also holds for an add that arrives all the same.
    EXPECT_FALSE(d.addFileButton.IsEnabled());
    EXPECT_FALSE(d.pathEdit.IsEnabled());
    WriteText("q4", "x\n");
    AddFile("q4");
    EXPECT_EQ(d.core.inputs.fileCount, 4u);

    // The same file twice would serve every line twice.
    d.core.inputs.FinishHead();  // q0 had nothing out: it leaves the queue
    ASSERT_EQ(d.core.inputs.fileCount, 3u);
    // With q0 gone there is room for a fourth file again, so this refusal comes from the name
    // being queued already and not from the limit.
    AddFile("q1");
    EXPECT_EQ(d.core.inputs.fileCount, 3u);
    EXPECT_EQ(LastBox(), "Error Opening the file!, Not added");
    // The address reads ":0" because this test does not call LoadSettings, which is what fills in
    // the host and port. "Serving" depends on the queue having a file to hand out.
    EXPECT_EQ(d.Title(), "Qorv Server Version 2 (:0) Serving");
}

// Message boxes that note whether another thread, as the server thread would, could take
// the queue's lock while the operator had the box in front of him.
class LockProbingBackend : public ui::HeadlessBackend {
public:
    // Probes the lock first and then passes the box on, so entry i of queueFree belongs to box i
    // of MessageBoxes().
    int ShowMessageBox(ui::Dialog* owner, const std::string& text, const std::string& caption,
                       uint32_t flags) override {
        bool free = false;
        if (lock) {
            // The probe needs a thread of its own. The mutex is recursive, so try_lock on the
            // thread showing the box would succeed even if that thread held the lock, and the test
            // could not fail.
            std::thread([&] {
                if (lock->try_lock()) {
                    free = true;
                    // A mutex must be released by the thread that took it. Without this the probe
                    // itself would leave the queue locked for good.
                    lock->unlock();
                }
            }).join();
        }
        queueFree.push_back(free);
        return HeadlessBackend::ShowMessageBox(owner, text, caption, flags);
    }
    // Not owned. It points into the dialog's queue and can be set only once the dialog exists.
    // While it is null, each box is recorded as not free.
    std::recursive_mutex* lock = nullptr;
    std::vector<bool> queueFree;
};

TEST_F(QueueTest, AddFileBoxesNeverHoldUpServing) {
    LockProbingBackend probe;
    probe.SetMessageBoxStream(nullptr);
    ui::SetBackend(&probe);
    CServerDlg& d = NewDialog();
    // The lock lives inside the dialog, so this pointer is valid only until the dialog is
    // destroyed at the end of the test.
    probe.lock = &d.core.inputs.lock;
    WriteText("list.txt", "a\n");
    WriteText("empty.txt", "");
    AddFile("list.txt");
    ASSERT_EQ(d.core.inputs.fileCount, 1u);
    AddFile("list.txt");   // already queued
    AddFile("empty.txt");  // no data
    AddFile("nowhere.txt");
    auto boxes = probe.MessageBoxes();
    // Four adds give three boxes: the first list.txt is accepted silently, and the other three are
    // each refused for a different reason.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, "Error Opening the file!, Not added");
    EXPECT_EQ(boxes[1].text, "No data in the file!, Not added");
    EXPECT_EQ(boxes[2].text, "Error, cant find listed file");
    EXPECT_EQ(probe.queueFree, (std::vector<bool>{true, true, true}));
    // The dialog belongs to the fixture and would outlive the local probe. It is destroyed while
    // the probe is still installed, and only then does the fixture's backend take over again.
    dlg.reset();
    ui::SetBackend(&backend);
}

TEST_F(QueueTest, HeaderLineDecidesWhetherTheFirstLineIsAnItem) {
    struct Case {
        const char* first;
        // True when the first line must be taken off the stream before items are served. This
        // differs from the item count: an ABCD line is a header here, although AddFile counts it
        // as an item.
        bool header;
    } cases[] = {
        {"100:P:1:2:257", true},
        {"5000000000:P:1:2:257", true},  // k beyond 32 bits
        {"ABC $a*2^$b+1", true},
        {"ABCD $a*2^1000+1 [100]", true},
        {"ABC2 $a+1", false},
        {"3*2^100+1", false},
        {"100:P:1:2", false},
    };
    CServerDlg& d = NewDialog();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        WriteText("h.txt", std::string(c.first) + "\r\nnext\n");
        // The stream is put into the queue directly, without AddFile, so that CheckHeaderLine is
        // tested alone, including on first lines that would not pass as a queued file.
        d.core.inputs.currentFile = std::fopen("h.txt", "rb");
        d.core.inputs.CheckHeaderLine();
        EXPECT_EQ(d.core.inputs.hasHeader, c.header);
        // The first line is kept whether or not it is a header, with its CRLF turned into a plain
        // newline.
        EXPECT_EQ(d.core.inputs.headerLine, std::string(c.first) + "\n");
        // A header is consumed, so reading goes on at "next". Any other first line is an item and
        // must not be lost, so the stream stands at its start again and gives the line back with
        // its CRLF unchanged.
        EXPECT_EQ(NextLine(d.core.inputs.currentFile), c.header ? "next\n" : std::string(c.first) + "\r\n");
        std::fclose(d.core.inputs.currentFile);
        // The stream is closed by the test, so the queue must not keep the pointer: the dialog
        // lives on after the loop.
        d.core.inputs.currentFile = nullptr;
    }
}

TEST_F(QueueTest, HeadResumesAtItsStoredOffsetOrSkipsWholeLines) {
    std::string list;
    for (int i = 1; i <= 50; ++i) list += (i == 3 ? std::string(300, 'L') : "line" + std::to_string(i)) + "\n";
    WriteText("list.txt", list);
    const size_t offset = list.find("line45");
    struct Case {
        const char* what;
        std::string counters;
        std::string next;
    } cases[] = {
        {"stored offset", "nWip=1\nnCurOffset=" + std::to_string(offset) + "\n", "line45\n"},
        // 40 items out, done or skipped: the 300-character line counts once.
        {"no offset", "nWip=10\nnDone=25\nnSkipped=5\nnCurOffset=0\n", "line41\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteText("Qorv_Hub.ini", "[WIP]\nnFiles=1\n[File0]\nFileName=list.txt\nnLines=50\n" + c.counters);
        CServerDlg& d = NewDialog();
        ASSERT_TRUE(d.LoadSettings());
        ASSERT_EQ(d.core.inputs.fileCount, 1u);
        EXPECT_EQ(NextLine(d.core.inputs.currentFile), c.next);
        // The settings written above have no Networking section, so the default address appears
        // here as on a first start.
        EXPECT_EQ(d.Title(), "Qorv Server Version 2 (255.255.255.0:23147) Serving");
    }
}

// Without a stored offset the head skips the items already counted, so blank lines, which are
// no items, are passed over without being counted.
TEST_F(QueueTest, HeadWithoutOffsetSkipsItemsNotBlankLines) {
    struct Case {
        const char* what;
        std::string file;
        std::string counters;
        // The line expected after skipping nWip + nDone + nSkipped items. In the plain list 1 + 2
        // = 3 skips a, b and c and leaves d. In the NewPGen list 2 + 1 = 3 skips "3 100", "5 100"
        // and "7"; its header is not counted.
        std::string next;
    } cases[] = {
        {"plain list", "a\n\nb\n  \nc\nd\n", "nWip=1\nnDone=2\n", "d\n"},
        {"NewPGen list", "100:T:0:2:3\n3 100\n\n5 100\n\t\n7\n9 100\n", "nDone=2\nnSkipped=1\n", "9 100\n"},
        {"ABC file passes over its empty and short lines", "ABC $a*2^$b+1\n3 100\n\n5\n5 100\n7 100\n", "nDone=2\n",
         "7 100\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteText("list.txt", c.file);
        WriteText("Qorv_Hub.ini", "[WIP]\nnFiles=1\n[File0]\nFileName=list.txt\nnLines=9\nnCurOffset=0\n" + c.counters);
        CServerDlg& d = NewDialog();
        ASSERT_TRUE(d.LoadSettings());
        ASSERT_EQ(d.core.inputs.fileCount, 1u);
        EXPECT_EQ(NextLine(d.core.inputs.currentFile), c.next);
    }
}

TEST_F(QueueTest, LoadingTheQueueCopesWithEditedAndStaleSettings) {
    WriteText("b.txt", "b\n");
    std::string ini = "[WIP]\nnFiles=7\n";
    // Section File0 names a file that does not exist, and File1 to File6 name b1 to b6. Reading
    // four sections gives gone.txt, b1, b2 and b3, of which three can be opened.
    for (int i = 0; i < 7; ++i)
        ini += Numbered("[File", i) + "]\nFileName=" + (i == 0 ? "gone.txt" : Numbered("b", i)) + "\nnLines=1\n";
    for (int i = 1; i < 7; ++i) WriteText(Numbered("b", i), "b\n");
    WriteText("Qorv_Hub.ini", ini);
    CServerDlg& d = NewDialog();
    ASSERT_TRUE(d.LoadSettings());
    // At most four sections are read, and a file that no longer opens leaves no gap.
    ASSERT_EQ(d.core.inputs.fileCount, 3u);
    EXPECT_EQ(d.core.inputs.queue[0].FileName, "b1");
    EXPECT_EQ(d.core.inputs.queue[2].FileName, "b3");
    EXPECT_EQ(d.filesGrid.ItemText(1, 0), "b1");
    d.core.SaveSettings();
    EXPECT_EQ(Setting("WIP", "nFiles"), "3");
    // Saving numbers the sections by queue position, so b1, read from File1, is now File0.
    EXPECT_EQ(Setting("File0", "FileName"), "b1");

    // Two files are announced but File1 has no section. Unlike a listed file that has gone, which
    // is passed over, this makes LoadSettings fail and ends the dialog with exit code -1.
    WriteText("Qorv_Hub.ini", "[WIP]\nnFiles=2\n[File0]\nFileName=b1\n");
    CServerDlg& broken = NewDialog();
    EXPECT_FALSE(broken.LoadSettings());
    EXPECT_EQ(LastBox(), "Error, section File1 does not exist, or does not have a file name listed");
    EXPECT_EQ(backend.MessageBoxes().back().caption, "Critical Error");
    EXPECT_EQ(broken.ExitCode(), -1);
}

TEST_F(QueueTest, FileReadToItsEndRotatesOrLeaves) {
    WriteText("a.txt", "a\n");
    WriteText("b.txt", "b\n");
    CServerDlg& d = NewDialog();
    AddFile("a.txt");
    AddFile("b.txt");

    // No client is connected, so the tests set the counters by hand to stand for work handed out
    // and reported.
    d.core.inputs.queue[0].nWip = 1;  // a's item is still out
    // FinishHead is what happens when the head has no more lines. With an item still out the file
    // must stay known for its result, so it moves to the back marked readToEnd instead of leaving.
    d.core.inputs.FinishHead();
    ASSERT_EQ(d.core.inputs.fileCount, 2u);
    EXPECT_EQ(d.core.inputs.queue[0].FileName, "b.txt");
    EXPECT_EQ(d.core.inputs.queue[1].FileName, "a.txt");
    EXPECT_TRUE(d.core.inputs.queue[1].readToEnd);
    EXPECT_EQ(d.filesGrid.ItemText(2, 0), "a.txt");
    EXPECT_EQ(NextLine(d.core.inputs.currentFile), "b\n");  // the next file is served at once

    d.core.inputs.FinishHead();  // b had nothing out
    EXPECT_EQ(d.logBox.Items().back(), "22:13 Tue Nov 14 -  b.txt completed-2");
    ASSERT_EQ(d.core.inputs.fileCount, 1u);
    // A queue can thus hold a file and still have no open stream: code that reads currentFile
    // cannot rely on fileCount being above 0.
    EXPECT_EQ(d.core.inputs.currentFile, nullptr);  // a is only waiting for its result

    d.core.inputs.queue[0].nWip = 0;
    d.core.inputs.queue[0].nDone = 2;  // reports overshoot the count: still complete
    // Refresh removes a file that has been read to its end once its reports reach the count. Here
    // nDone is 2 against nLines 1, so the test for completion cannot be one for equality.
    d.core.inputs.Refresh();
    EXPECT_EQ(d.core.inputs.fileCount, 0u);
    std::vector<std::string> log = d.logBox.Items();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "22:13 Tue Nov 14 -  a.txt completed-1");
    EXPECT_EQ(log.back(), "22:13 Tue Nov 14 - ALL DONE!! (1)");
    // When the last file leaves, the closing message takes the place of a file name in row 1.
    EXPECT_EQ(d.filesGrid.ItemText(1, 0), "22:13 Tue Nov 14 - ALL DONE!! (1)");
    EXPECT_EQ(d.Title(), "Qorv Server Version 2 (:0) Not Serving");
}

TEST_F(QueueTest, HeadStillBeingReadCompletesOnlyAtItsEnd) {
    WriteText("a.txt", "a1\na2\na3\n");
    WriteText("b.txt", "b\n");
    CServerDlg& d = NewDialog();
    AddFile("a.txt", 1);  // the operator's count is below the real one
    AddFile("b.txt");
    d.core.inputs.queue[0].nDone = 1;
    // nDone has reached nLines, 1 of 1, yet a2 and a3 were never handed out. As the head is not
    // marked readToEnd, Refresh must leave it in place and its stream where it was.
    d.core.inputs.Refresh();
    ASSERT_EQ(d.core.inputs.fileCount, 2u);
    EXPECT_EQ(d.core.inputs.queue[0].FileName, "a.txt");
    EXPECT_EQ(NextLine(d.core.inputs.currentFile), "a1\n");
}

TEST_F(QueueTest, SettingsKeepEveryCounterOfTheQueue) {
    WriteText("a.txt", "a\nb\n");
    CServerDlg& d = NewDialog();
    ASSERT_TRUE(d.LoadSettings());
    AddFile("a.txt");
    d.core.inputs.queue[0].nWip = -1;  // more reports than items out: kept as it is
    d.core.inputs.queue[0].nDone = 3;
    d.core.inputs.queue[0].nSkipped = 2;
    // Above 2^32 = 4294967296, so the offset survives only if it is stored with more than 32 bits.
    d.core.inputs.queue[0].nCurOffset = 5000000000LL;
    d.core.SaveSettings();
    // Counters are written as unsigned 32-bit numbers, so -1 appears as 2^32 - 1. Reading it back
    // and casting to int32_t, as below, gives -1 again.
    EXPECT_EQ(Setting("File0", "nWip"), "4294967295");
    EXPECT_EQ(Setting("File0", "nCurOffset"), "5000000000");
    EXPECT_EQ(Setting("WIP", "TrayIcon"), "true");

    dlg.reset();
    IniFile reread("./Qorv_Hub.ini");
    unsigned value = 0;
    reread.ReadInt("File0", "nWip", &value, 0);
    EXPECT_EQ(static_cast<int32_t>(value), -1);
    reread.ReadInt("File0", "nSkipped", &value, 0);
    EXPECT_EQ(value, 2u);
}

TEST_F(QueueTest, AbcdHeadWithoutStoredPositionReplaysItsRunningValues) {
    WriteText("s.abcd", "ABCD $a*2^1000+1 [100]\n2\n\n4\n6\n8\nABCD $a*2^999+1 [7]\n1\n5\n");
    struct Case {
        // Written as nDone. The number counts candidates, signature lines among them, and with
        // nCurOffset=0 the head has to work its way forward from the start of the file.
        int items;
        const char* header;
        const char* next;
    } cases[] = {
        {0, "ABCD $a*2^1000+1 [100]\n", "2\n"},
        {3, "ABCD $a*2^1000+1 [112]\n", "8\n"},  // 100, 102, 106 out; 6 consumed by the carry
        {5, "ABCD $a*2^999+1 [7]\n", "1\n"},     // a signature line is a candidate too
        {6, "ABCD $a*2^999+1 [8]\n", "5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        WriteText("Qorv_Hub.ini", "[WIP]\nnFiles=1\n[File0]\nFileName=s.abcd\nnLines=9\nnDone=" +
                                  std::to_string(c.items) + "\nnCurOffset=0\n");
        CServerDlg& d = NewDialog();
        ASSERT_TRUE(d.LoadSettings());
        // The bracket holds the value of the next candidate, so the difference that leads to it is
        // already used up. After 5 items 100, 102, 106, 112 and 120 are out and the second
        // signature is next, unchanged at 7. After 6 its 7 is out too, and the 1 has been added to
        // give 8.
        EXPECT_EQ(d.core.inputs.headerLine, c.header);
        EXPECT_EQ(NextLine(d.core.inputs.currentFile), c.next);
    }
}
