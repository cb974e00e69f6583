/* A stand-in GMP shared library that lacks __gmpz_millerrabin, so the binding must refuse it. */
#define GMP_STUB_WITHOUT_MILLERRABIN
#include "../gmp_stub_entries.inc"
