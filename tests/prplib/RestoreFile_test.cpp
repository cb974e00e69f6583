// Restore files: the exact bytes written, the names, which files the reader takes, and that a
// failed write never costs the last good file.
#include "prplib/RestoreFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "EngineFixture.h"
#include "platform/DiskFile.h"

namespace {

// Checks the restore file writer, reader, naming and save clock through real files in the current
// directory. What the writer produces is compared byte for byte with text assembled here and a CRC
// computed bit by bit. The reader gets a good file and altered copies of it, and its outputs are
// checked after acceptance and refusal alike. RestoreExpr and NextRestoreSave are shared library
// state: the expression must be set before a write, and the clock decides whether an unforced
// write happens.
constexpr const char* kHeader = "Qorv Generic Restore File, Version 1.0\r\n";

// Bit-by-bit CRC-32 register (no table, no final complement): an independent reference.
uint32_t ReferenceCrc(const std::string& bytes) {
    uint32_t reg = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        reg ^= b;
        for (int k = 0; k < 8; ++k) reg = (reg & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
    }
    return reg;
}

std::string CrcLine(const std::string& body) {
    char line[32];
    std::snprintf(line, sizeof line, "CRC32=%08X\r\n", ReferenceCrc(body));
    return line;
}

std::string ReadFile(const std::string& path) {
    std::string contents;
    platform::ReadWholeFile(path, contents);
    return contents;
}

void WriteFile(const std::string& path, const std::string& contents) {
    // Binary mode keeps CR LF as written, and the temporary stream closes at the end of the
    // statement, so the file is complete on return.
    std::ofstream(path, std::ios::binary) << contents;
}

// The file with its CRC line recomputed over the (changed) bytes after it.
std::string WithCrcRedone(const std::string& file) {
    // Two searches for CR LF skip the header and the old CRC line; both line ends must be present
    // in the file passed in.
    const size_t line2 = file.find("\r\n") + 2;
    const size_t body = file.find("\r\n", line2) + 2;
    return file.substr(0, line2) + CrcLine(file.substr(body)) + file.substr(body);
}

std::string Digits(size_t count) {
    const std::string pattern = "123456789abcdef0";
    std::string digits;
    // The first digit is 1, so a prefix has no leading zero that would vanish when it is turned
    // into a number and printed again.
    for (size_t i = 0; i < count; ++i) digits.push_back(pattern[i % pattern.size()]);
    return digits;
}

class RestoreFileTest : public EngineTest {};

TEST_F(RestoreFileTest, CrcRegisterIsTheStandardCrcWithoutItsFinalComplement) {
    uint32_t crc = 0;
    RestoreCrcBegin(&crc);
    RestoreCrcAdd(&crc, "abc", 3);
    EXPECT_EQ(crc, 0xCADBBE3Du);
    EXPECT_EQ(~crc, 0x352441C2u);
}

TEST_F(RestoreFileTest, WriterProducesTheGoldenFile) {
    RestoreExpr = "1000003";
    const Integer residue = Int("1f", 16);
    ASSERT_TRUE(WriteRestoreFile(0, "golden.nvr", 1234, &residue, 3, true));
    EXPECT_EQ(ReadFile("golden.nvr"),
              "Qorv Generic Restore File, Version 1.0\r\nCRC32=3DB764CC\r\nExpr=1000003\r\nePRPType=0\r\n"
              "iDone=1234\r\niBase=3\r\nResidue=1f\r\n");
}

TEST_F(RestoreFileTest, ResidueLinesBreakAfterSeventyFiveCharacters) {
    // 143 = 67 + 75 + 1: the label "Residue=" takes 8 of the first line's 75 characters, later
    // lines hold up to 75 digits, and a backslash follows each line that is continued. Digit 68 is
    // the first to go to a second line.
    const std::string d = Digits(143);
    struct Row {
        size_t digits;
        std::string residueLines;
    } rows[] = {
        {2, "Residue=12\r\n"},
        {67, "Residue=" + d.substr(0, 67) + "\r\n"},
        {68, "Residue=" + d.substr(0, 67) + "\\\r\n" + d.substr(67, 1) + "\r\n"},
        {143, "Residue=" + d.substr(0, 67) + "\\\r\n" + d.substr(67, 75) + "\\\r\n" + d.substr(142, 1) + "\r\n"},
    };
    RestoreExpr = "3*2^1000+1";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.digits);
        const Integer residue = Int(d.substr(0, row.digits).c_str(), 16);
        ASSERT_TRUE(WriteRestoreFile(2, "lines.nvr", 77, &residue, 5, true));
        const std::string body = "Expr=3*2^1000+1\r\nePRPType=2\r\niDone=77\r\niBase=5\r\n" + row.residueLines;
        EXPECT_EQ(ReadFile("lines.nvr"), kHeader + CrcLine(body) + body);
    }
}

TEST_F(RestoreFileTest, NamesComeFromTheModulusAndStartTheSaveClock) {
    // A number and its negative share a name, and so do 0 and 2147483629, so a name alone does not
    // identify the modulus.
    const struct {
        Integer n;
        const char* name;
    } rows[] = {
        {Int("1000003"), "flg5jz0.nvr"},
        {Int("-1000003"), "flg5jz0.nvr"},
        {Int("0"), "kz0kiz0.nvr"},
        {Int("2147483629"), "kz0kiz0.nvr"},
        {PowerOfTwoPlus(64, 1), "p32kiz0.nvr"},  // several limbs
        {PowerOfTwoPlus(127, -1), "rfd6jz0.nvr"},
        {Int("3") * PowerOfTwoPlus(2208, 0) + 1, "1kqzi41.nvr"},
    };
    for (const auto& row : rows) {
        char name[kRestoreNameSize];
        // Moving the clock before each call shows that the deadline is set anew by that call, 1200
        // s ahead, and is not left over from the row before.
        clock.Advance(1000);
        MakeRestoreFileName(&row.n, name);
        EXPECT_STREQ(name, row.name);
        EXPECT_EQ(NextRestoreSave, clock.NowMs() + 1200000);
    }
}

TEST_F(RestoreFileTest, LongExpressionsAreAbbreviated) {
    const std::string e35(35, 'x');
    // These 38 characters are cut to the first 16, four dots and the last 16, which makes 36. Up
    // to 35 characters a text stays as it is.
    const std::string e36 = "0123456789abcdefMIDDLE0123456789ABCDEF";
    EXPECT_EQ(AbbreviateRestoreExpr(e35.c_str()), e35);
    EXPECT_EQ(AbbreviateRestoreExpr(e36.c_str()), "0123456789abcdef....0123456789ABCDEF");
    EXPECT_EQ(AbbreviateRestoreExpr(std::string(36, 'y').c_str()).size(), 36u);
}

class RestoreReaderTest : public EngineTest {
protected:
    RestoreReaderTest() {
        RestoreExpr = "4*5^6+7";
        const Integer residue = Int("abcdef0123456789", 16);
        EXPECT_TRUE(WriteRestoreFile(1, "r.nvr", 4321, &residue, 3, true));
        good = ReadFile("r.nvr");
    }
    std::string good;
};

TEST_F(RestoreReaderTest, AcceptsOnlyAnIntactFileOfTheSameRun) {
    // Works on a copy of good. The text to replace must occur in it, since a failed find makes
    // string::replace throw.
    auto replace = [this](const std::string& from, const std::string& to) {
        std::string f = good;
        f.replace(f.find(from), from.size(), to);
        return f;
    };
    const std::string longExpr = "Expr=" + std::string(300, 'z') + "\r\n";
    // Rows without WithCrcRedone keep the old CRC and so can fail on it; rows with it reach the
    // checks behind the CRC. Flipping one digit's case is refused for the CRC alone, as the
    // upper-case row with a new CRC is accepted. A stored expression may run on past the current
    // one, but may not end before it.
    const struct Row {
        const char* what;
        std::string file;  // empty: no file at all
        int type;
        int base;
        bool accepted;
    } rows[] = {
        {"intact", good, 1, 3, true},
        {"nBits and nLimbs", WithCrcRedone(replace("iBase=", "nBits=64\r\nnLimbs=2\r\niBase=")), 1, 3, true},
        {"nBits alone", WithCrcRedone(replace("iBase=", "nBits=64\r\niBase=")), 1, 3, false},
        {"digit case flipped", replace("abcdef", "aBcdef"), 1, 3, false},
        {"upper-case digits, CRC redone", WithCrcRedone(replace("abcdef", "ABCDEF")), 1, 3, true},
        {"other type", good, 0, 3, false},
        {"other base", good, 1, 5, false},
        {"stored expression longer", WithCrcRedone(replace("Expr=4*5^6+7", "Expr=4*5^6+71")), 1, 3, true},
        {"stored expression shorter", WithCrcRedone(replace("Expr=4*5^6+7", "Expr=4*5^6+")), 1, 3, false},
        {"header without CR LF", replace("Version 1.0\r\n", "Version 1.0\n"), 1, 3, false},
        {"final CR LF dropped", good.substr(0, good.size() - 2), 1, 3, false},
        {"CRC not hex", replace("CRC32=", "CRC32=zz"), 1, 3, false},
        {"line over 255 characters", WithCrcRedone(replace("Expr=4*5^6+7\r\n", longExpr)), 1, 3, false},
        {"no residue digits", WithCrcRedone(good.substr(0, good.find("Residue=") + 8) + "\r\n"), 1, 3, false},
        {"missing file", "", 1, 3, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The previous row's file must go, or the missing-file row would read it.
        std::filesystem::remove("r.nvr");
        if (!row.file.empty()) WriteFile("r.nvr", row.file);
        // A value that the file does not hold: after a refusal it shows that iDone was not
        // touched.
        int iDone = -7;
        Integer residue;
        EXPECT_EQ(ReadRestoreFile(row.type, "r.nvr", &iDone, &residue, row.base), row.accepted);
        if (row.accepted) {
            EXPECT_EQ(iDone, 4321);
            EXPECT_EQ(Hex(residue), "abcdef0123456789");
        } else {
            EXPECT_EQ(iDone, -7);
        }
    }
    EXPECT_EQ(sink.Count(), 0u);  // refusals are silent
}

TEST_F(RestoreReaderTest, RefusesAnOversizedRemainderWithoutReadingIt) {
    WriteFile("r.nvr", good);
    // The intact text stays at the front and zero bytes follow up to 65 MiB, so what sets this
    // file apart from an accepted one is what comes after the text.
    ASSERT_EQ(truncate("r.nvr", 65L * 1024 * 1024), 0);  // sparse: costs no disk
    int iDone = -7;
    Integer residue;
    EXPECT_FALSE(ReadRestoreFile(1, "r.nvr", &iDone, &residue, 3));
    EXPECT_EQ(iDone, -7);
}

TEST_F(RestoreFileTest, WritesOnlyWhenAllowedAndDue) {
    RestoreExpr = "x";
    const Integer residue = Int("5");
    char name[kRestoreNameSize];
    MakeRestoreFileName(&residue, name);  // the clock now runs for 1200 s

    // Forcing does not override kNoRestoreFiles.
    EXPECT_FALSE(WriteRestoreFile(kNoRestoreFiles, "t.nvr", 1, &residue, 3, true));
    EXPECT_FALSE(WriteRestoreFile(kNoRestoreFiles, "t.nvr", 1, &residue, 3, false));
    EXPECT_FALSE(WriteRestoreFile(0, "t.nvr", 1, &residue, 3, false));  // not due yet
    EXPECT_FALSE(std::filesystem::exists("t.nvr"));

    // A save is due at exactly 1200000 ms, not one tick later, and the successful write starts a
    // new period.
    clock.Advance(1200000);
    EXPECT_TRUE(RestoreSaveDue());
    EXPECT_TRUE(WriteRestoreFile(0, "t.nvr", 1, &residue, 3, false));
    EXPECT_EQ(NextRestoreSave, clock.NowMs() + 1200000);
    EXPECT_FALSE(RestoreSaveDue());
}

TEST_F(RestoreFileTest, UnwritablePathFailsQuietly) {
    std::filesystem::create_directory("d.nvr");
    RestoreExpr = "x";
    const Integer residue = Int("5");
    const uint64_t before = NextRestoreSave;
    EXPECT_FALSE(WriteRestoreFile(0, "d.nvr", 1, &residue, 3, true));
    EXPECT_EQ(NextRestoreSave, before);  // the next progress check tries again
    EXPECT_EQ(sink.Count(), 0u);
}

TEST_F(RestoreFileTest, FailedWriteKeepsTheLastGoodFile) {
    RestoreExpr = "x";
    const Integer small = Int("5");
    ASSERT_TRUE(WriteRestoreFile(0, "f.nvr", 10, &small, 3, true));
    const std::string good = ReadFile("f.nvr");

    // A disk that fills up: writes past 200 bytes fail.
    Integer big;
    // 7^3000 has about 8400 bits, some 2100 hex digits, far more than the 200 bytes allowed below.
    mpz_ui_pow_ui(big.mpz, 7, 3000);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // By default SIGXFSZ ends the process; ignoring it turns the crossing of the limit into an
    // ordinary write error.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Lowering just the soft limit lets the saved value be restored without privileges.
    limited.rlim_cur = 200;
    setrlimit(RLIMIT_FSIZE, &limited);
    // The result is kept until limit and signal handler are back, so that the checks and file
    // reads below run under normal conditions.
    const bool written = WriteRestoreFile(0, "f.nvr", 20, &big, 3, true);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(ReadFile("f.nvr"), good);
    int iDone = 0;
    Integer residue;
    EXPECT_TRUE(ReadRestoreFile(0, "f.nvr", &iDone, &residue, 3));
    EXPECT_EQ(iDone, 10);
    // The failed attempt must not leave a temporary file behind either.
    for (const auto& entry : std::filesystem::directory_iterator("."))
        EXPECT_EQ(entry.path().filename().string().find("f.nvr.tmp"), std::string::npos) << entry.path();
}

}  // namespace
