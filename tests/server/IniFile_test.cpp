// The settings file: the start-up existence snapshot, the true/false rule, and rewrites that
// leave the file's mode and links as the operator set them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "server/IniFile.h"
#include "support/ScopedWorkDir.h"

TEST(IniFile, ReadsTakeTheDefaultsWhenTheFileWasMissingAtStart) {
    ScopedWorkDir work;
    IniFile ini("./Qorv_Hub.ini");
    EXPECT_FALSE(ini.existed);
    EXPECT_EQ(ini.path, work.File("Qorv_Hub.ini"));
    ini.WriteString("Networking", "HostIP", "10.0.0.1");
    std::string host;
    EXPECT_FALSE(ini.ReadString("Networking", "HostIP", host, "bogus"));
    EXPECT_EQ(host, "bogus");
    // A later object sees what was written.
    IniFile later("./Qorv_Hub.ini");
    EXPECT_TRUE(later.ReadString("Networking", "HostIP", host, "bogus"));
    EXPECT_EQ(host, "10.0.0.1");
}

TEST(IniFile, TrueIsOneOrTrueInAnyCase) {
    ScopedWorkDir work;
    std::ofstream("Qorv_Hub.ini") << "[WIP]\na=TRUE\nb=1\nc=yes\nd=\ne=True\nf=0\n";
    IniFile ini("./Qorv_Hub.ini");
    struct Case {
        const char* key;
        bool defaultValue;
        bool expected;
    } cases[] = {
        {"a", false, true}, {"b", false, true},  {"c", true, false}, {"d", true, true},
        {"d", false, false}, {"e", false, true}, {"f", true, false}, {"missing", true, true},
    };
    for (const Case& c : cases) {
        bool value = !c.expected;
        ini.ReadBool("WIP", c.key, &value, c.defaultValue);
        EXPECT_EQ(value, c.expected) << c.key << " default " << c.defaultValue;
    }
}

// An operator's private or linked settings file stays so after the server rewrites it.
TEST(IniFile, RewritesKeepTheModeAndTheLink) {
    ScopedWorkDir work;
    std::filesystem::create_directory("keep");
    std::ofstream("keep/hub.ini") << "[Networking]\nHostIP=10.0.0.1\n";
    chmod("keep/hub.ini", 0600);
    std::filesystem::create_symlink("keep/hub.ini", "Qorv_Hub.ini");
    IniFile ini("./Qorv_Hub.ini");
    ini.WriteString("Networking", "HostPort", "23147");
    EXPECT_TRUE(std::filesystem::is_symlink("Qorv_Hub.ini"));
    struct stat st {};
    ASSERT_EQ(stat("keep/hub.ini", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    std::string port;
    EXPECT_TRUE(IniFile("keep/hub.ini").ReadString("Networking", "HostPort", port, ""));
    EXPECT_EQ(port, "23147");
}
