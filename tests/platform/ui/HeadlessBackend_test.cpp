// The headless back end: message boxes on standard error (here a file) and on record, the
// echo of titles and log lines, the registry's answer for the grid control, and a stop
// signal that closes the running dialog the way its close box would.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "platform/ui/Dialog.h"
#include "platform/ui/HeadlessBackend.h"
#include "platform/ui/LogBox.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Message.h"
#include "platform/ui/Registry.h"

namespace {

// The rewind is needed because the writes left the position at the end of the file, and C requires
// a reposition between writing and reading a stream.
std::string readBack(FILE* f) {
    std::string out;
    std::rewind(f);
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    return out;
}

class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override { ui::SetBackend(&backend_); }
    // The back end and the registry overrides are global, so both are reset or they would leak
    // into the next test. backend_ itself is destroyed after this.
    void TearDown() override {
        ui::SetBackend(nullptr);
        ui::ClearRegistryOverrides();
    }
    ui::HeadlessBackend backend_;
};

TEST_F(HeadlessTest, MessageBoxesAreWrittenAndRecorded) {
    FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    backend_.SetMessageBoxStream(err);
    ui::Dialog owner("Qorv Server Version 2");
    EXPECT_EQ(ui::MessageBox(&owner, "Error calling listen on this IP/Port!"), static_cast<int>(ui::kIdOk));
    EXPECT_EQ(ui::MessageBox(nullptr, "Error, section File1 does not exist, or does not have a file name listed",
                             "Critical Error", ui::kMbOk | ui::kMbIconError),
              static_cast<int>(ui::kIdOk));
    // A caption goes before the text with a colon; without one the text stands alone. Each box
    // ends its line.
    EXPECT_EQ(readBack(err),
              "Error calling listen on this IP/Port!\n"
              "Critical Error: Error, section File1 does not exist, or does not have a file name listed\n");
    std::fclose(err);
    backend_.SetMessageBoxStream(nullptr);

    auto boxes = backend_.MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[0].hadOwner);
    EXPECT_EQ(boxes[0].caption, "");
    EXPECT_FALSE(boxes[1].hadOwner);
    EXPECT_EQ(boxes[1].caption, "Critical Error");
    // The second box was asked for with kMbOk | kMbIconError; kMbOk adds no bit, so the record
    // equals the icon flag alone.
    EXPECT_EQ(boxes[1].flags, ui::kMbIconError);
}

TEST_F(HeadlessTest, EchoShowsTitlesAndLogLines) {
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    backend_.SetEchoStream(out);
    ui::Dialog d;
    ui::LogBox log(1009);
    d.SetTitle("Qorv Server Version 2 - Not serving");
    d.SetTitle("Qorv Server Version 2 - Not serving");  // unchanged: no second line
    log.AddString("05/03 14:07:09  x");
    // From here on nothing is echoed. The text read back shows that titles get a "[title] " prefix
    // and log lines go out as they are.
    backend_.SetEchoStream(nullptr);
    log.AddString("not echoed");
    EXPECT_EQ(readBack(out), "[title] Qorv Server Version 2 - Not serving\n05/03 14:07:09  x\n");
    std::fclose(out);
}

TEST_F(HeadlessTest, GridTypeLibraryCountsAsRegistered) {
    EXPECT_TRUE(ui::ClassesRootKeyExists(ui::kGridTypeLibraryKey));
    EXPECT_TRUE(ui::ClassesRootKeyExists("typelib\\{5e9e78a0-531b-11cf-91f6-c2863c385e30}"));
    EXPECT_FALSE(ui::ClassesRootKeyExists("TypeLib\\{00000000-0000-0000-0000-000000000000}"));
    // An override wins over the back end's answer until ClearRegistryOverrides removes it.
    ui::SetRegistryKeyPresent(ui::kGridTypeLibraryKey, false);  // the program's other path
    EXPECT_FALSE(ui::ClassesRootKeyExists(ui::kGridTypeLibraryKey));
    ui::ClearRegistryOverrides();
    EXPECT_TRUE(ui::ClassesRootKeyExists(ui::kGridTypeLibraryKey));
}

// Raises the stop signal from inside its own message loop, as a person's Ctrl-C would.
class SignalledDialog : public ui::Dialog {
public:
    ~SignalledDialog() override { Destroy(); }
    bool sawClose = false;

protected:
    bool OnInitDialog() override {
        // Posted, not raised here, so that the signal comes while the message loop is running.
        Post(ui::kUser);
        return true;
    }
    intptr_t OnMessage(const ui::Message& m) override {
        // raise runs the signal handler on this thread before it returns. The close then arrives
        // as a message of its own, and DefaultHandling ends the dialog with kIdCancel.
        if (m.id == ui::kUser) std::raise(SIGTERM);
        if (m.id == ui::kClose) sawClose = true;
        return DefaultHandling(m);
    }
};

TEST_F(HeadlessTest, StopSignalClosesTheRunningDialog) {
    backend_.CatchStopSignals();
    SignalledDialog d;
    EXPECT_EQ(d.RunModal(), static_cast<intptr_t>(ui::kIdCancel));
    EXPECT_TRUE(d.sawClose);
    // Signal handlers belong to the whole process, so the default actions are put back for the
    // tests that follow.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
}

}  // namespace
