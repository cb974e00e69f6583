// Kit values into and out of Integers. Limbs are written through GMP's limb interface (the
// kit's own layer, the same shared libgmp as the module's GmpTable), never by setting the
// record's size by hand.
#include "prplib/KitValue.h"

#include <gmp.h>

#include "foundation/Integer.h"
#include "prplib/Kit.h"

bool KitNumberValue(const KitNumber* x, size_t bitsOfN, Integer& out) {
    // 2^(bits(N)+64): its limb count is the room the value may take.
    GmpTable.__gmpz_set_ui(out.mpz, 1);
    GmpTable.__gmpz_mul_2exp(out.mpz, out.mpz, static_cast<mp_bitcnt_t>(bitsOfN + 64));
    const size_t room = GmpTable.__gmpz_size(out.mpz);
    mp_limb_t* limbs = mpz_limbs_modify(out.mpz, static_cast<mp_size_t>(room));
    const size_t used = KitToBinary(x, limbs, room);
    if (used > room) {
        mpz_limbs_finish(out.mpz, static_cast<mp_size_t>(room));
        return false;
    }
    mpz_limbs_finish(out.mpz, static_cast<mp_size_t>(used));
    return true;
}

void KitFromInteger(const Integer& v, KitNumber* x) {
    const size_t count = GmpTable.__gmpz_size(v.mpz);
    KitFromBinary(mpz_limbs_read(v.mpz), count, x);
}
