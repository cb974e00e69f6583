// The console's "add" command: what a line asks for, and what is not a command.
#include <gtest/gtest.h>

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
