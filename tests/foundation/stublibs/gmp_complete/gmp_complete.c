/* A stand-in GMP shared library that exports all the names the binding looks up. */
#include "../gmp_stub_entries.inc"
