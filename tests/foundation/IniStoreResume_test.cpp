// The resume keys in [Qorv]: what a reader's progress leaves in qorv.ini, byte for byte, and
// how a later run recognises the line it stopped at.
#include "foundation/IniStore.h"

#include <memory>
#include <mutex>
#include <string>

#include "IniTestSupport.h"

namespace {

using Guard = std::lock_guard<platform::RecursiveLock>;

// Whole units are appended until at least n characters exist, then the result is cut to n: a
// 10-character unit with n = 61 grows to 70 and keeps 61. The unit must not be empty, or a
// non-zero n would never be reached.
std::string Repeat(const std::string& unit, size_t n) {
    std::string s;
    while (s.size() < n) s += unit;
    return s.substr(0, n);
}

TEST(IniStoreLineForm, AbbreviationAndChecksumTable) {
    const std::string sixty = Repeat("0123456789", 60);
    const std::string sixtyOne = Repeat("abcdefghij", 61);
    const std::string hundred = Repeat("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 100);
    // Sixty characters is the longest text kept whole. From 61 on, only the first 27 and last 27
    // remain around five dots, so the tail starts at length - 27: 34 for 61 characters, 73 for
    // 100.
    struct Case {
        std::string line;
        std::string stored;
    } cases[] = {
        {"123456789", "123456789"},
        {sixty, sixty},
        {sixtyOne, sixtyOne.substr(0, 27) + "....." + sixtyOne.substr(34)},
        {hundred, hundred.substr(0, 27) + "....." + hundred.substr(73)},
        {"a\rb\nc", "a b c"},  // line breaks go before the length and the CRC are taken
    };
    for (const auto& c : cases) {
        String stored = IniStore::StoredLineText(String(c.line.c_str()));
        EXPECT_EQ(std::string(stored.data), c.stored) << c.line;
        EXPECT_LE(stored.length, 60u);
    }
    // 27 + 5 + 27 = 59, so an abbreviated line comes out one shorter than the longest line kept
    // whole.
    EXPECT_EQ(IniStore::StoredLineText(String(sixtyOne.c_str())).length, 59u);

    // The sums are CRC-32 values read as signed 32-bit numbers: 0xCBF43926 for "123456789" becomes
    // -873187034. Empty text gives 0, which also serves as the checksum of a cleared line.
    struct Sum {
        const char* text;
        int32_t checksum;
    } sums[] = {{"123456789", -873187034}, {"abc", 891568578}, {"", 0}};
    for (const auto& s : sums) EXPECT_EQ(IniStore::StoredLineChecksum(String(s.text)), s.checksum) << s.text;
}

TEST(IniStoreLineForm, EmbeddedNulIsStoredAsABlank) {
    String line("ab?cd");
    line.data[2] = '\0';  // a reader may hold bytes past a NUL within length
    // The comparison stops at the first NUL, so seeing all of "ab cd" proves that the text was
    // neither cut at the NUL nor stored with it.
    EXPECT_STREQ(IniStore::StoredLineText(line).data, "ab cd");
}

// ---- A reader's run, end to end ----

TEST_F(IniStoreTest, ResumeStateIsWrittenAndReadBackExactly) {
    String line("123456789");  // outlives the store that reads it
    {
        IniStore s(nullptr, false);
        // Only the address is registered. The test never sets the line's text itself, so both
        // CurLine keys in the expected file come from this pointer.
        IniStore::SetCurLinePtr(&line);
        s.SetCurFileName("work.txt");
        s.SetCurFileProcessing(true);
        s.SetCurLineNum(10);
    }
    // The registration is static and survives the store, so it has to be withdrawn before the line
    // goes away and before the next store could pick it up.
    IniStore::SetCurLinePtr(nullptr);
    const std::string expected =
        "[Qorv]\nMODE=PRP\nCurFileName=work.txt\nCurFileProcessing=true\nCurLineNum=10\n"
        "CurLineExpr=123456789\nCurLineChecksum=-873187034\n";
    ASSERT_EQ(Ini(), expected);
    {
        IniStore s(nullptr, false);
        EXPECT_EQ(s.GetCurLineNum(), 10);
        std::unique_ptr<String> name(s.GetCurFileName());
        EXPECT_STREQ(name->data, "work.txt");
        EXPECT_TRUE(s.GetCurFileProcessing());
        EXPECT_FALSE(s.NoStoredLine());
        // Neither argument is const: the call turns the first into its stored form and fills the
        // second with the text from the file.
        String same("123456789"), expectedLine;
        EXPECT_TRUE(s.CheckLineMatches(same, expectedLine));
        EXPECT_STREQ(expectedLine.data, "123456789");
        String shorter("12345678");
        EXPECT_FALSE(s.CheckLineMatches(shorter, expectedLine));
    }
    // Reading the state back must leave the file as it was, byte for byte.
    EXPECT_EQ(Ini(), expected);
}

TEST_F(IniStoreTest, LongLineIsStoredAsItsEndsWithTheirChecksum) {
    const std::string line = Repeat("0123456789", 100);
    const std::string stored = line.substr(0, 27) + "....." + line.substr(73);
    {
        IniStore s(nullptr, true);
        String current(line.c_str());
        s.SetCurLineExpr(&current);
        s.Flush();
    }
    // The checksum in the file belongs to the 59-character stored text, not to the 100-character
    // line.
    const int32_t sum = IniStore::StoredLineChecksum(String(stored.c_str()));
    EXPECT_EQ(Ini(), "[Qorv]\nMODE=PRP\nCurLineExpr=" + stored + "\nCurLineChecksum=" + std::to_string(sum) + "\n");

    IniStore s(nullptr, true);
    // Any longer line with the same 27 characters at each end matches; the middle is not kept.
    std::string other = line.substr(0, 27) + std::string(500, '#') + line.substr(73);
    String candidate(other.c_str()), expected;
    EXPECT_TRUE(s.CheckLineMatches(candidate, expected));
    // The 554-character candidate is itself replaced by its abbreviated form, which is what makes
    // it equal to the stored text.
    EXPECT_STREQ(candidate.data, stored.c_str());
    EXPECT_STREQ(expected.data, stored.c_str());
}

TEST_F(IniStoreTest, EveryWriteRefreshesTheRegisteredLine) {
    IniStore s(nullptr, true);
    String line("first");
    IniStore::SetCurLinePtr(&line);
    s.Flush();
    EXPECT_NE(Ini().find("CurLineExpr=first\n"), std::string::npos);
    // Assigning keeps the same String object, so the registered address still holds and the next
    // write finds the new text there.
    line = String("second");
    s.Flush();
    EXPECT_NE(Ini().find("CurLineExpr=second\n"), std::string::npos);
    // An empty line clears both keys.
    line = String("");
    s.Flush();
    EXPECT_EQ(Ini(), "[Qorv]\nMODE=PRP\nCurLineExpr=\nCurLineChecksum=0\n");
    // The line is declared after the store and so destroyed before it; a write after that point
    // would follow a dangling pointer.
    IniStore::SetCurLinePtr(nullptr);
}

TEST_F(IniStoreTest, LineNumberIsWrittenOnlyWhenItChanged) {
    SetIni("[Qorv]\nCurLineNum=3\n");
    IniStore s(nullptr, true);
    EXPECT_EQ(s.GetCurLineNum(), 3);
    s.SetCurLineNum(3);
    s.Flush();  // 3 was never written by this instance: the first write rewrites the file
    EXPECT_EQ(Ini(), "[Qorv]\nCurLineNum=3\n");
    EXPECT_EQ(s.writtenLineNum, 3);
    s.SetCurLineNum(4);
    EXPECT_EQ(Ini(), "[Qorv]\nCurLineNum=3\n");  // waits for the next write whose time comes
    AdvanceSeconds(31);
    // Once 31 seconds have passed, setting the number writes by itself, without a Flush. The 4 was
    // held in memory and is replaced by 5 before it ever reaches the file.
    s.SetCurLineNum(5);
    EXPECT_EQ(Ini(), "[Qorv]\nCurLineNum=5\n");
}

TEST_F(IniStoreTest, FreshFileGetsTheProcessingFlagAndAnEmptyName) {
    IniStore s(nullptr, true);
    EXPECT_TRUE(s.GetCurFileProcessing());
    // Asking for a missing flag answers true and also adds the key to the file at once; the
    // missing name below is added in the same way, as empty text.
    EXPECT_EQ(Ini(), "[Qorv]\nMODE=PRP\nCurFileProcessing=true\n");
    std::unique_ptr<String> name(s.GetCurFileName());
    EXPECT_STREQ(name->data, "");
    EXPECT_EQ(Ini(), "[Qorv]\nMODE=PRP\nCurFileProcessing=true\nCurFileName=\n");
    s.SetCurFileProcessing(false);
    EXPECT_FALSE(s.GetCurFileProcessing());
}

TEST_F(IniStoreTest, OnlyTheLoadingInstanceKnowsTheLineNumber) {
    SetIni("[Qorv]\nCurLineNum=12\n");
    IniStore loader(nullptr, true);
    IniStore later(nullptr, true);
    EXPECT_EQ(loader.GetCurLineNum(), 12);
    // The second instance shares the entries already loaded, but its own line number stays at 0
    // although the key says 12.
    EXPECT_EQ(later.GetCurLineNum(), 0);
}

// ---- Comparing a line with the stored one ----

TEST_F(IniStoreTest, StoredLineMatchingTable) {
    // No line counts as stored only when the text is empty and the checksum is 0 or absent; then
    // any line matches and is left alone. Otherwise the text alone decides: "abc" matches with a
    // stored checksum of 1, though its real one is 891568578.
    struct Case {
        const char* name;
        std::string keys;
        const char* line;
        bool noStoredLine;
        bool matches;
        const char* lineAfter;  // the caller's line after the call
    } cases[] = {
        {"no keys at all", "", "anything", true, true, "anything"},
        {"empty text, checksum 0", "CurLineExpr=\nCurLineChecksum=0\n", "anything", true, true, "anything"},
        {"empty text, checksum 5", "CurLineExpr=\nCurLineChecksum=5\n", "anything", false, false, "anything"},
        {"letter case counts", "CurLineExpr=ABC\nCurLineChecksum=0\n", "abc", false, false, "abc"},
        {"same text", "CurLineExpr=abc\nCurLineChecksum=1\n", "abc", false, true, "abc"},
        {"line breaks read as blanks", "CurLineExpr=3*2^5+1 x\n", "3*2^5+1\rx", false, true, "3*2^5+1 x"},
    };
    for (const auto& c : cases) {
        const std::string file = "[Qorv]\n" + c.keys;
        SetIni(file);
        {
            IniStore s(nullptr, true);
            // Counting the shared entries catches a key added only in memory, which the file
            // comparison after the scope could not show.
            const int32_t entries = IniStore::sharedEntries->count;
            EXPECT_EQ(s.NoStoredLine(), c.noStoredLine) << c.name;
            String line(c.line), expected("untouched");
            EXPECT_EQ(s.CheckLineMatches(line, expected), c.matches) << c.name;
            EXPECT_STREQ(line.data, c.lineAfter) << c.name;
            EXPECT_EQ(IniStore::sharedEntries->count, entries) << c.name << ": a key was added";
        }
        EXPECT_EQ(Ini(), file) << c.name;
    }
}

TEST_F(IniStoreTest, ExpectedTextIsTheStoredOneOnAMismatch) {
    SetIni("[Qorv]\nCurLineExpr=stored line\nCurLineChecksum=7\n");
    IniStore s(nullptr, true);
    String line("other line"), expected;
    EXPECT_FALSE(s.CheckLineMatches(line, expected));
    EXPECT_STREQ(expected.data, "stored line");
}

// ---- Selections and injected text ----

TEST_F(IniStoreTest, ResumeOperationsPutTheCallersSelectionBack) {
    SetIni("[Qorv]\nMODE=PRP\n\n[Vantrel_FFTs]\nA=1\n");
    IniStore loader(nullptr, true);
    IniStore none(nullptr, true);
    IniStore ffts(nullptr, true);
    ASSERT_EQ(ffts.SelectSectionLocked("Vantrel_FFTs"), IniOk);

    none.SetCurFileName("a.txt");
    // Having had no selection is also a state to put back: the instance must not be left on
    // [Qorv].
    EXPECT_EQ(none.selectedSection, nullptr);
    ffts.SetCurFileProcessing(true);
    EXPECT_TRUE(ffts.NoStoredLine());
    std::unique_ptr<String> name(ffts.GetCurFileName());
    EXPECT_STREQ(name->data, "a.txt");
    String selected;
    ffts.GetSelectedSection(selected);
    EXPECT_STREQ(selected.data, "Vantrel_FFTs");
    int a = 0;
    // A exists only in [Vantrel_FFTs], so finding it shows that the restored selection really
    // works, beyond its name being right.
    EXPECT_EQ(ffts.GetInt(&a, "A", 0, false), IniOk);
    EXPECT_EQ(a, 1);
    loader.Flush();  // clean: each instance writes only its own changes
    EXPECT_EQ(Ini(), "[Qorv]\nMODE=PRP\n\n[Vantrel_FFTs]\nA=1\n");
    none.Flush();  // the rewrite holds every instance's changes
    EXPECT_EQ(Ini(), "[Qorv]\nMODE=PRP\nCurFileName=a.txt\nCurFileProcessing=true\n\n[Vantrel_FFTs]\nA=1\n");
}

TEST_F(IniStoreTest, LineWithACarriageReturnCannotAddKeys) {
    const char* hostile = "3*2^5+1\rIgnore_GMP_DLL=1";
    {
        IniStore s(nullptr, true);
        String line(hostile);
        IniStore::SetCurLinePtr(&line);
        s.SetCurFileName("in\nIgnore_GMP_DLL=1");
        s.Flush();
        IniStore::SetCurLinePtr(nullptr);
    }
    IniStore s(nullptr, true);
    char b;
    // The store was reopened from the file, so a break written out raw would now show up as a key
    // of its own.
    EXPECT_EQ(s.GetBool(&b, "Ignore_GMP_DLL", false, false), IniNotFound);
    EXPECT_EQ(IniStore::sharedEntries->count, 4);  // MODE, CurFileName, CurLineExpr, CurLineChecksum
    String line(hostile), expected;
    // The carriage return becomes a blank on both sides, so the original line is still recognised
    // on resuming.
    EXPECT_TRUE(s.CheckLineMatches(line, expected));
    std::unique_ptr<String> name(s.GetCurFileName());
    EXPECT_STREQ(name->data, "in Ignore_GMP_DLL=1");
}

TEST_F(IniStoreTest, InvalidStoreKeepsTheResumeStateInMemory) {
    SetIniStoreDisk(nullptr);
    IniStore s("no-such-folder/qorv.ini", false);
    ASSERT_FALSE(s.valid);
    s.SetCurFileProcessing(false);
    EXPECT_FALSE(s.GetCurFileProcessing());
    s.SetCurFileProcessing(true);
    EXPECT_TRUE(s.GetCurFileProcessing());
    std::unique_ptr<String> name(s.GetCurFileName());
    EXPECT_STREQ(name->data, "");
    EXPECT_TRUE(s.NoStoredLine());
    String line("x"), expected;
    // Unlike a valid store without a stored line, where any line matches, an invalid one reports
    // no match even though NoStoredLine is true.
    EXPECT_FALSE(s.CheckLineMatches(line, expected));
    s.SetCurLineNum(9);
    EXPECT_EQ(s.GetCurLineNum(), 9);
    // Nothing is checked after these calls: they only have to return normally without a usable
    // file.
    s.SetCurFileName("a");
    s.SetCurLineExpr(&line);
    s.Flush();
}

}  // namespace
