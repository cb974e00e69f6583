// qorv.ini syntax, lookups, the rewrite's exact bytes, its timing, instances sharing one copy,
// and the failures that must never cost the user the file.
#include "foundation/IniStore.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "IniTestSupport.h"
#include "support/Numbered.h"

namespace {

using Guard = std::lock_guard<platform::RecursiveLock>;

// A store built with a null path writes exactly these bytes when qorv.ini is missing. Tests that
// don't call SetIni first therefore start from this content, and their expected files begin with
// it.
const char kDefaultIni[] = "[Qorv]\nMODE=PRP\n";

// ---- Syntax and rewrite ----

TEST_F(IniStoreTest, RoundTripKeepsCommentsAndRunsAndDropsTheRest) {
    // The input mixes what must survive a rewrite (comment, odd blanks round '=', two separate
    // runs of [A]) with what must vanish: the line without '=' and the original blank-line layout.
    SetIni(
        "# top comment\n"
        "[Qorv]\n"
        "MODE=PRP\n"
        "Key = 5\n"
        "curlinenum=7\n"
        "garbage line without equals\n"
        "\n"
        "[A]\n"
        "x=1\n"
        "[B]\n"
        "y=2\n"
        "[A]\n"
        "z=3\n");
    {
        IniStore s(nullptr, true);
        String out;
        // "Key " (with its blank) is the key, so "Key" is not found.
        EXPECT_EQ(s.GetString(out, "Key", nullptr, false), IniNotFound);
        // The line is split at '=' and neither side is trimmed there, so "Key = 5" gives the key
        // "Key " and the value " 5".
        EXPECT_EQ(s.GetString(out, "Key ", nullptr, false), IniOk);
        EXPECT_STREQ(out.data, " 5");
        EXPECT_EQ(s.SelectSectionLocked("A"), IniOk);
        // Selecting "A" reaches the first run of that name. The second run is kept in the file but
        // its keys are not found through this selection.
        EXPECT_EQ(s.GetString(out, "z", nullptr, false), IniNotFound);  // second run of [A]
        EXPECT_EQ(s.GetString(out, "x", nullptr, false), IniOk);
        int n = 0;
        // The last argument asks for a missing key to be added with the default. n=4 lands at the
        // end of the first [A] run, behind x=1, and the file is rewritten at once, which is why
        // its bytes can be compared next.
        EXPECT_EQ(s.GetInt(&n, "n", 4, true), IniOk);
        EXPECT_EQ(n, 4);
        EXPECT_EQ(Ini(),
                  "# top comment\n"
                  "\n"
                  "[Qorv]\n"
                  "MODE=PRP\n"
                  "Key = 5\n"
                  "curlinenum=7\n"
                  "\n"
                  "[A]\n"
                  "x=1\n"
                  "n=4\n"
                  "\n"
                  "[B]\n"
                  "y=2\n"
                  "\n"
                  "[A]\n"
                  "z=3\n");
        // Section A is still selected, yet the 7 stored under [Qorv] comes back, so this getter
        // does not depend on the instance's current section. The lower-case key in the file is
        // accepted too.
        EXPECT_EQ(s.GetCurLineNum(), 7);
    }
}

TEST_F(IniStoreTest, MissingFileIsCreatedWithTheDefaultLines) {
    {
        IniStore s(nullptr, true);
        EXPECT_TRUE(s.valid);
        EXPECT_EQ(Ini(), kDefaultIni);
        // Starts at neither 0 nor 1, so the check below proves that a lookup which finds nothing
        // still stores the default.
        char ignore = 7;
        EXPECT_EQ(s.GetBool(&ignore, "Ignore_GMP_DLL", false, false), IniNotFound);
        EXPECT_EQ(ignore, 0);
        String section;
        s.GetSelectedSection(section);
        EXPECT_STREQ(section.data, "Qorv");
    }
    {
        IniStore flushing(nullptr, false);  // nothing changed: the write leaves the same bytes
    }
    EXPECT_EQ(Ini(), kDefaultIni);
    EXPECT_TRUE(sink_.Errors().empty());
}

TEST_F(IniStoreTest, ReadsAnyLineEndAndLinesOfAnyLength) {
    const std::string longValue(100000, 'v');
    // The text mixes CR LF, a lone CR and a lone LF as line ends, and the last line has none.
    // Blanks in front of a key are skipped, so "\tC =3" has the key "C ", while the comment keeps
    // its indentation.
    SetIni("[Qorv]\r\nA=1\r\n\r\n  # indented comment\rB=2\n\tC =3\nD=" + longValue + "\nE=last");
    IniStore s(nullptr, true);
    struct Case {
        const char* key;
        std::string value;
    } cases[] = {{"A", "1"}, {"B", "2"}, {"C ", "3"}, {"D", longValue}, {"E", "last"}};
    for (const auto& c : cases) {
        String out;
        EXPECT_EQ(s.GetString(out, c.key, nullptr, false), IniOk) << c.key;
        EXPECT_EQ(std::string(out.data), c.value) << c.key;
    }
    ASSERT_EQ(IniStore::sharedEntries->count, 6);  // five keys and the comment
    s.Flush();
    // The lookups changed nothing, so the flag is set by hand to mark the copy as changed. The
    // rewrite then shows the normal form: LF line ends throughout, no blank line inside the
    // section and a line end after the last entry.
    s.dirty = true;
    s.Flush();
    EXPECT_EQ(Ini(), "[Qorv]\nA=1\n  # indented comment\nB=2\nC =3\nD=" + longValue + "\nE=last\n");
}

TEST_F(IniStoreTest, SectionNamesEndAtABracketAndEmptyNamesRoundTrip) {
    // A section name stops at the next bracket of either kind: "[Qorv] trailing text" gives Qorv
    // and "[Odd[name]" gives Odd. "[]" is a real section with an empty name, which can be selected
    // with "".
    SetIni("[Qorv] trailing text\nM=1\n[Odd[name]\nk=v\n[]\ne=1\n");
    {
        IniStore s(nullptr, true);
        String out;
        EXPECT_EQ(s.SelectSectionLocked("odd"), IniOk);
        EXPECT_EQ(s.GetString(out, "k", nullptr, false), IniOk);
        EXPECT_EQ(s.SelectSectionLocked(""), IniOk);
        EXPECT_EQ(s.GetString(out, "e", nullptr, false), IniOk);
        s.dirty = true;
        s.Flush();
    }
    EXPECT_EQ(Ini(), "[Qorv]\nM=1\n\n[Odd]\nk=v\n\n[]\ne=1\n");
}

// ---- Lookups and changes ----

TEST_F(IniStoreTest, BooleanAndIntegerReadings) {
    // Among these values just "0" and "false" in any letter case read as false; "no" and even an
    // empty value read as true. Integers stop at the first character that isn't a digit (12abc
    // gives 12), give 0 without digits and are clamped to the 32-bit range.
    SetIni(
        "[Qorv]\nb0=0\nb1=False\nb2=FALSE\nb3=no\nb4=1\nb5=\nb6=true\n"
        "i0=12abc\ni1=abc\ni2= -5\ni3=99999999999\ni4=-99999999999\ni5=+7\n");
    IniStore s(nullptr, true);
    struct BoolCase {
        const char* key;
        char expected;
    } bools[] = {{"b0", 0}, {"b1", 0}, {"b2", 0}, {"b3", 1}, {"b4", 1}, {"b5", 1}, {"b6", 1}};
    for (const auto& c : bools) {
        char v = 42;
        // The default passed is the opposite of the expected result, so a lookup that wrongly fell
        // back to it could not pass.
        EXPECT_EQ(s.GetBool(&v, c.key, !c.expected, false), IniOk) << c.key;
        EXPECT_EQ(v, c.expected) << c.key;
    }
    struct IntCase {
        const char* key;
        int expected;
    } ints[] = {{"i0", 12}, {"i1", 0}, {"i2", -5}, {"i3", INT32_MAX}, {"i4", INT32_MIN}, {"i5", 7}};
    for (const auto& c : ints) {
        int v = 42;
        EXPECT_EQ(s.GetInt(&v, c.key, 99, false), IniOk) << c.key;
        EXPECT_EQ(v, c.expected) << c.key;
    }
}

TEST_F(IniStoreTest, StatusCodesAndDefaults) {
    SetIni("[Qorv]\nname=x\n");
    IniStore first(nullptr, true);
    IniStore second(nullptr, true);  // a later instance starts with no section selected
    String out("junk");
    const String dflt("d");
    // Without a selected section the lookup reports IniNoSection instead of IniNotFound, but the
    // caller still gets the default and not the old "junk".
    EXPECT_EQ(second.GetString(out, "name", &dflt, false), IniNoSection);
    EXPECT_STREQ(out.data, "d");
    {
        // The tests hold the shared lock round the Set calls, whereas the Get calls and
        // SelectSectionLocked are used without it. Keep to this when adding a test.
        Guard g(IniStore::lock());
        EXPECT_EQ(second.SetString("v", "name"), IniNoSection);
    }
    String selected("junk");
    second.GetSelectedSection(selected);
    EXPECT_STREQ(selected.data, "");

    EXPECT_EQ(first.GetString(out, "NAME", &dflt, false), IniOk);  // keys ignore case
    EXPECT_STREQ(out.data, "x");
    EXPECT_EQ(first.GetString(out, "other", &dflt, false), IniNotFound);
    EXPECT_STREQ(out.data, "d");
    EXPECT_EQ(first.GetString(out, "other", nullptr, false), IniNotFound);
    EXPECT_STREQ(out.data, "");
    int n = 0;
    EXPECT_EQ(first.GetInt(&n, "other", 3, false), IniNotFound);
    EXPECT_EQ(n, 3);
    // A null default adds the key with an empty value.
    EXPECT_EQ(first.GetString(out, "empty", nullptr, true), IniOk);
    EXPECT_EQ(Ini(), "[Qorv]\nname=x\nempty=\n");
}

TEST_F(IniStoreTest, SetBoolIgnoresCaseButSetStringDoesNot) {
    SetIni("[Qorv]\nflag=TRUE\noff=false\npath=/data/Work.txt\n");
    IniStore s(nullptr, true);
    Guard g(IniStore::lock());
    EXPECT_EQ(s.SetBool(true, "flag"), IniOk);
    // The stored "TRUE" already means true, so nothing is marked as changed and the user's
    // spelling survives in the file.
    EXPECT_FALSE(s.dirty);
    EXPECT_EQ(s.SetBool(true, "off"), IniOk);
    EXPECT_TRUE(s.dirty);
    s.Flush();
    // Paths and line texts are case-sensitive on Linux: a case-only change is a change.
    EXPECT_EQ(s.SetString("/data/work.txt", "path"), IniOk);
    EXPECT_TRUE(s.dirty);
    // Storing the same text again succeeds and leaves the earlier change pending, so the Flush
    // below still writes it.
    EXPECT_EQ(s.SetString("/data/work.txt", "path"), IniOk);
    s.Flush();
    EXPECT_EQ(Ini(), "[Qorv]\nflag=TRUE\noff=true\npath=/data/work.txt\n");
}

TEST_F(IniStoreTest, IntegersAreWrittenAsThirtyTwoBitDecimals) {
    IniStore s(nullptr, true);
    Guard g(IniStore::lock());
    // The two ends of the range catch a conversion that negates the value first, since -INT32_MIN
    // does not fit in 32 bits, or one that writes -1 as a large unsigned number.
    s.SetInt(INT32_MIN, "low");
    s.SetInt(-1, "minus");
    s.SetInt(INT32_MAX, "high");
    s.Flush();
    EXPECT_EQ(Ini(), "[Qorv]\nMODE=PRP\nlow=-2147483648\nminus=-1\nhigh=2147483647\n");
}

TEST_F(IniStoreTest, LineBreaksInStoredTextsBecomeBlanks) {
    {
        IniStore s(nullptr, true);
        Guard g(IniStore::lock());
        // Were the CR and LF characters kept, the next load would read this one value as an extra
        // key, a new section and a key inside it.
        s.SetString("3*2^5+1\rIgnore_GMP_DLL=1\n[Vantrel_FFTs]\nCPU_Type=1", "note");
        s.Flush();
    }
    EXPECT_EQ(Ini(), "[Qorv]\nMODE=PRP\nnote=3*2^5+1 Ignore_GMP_DLL=1 [Vantrel_FFTs] CPU_Type=1\n");
    // The first store is gone by now, so this one loads the file from disk and checks what a later
    // run would see.
    IniStore again(nullptr, true);
    char b;
    EXPECT_EQ(again.GetBool(&b, "Ignore_GMP_DLL", false, false), IniNotFound);
    // IniOk does not prove that the section exists, because a name without entries can be selected
    // as well. The failed lookup of CPU_Type below is the real check.
    EXPECT_EQ(again.SelectSectionLocked("Vantrel_FFTs"), IniOk);
    int n;
    EXPECT_EQ(again.GetInt(&n, "CPU_Type", 0, false), IniNotFound);
}

// ---- When the file is written ----

TEST_F(IniStoreTest, ChangesReachTheDiskOnlyWhenTheTimeRuleAllows) {
    // The seconds count from the load of the copy. A change is written when more than 30 seconds
    // have passed, so 30 waits and 31 writes. A clock set back by 5 seconds still waits, but 7
    // seconds back writes, so a clock moved far back can't hold up changes for long.
    struct Case {
        const char* name;
        int64_t secondsLater;
        bool written;
    } cases[] = {
        {"10 s later", 10, false},
        {"30 s later", 30, false},
        {"31 s later", 31, true},
        {"clock back 5 s", -5, false},
        {"clock back 7 s", -7, true},
    };
    for (const auto& c : cases) {
        SetIni(kDefaultIni);
        {
            // Built with true, the store does not write in its destructor, so a changed file can
            // come from SetString alone. A new store per case also restarts the time measurement,
            // although the test clock keeps running on from case to case.
            IniStore s(nullptr, true);
            AdvanceSeconds(c.secondsLater);
            Guard g(IniStore::lock());
            s.SetString("1", "changed");
        }
        EXPECT_EQ(Ini() != kDefaultIni, c.written) << c.name;
    }
}

TEST_F(IniStoreTest, KeyAddedByALookupIsOnDiskBeforeTheCallReturns) {
    IniStore s(nullptr, true);
    int minutes = 0;
    // The clock has not moved since the load, so the time rule would hold this change back. Keys
    // added by a lookup bypass that rule and leave nothing pending.
    EXPECT_EQ(s.GetInt(&minutes, "Network2NoDataTimeoutWaitMinutes", 5, true), IniOk);
    EXPECT_EQ(Ini(), "[Qorv]\nMODE=PRP\nNetwork2NoDataTimeoutWaitMinutes=5\n");
    EXPECT_FALSE(s.dirty);
    char flag;
    EXPECT_EQ(s.GetBool(&flag, "Flag", false, true), IniOk);
    EXPECT_EQ(Ini(), "[Qorv]\nMODE=PRP\nNetwork2NoDataTimeoutWaitMinutes=5\nFlag=false\n");
}

TEST_F(IniStoreTest, DestructorWritesPendingChangesUnlessToldNotTo) {
    {
        // With false as second argument the destructor writes what is pending. No time passes
        // here, so SetString itself leaves the file alone; the guard is declared after the store
        // and is released before the store ends.
        IniStore s(nullptr, false);
        Guard g(IniStore::lock());
        s.SetString("yes", "pending");
    }
    EXPECT_EQ(Ini(), "[Qorv]\nMODE=PRP\npending=yes\n");
}

// ---- Several instances on one copy ----

TEST_F(IniStoreTest, InstancesShareOneCopyAndAddInsideTheirOwnSection) {
    SetIni("[Qorv]\nMODE=PRP\n\n[Vantrel_FFTs]\nOld=1\n");
    IniStore a(nullptr, true);
    IniStore b(nullptr, true);
    ASSERT_EQ(b.SelectSectionLocked("vantrel_ffts"), IniOk);
    String out;
    // These two keys go in front of the section that b has selected. The add through b afterwards
    // must still land behind Old=1, so b's position has to stay right when another instance
    // inserts entries.
    EXPECT_EQ(a.GetString(out, "First", nullptr, true), IniOk);
    EXPECT_EQ(a.GetString(out, "Second", nullptr, true), IniOk);
    int n;
    EXPECT_EQ(b.GetInt(&n, "New", 9, true), IniOk);
    EXPECT_EQ(Ini(), "[Qorv]\nMODE=PRP\nFirst=\nSecond=\n\n[Vantrel_FFTs]\nOld=1\nNew=9\n");

    ASSERT_EQ(a.SelectSectionLocked("Vantrel_FFTs"), IniOk);
    // The value added through b is visible through a without a reload, as both work on the same
    // entries.
    EXPECT_EQ(a.GetInt(&n, "New", 0, false), IniOk);
    EXPECT_EQ(n, 9);
    ASSERT_EQ(b.SelectSectionLocked("Qorv"), IniOk);
    EXPECT_EQ(b.GetString(out, "second", nullptr, false), IniOk);

    // A section that has no entries yet goes at the end, after a blank line.
    ASSERT_EQ(a.SelectSectionLocked("Fresh"), IniOk);
    EXPECT_EQ(a.GetInt(&n, "k", 1, true), IniOk);
    // Though [Fresh] is now the last section, Third goes to the end of the [Qorv] run that b has
    // selected, not to the end of the file.
    EXPECT_EQ(b.GetString(out, "Third", nullptr, true), IniOk);
    EXPECT_EQ(Ini(),
              "[Qorv]\nMODE=PRP\nFirst=\nSecond=\nThird=\n\n[Vantrel_FFTs]\nOld=1\nNew=9\n\n[Fresh]\nk=1\n");
}

TEST_F(IniStoreTest, LastInstanceFreesTheCopyAndTheNextOneReloads) {
    {
        IniStore s(nullptr, true);
        ASSERT_NE(IniStore::sharedEntries, nullptr);
    }
    // The copy is static and lives as long as some instance does. Once it is freed, the next
    // constructor has to read the file again and so sees the bytes written below.
    EXPECT_EQ(IniStore::sharedEntries, nullptr);
    SetIni("[Qorv]\nfresh=1\n");
    IniStore again(nullptr, true);
    String out;
    EXPECT_EQ(again.GetString(out, "fresh", nullptr, false), IniOk);
}

TEST_F(IniStoreTest, InstancesOnTwoThreadsKeepEveryKey) {
    // Without this instance the last worker to end would free the shared copy, and since the
    // workers don't write on destruction their pending changes would be lost.
    IniStore loader(nullptr, true);
    auto work = [](const char* section) {
        IniStore s(nullptr, true);
        s.SelectSectionLocked(section);
        for (int i = 0; i < 100; ++i) {
            const std::string key = Numbered("k", i);
            int v = -1;
            // The lookup adds the key with i and SetInt raises it by one, so k5 is added as 5 and
            // ends as 6. The lock may be free between the two calls because the threads work in
            // different sections.
            s.GetInt(&v, key.c_str(), i, true);
            Guard g(IniStore::lock());
            s.SetInt(v + 1, key.c_str());
        }
    };
    // Both threads construct and destroy while the loader keeps the copy alive.
    std::thread a(work, "A"), b(work, "B");
    a.join();
    b.join();
    for (const char* section : {"A", "B"}) {
        ASSERT_EQ(loader.SelectSectionLocked(section), IniOk);
        for (int i = 0; i < 100; ++i) {
            int v = -1;
            EXPECT_EQ(loader.GetInt(&v, Numbered("k", i).c_str(), -1, false), IniOk);
            EXPECT_EQ(v, i + 1) << section << i;
        }
    }
    EXPECT_EQ(IniStore::sharedEntries->count, 1 + 2 * 100);  // MODE and every key
}

// ---- Failures never cost the file ----

struct FailingDisk {
    static inline int openErrno = 0;     // 0: open as usual
    static inline bool createFails = false;
    static inline bool replaceFails = false;
    // Counts the attempts to create the file, including those made to fail, so a test can show
    // that none was made.
    static inline int creates = 0;

    // errno is set like a real failed open would, because the store has to tell a missing file,
    // which it may create, from one that exists but can't be opened.
    static FILE* open(const char* path) {
        if (openErrno) {
            errno = openErrno;
            return nullptr;
        }
        return RealIniStoreDisk().openForReading(path);
    }
    static bool create(const char* path, const std::string& contents) {
        ++creates;
        if (createFails) {
            errno = EROFS;
            return false;
        }
        return RealIniStoreDisk().createNew(path, contents);
    }
    static bool replace(const std::string& path, const std::string& contents) {
        if (replaceFails) return false;
        return RealIniStoreDisk().replace(path, contents);
    }
    // Sets the four fields together, so nothing carries over from an earlier call. The table is
    // static because the store keeps using it after this function returns; the fixture's TearDown
    // takes it out again.
    static void Install(int openError, bool createFail, bool replaceFail) {
        openErrno = openError;
        createFails = createFail;
        replaceFails = replaceFail;
        creates = 0;
        static const IniStoreDisk disk{open, create, replace};
        SetIniStoreDisk(&disk);
    }
};

// Lookups on an invalid store return IniNotValid but still hand out the default, so callers can go
// on. The add flag is true on purpose: nothing may be added, and the Flush at the end must not
// create or change a file, which the callers check.
void ExpectInvalidStore(IniStore& s) {
    EXPECT_FALSE(s.valid);
    String out("junk");
    const String dflt("d");
    EXPECT_EQ(s.GetString(out, "MODE", &dflt, true), IniNotValid);
    EXPECT_STREQ(out.data, "d");
    int n = 0;
    EXPECT_EQ(s.GetInt(&n, "MODE", 6, true), IniNotValid);
    EXPECT_EQ(n, 6);
    char b = 0;
    EXPECT_EQ(s.GetBool(&b, "MODE", true, true), IniNotValid);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(s.SelectSectionLocked("Qorv"), IniNotValid);
    Guard g(IniStore::lock());
    EXPECT_EQ(s.SelectSection("Qorv"), IniNotValid);
    EXPECT_EQ(s.SetString("v", "k"), IniNotValid);
    EXPECT_EQ(s.SetInt(1, "k"), IniNotValid);
    EXPECT_EQ(s.SetBool(true, "k"), IniNotValid);
    s.Flush();
}

std::vector<std::string> NoResumeTexts(const std::string& path) {
    return {"WARNING! Qorv was not able to open for writing or create the " + path + " file.\n",
            "Qorv can (and will) continue processing, but there will be NO resume capabilities!\n",
            "\n"};
}

TEST_F(IniStoreTest, FileThatCannotBeCreatedGivesAnInvalidStoreAndFourForcedTexts) {
    FailingDisk::Install(0, true, false);
    {
        IniStore s(nullptr, false);
        ExpectInvalidStore(s);
        // The exact list of texts compared below also shows that this second store adds no
        // messages of its own.
        IniStore later(nullptr, false);  // made while the failed one lives: invalid too
        EXPECT_FALSE(later.valid);
    }
    std::vector<std::string> expected = {"WARNING, can not create the ini file!!!\n"};
    for (const auto& t : NoResumeTexts("qorv.ini")) expected.push_back(t);
    EXPECT_EQ(sink_.Errors(), expected);
    for (const auto& e : sink_.Entries()) EXPECT_TRUE(e.forced) << e.text;
    EXPECT_FALSE(std::filesystem::exists("qorv.ini"));
}

TEST_F(IniStoreTest, MissingFolderFailsWithoutAnyInjection) {
    {
        IniStore s("no-such-folder/qorv.ini", false);
        ExpectInvalidStore(s);
    }
    EXPECT_EQ(sink_.Errors().size(), 4u);
    // The first text reports the failed creation, so the one that names the path is at index 1. It
    // shows the path as it was given to the constructor.
    EXPECT_EQ(sink_.Errors()[1], NoResumeTexts("no-such-folder/qorv.ini")[0]);
}

TEST_F(IniStoreTest, ExistingFileThatCannotBeOpenedIsNeverTruncated) {
    const std::string settings = "[Qorv]\nMODE=PRP\nCurLineNum=55\n";
    SetIni(settings);
    // None of these errors means that the file is absent. Creating it after such a failure could
    // wipe the user's settings, so no attempt may be counted, and the text about a failed creation
    // must be missing too.
    for (int error : {EACCES, EMFILE, EIO}) {
        sink_.Clear();
        FailingDisk::Install(error, false, false);
        {
            IniStore s(nullptr, false);
            ExpectInvalidStore(s);
        }
        EXPECT_EQ(FailingDisk::creates, 0) << error;
        EXPECT_EQ(Ini(), settings) << error;
        EXPECT_EQ(sink_.Errors(), NoResumeTexts("qorv.ini")) << error;
    }
}

TEST_F(IniStoreTest, DirectoryNamedLikeTheFileIsAReadErrorNotAnEmptyFile) {
    // On Linux a directory can be opened for reading and fails at the first read. A load that took
    // this for the end of the file would treat it as valid but empty.
    ASSERT_EQ(mkdir("qorv.ini", 0755), 0);
    {
        IniStore s(nullptr, false);
        ExpectInvalidStore(s);
    }
    EXPECT_TRUE(std::filesystem::is_directory("qorv.ini"));
    EXPECT_EQ(sink_.Errors(), NoResumeTexts("qorv.ini"));
}

TEST_F(IniStoreTest, FailedRewriteKeepsTheOldFileAndTheChangePending) {
    const std::string settings = "[Qorv]\nMODE=PRP\nkeep=me\n";
    SetIni(settings);
    IniStore s(nullptr, true);
    // Installed after the load, so reading worked and just the rewrite fails.
    FailingDisk::Install(0, false, true);
    {
        Guard g(IniStore::lock());
        s.SetString("changed", "keep");
    }
    s.Flush();
    EXPECT_TRUE(s.dirty);
    EXPECT_EQ(Ini(), settings);
    String out;
    // The status tells that the key is in the shared copy, not that it reached the disk: it is
    // IniOk although the write failed.
    EXPECT_EQ(s.GetString(out, "added", nullptr, true), IniOk);  // immediate write fails too
    EXPECT_EQ(Ini(), settings);

    FailingDisk::Install(0, false, false);
    // One successful Flush brings both changes to the disk, the one from SetString and the key
    // added by the lookup, and clears the flag.
    s.Flush();
    EXPECT_FALSE(s.dirty);
    EXPECT_EQ(Ini(), "[Qorv]\nMODE=PRP\nkeep=changed\nadded=\n");
    // No temporary file is left beside it.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_.Path())) (void)e, ++files;
    EXPECT_EQ(files, 1);
}

}  // namespace
