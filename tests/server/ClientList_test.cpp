// Client registry: folder names, lookup and registration, record growth, statistics file
// defaults and bytes, and the productivity score.
#include "server/ClientList.h"

#include <cmath>
#include <string>

#include "ServerCoreFixture.h"
#include "platform/DiskFile.h"
#include "platform/ProfileFile.h"

namespace {

using ClientRegistryTest = ServerCoreTest;

TEST(ClientNameTest, FolderNamesAreSafeSingleNames) {
    struct Case {
        std::string name;
        std::string folder;
    };
    // Only ASCII letters are upper-cased. Separators, wildcards and control characters become one
    // "_" each, so the length changes only by the cut at 39 characters. Dots are kept: "../../etc"
    // loses its slashes and is a single name instead of a path.
    const Case cases[] = {
        {"abc", "ABC"},
        {"a/b:c", "A_B_C"},
        {"x\\y*z?\"<>|", "X_Y_Z_____"},
        {"tab\there", "TAB_HERE"},
        {"del\x7f", "DEL_"},
        {"caf\xe9", "CAF\xe9"},  // bytes above 0x7F are kept, not upper-cased
        {"../../etc", ".._.._ETC"},
        {std::string(45, 'q'), std::string(39, 'Q')},
    };
    for (const Case& c : cases) EXPECT_EQ(ClientList::DirectoryName(c.name.c_str()), c.folder) << c.name;

    // As folder names these three would mean the data folder itself or its parent. "a/.." passes
    // because it becomes "A_..", and "/" becomes "_".
    for (const char* refused : {"", ".", ".."}) EXPECT_FALSE(ClientList::IsAcceptableName(refused)) << refused;
    for (const char* accepted : {"a", "...", "a/..", "/"}) EXPECT_TRUE(ClientList::IsAcceptableName(accepted)) << accepted;
    EXPECT_EQ(ClientList::StatsFileName("Bob"), "data/BOB/clientstats.ini");
}

// A name with a line end would otherwise write a forged line into the log; the folder rule
// is a separate one and stays as it is.
TEST(ClientNameTest, LogTextsShowControlCharactersEscaped) {
    // Line feed, carriage return and tab get their short escapes, other control characters "\x"
    // with two upper-case hex digits. A backslash stays single.
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"alice", "alice"},
        {"a\nFAKE 12:00 completed-1", "a\\nFAKE 12:00 completed-1"},
        {"cr\rtab\t", "cr\\rtab\\t"},
        {std::string("x\x01\x1b[2Jy\x7f", 8), "x\\x01\\x1B[2Jy\\x7F"},
        {"back\\slash", "back\\slash"},
    };
    for (const auto& c : cases) EXPECT_EQ(ClientList::LogName(c.name), c.shown) << c.name;
}

TEST_F(ServerCoreTest, ANameWithALineEndCannotForgeALogLine) {
    WriteText("list.txt", "a\nb\nc\n");
    FILE* f = std::fopen("list.txt", "r");
    ASSERT_NE(f, nullptr);
    Begin("evil\nALL DONE!! (1)");
    ReplyCatcher reply;
    std::string header;
    unsigned n = 1;
    bool eof = false;
    clients.HandOutWork(&n, reply.Sender(), f, &eof, false, false, header, "list.txt");
    // The first item is still in "current.wip", so the second call reports it as unreported, and
    // that event carries the name under test.
    n = 1;
    clients.HandOutWork(&n, reply.Sender(), f, &eof, false, false, header, "list.txt");  // drops the first
    // A hand-out that reaches the end of the file closes it and sets f to null, so closing without
    // this check could pass null to fclose.
    if (f) std::fclose(f);
    ASSERT_FALSE(host.events.empty());
    for (const std::string& e : host.events) EXPECT_EQ(e.find('\n'), std::string::npos) << e;
    EXPECT_TRUE(host.HasEvent("EVIL\\nALL DONE!! (1): 1 unreported item(s)"));
}

TEST_F(ClientRegistryTest, NamesThatShareAFolderAreOneClient) {
    // Records are numbered from 1; -1 means not found.
    EXPECT_EQ(clients.FindClient("Bob"), -1);
    clients.AddClient("Bob");
    EXPECT_EQ(clients.FindClient("BOB"), 1);
    clients.AddClient("bob");  // a registration that arrives twice
    EXPECT_EQ(clients.Count(), 1u);
    EXPECT_STREQ(clients.Record(1).name, "Bob");  // shown as first sent

    clients.AddClient("a/b");
    EXPECT_EQ(clients.FindClient("a_b"), 2);
    EXPECT_EQ(clients.FindClient("A:B"), 2);
    EXPECT_EQ(clients.Count(), 2u);
    EXPECT_EQ(clients.FindClient("bob"), 1);
    // A lookup also makes its client the current one, here Bob again after a/b was registered and
    // found.
    EXPECT_EQ(clients.Current(), 1);
}

TEST_F(ClientRegistryTest, GrowingPastOneHundredKeepsEveryRecord) {
    for (int i = 1; i <= 101; ++i) {
        std::string name = "client" + std::to_string(i);
        clients.AddClient(name.c_str());
        // A different value in each record reveals one that is lost or mixed up when the 101st
        // registration has made the table grow to 200.
        clients.Record(i).nDone = i * 3;
    }
    EXPECT_EQ(clients.Count(), 101u);
    EXPECT_EQ(clients.Capacity(), 200u);
    for (int i = 1; i <= 101; ++i) {
        std::string name = "client" + std::to_string(i);
        ASSERT_EQ(clients.FindClient(name.c_str()), i);
        EXPECT_STREQ(clients.Record(i).name, name.c_str());
        EXPECT_EQ(clients.Record(i).nDone, i * 3);
    }
}

// There are two sets of defaults. Without a file, AveRate is 1.0 and the last contact is the
// host's time less 2; with a file, missing keys read as 0.0 and the host's time itself. The stored
// nWip of 4294967295 is 2^32 - 1 and becomes -1 in the signed field.
TEST_F(ClientRegistryTest, NewClientStartsFromItsStatisticsFileOrTheDefaults) {
    clients.AddClient("fresh");
    const ClientStats& fresh = clients.Record(1);
    EXPECT_EQ(fresh.AveRate, 1.0);
    EXPECT_EQ(fresh.tLastContact, host.now - 2);
    EXPECT_EQ(fresh.Score, 0.0);
    EXPECT_EQ(fresh.nWip, 0);

    std::filesystem::create_directories("data/OLD");
    WriteText("data/OLD/clientstats.ini", "[Stats]\r\nScore=2.5\r\nnWip=4294967295\r\nnDone=17\r\n");
    clients.AddClient("old");
    const ClientStats& old = clients.Record(2);
    EXPECT_EQ(old.AveRate, 0.0);  // a file without the key reads its default "0.0"
    EXPECT_EQ(old.Score, 2.5);
    EXPECT_EQ(old.nWip, -1);
    EXPECT_EQ(old.nDone, 17);
    EXPECT_EQ(old.tLastContact, host.now);
}

TEST_F(ClientRegistryTest, BeginRequestReadsTheCreditedFileAndKeepsItsOwnRecord) {
    clients.AddClient("alice");
    clients.AddClient("bob");
    std::filesystem::create_directories("data/ALICE");
    WriteText("data/ALICE/current.FName", "/work/list.txt\r\nignored\n");

    // The server thread looked alice up; a registration in between moves the current record.
    ASSERT_EQ(clients.FindClient("alice"), 1);
    clients.AddClient("carol");
    clients.BeginRequest("alice");
    EXPECT_STREQ(clients.CurrentFileName(), "/work/list.txt");
    EXPECT_EQ(clients.ClientDirectory(), "data/ALICE");
    clients.AddResult("PR 1*2^1200000+1");
    clients.ScoreResults();
    EXPECT_DOUBLE_EQ(clients.Record(1).Score, 1.0);
    EXPECT_EQ(clients.Record(3).Score, 0.0);
    clients.EndRequest();
    EXPECT_FALSE(clients.InRequest());
    EXPECT_STREQ(clients.CurrentFileName(), "");

    clients.BeginRequest("Bob");
    EXPECT_STREQ(clients.CurrentFileName(), "");  // no current.FName
    EXPECT_TRUE(std::filesystem::is_directory("data/BOB"));
}

TEST_F(ClientRegistryTest, ScoreCountsKTimesTwoToTheNResults) {
    struct Case {
        std::vector<std::string> lines;
        double delta;
    };
    // The score is the number of counted results times the square of their mean exponent over
    // 1200000. Exponents 1000000 and 1400000 average 1200000, giving 2 * 1 = 2.0, where summing
    // single squares would give about 2.06; 600000 gives 0.5 squared, 0.25. Base 3 and plain text
    // do not count.
    const Case cases[] = {
        {{"PR 5*2^1000000+1", "PR C_7*2^1400000-1 [1A2B]"}, 2.0},
        {{"PR 3*2^600000+1"}, 0.25},
        {{"PR 2*3^5+1", "PR abc", "ND 5*2^1000+1"}, 0.0},  // not-done work scores nothing
    };
    for (const Case& c : cases) {
        // Registration loads a saved score, so the file of the previous case would be added to
        // this one's share.
        std::filesystem::remove("data/SCORER/clientstats.ini");
        ClientList list(&host);
        list.AddClient("scorer");
        list.BeginRequest("scorer");
        for (const std::string& line : c.lines)
            line[0] == 'N' ? list.AddNotDone(line.c_str()) : list.AddResult(line.c_str());
        list.ScoreResults();
        EXPECT_NEAR(list.Record(1).Score, c.delta, 1e-12) << c.lines[0];
        EXPECT_TRUE(std::filesystem::exists("data/SCORER/clientstats.ini")) << "rewritten also for 0";
    }
}

TEST_F(ClientRegistryTest, ScoreSumDoesNotWrapOverManyResults) {
    Begin("bulk");
    // In 32 bits the exponent sum would wrap to 705032704, and the score would be near 69 instead
    // of about 3472.
    for (int i = 0; i < 5000; ++i) clients.AddResult("PR 3*2^1000000+1");  // sum 5e9 > 2^32
    clients.ScoreResults();
    EXPECT_NEAR(clients.Record(1).Score, 5000.0 * std::pow(1000000.0 / 1200000.0, 2), 1e-6);
}

TEST_F(ClientRegistryTest, StatisticsFileHoldsTheFiveKeysInOrder) {
    Begin("alice");
    ClientStats& rec = clients.Record(1);
    rec.nWip = -3;
    rec.nDone = 2;
    rec.tLastContact = 1700000000;
    rec.AveRate = 1.0;
    // The check below fixes the key order and the decimals, nine for Score and four for AveRate.
    // The time written is the one set in the record, not the host's.
    clients.UpdateStats("ALICE", 1, 2.0);
    std::string text;
    ASSERT_TRUE(platform::ReadWholeFile("data/ALICE/clientstats.ini", text));
    EXPECT_EQ(platform::TextModeView(text),
              "[Stats]\nScore=2.000000000\nAveRate=1.0000\ntLastContact=1700000000\nnWip=-3\nnDone=2\n");

    // A second list has only the file to go by, so this shows that the negative nWip survives
    // being written and read.
    ClientList reloaded(&host);
    reloaded.AddClient("alice");
    EXPECT_EQ(reloaded.Record(1).Score, 2.0);
    EXPECT_EQ(reloaded.Record(1).nWip, -3);
    EXPECT_EQ(reloaded.Record(1).tLastContact, 1700000000);
}

}  // namespace
