// Work files written into the file an earlier one left behind: the name holds exactly the new
// contents whatever the spare held, no new file is made while a spare is there, a file that
// is retired is gone under its name, and it is not rewritten before the next request (a
// power cut until then may bring its name back).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <iterator>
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
    ino_t files[2] = {0, 0};
    for (size_t i = 0; i < std::size(chunks); ++i) {
        const std::string& chunk = chunks[i];
        SCOPED_TRACE(chunk.size());
        ASSERT_TRUE(workfiles::WriteReusing(wip + ".120", chunk, spare));
        EXPECT_FALSE(std::filesystem::exists(spare));
        EXPECT_EQ(read(wip + ".120"), chunk);
        std::filesystem::rename(wip + ".120", wip);
        if (i < 2) files[i] = inode(wip);
        EXPECT_EQ(inode(wip), files[i % 2]);  // two files take turns all along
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

// The file a request retires still has its old name on disk until the folder is forced; the
// same request's next work file must go into another file, or a power cut would leave the
// old name holding the new items.
TEST(WorkFiles, TheFileRetiredByARequestIsNotRewrittenByIt) {
    ScopedWorkDir dir;
    std::filesystem::create_directory("data");
    const std::string wip = "data/current.wip";
    const std::string spare = workfiles::SpareOf(wip);
    for (int request = 0; request < 4; ++request) {
        SCOPED_TRACE(request);
        const std::string items = "items of request " + std::to_string(request) + "\n";
        ASSERT_TRUE(workfiles::WriteReusing(wip, items, spare));
        const ino_t retired = inode(wip);
        ASSERT_TRUE(workfiles::Retire(wip, spare));
        ASSERT_TRUE(workfiles::WriteReusing(wip + ".9", "next\n", spare));
        EXPECT_NE(inode(wip + ".9"), retired);
        std::filesystem::rename(wip + ".9", wip);
        ASSERT_TRUE(workfiles::Retire(wip, spare));
    }
}

}  // namespace
