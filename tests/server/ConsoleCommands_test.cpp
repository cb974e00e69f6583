// The console's "add" command: what a line asks for, and what is not a command; and the
// reader's way to a window that ends while it waits for a line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include "HubFixture.h"
#include "server/ConsoleCommands.h"

TEST(ConsoleCommands, AddLinesNameAPathAndAnOptionalCount) {
    struct Case {
        const char* line;
        bool ok;
        const char* path;
        int32_t lines;
    } cases[] = {
        {"add list.txt\n", true, "list.txt", 0},
        {"  add   /data/my list.txt  250\r\n", true, "/data/my list.txt", 250},
        {"add 2024", true, "2024", 0},  // a lone word is the path, even when it is digits
        {"add file 12x", true, "file 12x", 0},
        {"add", false, "", 0},
        {"add   ", false, "", 0},
        {"address.txt", false, "", 0},
        {"quit", false, "", 0},
    };
    for (const Case& c : cases) {
        ConsoleAddRequest add;
        std::string error;
        EXPECT_EQ(ParseConsoleLine(c.line, add, error), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(add.path, c.path) << c.line;
            EXPECT_EQ(add.lines, c.lines) << c.line;
        } else {
            EXPECT_EQ(error, "usage: add <path> [lines]");
        }
    }
}

// The console reads on while the window lives on the application's stack: a line that comes
// once the window has gone must not reach it, and the reader ends.
TEST_F(HubTest, ConsoleAddsFilesAndLeavesAWindowThatHasGoneAlone) {
    WriteText("list.txt", "a\nb\n");
    WriteSettings({});
    ASSERT_NE(StartHub(), 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FILE* in = fdopen(fds[0], "r");
    ASSERT_NE(in, nullptr);
    auto link = std::make_shared<ConsoleLink>(*dlg);
    std::thread reader([link, in] { RunConsole(link, in, stderr); });
    auto say = [&](const std::string& line) {
        EXPECT_EQ(write(fds[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
    };

    say("add list.txt\n");
    EXPECT_TRUE(Eventually([&] { return dlg->Title().find(") Serving") != std::string::npos; }));

    // As the application ends: the window closes and shuts down, the link is cut, and the
    // window goes while the reader still waits for its next line.
    ASSERT_TRUE(dlg->Post(ui::kClose, 0, 0));
    gui.join();
    link->Cut();
    dlg.reset();
    say("add other.txt\n");
    reader.join();
    close(fds[1]);
    std::fclose(in);
}
