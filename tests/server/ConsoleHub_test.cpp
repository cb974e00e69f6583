// The server without a window: the console host starts the core as the window did and
// prints what the headless window printed (titles, log lines with their time stamps, message
// boxes on the other stream), takes console adds, serves, and ends in order.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "HubFixture.h"
#include "server/ConsoleHub.h"

namespace {

// 2023-11-14 22:13:20 UTC.
constexpr int64_t kNow = 1700000000;

std::string readAll(FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    return text;
}

const std::string kStartTitles =
    "[title] Qorv Server Version 2\n"
    "[title] Qorv Server Version 2 - Not serving\n"
    "[title] Qorv Server Version 2 - Not serving\n"
    "[title] Qorv Server Version 2 - Not serving\n";

class ConsoleHubTest : public ::testing::Test {
protected:
    ConsoleHubTest() {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~ConsoleHubTest() override {
        if (runner.joinable()) Finish();
        hub.reset();
        std::fclose(out);
        std::fclose(err);
    }
    // The hub reads its settings as it is made, as the program does.
    void Start() {
        hub = std::make_unique<ConsoleHub>(out, err);
        hub->wallClock = [] { return kNow; };
        runner = std::thread([this] { exitCode = hub->Run(); });
    }
    int Finish() {
        hub->Stop();
        runner.join();
        return exitCode;
    }

    ScopedWorkDir work;
    tcpip_client2 zlibHolder{"holder"};  // keeps the process's zlib binding, as in HubTest
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    std::unique_ptr<ConsoleHub> hub;
    std::thread runner;
    int exitCode = 99;
};

}  // namespace

TEST_F(ConsoleHubTest, ServesAndPrintsWhatTheHeadlessWindowPrinted) {
    WriteText("list.txt", "a\nb\nc\n");
    WriteText("Qorv_Hub.ini", "[Networking]\nHostIP=127.0.0.1\nHostPort=0\n[WIP]\nnFiles=0\nTrayIcon=true\nMinimized=false\n");
    Start();
    ASSERT_TRUE(Eventually([&] { return hub->core.BoundPort() != 0; }));
    const uint16_t port = hub->core.BoundPort();

    // The console's lines, as the program reads them from its standard input.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FILE* in = fdopen(fds[0], "r");
    ASSERT_NE(in, nullptr);
    auto link = std::make_shared<ConsoleLink>(*hub);
    std::thread reader([link, in] { RunConsole(link, in, stderr); });
    const std::string lines = "add nothere.txt\nadd list.txt\n";
    ASSERT_EQ(write(fds[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    close(fds[1]);
    reader.join();
    std::fclose(in);
    ASSERT_EQ(hub->core.inputs.fileCount, 1u);

    // A first-time client is registered by the server thread itself and served.
    tcpip_client2 client("alice");
    ASSERT_EQ(client.Connect("127.0.0.1", port), 0);
    ASSERT_EQ(client.Send("GN 2\n", true), 0);
    EXPECT_EQ(ReplyText(client.Receive()), "a\nb\n");
    client.Close();
    EXPECT_EQ(hub->core.clients.Count(), 1u);

    EXPECT_EQ(Finish(), 0);
    ConsoleAddRequest add{"list.txt", 0};
    EXPECT_EQ(hub->TryConsoleAdd(add), ConsoleTarget::AddStatus::Gone);
    EXPECT_EQ(readAll(out), kStartTitles +
                                "[title] Qorv Server Version 2 (127.0.0.1:0) Not Serving\n"
                                "14/11 22:13:20  Warning: HostPort 0 is not a TCP port; listening on 0\n"
                                "[title] Qorv Server Version 2 (127.0.0.1:0) Serving\n");
    EXPECT_EQ(readAll(err), "Error, cant find listed file\n");
    // Saved at the end, window options with their keys and values.
    const std::string ini = ReadText("Qorv_Hub.ini");
    EXPECT_NE(ini.find("nFiles=1\nTrayIcon=true\nMinimized=false\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("nWip=2\n"), std::string::npos) << ini;
    EXPECT_EQ(ReadText("data/ALICE/current.wip"), "a\nb\n");
}

// Started minimised to the tray, the window hid itself (its title echoed once more) and
// recorded it; without the tray it stayed as it was.
TEST_F(ConsoleHubTest, StartingMinimisedToTheTrayEchoesTheHiddenWindow) {
    WriteText("Qorv_Hub.ini", "[Networking]\nHostIP=127.0.0.1\nHostPort=7\n[WIP]\nnFiles=0\nTrayIcon=true\nMinimized=true\n");
    Start();
    ASSERT_TRUE(Eventually([&] { return readAll(out).find("Not Serving\n[title]") != std::string::npos; }))
        << readAll(out);
    Finish();
    EXPECT_EQ(readAll(out), kStartTitles + "[title] Qorv Server Version 2 (127.0.0.1:7) Not Serving\n"
                                           "[title] Qorv Server Version 2 (127.0.0.1:7) Not Serving\n");
}

// Ends without serving: a settings file that names a queued file without its name (the
// program ends at once with -1, the file untouched), and an address the thread cannot listen
// on (the program waits for its stop; the defaults are written back).
TEST_F(ConsoleHubTest, StartsThatCannotServeSayWhyAsTheWindowDid) {
    struct Case {
        const char* ini;
        bool waits;
        const char* outTail;
        const char* errText;
        int exitCode;
        const char* iniAfter;  // null: unchanged
    } cases[] = {
        {"[Networking]\nHostIP=127.0.0.1\nHostPort=0\n[WIP]\nnFiles=1\nTrayIcon=false\nMinimized=true\n[File0]\nnLines=3\n",
         false, "[title] Qorv Server Version 2 (127.0.0.1:0) Not Serving\n",
         "Critical Error: Error, section File0 does not exist, or does not have a file name listed\n", -1, nullptr},
        {"", true, "[title] Qorv Server Version 2 (255.255.255.0:23147) Not Serving\n",
         "Error calling listen on this IP/Port!\n", 0,
         "[Networking]\nHostIP=255.255.255.0\nHostPort=23147\n\n[WIP]\nnFiles=0\nTrayIcon=true\nMinimized=false\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        if (*c.ini) {
            WriteText("Qorv_Hub.ini", c.ini);
        } else {
            std::remove("Qorv_Hub.ini");
        }
        FILE* caseOut = std::tmpfile();
        FILE* caseErr = std::tmpfile();
        int code = 99;
        {
            ConsoleHub one(caseOut, caseErr);
            one.wallClock = [] { return kNow; };
            std::thread run([&] { code = one.Run(); });
            if (c.waits) {
                EXPECT_TRUE(Eventually([&] { return readAll(caseErr) == c.errText; })) << readAll(caseErr);
                one.Stop();
            }
            run.join();
        }
        EXPECT_EQ(code, c.exitCode);
        EXPECT_EQ(readAll(caseOut), kStartTitles + c.outTail);
        EXPECT_EQ(readAll(caseErr), c.errText);
        EXPECT_EQ(ReadText("Qorv_Hub.ini"), c.iniAfter ? c.iniAfter : c.ini);
        std::fclose(caseOut);
        std::fclose(caseErr);
    }
}
