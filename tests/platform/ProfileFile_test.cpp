// Profile files as the settings and statistics files use them: case-blind names, writes
// that keep every other line byte for byte, integer wrap-around of "%u" counters, the
// truncation of reads, refused line-breaking values, and no lost update between threads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/DiskFile.h"
#include "platform/ProfileFile.h"
#include "support/Numbered.h"

namespace {

using platform::ProfileFile;

// The framework builds a new fixture for each test, so each one gets its own folder and no test
// sees a profile left by another.
class ProfileFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/qorv_profile_XXXXXX";
        folder_ = mkdtemp(tmpl);
        path_ = folder_ + "/Qorv_Hub.ini";
    }
    void TearDown() override { std::system(("rm -rf " + folder_).c_str()); }

    // A fatal assertion needs a function returning void, and it leaves only this helper, not the
    // calling test. contents() returns a value and therefore uses EXPECT.
    void put(const std::string& contents) { ASSERT_TRUE(platform::WriteFileAtomically(path_, contents)); }
    std::string contents() const {
        std::string s;
        EXPECT_TRUE(platform::ReadWholeFile(path_, s));
        return s;
    }
    // Identifies the file behind the name. The same number before and after a write shows that no
    // new file was put in its place.
    ino_t inode() const {
        struct stat st{};
        stat(path_.c_str(), &st);
        return st.st_ino;
    }

    std::string folder_, path_;
};

TEST_F(ProfileFileTest, MissingFileGivesDefaultsAndFirstWriteCreatesIt) {
    ProfileFile f(path_);
    // Constructing the object creates nothing on disk; the first write does.
    EXPECT_FALSE(f.Exists());
    EXPECT_EQ(f.GetString("Networking", "HostIP", "bogus", 255), "bogus");
    // A null default reads as an empty string.
    EXPECT_EQ(f.GetString("Networking", "HostIP", nullptr, 255), "");
    EXPECT_EQ(f.GetInt("Networking", "HostPort", 888888888), 888888888);

    // The first write makes the section, the second adds its key below, and the third opens
    // another section after a blank line.
    ASSERT_TRUE(f.WriteString("Networking", "HostIP", "255.255.255.0"));
    ASSERT_TRUE(f.WriteString("Networking", "HostPort", "23147"));
    ASSERT_TRUE(f.WriteString("WIP", "nFiles", "0"));
    EXPECT_TRUE(f.Exists());
    EXPECT_EQ(contents(), "[Networking]\nHostIP=255.255.255.0\nHostPort=23147\n\n[WIP]\nnFiles=0\n");
    EXPECT_EQ(f.GetInt("Networking", "HostPort", 0), 23147);
}

TEST_F(ProfileFileTest, NamesCompareIgnoringCase) {
    put("[wip]\nNFILES=3\n[File0]\nFileName=/data/list.txt\n");
    ProfileFile f(path_);
    EXPECT_EQ(f.GetInt("WIP", "nfiles", 0), 3);
    EXPECT_EQ(f.GetString("FILE0", "filename", "", 255), "/data/list.txt");
    // A write finds the same key and keeps the file's spelling of it.
    ASSERT_TRUE(f.WriteString("Wip", "nFiles", "4"));
    EXPECT_EQ(contents(), "[wip]\nNFILES=4\n[File0]\nFileName=/data/list.txt\n");
}

TEST_F(ProfileFileTest, WritesKeepEveryOtherLine) {
    const std::string before =
        "; written by hand\n"
        "stray=before any section\n"
        "[Stats]\n"
        "Score = 1.5 \n"
        "note without equals\n"
        "AveRate=2.0\n"
        "\n"
        "[Other]\n"
        "Score=9\n";
    put(before);
    ProfileFile f(path_);
    EXPECT_EQ(f.GetString("Stats", "Score", "", 255), "1.5");  // blanks trimmed
    // A line above the first header belongs to no section, so asking for it under "Stats" gives
    // the default. The next check shows that a search stays inside its section.
    EXPECT_EQ(f.GetString("Stats", "stray", "none", 255), "none");
    EXPECT_EQ(f.GetString("Other", "AveRate", "none", 255), "none");

    // Only the text after the equals sign is replaced. "Score = 1.5 " becomes "Score
    // =2.000000000", keeping the blank before the sign, and the key of the same name in "Other" is
    // not touched.
    ASSERT_TRUE(f.WriteString("Stats", "Score", "2.000000000"));
    ASSERT_TRUE(f.WriteString("Stats", "nDone", "7"));  // new key: before the blank separator
    ASSERT_TRUE(f.WriteString("New", "k", "v"));
    EXPECT_EQ(contents(),
              "; written by hand\n"
              "stray=before any section\n"
              "[Stats]\n"
              "Score =2.000000000\n"
              "note without equals\n"
              "AveRate=2.0\n"
              "nDone=7\n"
              "\n"
              "[Other]\n"
              "Score=9\n"
              "\n"
              "[New]\n"
              "k=v\n");
    EXPECT_EQ(f.GetString("Other", "Score", "", 255), "9");
}

TEST_F(ProfileFileTest, WindowsLineEndsAndMissingLastLineEnd) {
    // The last line has no line end, so adding a key after it must first finish that line, or the
    // two would run together.
    put("[WIP]\r\nnFiles=1\r\n[File0]\r\nFileName=a.txt");
    ProfileFile f(path_);
    EXPECT_EQ(f.GetString("File0", "FileName", "", 255), "a.txt");
    // The carriage return is part of the line end and not of the value.
    EXPECT_EQ(f.GetInt("WIP", "nFiles", 0), 1);
    // The line ends that are added follow the file's own style, both after "a.txt" and after the
    // new key.
    ASSERT_TRUE(f.WriteString("File0", "nLines", "12"));
    ASSERT_TRUE(f.WriteString("WIP", "nFiles", "2"));
    EXPECT_EQ(contents(), "[WIP]\r\nnFiles=2\r\n[File0]\r\nFileName=a.txt\r\nnLines=12\r\n");
}

TEST_F(ProfileFileTest, IntegersWrapLikeTheWindowsReader) {
    // Values are kept modulo 2 to the 32nd and then taken as signed: 4294967295 becomes -1,
    // 4294967296 becomes 0 and 2147483648 becomes the lowest value. Digits are read up to the
    // first other character, so "12abc" gives 12.
    struct Case {
        const char* text;
        int32_t expected;
    } cases[] = {
        {"4294967295", -1},  // a negative counter saved with "%u"
        {"-3", -3},          // the statistics file's "%d"
        {" 42 ", 42},
        {"+7", 7},
        {"12abc", 12},
        {"abc", 0},  // present but not a number: 0, not the default
        {"4294967296", 0},
        {"2147483648", INT32_MIN},
        {"", 55},  // empty value: the default
    };
    ProfileFile f(path_);
    for (const Case& c : cases) {
        // Each case overwrites the same key. The last leaves the key present with nothing after
        // the equals sign, and that is read like a missing key.
        ASSERT_TRUE(f.WriteString("File0", "nWip", c.text)) << c.text;
        EXPECT_EQ(f.GetInt("File0", "nWip", 55), c.expected) << c.text;
    }
}

TEST_F(ProfileFileTest, ReadsAreCutToTheCallersRoom) {
    std::string longName(300, 'p');
    put("[File0]\nFileName=" + longName + "\n[Stats]\nScore=\"1.0\"\n");
    ProfileFile f(path_);
    // In this form the limit counts characters: 255 of the 300 are returned.
    EXPECT_EQ(f.GetString("File0", "FileName", "", 255), std::string(255, 'p'));
    EXPECT_EQ(f.GetString("Stats", "Score", "0.0", 199), "\"1.0\"");  // quotes are not interpreted

    char small[4];
    // In the buffer form the size includes the NUL, so four bytes hold three characters, and the
    // result counts those without the NUL.
    EXPECT_EQ(f.GetString("File0", "FileName", "", small, sizeof small), 3u);
    EXPECT_STREQ(small, "ppp");
    // The default is cut in the same way as a stored value.
    EXPECT_EQ(f.GetString("File0", "Missing", "defaults", small, sizeof small), 3u);
    EXPECT_STREQ(small, "def");
    // With size 0 there is no room even for the NUL, and the count is 0.
    EXPECT_EQ(f.GetString("File0", "FileName", "", small, 0), 0u);
}

TEST_F(ProfileFileTest, ValuesThatWouldBreakTheLineStructureAreRefused) {
    put("[File0]\nFileName=a.txt\n");
    // Compared once after all the refused writes, so none of them may have changed a byte.
    const std::string before = contents();
    ProfileFile f(path_);
    // Written as it is, this value would end its line and add a section of its own to the file.
    EXPECT_FALSE(f.WriteString("File0", "FileName", "b.txt\n[File1]\nFileName=/etc/passwd"));
    EXPECT_FALSE(f.WriteString("File0", "FileName", "b.txt\r"));
    // The line "a=b=1" would be read back as key "a" with the value "b=1", so a key may not hold
    // an equals sign.
    EXPECT_FALSE(f.WriteString("File0", "a=b", "1"));
    EXPECT_FALSE(f.WriteString("File0]\n[x", "k", "1"));
    EXPECT_FALSE(f.WriteString("File0", "", "1"));
    EXPECT_FALSE(f.WriteString("File0", nullptr, "1"));
    EXPECT_EQ(contents(), before);
    EXPECT_TRUE(f.WriteString(nullptr, nullptr, nullptr));  // the flush form
    EXPECT_TRUE(f.Flush());
}

TEST_F(ProfileFileTest, UnchangedValueLeavesTheFileAlone) {
    ProfileFile f(path_);
    ASSERT_TRUE(f.WriteString("File0", "nWip", "3"));
    ino_t first = inode();
    // Section and key match despite their case and the value is the same, so there is nothing to
    // write and the inode stays.
    ASSERT_TRUE(f.WriteString("file0", "NWIP", "3"));
    EXPECT_EQ(inode(), first);
    ASSERT_TRUE(f.WriteString("File0", "nWip", "4"));
    EXPECT_EQ(f.GetInt("File0", "nWip", 0), 4);
}

TEST_F(ProfileFileTest, SeveralKeysInOneRewrite) {
    put("[Stats]\nScore=0.5\n");
    ProfileFile f(path_);
    // "Score" exists and is changed in place; the other two are added to the section in the order
    // given.
    ASSERT_TRUE(f.WriteStrings("Stats", {{"Score", "1.000000000"}, {"AveRate", "2.5000"}, {"nWip", "-3"}}));
    EXPECT_EQ(contents(), "[Stats]\nScore=1.000000000\nAveRate=2.5000\nnWip=-3\n");
    ino_t after = inode();
    ASSERT_TRUE(f.WriteStrings("stats", {{"score", "1.000000000"}, {"NWIP", "-3"}}));  // nothing new
    EXPECT_EQ(inode(), after);
    // One bad entry refuses the whole batch.
    EXPECT_FALSE(f.WriteStrings("Stats", {{"nDone", "4"}, {"nWip", "1\n[x]"}}));
    // The length of 2 keeps the NUL inside the string; built from the plain literal it would end
    // at the "4".
    EXPECT_FALSE(f.WriteStrings("Stats", {{"nDone", std::string("4\0", 2)}}));
    EXPECT_EQ(contents(), "[Stats]\nScore=1.000000000\nAveRate=2.5000\nnWip=-3\n");
}

TEST_F(ProfileFileTest, ConcurrentWritersLoseNoUpdate) {
    // Two objects on one file, as the GUI thread and the server thread have.
    ProfileFile a(path_), b(path_);
    auto writer = [](ProfileFile& f, const char* section) {
        for (int i = 0; i < 40; ++i) {
            f.WriteString(section, Numbered("k", i).c_str(), std::to_string(i).c_str());
        }
    };
    // std::thread copies its arguments, so std::ref is needed to pass the objects themselves.
    std::thread t1(writer, std::ref(a), "A"), t2(writer, std::ref(b), "B");
    t1.join();
    t2.join();
    // The default of -1 equals no written value, so a lost key cannot pass. Both sections are read
    // through "a", which must also see what was written through "b".
    for (int i = 0; i < 40; ++i) {
        std::string k = Numbered("k", i);
        EXPECT_EQ(a.GetInt("A", k.c_str(), -1), i);
        EXPECT_EQ(a.GetInt("B", k.c_str(), -1), i);
    }
}

}  // namespace
