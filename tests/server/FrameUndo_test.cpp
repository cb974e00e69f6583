// The journal that takes a failed frame back: whatever the frame did to a file after noting
// it (replace, remove, create, append, append through an open log), Restore leaves the file
// as it was when first noted; a second note of the same file keeps the first state.
#include "server/FrameUndo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/DiskFile.h"
#include "support/ScopedWorkDir.h"
#include "support/TextFiles.h"

namespace {

void Append(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

TEST(FrameUndo, RestorePutsEveryNotedFileBackAsItWasFirstNoted) {
    ScopedWorkDir work;
    enum class Note { File, Size };
    struct Case {
        const char* name;
        const char* before;  // null: no such file
        Note note;
        std::function<void(const std::string&)> change;
    };
    const Case cases[] = {
        {"replaced", "a\nb\n", Note::File, [](const std::string& p) { WriteText(p, "x\n"); }},
        {"removed", "a\n", Note::File, [](const std::string& p) { std::filesystem::remove(p); }},
        {"created", nullptr, Note::File, [](const std::string& p) { WriteText(p, "new\n"); }},
        {"appended", "a\n", Note::Size, [](const std::string& p) { Append(p, "b\nc\n"); }},
        {"created by an append", nullptr, Note::Size, [](const std::string& p) { Append(p, "b\n"); }},
        {"changed twice", "a\n", Note::File,
         [](const std::string& p) {
             WriteText(p, "x\n");
             std::filesystem::remove(p);
             WriteText(p, "y\n");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "f.txt";
        std::filesystem::remove(path);
        if (c.before) WriteText(path, c.before);
        FrameUndo undo;
        if (c.note == Note::File) undo.KeepFile(path);
        else undo.KeepSize(path);
        c.change(path);
        // A later note of the same file keeps the state of the first.
        undo.KeepFile(path);
        EXPECT_FALSE(undo.Empty());
        EXPECT_TRUE(undo.Restore());
        EXPECT_EQ(ReadText(path), c.before ? c.before : "<missing>");
        EXPECT_TRUE(undo.Empty());
    }
}

TEST(FrameUndo, AnOpenLogIsCutBackEvenOnceItIsClosed) {
    ScopedWorkDir work;
    WriteText("log.txt", "old\n");
    FILE* log = std::fopen("log.txt", "a");
    ASSERT_NE(log, nullptr);
    FrameUndo undo;
    undo.KeepStream(log);
    std::fputs("new 1\nnew 2\n", log);
    std::fclose(log);
    FrameUndo moved = std::move(undo);  // a frame's journal waits for its batch
    EXPECT_TRUE(moved.Restore());
    EXPECT_EQ(ReadText("log.txt"), "old\n");
}

// A full disk takes no rewrite: a file the frame only renamed away comes back by its rename,
// and Restore says it is back.
TEST(FrameUndo, AMovedFileComesBackWithoutAWrite) {
    ScopedWorkDir work;
    WriteText("current.wip", "a\nb\n");
    FrameUndo undo;
    undo.KeepFile("current.wip");
    undo.KeepMove("current.wip", ".current.wip.spare.retired");
    std::filesystem::rename("current.wip", ".current.wip.spare.retired");
    platform::SetAtomicWriteFault([](platform::AtomicWriteStep) { return false; });
    const bool restored = undo.Restore();
    platform::SetAtomicWriteFault(nullptr);
    EXPECT_TRUE(restored);
    EXPECT_EQ(ReadText("current.wip"), "a\nb\n");
    EXPECT_FALSE(std::filesystem::exists(".current.wip.spare.retired"));
}

}  // namespace
