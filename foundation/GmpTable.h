// The module's table of GMP entry points. No code of this system calls GMP by name: every call
// goes through GmpTable, bound once per module at start-up either to the GMP shared library
// ("libgmp-3.dll", libgmp.so.10 here) or to the GMP the module links.
#pragma once
#include <gmp.h>

#include <cstdint>

namespace platform {
class SharedLibrary;
}

// Every entry, in the order the shared library is searched (the order decides only which
// missing name stops the search). T: an entry the system calls, bound also to the linked GMP;
// I: the same, but an inline function of <gmp.h>, bound to an out-of-line copy; U: looked up
// in the shared library only and never called (some are obsolete or need mpf/mpq types).
#define QORV_GMP_ENTRIES(T, I, U) \
    U(__gmp_set_memory_functions) U(__gmp_randinit) U(__gmp_randinit_default) \
    U(__gmp_randinit_lc) U(__gmp_randinit_lc_2exp) U(__gmp_randinit_lc_2exp_size) \
    U(__gmp_randseed) U(__gmp_randseed_ui) U(__gmp_randclear) \
    U(__gmp_asprintf) U(__gmp_fprintf) U(__gmp_printf) \
    U(__gmp_snprintf) U(__gmp_sprintf) U(__gmp_vasprintf) \
    U(__gmp_vfprintf) U(__gmp_vprintf) U(__gmp_vsnprintf) \
    U(__gmp_vsprintf) U(__gmp_fscanf) U(__gmp_scanf) \
    U(__gmp_sscanf) U(__gmp_vfscanf) U(__gmp_vscanf) \
    U(__gmp_vsscanf) U(__gmpz_realloc) U(__gmpz_abs) \
    T(__gmpz_add) T(__gmpz_add_ui) U(__gmpz_addmul) \
    T(__gmpz_addmul_ui) T(__gmpz_and) U(__gmpz_array_init) \
    U(__gmpz_bin_ui) U(__gmpz_bin_uiui) U(__gmpz_cdiv_q) \
    U(__gmpz_cdiv_q_2exp) U(__gmpz_cdiv_q_ui) U(__gmpz_cdiv_qr) \
    U(__gmpz_cdiv_qr_ui) U(__gmpz_cdiv_r) U(__gmpz_cdiv_r_2exp) \
    U(__gmpz_cdiv_r_ui) T(__gmpz_clear) T(__gmpz_clrbit) \
    U(__gmpz_com) U(__gmpz_divexact) U(__gmpz_divexact_ui) \
    U(__gmpz_dump) U(__gmpz_fac_ui) U(__gmpz_fdiv_q) \
    U(__gmpz_fdiv_q_2exp) U(__gmpz_fdiv_q_ui) U(__gmpz_fdiv_qr) \
    U(__gmpz_fdiv_qr_ui) T(__gmpz_fdiv_r) U(__gmpz_fdiv_r_2exp) \
    T(__gmpz_fdiv_r_ui) U(__gmpz_fib_ui) U(__gmpz_fib2_ui) \
    T(__gmpz_gcd) U(__gmpz_gcd_ui) T(__gmpz_gcdext) \
    U(__gmpz_get_d_2exp) T(__gmpz_get_str) T(__gmpz_init) \
    T(__gmpz_init2) T(__gmpz_init_set) U(__gmpz_init_set_d) \
    T(__gmpz_init_set_si) U(__gmpz_init_set_str) T(__gmpz_init_set_ui) \
    U(__gmpz_inp_raw) U(__gmpz_inp_str) T(__gmpz_invert) \
    T(__gmpz_ior) T(__gmpz_lcm) U(__gmpz_lcm_ui) \
    U(__gmpz_lucnum_ui) U(__gmpz_lucnum2_ui) U(__gmpz_mod) \
    T(__gmpz_mul) T(__gmpz_mul_2exp) U(__gmpz_mul_si) \
    T(__gmpz_mul_ui) I(__gmpz_neg) T(__gmpz_nextprime) \
    U(__gmpz_out_raw) T(__gmpz_out_str) T(__gmpz_pow_ui) \
    T(__gmpz_powm) T(__gmpz_powm_ui) U(__gmpz_random) \
    U(__gmpz_random2) U(__gmpz_realloc2) U(__gmpz_remove) \
    T(__gmpz_root) U(__gmpz_rrandomb) T(__gmpz_set) \
    U(__gmpz_set_d) U(__gmpz_set_f) U(__gmpz_set_q) \
    T(__gmpz_set_si) T(__gmpz_set_str) T(__gmpz_set_ui) \
    T(__gmpz_setbit) T(__gmpz_sqrt) U(__gmpz_sqrtrem) \
    T(__gmpz_sub) T(__gmpz_sub_ui) U(__gmpz_submul) \
    U(__gmpz_submul_ui) U(__gmpz_swap) T(__gmpz_tdiv_q) \
    T(__gmpz_tdiv_q_2exp) U(__gmpz_tdiv_q_ui) T(__gmpz_tdiv_qr) \
    T(__gmpz_tdiv_qr_ui) T(__gmpz_tdiv_r) U(__gmpz_tdiv_r_2exp) \
    U(__gmpz_tdiv_r_ui) U(__gmpz_ui_pow_ui) U(__gmpz_urandomb) \
    U(__gmpz_urandomm) U(__gmpz_xor) U(__gmpz_cdiv_ui) \
    T(__gmpz_cmp) U(__gmpz_cmp_d) T(__gmpz_cmp_si) \
    T(__gmpz_cmp_ui) U(__gmpz_cmpabs) U(__gmpz_cmpabs_d) \
    U(__gmpz_cmpabs_ui) U(__gmpz_congruent_p) U(__gmpz_congruent_2exp_p) \
    U(__gmpz_congruent_ui_p) U(__gmpz_divisible_p) U(__gmpz_divisible_ui_p) \
    U(__gmpz_divisible_2exp_p) U(__gmpz_fdiv_ui) U(__gmpz_fits_sint_p) \
    U(__gmpz_fits_slong_p) U(__gmpz_fits_sshort_p) U(__gmpz_fits_uint_p) \
    U(__gmpz_fits_ulong_p) U(__gmpz_fits_ushort_p) U(__gmpz_get_d) \
    T(__gmpz_get_si) I(__gmpz_get_ui) I(__gmpz_getlimbn) \
    U(__gmpz_hamdist) T(__gmpz_jacobi) U(__gmpz_kronecker_si) \
    U(__gmpz_kronecker_ui) U(__gmpz_si_kronecker) U(__gmpz_ui_kronecker) \
    U(__gmpz_millerrabin) T(__gmpz_perfect_power_p) I(__gmpz_perfect_square_p) \
    U(__gmpz_popcount) U(__gmpz_probab_prime_p) T(__gmpz_scan0) \
    T(__gmpz_scan1) I(__gmpz_size) T(__gmpz_sizeinbase) \
    T(__gmpz_tdiv_ui) T(__gmpz_tstbit)

// Called entries carry GMP's own signatures; the others are only held, never called.
using GmpUncalledEntry = void (*)();

struct GmpFunctionTable {
#define QORV_GMP_CALLED(name) decltype(&::name) name = nullptr;
#define QORV_GMP_UNCALLED(name) GmpUncalledEntry name = nullptr;
    QORV_GMP_ENTRIES(QORV_GMP_CALLED, QORV_GMP_CALLED, QORV_GMP_UNCALLED)
#undef QORV_GMP_CALLED
#undef QORV_GMP_UNCALLED
};

// The table itself, e.g. GmpTable.__gmpz_add(r.mpz, a.mpz, b.mpz). Constant-initialised, so it
// is valid (all null) before any static constructor runs; the guards below bind it.
extern GmpFunctionTable GmpTable;
// The shared library while the table is bound to it, else null.
extern platform::SharedLibrary* GmpDllHandle;
// LoadGmpDll has run since start or since the last UnloadGmpDll.
extern bool GmpBindDone;
// Living GmpTableGuard objects of this module.
extern int32_t GmpGuardCount;

// Binds the table: to the shared library when `Ignore_GMP_DLL` in qorv.ini [Qorv] is off and
// the library exports every entry, else the called entries to the linked GMP (never a mixture).
// Does nothing once bound. Prints nothing of its own.
void LoadGmpDll();
// Releases the shared library and rebinds the table to the linked GMP, so that GMP calls made
// after it (by static objects destroyed later) still work; the next LoadGmpDll binds anew.
void UnloadGmpDll();
// Points the called entries at the linked GMP; no other entry changes.
void BindStaticGmp();

// Counts the files of a module that use GMP: the first guard constructed binds the table and the
// last one destroyed unbinds it. Every file that includes this header gets its own guard, defined
// before anything the file declares after the include, so the table is bound before any static
// object of the file is built, whatever order the files are linked in.
class GmpTableGuard {
public:
    GmpTableGuard();
    ~GmpTableGuard();
    GmpTableGuard(const GmpTableGuard&) = delete;
    GmpTableGuard& operator=(const GmpTableGuard&) = delete;
};

namespace {
const GmpTableGuard gmpTableGuardOfThisFile;
}
