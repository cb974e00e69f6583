// The primorial over the program's prime iterator: primes are gathered into one machine word
// until the next would overflow it, so the big number is multiplied once per word rather than
// once per prime.
#include "inputfiles/Primorial.h"

#include "foundation/GmpTable.h"
#include "foundation/Integer.h"
#include "foundation/PrimeIterator.h"

static_assert(sizeof(unsigned long) == sizeof(uint64_t), "GMP's word functions take 64-bit values");

void Primorial(Integer& out, uint32_t p) {
    GmpTable.__gmpz_set_ui(out.mpz, 1);
    GlobalPrimeIterator.Restart();
    uint64_t word = 1;
    // The full 64-bit prime is compared: the first prime above a bound near 2^32 must end the
    // walk, not wrap to a small value.
    for (uint64_t q = GlobalPrimeIterator.Next(); q <= p; q = GlobalPrimeIterator.Next()) {
        if (word > UINT64_MAX / q) {
            GmpTable.__gmpz_mul_ui(out.mpz, out.mpz, word);
            word = 1;
        }
        word *= q;
    }
    if (word > 1) GmpTable.__gmpz_mul_ui(out.mpz, out.mpz, word);
}
