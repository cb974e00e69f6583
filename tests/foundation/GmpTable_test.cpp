// The GMP binding's choice between the shared library and the linked GMP (the qorv.ini switch,
// complete and incomplete stand-in libraries), its life cycle, and binding at start-up before
// any static object of a file that uses GMP.
#include "foundation/GmpTable.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "foundation/Integer.h"
#include "platform/SharedLibrary.h"

namespace {

// Built while the program's static objects are built, before main: the guard this file got from
// the header must have bound the table first, even though this file is linked before the
// foundation library's own files.
const Integer startupInteger(255);
std::string TextAtStartup() {
    std::unique_ptr<char[]> text(startupInteger.Itoa(16));
    return text.get();
}
const std::string startupText = TextAtStartup();
const bool startupBindDone = GmpBindDone;
const bool startupShared = GmpDllHandle != nullptr;

const char kDefaultIni[] = "[Qorv]\nMODE=PRP\n";
const char kProbeVariable[] = "QORV_GMP_STARTUP_PROBE";

std::string StubPath(const char* name) {
    return std::string(QORV_BINARY_DIR) + "/stublibs/lib" + name + ".so";
}
const std::string kCompleteStub = StubPath("gmp_complete");
const std::string kIncompleteStub = StubPath("gmp_no_millerrabin");

std::optional<std::string> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

bool StillLoaded(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

// Debian's libgmp.so.10 no longer exports __gmp_randinit_lc, so a stock machine always runs on
// the linked GMP.
bool StockGmpLacksAName() {
    void* stock = dlopen("libgmp.so.10", RTLD_NOW | RTLD_LOCAL);
    if (!stock) return true;
    const bool lacks = dlsym(stock, "__gmp_randinit_lc") == nullptr;
    dlclose(stock);
    return lacks;
}

std::string Text(const Integer& v, int base) {
    std::unique_ptr<char[]> text(v.Itoa(base));
    return text.get();
}

// Each case runs in a fresh working directory (qorv.ini is a relative path) and leaves the
// table bound to the linked GMP again.
class GmpBinding : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(kCompleteStub)) << kCompleteStub;
        ASSERT_TRUE(std::filesystem::exists(kIncompleteStub)) << kIncompleteStub;
        home_ = std::filesystem::current_path();
        char pattern[] = "/tmp/qorv-gmp-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        UnloadGmpDll();
        platform::ClearLibraryOverrides();
        std::filesystem::current_path(home_);
        std::filesystem::remove_all(dir_);
    }

    // Binds anew as a module start would, with "libgmp-3.dll" redirected to library.
    void Rebind(const std::optional<std::string>& library) {
        UnloadGmpDll();
        platform::ClearLibraryOverrides();
        if (library) platform::SetLibraryOverride("libgmp-3.dll", *library);
        LoadGmpDll();
        ASSERT_TRUE(GmpBindDone);
    }

    // The called entries point at the linked GMP, the others are empty, and arithmetic works.
    static void ExpectLinkedGmp() {
        EXPECT_EQ(GmpDllHandle, nullptr);
        EXPECT_EQ(GmpTable.__gmpz_add, &__gmpz_add);
        EXPECT_EQ(GmpTable.__gmpz_sizeinbase, &__gmpz_sizeinbase);
        EXPECT_EQ(GmpTable.__gmpz_tstbit, &__gmpz_tstbit);
        EXPECT_NE(GmpTable.__gmpz_get_ui, nullptr);
        EXPECT_EQ(GmpTable.__gmp_set_memory_functions, nullptr);
        EXPECT_EQ(GmpTable.__gmpz_millerrabin, nullptr);
        Integer v;
        v.SetPower(3, 40);
        EXPECT_EQ(Text(v + Integer(-1), 16), "a8b8b452291fe820");
        EXPECT_EQ(GmpTable.__gmpz_get_ui(v.mpz), 12157665459056928801ul);
        EXPECT_EQ(GmpTable.__gmpz_size(v.mpz), 1u);
        EXPECT_EQ(GmpTable.__gmpz_getlimbn(v.mpz, 0), 12157665459056928801ul);
        EXPECT_NE(GmpTable.__gmpz_perfect_square_p(v.mpz), 0);
        GmpTable.__gmpz_neg(v.mpz, v.mpz);
        EXPECT_EQ(Text(v, 10), "-12157665459056928801");
    }

    // Every entry comes from the stand-in library, and calls reach it.
    static void ExpectSharedStub() {
        ASSERT_NE(GmpDllHandle, nullptr);
        for (const char* name : {"__gmp_set_memory_functions", "__gmpz_add", "__gmpz_millerrabin",
                                 "__gmpz_tstbit"})
            EXPECT_NE(GmpDllHandle->Symbol(name), nullptr) << name;
        EXPECT_EQ(reinterpret_cast<void*>(GmpTable.__gmp_set_memory_functions),
                  GmpDllHandle->Symbol("__gmp_set_memory_functions"));
        EXPECT_EQ(reinterpret_cast<void*>(GmpTable.__gmpz_add), GmpDllHandle->Symbol("__gmpz_add"));
        EXPECT_EQ(reinterpret_cast<void*>(GmpTable.__gmpz_get_ui),
                  GmpDllHandle->Symbol("__gmpz_get_ui"));
        EXPECT_EQ(reinterpret_cast<void*>(GmpTable.__gmpz_millerrabin),
                  GmpDllHandle->Symbol("__gmpz_millerrabin"));
        EXPECT_EQ(reinterpret_cast<void*>(GmpTable.__gmpz_tstbit),
                  GmpDllHandle->Symbol("__gmpz_tstbit"));
        mpz_t z = {};
        EXPECT_EQ(GmpTable.__gmpz_sizeinbase(z, 10), 424242u);  // the stub's marker
    }

    std::filesystem::path home_;
    std::filesystem::path dir_;
};

TEST_F(GmpBinding, IniSwitchChoosesTheLinkedGmp) {
    struct Case {
        const char* ini;
        bool shared;
    } cases[] = {
        {"[Qorv]\nIgnore_GMP_DLL=1\n", false},
        {"[Qorv]\nIgnore_GMP_DLL=TRUE\n", false},
        {"[Qorv]\nignore_gmp_dll=yes\n", false},
        {"[Qorv]\nIgnore_GMP_DLL=\n", false},
        {"[Qorv]\nMODE=PRP\nIgnore_GMP_DLL=2\n\n[Other]\nX=1\n", false},
        {"[Qorv]\nIgnore_GMP_DLL=0\n", true},
        {"[Qorv]\nIgnore_GMP_DLL=False\n", true},
        {"[Qorv]\nMODE=PRP\n", true},
        {"[Qorv]\nMODE=PRP\n\n[Other]\nIgnore_GMP_DLL=1\n", true},  // only [Qorv] counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        WriteFile("qorv.ini", c.ini);
        Rebind(kCompleteStub);
        if (c.shared)
            ExpectSharedStub();
        else
            ExpectLinkedGmp();
        UnloadGmpDll();
        EXPECT_EQ(ReadFile("qorv.ini"), std::string(c.ini));  // never added, never rewritten
    }
}

TEST_F(GmpBinding, MissingIniIsCreatedAndTheLibraryTried) {
    Rebind(kCompleteStub);
    ExpectSharedStub();
    EXPECT_EQ(ReadFile("qorv.ini"), std::string(kDefaultIni));
}

TEST_F(GmpBinding, IncompleteOrMissingLibraryFallsBackWhole) {
    Rebind(kIncompleteStub);
    ExpectLinkedGmp();
    EXPECT_FALSE(StillLoaded(kIncompleteStub));

    Rebind((dir_ / "no-such-library.so").string());
    ExpectLinkedGmp();
}

TEST_F(GmpBinding, StockLibraryLacksAnEntryAndFallsBack) {
    if (!StockGmpLacksAName()) GTEST_SKIP() << "this libgmp.so.10 exports every name";
    Rebind(std::nullopt);
    ExpectLinkedGmp();
}

TEST_F(GmpBinding, LifeCycle) {
    Rebind(kCompleteStub);
    ExpectSharedStub();
    platform::SharedLibrary* const bound = GmpDllHandle;

    // A second LoadGmpDll changes nothing, whatever the file and the library say now.
    WriteFile("qorv.ini", "[Qorv]\nIgnore_GMP_DLL=1\n");
    platform::SetLibraryOverride("libgmp-3.dll", kIncompleteStub);
    LoadGmpDll();
    EXPECT_EQ(GmpDllHandle, bound);
    ExpectSharedStub();

    // Unloading releases the library and leaves working linked GMP calls behind it.
    UnloadGmpDll();
    EXPECT_FALSE(GmpBindDone);
    EXPECT_FALSE(StillLoaded(kCompleteStub));
    ExpectLinkedGmp();

    // The next LoadGmpDll reads the switch again.
    platform::SetLibraryOverride("libgmp-3.dll", kCompleteStub);
    LoadGmpDll();
    ExpectLinkedGmp();
}

TEST(GmpStartup, BoundBeforeStaticObjects) {
    EXPECT_TRUE(startupBindDone);
    EXPECT_EQ(startupText, "ff");
    EXPECT_GT(GmpGuardCount, 0);
    EXPECT_EQ(startupShared, GmpDllHandle != nullptr);
    // Started as a probe: tell the starting test which GMP this start bound.
    if (std::getenv(kProbeVariable) && !HasFailure())
        WriteFile("probe-ran", startupShared ? "shared" : "static");
}

// Runs this program again in a directory of its own, where its start-up finds the given
// qorv.ini (none when nullopt); returns the binding the probe saw ("static" or "shared", none
// when it failed) and the file afterwards.
struct ProbeRun {
    std::optional<std::string> binding;
    std::optional<std::string> ini;
};
ProbeRun RunStartupProbe(const std::optional<std::string>& ini) {
    char pattern[] = "/tmp/qorv-gmp-probe-XXXXXX";
    if (!mkdtemp(pattern)) return {std::nullopt, std::nullopt};
    const std::filesystem::path dir = pattern;
    if (ini) WriteFile(dir / "qorv.ini", *ini);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) _exit(2);
        setenv(kProbeVariable, "1", 1);
        execl(self.c_str(), self.c_str(), "--gtest_filter=GmpStartup.BoundBeforeStaticObjects",
              "--gtest_brief=1", static_cast<char*>(nullptr));
        _exit(3);
    }
    int status = 0;
    const bool waited = child > 0 && waitpid(child, &status, 0) == child;
    const bool passed = waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    ProbeRun run{passed ? ReadFile(dir / "probe-ran") : std::nullopt, ReadFile(dir / "qorv.ini")};
    std::filesystem::remove_all(dir);
    return run;
}

// A start in an empty directory creates the default qorv.ini; a start with the switch on binds
// the linked GMP and leaves the file as it was.
TEST(GmpStartup, FreshProcessCreatesIniAndBinds) {
    const ProbeRun created = RunStartupProbe(std::nullopt);
    EXPECT_EQ(created.binding, std::string(StockGmpLacksAName() ? "static" : "shared"));
    EXPECT_EQ(created.ini, std::string(kDefaultIni));

    const std::string ignoring = "[Qorv]\nIgnore_GMP_DLL=\n";
    const ProbeRun ignored = RunStartupProbe(ignoring);
    EXPECT_EQ(ignored.binding, std::string("static"));
    EXPECT_EQ(ignored.ini, ignoring);
}

}  // namespace
