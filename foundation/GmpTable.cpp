// Binding of GmpTable: all of it to the GMP shared library, or the entries the system calls to
// the linked GMP. Runs while the module's static objects are built, before any sink exists, so
// it prints nothing of its own.
#include "foundation/GmpTable.h"

#include "foundation/IniStore.h"
#include "foundation/String.h"
#include "platform/SharedLibrary.h"

// Constant-initialised: no static constructor can run before these hold their start values.
constinit GmpFunctionTable GmpTable{};
constinit platform::SharedLibrary* GmpDllHandle = nullptr;
constinit bool GmpBindDone = false;
constinit int32_t GmpGuardCount = 0;

namespace {

constexpr const char* kGmpLibraryName = "libgmp-3.dll";

// Out-of-line copies of the functions <gmp.h> defines inline, so that the table can hold an
// address of this module's own.
unsigned long OutOfLineGetUi(mpz_srcptr z) noexcept { return mpz_get_ui(z); }
mp_limb_t OutOfLineGetLimbN(mpz_srcptr z, mp_size_t n) noexcept { return mpz_getlimbn(z, n); }
void OutOfLineNeg(mpz_ptr r, mpz_srcptr z) noexcept { mpz_neg(r, z); }
int OutOfLinePerfectSquareP(mpz_srcptr z) noexcept { return mpz_perfect_square_p(z); }
size_t OutOfLineSize(mpz_srcptr z) noexcept { return mpz_size(z); }

// The switch is on when [Qorv] has the key with any value but false or 0; a missing key or an
// unusable file leaves it off. The key is never added and the file never rewritten.
bool SharedGmpIgnored() {
    IniStore store("qorv.ini", true);
    char on = 0;
    store.GetBool(&on, String("Ignore_GMP_DLL"), false, false);
    return on != 0;
}

// Looks up every name in order into a table of its own; false at the first missing one, so the
// module's table never mixes the two GMPs.
bool LookUpAll(const platform::SharedLibrary& library, GmpFunctionTable& found) {
#define QORV_GMP_LOOK_UP(name)                                      \
    if (void* address = library.Symbol(#name))                      \
        found.name = reinterpret_cast<decltype(found.name)>(address); \
    else                                                            \
        return false;
    QORV_GMP_ENTRIES(QORV_GMP_LOOK_UP, QORV_GMP_LOOK_UP, QORV_GMP_LOOK_UP)
#undef QORV_GMP_LOOK_UP
    return true;
}

// Leaves no entry pointing into a library that is about to be released; the entries outside
// the linked set stay null then, as nothing calls them.
void BindStaticOnly() {
    GmpTable = GmpFunctionTable{};
    BindStaticGmp();
}

void ReleaseSharedLibrary() {
    delete GmpDllHandle;  // closes it
    GmpDllHandle = nullptr;
}

}  // namespace

void BindStaticGmp() {
#define QORV_GMP_BIND_LINKED(name) GmpTable.name = &::name;
#define QORV_GMP_SKIP(name)
    QORV_GMP_ENTRIES(QORV_GMP_BIND_LINKED, QORV_GMP_SKIP, QORV_GMP_SKIP)
#undef QORV_GMP_BIND_LINKED
#undef QORV_GMP_SKIP
    GmpTable.__gmpz_get_ui = &OutOfLineGetUi;
    GmpTable.__gmpz_getlimbn = &OutOfLineGetLimbN;
    GmpTable.__gmpz_neg = &OutOfLineNeg;
    GmpTable.__gmpz_perfect_square_p = &OutOfLinePerfectSquareP;
    GmpTable.__gmpz_size = &OutOfLineSize;
}

void LoadGmpDll() {
    if (GmpBindDone) return;
    GmpBindDone = true;

    if (SharedGmpIgnored()) {
        BindStaticOnly();
        return;
    }
    auto* library = new platform::SharedLibrary;
    GmpFunctionTable found{};
    if (!library->Open(kGmpLibraryName) || !LookUpAll(*library, found)) {
        delete library;
        BindStaticOnly();
        return;
    }
    GmpDllHandle = library;
    GmpTable = found;
}

void UnloadGmpDll() {
    ReleaseSharedLibrary();
    GmpBindDone = false;
    BindStaticOnly();
}

GmpTableGuard::GmpTableGuard() {
    if (GmpGuardCount++ == 0) LoadGmpDll();
}

GmpTableGuard::~GmpTableGuard() {
    if (--GmpGuardCount == 0) UnloadGmpDll();
}
