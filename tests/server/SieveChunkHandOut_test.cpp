// Hand-out of ABC and ABCD chunks through the readers the clients use: what current.wip
// records, empty expansions left out, and hostile files that must leave the server thread
// running with a reply sent.
#include <cstdio>
#include <string>
#include <vector>

#include "ServerCoreFixture.h"

namespace {

class SieveChunkTest : public ServerCoreTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadZlib());
        Begin("alice");
    }
    void TearDown() override {
        if (file) std::fclose(file);
    }

    // Serves text as a sieve file: its first line is the header.
    void Serve(const std::string& text) {
        WriteFile("sieve.txt", text);
        file = std::fopen("sieve.txt", "r");
        ASSERT_NE(file, nullptr);
        char buf[4097] = {};
        ASSERT_NE(std::fgets(buf, sizeof buf, file), nullptr);
        headerLine = buf;
    }

    unsigned Ask(unsigned n) {
        bool eof = false;
        clients.HandOutWork(&n, reply.Sender(), file, &eof, false, true, headerLine, "sieve.txt", nullptr);
        return n;
    }

    FILE* file = nullptr;
    std::string headerLine;
    ReplyCatcher reply;
};

TEST_F(SieveChunkTest, CurrentWipHoldsTheExpressionsOfTheChunk) {
    struct Case {
        const char* name;
        std::string file;
        unsigned ask;
        std::string wip;
    } cases[] = {
        {"ABC: the first template of every line", "ABC $a*2^$b+1|$a*2^$b-1\n3 100\n5 100\n",
         2, "3*2^100+1\r\n5*2^100+1\r\n"},
        {"ABC: a short line gives no item", "ABC $a*2^$b+1\n3 100\n5\n7 100\n", 3,
         "3*2^100+1\r\n7*2^100+1\r\n"},
        {"ABC with CR LF lines", "ABC $a*2^$b+1\r\n3 100\r\n5 100\r\n", 2, "3*2^100+1\r\n5*2^100+1\r\n"},
        {"ABCD: the running sums", "ABCD $a*2^1000+1 [100]\n2\n4\n6\n", 3,
         "100*2^1000+1\r\n102*2^1000+1\r\n106*2^1000+1\r\n"},
        {"ABCD: fewer bracket values than variables give no items", "ABCD $a*2^$b+1 [100]\n2\n", 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Serve(c.file);
        Ask(c.ask);
        EXPECT_EQ(ReadFile(Dir("current.wip")), c.wip);
    }
}

// Outside data on the server thread: every chunk is answered, nothing crashes or hangs, and a
// reader that stops keeps what it produced.
TEST_F(SieveChunkTest, HostileFilesLeaveTheServerServing) {
    std::string manyValues = "[";
    for (int i = 0; i < 40; ++i) manyValues += i ? " 1" : "1";
    manyValues += "]";
    struct Case {
        const char* name;
        std::string file;
        const char* event;  // part of a logged event, or null
    } cases[] = {
        {"unknown condition tag", "ABC $a+1 // -f{3,1}{z,1}\n1\n2\n", "Unknown condition"},
        {"bad signatures inside ABCD data", "ABCD $a*2^999+1 [5]\n1\nABCD [5]\nABCD $a [x]\n2\n", nullptr},
        {"too many bracket values inside the data", "ABCD $a+1 [5]\n1\nABCD $a+1 " + manyValues + "\n1\n",
         nullptr},
        {"too many increments", "ABCD $a+$b [5 5]\n1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n",
         nullptr},
        {"overflowing values", "ABCD $a+1 [99999999999999999999999]\n99999999999999999999999\n", nullptr},
        {"condition on an unused variable", "ABC $a+1 // -f{$c,7}\n1\n", nullptr},
        {"header the reader refuses", "ABC x\n1\n", nullptr},
        {"a data line longer than a reply", "ABC $a+1\n" + std::string(300000, '7') + "\n1\n", nullptr},
        {"NUL bytes", std::string("ABC $a+1\n\0\0\n1\n", 15), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.events.clear();
        const size_t frames = reply.frames.size();
        Serve(c.file);
        Ask(10);
        EXPECT_EQ(reply.frames.size(), frames + 1) << "one reply";
        if (c.event) {
            EXPECT_TRUE(host.HasEvent(c.event));
        }
        std::string wip = ReadFile(Dir("current.wip"));
        EXPECT_EQ(wip.find("\r\n\r\n"), std::string::npos) << "no empty item";
    }
}

}  // namespace
