// The kit's FFTW plans: the wisdom file (read in a fresh process, written when a plan was
// new, refused when damaged), the host's wisdom store given back as it was, and the bound on
// the plans kept in memory. Each scenario runs in a child process: FFTW's store and the
// library's wisdom live as long as the process.
#include "prplib/FftPlans.h"

#include <fftw3.h>
#include <gmp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/DiskFile.h"
#include "prplib/FftBuffer.h"
#include "prplib/FftMultiplier.h"
#include "prplib/FftWisdom.h"
#include "tests/prplib/HostProcess.h"
#include "tests/prplib/StoreWisdom.h"

namespace {

// Whether FFTW's store holds a measured real plan of this length (for the buffers' alignment
// fftw_malloc gives, which the library's plans share).
bool StoreHoldsReal(uint32_t length) {
    FftRealBuffer real(length);
    FftComplexBuffer bins(length / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(length), real.data(), bins.data(),
                                          FFTW_MEASURE | FFTW_WISDOM_ONLY);
    if (plan) fftw_destroy_plan(plan);
    return plan != nullptr;
}

// The same, for the wisdom of a file imported into an emptied store (which is left so).
bool FileHoldsReal(const std::string& path, uint32_t length) {
    std::string file, wisdom;
    if (!platform::ReadWholeFile(path, file) || !DecodeWisdomFile(file, wisdom)) return false;
    fftw_forget_wisdom();
    return fftw_import_wisdom_from_string(wisdom.c_str()) && StoreHoldsReal(length);
}

// Forward and inverse of the library's plans give the input back (times the length).
bool PlansTransform(const FftPlans& plans, uint32_t length) {
    FftRealBuffer real(length), back(length);
    FftComplexBuffer bins(length / 2 + 1);
    for (uint32_t i = 0; i < length; ++i) real[i] = static_cast<double>((i * 7919u) % 101u) - 50.0;
    fftw_execute_dft_r2c(plans.forward, real.data(), bins.data());
    fftw_execute_dft_c2r(plans.inverse, bins.data(), back.data());
    for (uint32_t i = 0; i < length; ++i)
        if (std::fabs(back[i] / length - real[i]) > 1e-9) return false;
    return true;
}

ino_t Inode(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class FftPlansTest : public ::testing::Test {
protected:
    FftPlansTest() {
        folder_ = std::filesystem::temp_directory_path() / ("fftplans-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
        path_ = (folder_ / kWisdomFileName).string();
    }
    ~FftPlansTest() override { std::filesystem::remove_all(folder_); }

    // In the child: the library's wisdom in path_, every length measured (small lengths
    // measure in milliseconds).
    void UseFile() const {
        SetWisdomFile(path_);
        SetMeasuredPlansFrom(0);
    }

    std::filesystem::path folder_;
    std::string path_;
};

TEST_F(FftPlansTest, TheHostsWisdomIsGivenBackWithoutTheLibrarysAndTheFileHoldsOnlyTheLibrarys) {
    const std::string failures = InChild([&](ChildChecks& check) {
        UseFile();
        // The host measures a plan of its own, and keeps it.
        FftRealBuffer real(48);
        FftComplexBuffer bins(25);
        fftw_plan own = fftw_plan_dft_r2c_1d(48, real.data(), bins.data(), FFTW_MEASURE);
        const std::string hostWisdom = StoreWisdom();
        {
            FftPlansRef plans = PlansForLength(40, true);
            check.Expect(plans && PlansTransform(*plans, 40), "the library's plans transform");
        }
        check.Equal(StoreWisdom(), hostWisdom, "the host's store exactly as it was");
        check.Expect(StoreHoldsReal(48), "the host's wisdom is still there");
        check.Expect(!StoreHoldsReal(40), "the library's wisdom is not in the host's store");
        check.Expect(FileHoldsReal(path_, 40), "the file holds the library's plan");
        check.Expect(!StoreHoldsReal(48), "and not the host's");
        fftw_destroy_plan(own);
    });
    EXPECT_EQ(failures, "");
}

TEST_F(FftPlansTest, ALaterProcessPlansFromTheFileAndRewritesItOnlyForANewLength) {
    ASSERT_EQ(InChild([&](ChildChecks& check) {
                  UseFile();
                  PlansForLength(96, true);
                  ComplexPlansForLength(60, true);
                  check.Expect(FileHoldsReal(path_, 96), "the first process wrote its plan");
              }),
              "");
    const ino_t written = Inode(path_);
    const std::string failures = InChild([&](ChildChecks& check) {
        UseFile();
        {
            FftPlanningScope scope;
            FftPlanningScope::UseLibraryWisdom(kPlanSeconds);
            check.Expect(StoreHoldsReal(96), "a fresh process has the file's wisdom");
        }
        PlansForLength(96, true);
        ComplexPlansForLength(60, true);
        check.Equal(Inode(path_), written, "plans the wisdom held leave the file alone");
        PlansForLength(112, true);
        check.Expect(Inode(path_) != written, "a new length rewrites it");
        check.Expect(FileHoldsReal(path_, 112) && StoreHoldsReal(96), "with the old wisdom and the new");
    });
    EXPECT_EQ(failures, "");
}

TEST_F(FftPlansTest, DamagedWisdomFilesAreIgnoredAndReplacedBySoundOnes) {
    // A sound file to damage.
    ASSERT_EQ(InChild([&](ChildChecks&) {
                  UseFile();
                  PlansForLength(96, true);
              }),
              "");
    std::string sound;
    ASSERT_TRUE(platform::ReadWholeFile(path_, sound));
    std::string flipped = sound;
    flipped[flipped.size() / 2] ^= 0x01;
    std::string nul = sound;
    nul[sound.size() - 3] = '\0';
    const struct {
        const char* what;
        std::string contents;
    } kDamaged[] = {
        {"empty", ""},
        {"not a wisdom file", "(fftw-3.3.10 fftw_wisdom)\n"},
        {"cut short", sound.substr(0, sound.size() / 2)},
        {"one bit changed", flipped},
        {"a NUL inside", nul},
        {"a sound CRC over a text FFTW refuses", EncodeWisdomFile("(fftw-3.3.10 fftw_wisdom #x1 #x2 #x3 #x4\n  (broken")},
        {"a sound CRC over half a wisdom text", EncodeWisdomFile(sound.substr(sound.find('\n') + 1, sound.size() / 2))},
    };
    for (const auto& damaged : kDamaged) {
        SCOPED_TRACE(damaged.what);
        {
            std::ofstream out(path_, std::ios::binary | std::ios::trunc);
            out << damaged.contents;
        }
        const std::string failures = InChild([&](ChildChecks& check) {
            UseFile();
            const std::string emptyStore = StoreWisdom();
            {
                FftPlansRef plans = PlansForLength(120, true);
                check.Expect(plans && PlansTransform(*plans, 120), "plans are made and transform");
            }
            check.Equal(StoreWisdom(), emptyStore, "the host's (empty) store as it was");
            check.Expect(FileHoldsReal(path_, 120), "the file is sound again and holds the new plan");
        });
        EXPECT_EQ(failures, "");
    }
}

TEST_F(FftPlansTest, IdlePlansKeptAreBoundedAndThoseInUseSurviveAndAreShared) {
    const std::string failures = InChild([&](ChildChecks& check) {
        SetWisdomFile("");
        SetMeasuredPlansFrom(UINT32_MAX);
        std::vector<FftPlansRef> held = {PlansForLength(64, false), PlansForLength(80, false),
                                         ComplexPlansForLength(64, false)};
        FftMultiplier multiplier(256, 16);  // holds its plans as well
        for (uint32_t length = 100; length < 300; length += 4) PlansForLength(length, false);
        // In use: the three held and the multiplier's; idle: the last asked for and a few more.
        check.Expect(LivePlanSets() <= held.size() + 1 + 1 + kKeptIdlePlanSets, "idle plans are let go");
        check.Expect(PlansForLength(64, false) == held[0] && PlansForLength(80, false) == held[1] &&
                         ComplexPlansForLength(64, false) == held[2],
                     "plans in use are found again, not made twice");
        // The multiplier's plans outlived all that churn.
        mpz_t a, out, expected;
        mpz_inits(a, out, expected, nullptr);
        mpz_set_ui(a, 1);
        mpz_mul_2exp(a, a, 1500);
        mpz_sub_ui(a, a, 12345);
        FftProductCheck result;
        multiplier.Square(out, a, result);
        mpz_mul(expected, a, a);
        check.Expect(mpz_cmp(out, expected) == 0, "a product with plans kept while in use");
        mpz_clears(a, out, expected, nullptr);
        held.clear();
        for (uint32_t length = 300; length < 400; length += 4) PlansForLength(length, false);
        check.Expect(LivePlanSets() <= 1 + 1 + kKeptIdlePlanSets, "plans let go once their users are gone");
    });
    EXPECT_EQ(failures, "");
}

}  // namespace
