// Folders, names and exclusive creation: what the server's work files, the readers and the
// ini store ask of the file system.
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "platform/DiskFile.h"
#include "support/ScopedWorkDir.h"

namespace {

std::string Contents(const std::string& path) {
    std::string text;
    platform::ReadWholeFile(path, text);
    return text;
}

TEST(FileSystem, FoldersAndTheKindOfAName) {
    ScopedWorkDir work;
    // The temporary stream is destroyed at the end of the statement, so the byte is written and
    // the file closed before the checks run.
    std::ofstream("plain") << "x";

    EXPECT_TRUE(platform::MakeDirectory("data"));
    EXPECT_TRUE(platform::MakeDirectory("data"));          // already a folder
    EXPECT_FALSE(platform::MakeDirectory("plain"));        // a file of that name
    EXPECT_FALSE(platform::MakeDirectory("missing/sub"));  // no parent

    struct Case {
        const char* name;
        bool exists, regular;
    } cases[] = {{"plain", true, true}, {"data", true, false}, {"nothing", false, false}, {"/dev/null", true, false}};
    // Each name is asked about by path and through an open stream. "nothing" cannot be opened, so
    // the stream form is given a null pointer and has to answer false. "/dev/null" exists but is a
    // device, which separates existing from being a regular file.
    for (const Case& c : cases) {
        EXPECT_EQ(platform::PathExists(c.name), c.exists) << c.name;
        EXPECT_EQ(platform::IsRegularFile(c.name), c.regular) << c.name;
        FILE* f = std::fopen(c.name, "r");
        EXPECT_EQ(platform::IsRegularFile(f), c.regular) << c.name << " open";
        if (f) std::fclose(f);
    }
}

TEST(DiskFile, CreateNewFileNeverTouchesAnExistingOne) {
    ScopedWorkDir work;
    ASSERT_TRUE(platform::CreateNewFile("qorv.ini", "[Qorv]\nMODE=PRP\n"));
    EXPECT_EQ(Contents("qorv.ini"), "[Qorv]\nMODE=PRP\n");

    // Cleared first, so the EEXIST checked below comes from this call and not from an earlier
    // failure.
    errno = 0;
    EXPECT_FALSE(platform::CreateNewFile("qorv.ini", "other"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(Contents("qorv.ini"), "[Qorv]\nMODE=PRP\n");

    // A missing parent makes the creation fail, and the folder is not made on the way.
    EXPECT_FALSE(platform::CreateNewFile("missing/qorv.ini", "x"));
    EXPECT_FALSE(platform::PathExists("missing"));
}

}  // namespace
