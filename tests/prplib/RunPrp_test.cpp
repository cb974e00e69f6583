// The PRP engine through the test exports: values against GMP, the result rules, residue at
// 20, every error check in every phase, restore files on abort and resume, progress checks,
// status lines and the repeated-squaring mode.
#include "prplib/RunPrp.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "EngineFixture.h"
#include "platform/DiskFile.h"
#include "prplib/RestoreFile.h"
#include "prplib/StatusLine.h"
#include "prplib/ZexpmodChain.h"
#include "prplib/mulkern.h"

namespace {

// Drives the engine through its exported calls on top of a fake arithmetic kit that can be told to
// report faults, and compares residues, results, messages and files with GMP or fixed text.
// Generic and Kbnc make one run and return its outputs here, prefilled with values that reveal
// whether the engine wrote them. Runs also share state outside their arguments: library flags such
// as bErrorCheck and bTestAbort, the test clock, the message sink and restore files in the current
// directory. Tests that need several unrelated runs call FreshProcess first and set their flags
// after it.
struct Outcome {
    int64_t result = 0;
    int32_t isPrp = -1;
    Integer residue = Integer(12345);  // a sentinel no test expects
    double maxErr = -1.0;
};

class RunPrpTest : public EngineTest {
protected:
    // Copies E and N because the export takes them through non-const pointers. The decimal text of
    // N becomes the expression shown in status lines and restore files, and it is kept in a member
    // so that the pointer stays valid after the return.
    Outcome Generic(const Integer& N, const Integer& E, uint32_t base = 3, bool compare = false,
                    uint32_t interval = 1000, int level = 0, int nSquarings = 0) {
        Outcome out;
        Integer e = E, n = N;
        char* text = n.Itoa(10);
        expr = text;
        delete[] text;
        out.result = mulk_Generic("PRP", expr.c_str(), base, &e, &n, &out.residue, &out.isPrp, nSquarings, interval,
                                  level, 1, &out.maxErr, compare);
        return out;
    }
    // Builds N = k*b^n + c, for example 1*2^127-1, and hands the engine both the parts and the
    // number. at20 receives the residue taken with 20 bits of the exponent left.
    Outcome Kbnc(int64_t k, uint32_t b, uint32_t n, int32_t c, const Integer& E, Integer* at20) {
        Outcome out;
        Integer N = Int("0");
        mpz_ui_pow_ui(N.mpz, b, n);
        mpz_mul_si(N.mpz, N.mpz, k);
        N = N + c;
        Integer e = E;
        out.result = mulk_Proth_IBDWT(k, b, n, c, 0, "PRP", "kbnc", 3, &e, &N, &out.residue, &out.isPrp, 0, 1000, 0,
                                      &out.maxErr, false, at20, false);
        return out;
    }
    // A fresh process as far as the library can tell, keeping the files on disk.
    void FreshProcess() {
        ResetLibraryState();
        // The tick rate goes back to 1000 here, so a test that wants saves due at once must set it
        // to 0 after this call.
        ClockTicksPerSecond = 1000;
        sink.Clear();
    }
    std::string expr;
};

// Small enough that residues fit one limb. N-1 = 1000002 lies between 2^19 and 2^20, which makes
// 19 squarings.
const Integer kN = Int("1000003");
const Integer kLongE = PowerOfTwoPlus(50001, 1);  // 50001 squarings: keeps a restore file

TEST_F(RunPrpTest, ResultsAgreeWithGmp) {
    // In the compare rows the residue should equal the base 3. Where it does not, the result is 3
    // minus the residue: 3^2 mod 9 is 0 and gives 3, mod 8 it is 1 and gives 2, mod 7 it is 2 and
    // gives 1, the same as success. isPrp is what tells those apart. E = 0 needs its own residue
    // in the table, since GMP would give 1 and the engine returns the base.
    const struct Row {
        const char* what;
        Integer N, E;
        uint32_t base;
        bool compare;
        int64_t result;
        int isPrp;
        const char* residueHex;  // null: GMP's powm
    } rows[] = {
        {"prime", kN, kN - 1, 3, false, 1, 1, nullptr},
        {"composite", Int("1000001"), Int("1000000"), 3, false, 341886, 0, nullptr},
        {"compare, residue is the base", kN, kN, 3, true, 1, 1, "3"},
        {"compare, residue 0", Int("9"), Int("2"), 3, true, 3, 0, "0"},
        {"compare, residue 1", Int("8"), Int("2"), 3, true, 2, 0, "1"},
        {"compare, residue 2 (same result as a PRP)", Int("7"), Int("2"), 3, true, 1, 0, "2"},
        {"Mersenne prime", PowerOfTwoPlus(127, -1), PowerOfTwoPlus(127, -2), 3, false, 1, 1, nullptr},
        {"Fermat composite", PowerOfTwoPlus(128, 1), PowerOfTwoPlus(128, 0), 3, false,
         static_cast<int64_t>(0x7c36d29f9594a24bULL), 0, "23be69e67bf44d867c36d29f9594a24b"},
        {"E = 1", kN, Int("1"), 3, false, 3, 0, "3"},
        {"E = 0 gives the base", kN, Int("0"), 3, false, 3, 0, "3"},
        {"negative E counts as |E|", kN, Int("-1000002"), 3, false, 1, 1, "1"},
        {"even modulus", PowerOfTwoPlus(130, 2), PowerOfTwoPlus(130, 1), 5, false, 0, 0, nullptr},
        {"long general modulus", Int("3") * PowerOfTwoPlus(3000, 0) + 1000, Int("3") * PowerOfTwoPlus(3000, 0) + 999,
         7, false, 0, 0, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Outcome out = Generic(row.N, row.E, row.base, row.compare);
        const Integer expected = row.residueHex ? Int(row.residueHex, 16) : PowMod(Integer(int(row.base)), row.E, row.N);
        EXPECT_EQ(Hex(out.residue), Hex(expected));
        // 0 in the table: the low 64 bits of GMP's residue.
        if (row.result != 0 || row.residueHex) {
            EXPECT_EQ(out.result, row.result);
        } else {
            // The result is signed but carries 64 raw bits, so it is compared as unsigned.
            EXPECT_EQ(static_cast<uint64_t>(out.result), mpz_getlimbn(expected.mpz, 0));
        }
        EXPECT_EQ(out.isPrp, row.isPrp);
        EXPECT_EQ(out.maxErr, 0.0);
    }
}

TEST_F(RunPrpTest, ShortTestShowsOneStatusLineWithItsOwnCount) {
    const Outcome out = Generic(kN, kN - 1);
    EXPECT_EQ(out.result, 1);
    EXPECT_EQ(sink.StatusLines(), std::vector<std::string>{"mulkGen PRP: 1000003 0/19\r"});
}

TEST_F(RunPrpTest, ShortTestsShowTheirFirstLineOnlyFourSecondsApart) {
    Generic(kN, kN - 1);
    // The clock stands still unless the test moves it, so this run comes 0 ms after the first line
    // and shows none. The two lines counted are from the first and the last run.
    Generic(kN, kN - 1);
    clock.Advance(4000);
    Generic(kN, kN - 1);  // exactly 4 s: not yet
    clock.Advance(1000);
    Generic(kN, kN - 1);
    EXPECT_EQ(sink.StatusLines().size(), 2u);
}

TEST_F(RunPrpTest, ResidueAt20IsTakenOnlyByTheMainLoop) {
    const Integer N = PowerOfTwoPlus(127, -1);
    Integer at20 = Int("777");
    const Outcome out = Kbnc(1, 2, 127, -1, N - 1, &at20);
    EXPECT_EQ(out.result, 1);
    Integer shifted = N - 1;
    // Dropping the low 20 bits leaves the exponent reached after 126 - 20 = 106 squarings.
    shifted.ShiftBits(20);
    EXPECT_EQ(Hex(at20), Hex(PowMod(Integer(3), shifted, N)));
    EXPECT_EQ(Hex(at20), "50226c25ea063f146a3d7638ee90d8ce");

    // 40 squarings on a 300-bit number: bit 20 falls into the exact and careful start.
    Integer sentinel = Int("777");
    const Outcome shortOut = Kbnc(1, 2, 300, 1, PowerOfTwoPlus(40, 1), &sentinel);
    EXPECT_EQ(Hex(shortOut.residue), Hex(PowMod(Integer(3), PowerOfTwoPlus(40, 1), PowerOfTwoPlus(300, 1))));
    // 309 in hex is 777, so the engine left the value alone.
    EXPECT_EQ(Hex(sentinel), "309");
}

// Text of a failed check as the user sees it, for the iteration and level.
std::string ErrorText(int check, int iteration, int level) {
    const char* advice = level == 0   ? ", try again using the -a1 switch"
                         : level == 1 ? ", try again using the -a2 (or possibly -a0) switch"
                                      : "";
    // The numbers repeat those of the injected faults, and 126 is the squaring count for the
    // exponent 2^127-2. The sums 5 and 8.25 differ by 3.25, which the message shows as 3. A
    // changed fault or modulus needs a change here too.
    switch (check) {
        case 0: return FormatText("Iteration: %d/126 ERROR: ILLEGAL SUMOUT\n   (Test aborted%s)\n", iteration, advice);
        case 1:
            return FormatText("Iteration: %d/126 ERROR: SUM(INPUTS) != SUM(OUTPUTS),\n   5 != 8.25\n"
                              "  (Diff=3 max allowed=%.0f)\n  (Test aborted%s)\n",
                              iteration, KitMaxSumDiff, advice);
        default:
            return FormatText("Iteration: %d/126 ERROR: ROUND OFF 0.40001>0.40\n   (Test aborted%s)\n", iteration,
                              advice);
    }
}

TEST_F(RunPrpTest, EveryCheckStopsTheTestInEveryPhase) {
    const Integer N = PowerOfTwoPlus(127, -1);
    const Integer E = N - 1;  // 126 squarings
    // A clean run tells how many squarings the exact start took (the kit sees only the rest).
    Generic(N, E);
    // InjectAt counts kit operations from setup, while the messages count all squarings.
    // Subtracting exact converts one into the other: iteration 60 is kit operation 60 - exact.
    const int exact = 126 - kit.OperationsSinceSetup();
    ASSERT_GT(exact, 0);

    const struct Phase {
        const char* what;
        // Must be larger than exact, or the kit would not see it. 110 lies within 97 to 126, the
        // last 30 squarings.
        int iteration;
    } phases[] = {{"careful start", 10}, {"main loop", 60}, {"last 30", 110}};
    for (const Phase& phase : phases)
        for (int check = 0; check < 3; ++check)
            for (int level = 0; level <= 2; ++level) {
                SCOPED_TRACE(FormatText("%s, check %d, level %d", phase.what, check, level));
                FakeKit::Fault fault;
                if (check == 0) fault.errorFlags = kKitIllegalSum;
                if (check == 1) fault = {kKitSumsDiffer, 0.0, true, 5.0, 8.25};
                if (check == 2) fault.roundoff = 0.40001;
                kit.InjectAt(phase.iteration - exact, fault);
                bErrorCheck = true;  // the round-off of a plain main-loop squaring is checked only then
                sink.Clear();
                const Outcome out = Generic(N, E, 3, false, 1000, level);
                // Clears the fault before the checks, so nothing armed carries over into the next
                // pass.
                kit.InjectAt(phase.iteration - exact, {});
                EXPECT_EQ(out.result, kPrpNumericError);
                EXPECT_EQ(out.isPrp, 0);
                // On failure the residue is not written, so the sentinel from Outcome is still
                // there. maxErr does report the round-off that stopped the run.
                EXPECT_EQ(Hex(out.residue), Hex(Integer(12345)));
                EXPECT_EQ(out.maxErr, check == 2 ? 0.40001 : 0.0);
                const std::vector<std::string> errors = sink.Errors();
                ASSERT_GE(errors.size(), 2u);
                // A status line ends in CR without a line feed, so the lone line feed keeps the
                // message from being printed over it.
                EXPECT_EQ(errors[errors.size() - 2], "\n");
                EXPECT_EQ(errors.back(), ErrorText(check, phase.iteration, level));
                // The early exit must still release the numbers created in the kit.
                EXPECT_EQ(kit.LiveNumbers(), 0);
            }
}

TEST_F(RunPrpTest, RoundoffAtTheLimitPassesAndPlainSquaringsAreCheckedOnlyOnRequest) {
    const Integer N = PowerOfTwoPlus(127, -1);
    Generic(N, N - 1);
    const int exact = 126 - kit.OperationsSinceSetup();
    // The limit is exclusive: 0.4 passes where 0.40001 stopped the test above. The injected
    // round-off is a reported figure that leaves the value intact, so with error checks off 0.9
    // goes unnoticed in a plain squaring and the result is still 1.
    const struct Row {
        const char* what;
        int iteration;
        double roundoff;
        bool errorCheck;
        int64_t result;
    } rows[] = {
        {"0.4 in the careful start", 10, 0.4, false, 1},
        {"0.4 in the last 30", 110, 0.4, true, 1},
        {"plain squaring without error checks", 60, 0.9, false, 1},
        {"plain squaring with error checks", 60, 0.9, true, kPrpNumericError},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FakeKit::Fault fault;
        fault.roundoff = row.roundoff;
        kit.InjectAt(row.iteration - exact, fault);
        bErrorCheck = row.errorCheck;
        const Outcome out = Generic(N, N - 1);
        kit.InjectAt(row.iteration - exact, {});
        EXPECT_EQ(out.result, row.result);
    }
}

TEST_F(RunPrpTest, ValueTooLongForItsRoomStopsTheTest) {
    kit.OversizeToBinaryCall(1);  // the finish
    Outcome out = Generic(kN, kN - 1);
    EXPECT_EQ(out.result, kPrpAborted);
    EXPECT_EQ(out.isPrp, 0);
    // The digit in brackets tells the place: 1 for the finish, 0 for the residue at 20.
    EXPECT_EQ(sink.Errors().back(), "Error, Bad computation of bit size in mulkern.dll (1)\n");

    kit.OversizeToBinaryCall(2);  // the residue at 20
    Integer at20 = Int("777");
    out = Kbnc(1, 2, 127, -1, PowerOfTwoPlus(127, -2), &at20);
    EXPECT_EQ(out.result, kPrpAborted);
    EXPECT_EQ(sink.Errors().back(), "Error, Bad computation of bit size in mulkern.dll (0)\n");
    EXPECT_EQ(kit.LiveNumbers(), 0);
}

TEST_F(RunPrpTest, AbortedLongTestKeepsARestoreFileThatTheNextRunResumes) {
    // Status lines arrive at the same callback and end in CR, so the first one raises the abort
    // flag. The careful start does not look at it; the first main-loop squaring does, which is why
    // the file says iDone=31.
    sink.onError = [](const std::string& text) {
        if (text.back() == '\r') mulk_AbortTest(true);
    };
    Outcome out = Generic(kN, kLongE);
    EXPECT_EQ(out.result, kPrpAborted);
    std::string file;
    ASSERT_TRUE(platform::ReadWholeFile("flg5jz0.nvr", file));
    EXPECT_EQ(file,
              "Qorv Generic Restore File, Version 1.0\r\nCRC32=FDDB542D\r\nExpr=1000003\r\nePRPType=0\r\n"
              "iDone=31\r\niBase=3\r\nResidue=d5a6b\r\n");

    FreshProcess();
    // Without this the resumed run's first status line would abort it again.
    sink.onError = nullptr;
    out = Generic(kN, kLongE);
    EXPECT_EQ(sink.Infos(), std::vector<std::string>{"Resuming at bit 31\n"});
    // Counting goes on from the stored position, and the final residue must equal that of an
    // uninterrupted run. The finished test then removes its file.
    EXPECT_EQ(sink.StatusLines().front(), "mulkGen PRP: 1000003 31/50001\r");
    EXPECT_EQ(out.result, 522543);
    EXPECT_EQ(Hex(out.residue), Hex(PowMod(Integer(3), kLongE, kN)));
    EXPECT_EQ(out.isPrp, 0);
    EXPECT_FALSE(std::filesystem::exists("flg5jz0.nvr"));
}

TEST_F(RunPrpTest, AbortedTestOfFiftyThousandSquaringsKeepsNoFile) {
    bTestAbort = true;
    // One squaring fewer than kLongE: an aborted test keeps a restore file from 50001 squarings
    // on.
    const Outcome out = Generic(kN, PowerOfTwoPlus(50000, 1));
    EXPECT_EQ(out.result, kPrpAborted);
    EXPECT_TRUE(std::filesystem::is_empty("."));
}

TEST_F(RunPrpTest, FilesOfOtherRunsAreNeitherResumedNorRemoved) {
    const struct Row {
        const char* what;
        int fileType, fileDone, fileBase;
        Integer fileResidue;
        int runType;
        uint32_t runBase;
        bool survives;
    } rows[] = {
        {"position beyond the count", 0, 60000, 3, Int("5"), 0, 3, true},
        {"residue not below N", 0, 31, 3, kN + 5, 0, 3, true},
        {"another base", 0, 31, 3, Int("5"), 0, 5, true},
        {"another type", 0, 31, 3, Int("5"), 2, 3, true},
        {"no restore files at all", kNoRestoreFiles, 31, 3, Int("5"), kNoRestoreFiles, 3, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FreshProcess();
        // The file carries the run's own expression, so the deviation named in the row is the
        // reason for refusing it.
        RestoreExpr = "1000003";
        // Written by hand with the writer; type 6 stands for a file the run cannot have written.
        ASSERT_TRUE(WriteRestoreFile(row.fileType == kNoRestoreFiles ? 0 : row.fileType, "flg5jz0.nvr", row.fileDone,
                                     &row.fileResidue, row.fileBase, true));
        std::string before;
        platform::ReadWholeFile("flg5jz0.nvr", before);
        mulk_SetPRPType(row.runType);
        const Outcome out = Generic(kN, kLongE, row.runBase);
        EXPECT_EQ(Hex(out.residue), Hex(PowMod(Integer(int(row.runBase)), kLongE, kN)));
        EXPECT_TRUE(sink.Infos().empty());
        std::string after;
        EXPECT_EQ(platform::ReadWholeFile("flg5jz0.nvr", after), row.survives);
        // Equal bytes show that the finished run, which would remove a file of its own, left this
        // one alone.
        EXPECT_EQ(after, before);
    }
}

TEST_F(RunPrpTest, FailedSquaringIsNeverSaved) {
    ClockTicksPerSecond = 0;  // every progress check finds a save due
    // For kN the kit sees every squaring, so operation 100 is squaring 100 and the last good state
    // is 99.
    kit.InjectAt(100, {kKitIllegalSum});
    const Outcome out = Generic(kN, kLongE, 3, false, 1);
    EXPECT_EQ(out.result, kPrpNumericError);
    int iDone = 0;
    Integer saved;
    RestoreExpr = "1000003";
    ASSERT_TRUE(ReadRestoreFile(0, "flg5jz0.nvr", &iDone, &saved, 3));
    EXPECT_EQ(iDone, 99);
    Integer prefix = kLongE;
    // kLongE has 50002 bits; dropping 50001 - 99 of them leaves 2^99, the exponent after 99
    // squarings.
    prefix.ShiftBits(50001 - 99);
    EXPECT_EQ(Hex(saved), Hex(PowMod(Integer(3), prefix, kN)));
}

TEST_F(RunPrpTest, ProgressChecksFollowTheInterval) {
    ClockTicksPerSecond = 0;  // saves always due: a progress check shows as a file
    // Interval 0 turns off both the status lines and the periodic saves, and a chain total of 100
    // does not bring them back, yet an abort still writes the file.
    const struct Row {
        const char* what;
        uint32_t interval;
        uint32_t chainTotal;
        bool abort;
        size_t statusLines;
        bool file;
    } rows[] = {
        {"interval 1000", 1000, 0, false, 2, true},
        {"interval 0", 0, 0, false, 0, false},
        {"interval 0 with a chain total below the count", 0, 100, false, 0, false},
        {"interval 0, aborted", 0, 0, true, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FreshProcess();
        ClockTicksPerSecond = 0;
        // A file left by the previous row could be resumed and would also spoil the existence
        // check.
        std::filesystem::remove("flg5jz0.nvr");
        ChainTotal = row.chainTotal;
        bTestAbort = row.abort;
        // The last squaring fails, so that the test leaves its last save in place.
        if (!row.abort) kit.InjectAt(50001, {kKitIllegalSum});
        Generic(kN, kLongE, 3, false, row.interval);
        kit.InjectAt(50001, {});
        EXPECT_EQ(sink.StatusLines().size(), row.statusLines);
        EXPECT_EQ(std::filesystem::exists("flg5jz0.nvr"), row.file);
    }
}

TEST_F(RunPrpTest, StatusLinesCarryTheRoundoffOnlyWithErrorChecks) {
    for (bool errorCheck : {false, true}) {
        FreshProcess();
        bErrorCheck = errorCheck;
        Generic(kN, PowerOfTwoPlus(20000, 1));
        const std::string suffix = errorCheck ? " mro=0\r" : "\r";
        // The line before the first squaring has no round-off to show, so just the later one gets
        // the suffix.
        EXPECT_EQ(sink.StatusLines(), (std::vector<std::string>{"mulkGen PRP: 1000003 0/20000\r",
                                                                "mulkGen PRP: 1000003 1000/20000" + suffix}));
    }
}

TEST_F(RunPrpTest, RepeatedSquaringModeSquaresTheBase) {
    for (bool errorCheck : {false, true}) {
        SCOPED_TRACE(errorCheck);
        bErrorCheck = errorCheck;
        bTestAbort = true;  // not looked at in this mode
        const size_t before = kit.operations.size();
        const Outcome out = Generic(kN, kLongE, 3, false, 1000, 0, 3);
        // The three operations are a squaring, a squaring with a multiplication by the base, and a
        // squaring: 3 becomes 9, then 81*3 = 243, then 59049 = 3^10. Three plain squarings would
        // give 3^8. The 50001 squarings of E do not take place.
        EXPECT_EQ(out.result, static_cast<int64_t>(mpz_getlimbn(PowMod(Integer(3), Integer(10), kN).mpz, 0)));
        const int c = errorCheck ? kKitModeRoundoff : 0;
        ASSERT_EQ(kit.operations.size(), before + 3);
        EXPECT_EQ(kit.operations[before].mode, c);
        EXPECT_EQ(kit.operations[before + 1].mode, c + kKitModeMulConst);
        EXPECT_EQ(kit.operations[before + 2].mode, c);
        EXPECT_TRUE(std::filesystem::is_empty("."));  // no restore file for this mode
    }
}

TEST_F(RunPrpTest, AbortStopsOnlyMainLoopSquarings) {
    bTestAbort = true;
    // 19 squarings: all in the careful start, which does not look at the flag.
    Outcome out = Generic(kN, kN - 1);
    EXPECT_EQ(out.result, 1);
    // The kit's list keeps growing from run to run, so the earlier length is subtracted to get
    // this run's 31.
    const size_t before = kit.operations.size();
    out = Generic(kN, PowerOfTwoPlus(1000, 1));
    EXPECT_EQ(out.result, kPrpAborted);
    EXPECT_EQ(kit.operations.size() - before, 31u);  // the careful start and one squaring more
    EXPECT_EQ(ChainCounter, 31u);
}

}  // namespace
