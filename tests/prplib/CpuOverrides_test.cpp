// The [Vantrel_FFTs] overrides and the CPU description, on a fake processor in a fresh
// working folder (the overrides live in ./qorv.ini).
#include "prplib/CpuOverrides.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <cstring>
#include <string>

#include "support/FakeCpuProbe.h"
#include "support/ScopedWorkDir.h"
#include "prplib/KitCpu.h"

namespace {

// With 99 for a feature and 9999 for a number, the detected value stands. The order of the keys
// matters, since the whole file is compared as text.
constexpr const char* kAllDefaults =
    "CpuSupportsRDTSC=99\nCpuSupportsCMOV=99\nCpuSupportsPrefetch=99\nCpuSupportsMMX=99\nCpuSupportsSSE=99\n"
    "CpuSupportsSSE2=99\nCPU_L1_Cache_Size=9999\nCPU_L2_Cache_Size=9999\nCPU_L1_Cache_Line_Size=9999\n"
    "CPU_L2_Cache_Line_Size=9999\nCPU_L1_Data_Tlbs=9999\nCPU_L2_Data_Tlbs=9999\n";

// What the fake processor's own facts give with no override; a change to those facts has to be
// repeated here and in kLongTail.
constexpr const char* kShortText =
    "Test CPU\nCPU speed: 1234.50 MHz\nCPU features: RDTSC, CMOV, PREFETCH, MMX, SSE, SSE2\n"
    "L1 cache size: 32 KB\nL2 cache size: 256 KB\n";

constexpr const char* kLongTail =
    "L1 cache line size: 64 bytes\nL2 cache line size: 64 bytes\nL1 TLBS: 64\nL2 TLBS: 512\n";

// Each test gets a new folder and probe, but KitCpuFeatures, OverrideReport and the other globals
// outlive a test, so a test has to load or describe before it reads them.
class CpuOverridesTest : public ::testing::Test {
protected:
    // The ini file with the given lines in [Vantrel_FFTs].
    void WriteIni(const std::string& overrides) {
        // Opening the file truncates it, so overrides from an earlier call are gone. The unnamed
        // stream closes at the end of the statement, which puts the text on disk before the code
        // under test reads it.
        std::ofstream(dir_.File("qorv.ini")) << "[Qorv]\nMODE=PRP\n\n[Vantrel_FFTs]\n" << overrides;
    }
    std::string ReadIni() {
        std::ifstream in(dir_.File("qorv.ini"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    ScopedWorkDir dir_;
    FakeCpuProbe probe_;
};

// No override is written first, so this also pins that adding the defaults does not itself count
// as an override.
TEST_F(CpuOverridesTest, FirstRunAddsEveryKeyWithItsDefault) {
    LoadCpuOverrides();
    EXPECT_EQ(ReadIni(), std::string("[Qorv]\nMODE=PRP\n\n[Vantrel_FFTs]\n") + kAllDefaults);
    EXPECT_FALSE(bOverridesInEffect);
    EXPECT_STREQ(OverrideReport, "");
    EXPECT_EQ(CpuDescriptionText(false), kShortText);
    EXPECT_EQ(CpuDescriptionText(true), std::string(kShortText) + kLongTail);
}

TEST_F(CpuOverridesTest, EachOverrideChangesTheRecordAndTheReport) {
    struct Row {
        const char* line;
        const char* report;       // the report after loading
        const char* changedText;  // a line the long description must hold
        const char* absentText;   // a line it must not hold ("" for none)
    };
    // The edge cases: MMX=2 is neither on nor off, so overrides are in effect while the report
    // stays empty; 99999999999 is clamped to 2147483647; a cache size of -1 prints as "unknown";
    // an L1 TLB count of -1 leaves a single "TLBS: 512" line without a level; a count of 0 drops
    // its line.
    const Row rows[] = {
        {"CpuSupportsSSE2=0\n", "\tSSE2 off\n", "CPU features: RDTSC, CMOV, PREFETCH, MMX, SSE\n", "SSE, SSE2"},
        {"CpuSupportsMMX=2\n", "", "Overrides from the qorv.ini file are in affect! Overrides are:\n\n",
         "\tMMX"},
        {"CpuSupportsCMOV=1\n", "\tCMOV on\n", "\tCMOV on\n\n", ""},
        {"CPU_L2_Cache_Size=-1\n", "\tL2 cache size=-1\n", "L2 cache size: unknown\n", "256 KB"},
        {"CPU_L1_Cache_Size=99999999999\n", "\tL1 cache size=2147483647\n", "L1 cache size: 2147483647 KB\n", ""},
        {"CPU_L1_Data_Tlbs=-1\n", "\tL1 TLBS=-1\n", "\nTLBS: 512\n", "L1 TLBS: "},
        {"CPU_L2_Cache_Line_Size=128\n", "\tL2 cache line size=128\n", "L2 cache line size: 128 bytes\n", ""},
        {"CpuSupportsPrefetch=0\nCPU_L2_Data_Tlbs=0\n", "\tPREFETCH off\n\tL2 TLBS=0\n", "CMOV, MMX", "L2 TLBS: "},
    };
    // Each pass replaces the file and loads again, so a row also fails if an override from the row
    // before is still in the record or the report.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        WriteIni(row.line);
        LoadCpuOverrides();
        EXPECT_TRUE(bOverridesInEffect);
        EXPECT_STREQ(OverrideReport, row.report);
        const std::string text = CpuDescriptionText(true);
        EXPECT_NE(text.find(row.changedText), std::string::npos) << text;
        // Searching for an empty string finds it at position 0, so rows without an absent text
        // must skip this check.
        if (*row.absentText) {
            EXPECT_EQ(text.find(row.absentText), std::string::npos) << text;
        }
        // The extra 1 is for the blank line's newline after the report: "\tSSE2 off\n" has 10
        // characters, so the last 11 are compared. With an empty report only the final newline is
        // checked.
        EXPECT_EQ(text.substr(text.size() - std::strlen(row.report) - 1), std::string(row.report) + "\n")
            << "the long form ends with the report";
    }
}

// Checks the feature bits themselves, not the text; SSE must survive, as only the SSE2 bit may be
// cleared.
TEST_F(CpuOverridesTest, SseTwoOffReachesTheKitRecord) {
    WriteIni("CpuSupportsSSE2=0\n");
    LoadCpuOverrides();
    EXPECT_EQ(KitCpuFeatures & kCpuSse2, 0u);
    EXPECT_NE(KitCpuFeatures & kCpuSse, 0u);
}

TEST_F(CpuOverridesTest, SpeedIsMeasuredWithTheOverriddenCounterBitAndClamped) {
    struct Row {
        double measured;
        const char* ini;
        const char* line;
    };
    // Measured speeds are held between 25 and 50000 MHz. In the last row the measured 1234.5 is
    // ignored because the override takes the counter away.
    const Row rows[] = {
        {10.0, "", "CPU speed: 25.00 MHz\n"},
        {60000.0, "", "CPU speed: 50000.00 MHz\n"},
        {1234.5, "CpuSupportsRDTSC=0\n", "CPU speed: 100.00 MHz\n"},  // no counter: 100 MHz
    };
    for (const Row& row : rows) {
        // An empty text still rewrites the file, leaving the section without overrides.
        WriteIni(row.ini);
        probe_.speedMhz = row.measured;
        EXPECT_NE(CpuDescriptionText(false).find(row.line), std::string::npos) << row.measured << " " << row.ini;
    }
    // A processor without the counter but with an override switching it on is measured.
    probe_.facts.features &= ~kCpuRdtsc;
    probe_.speedMhz = 3000.0;
    WriteIni("CpuSupportsRDTSC=1\n");
    // The loop above has already measured, so only the increase counts, not the total.
    const int before = probe_.measures;
    LoadCpuOverrides();
    EXPECT_GT(probe_.measures, before);
    EXPECT_DOUBLE_EQ(KitCpuSpeed, 3000.0);
}

TEST_F(CpuOverridesTest, FeatureLineHasOnlyKnownWords) {
    probe_.facts.features = 0;
    EXPECT_EQ(CpuDescriptionText(false).find("CPU features"), std::string::npos);
    // Bits outside the six alone give no line at all, not a bare "CPU features".
    probe_.facts.features = 0x40;
    EXPECT_EQ(CpuDescriptionText(false).find("CPU features"), std::string::npos);
    // The unknown bit 0x40 must leave no trace: "SSE" is directly followed by the line end.
    probe_.facts.features = 0x40 | kCpuSse;
    EXPECT_NE(CpuDescriptionText(false).find("CPU features: SSE\n"), std::string::npos);
}

TEST_F(CpuOverridesTest, EveryDescriptionRereadsTheFileAndRebuildsTheReport) {
    WriteIni("CPU_L2_Cache_Size=512\n");
    EXPECT_NE(CpuDescriptionText(false).find("L2 cache size: 512 KB\n"), std::string::npos);
    WriteIni("CPU_L2_Cache_Size=1024\n");
    EXPECT_NE(CpuDescriptionText(false).find("L2 cache size: 1024 KB\n"), std::string::npos);
    EXPECT_EQ(KitL2CacheSize, 1024);

    // If loading appended to the report instead of rebuilding it, the long text would grow with
    // each of the 200 calls.
    const size_t length = CpuDescriptionText(true).size();
    for (int i = 0; i < 200; ++i) CpuDescriptionText(true);
    EXPECT_EQ(CpuDescriptionText(true).size(), length);
    EXPECT_STREQ(OverrideReport, "\tL2 cache size=1024\n");
}

// The order matters: the load writes the report, detection resets the record, and only then is a
// different file applied without a report. Afterwards the record has SSE2 on and MMX off, while
// the report still says "SSE2 off".
TEST_F(CpuOverridesTest, ApplyingWithoutReportKeepsTheReport) {
    WriteIni("CpuSupportsSSE2=0\n");
    LoadCpuOverrides();
    KitDetectCpu();  // detection puts SSE2 back
    ASSERT_NE(KitCpuFeatures & kCpuSse2, 0u);
    WriteIni("CpuSupportsMMX=0\n");
    ApplyCpuOverrides(false);
    EXPECT_EQ(KitCpuFeatures & kCpuMmx, 0u) << "the overrides apply";
    EXPECT_STREQ(OverrideReport, "\tSSE2 off\n") << "the report stays as the last load made it";
    EXPECT_TRUE(bOverridesInEffect);
}

TEST_F(CpuOverridesTest, BufferFormGetsTheWholeText) {
    char buf[1024];
    // Filling the buffer with 'x' exposes a missing terminator, since the string would then run on
    // into the filler.
    std::memset(buf, 'x', sizeof buf);
    FormatCpuDescription(buf, 1);
    EXPECT_EQ(std::string(buf), std::string(kShortText) + kLongTail);
    // A brand longer than 48 characters is cut at 48.
    probe_.facts.brand = std::string(60, 'B');
    // The second argument picks the form, 0 for short and 1 for long. The 49 characters compared
    // are the 48 kept from the brand and the newline right after them.
    FormatCpuDescription(buf, 0);
    EXPECT_EQ(std::string(buf).substr(0, 49), std::string(48, 'B') + "\n");
}

}  // namespace
