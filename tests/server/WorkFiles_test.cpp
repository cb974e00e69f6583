// Work files written into the file the last one left behind: the name holds exactly the new
// contents whatever the spare held, no new file is made while a spare is there, and a file
// that is retired is gone under its name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/DiskFile.h"
#include "server/WorkFiles.h"
#include "support/ScopedWorkDir.h"

namespace {

std::string read(const std::string& path) {
    std::string text;
    return platform::ReadWholeFile(path, text) ? text : "<missing>";
}

ino_t inode(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(WorkFiles, AReusedFileHoldsExactlyTheNewContents) {
    ScopedWorkDir dir;
    std::filesystem::create_directory("data");
    const std::string wip = "data/current.wip";
    const std::string spare = workfiles::SpareOf(wip);
    EXPECT_EQ(spare, "data/.current.wip.spare");
    EXPECT_EQ(workfiles::SpareOf("tmp.wip"), ".tmp.wip.spare");

    // Each chunk after the one before it: longer, shorter, empty, longer again.
    const std::string chunks[] = {"a\nb\nc\n", std::string(5000, 'x') + "\n", "d\n", "", "e\r\nf\r\n"};
    ino_t first = 0;
    for (const std::string& chunk : chunks) {
        SCOPED_TRACE(chunk.size());
        ASSERT_TRUE(workfiles::WriteReusing(wip + ".120", chunk, spare));
        EXPECT_FALSE(std::filesystem::exists(spare));
        EXPECT_EQ(read(wip + ".120"), chunk);
        std::filesystem::rename(wip + ".120", wip);
        if (first == 0) first = inode(wip);
        EXPECT_EQ(inode(wip), first);  // the same file all along
        ASSERT_TRUE(workfiles::Retire(wip, spare));
        EXPECT_FALSE(std::filesystem::exists(wip));
    }
    EXPECT_FALSE(workfiles::Retire(wip, spare));
    EXPECT_TRUE(std::filesystem::exists(spare));

    // Without a spare the file is simply written.
    ASSERT_TRUE(workfiles::WriteReusing("data/missing-spare", "g\n", "data/.missing-spare.spare"));
    EXPECT_EQ(read("data/missing-spare"), "g\n");
    EXPECT_FALSE(workfiles::WriteReusing("no/such/folder/f", "h\n", "no/such/folder/.f.spare"));
}

}  // namespace
