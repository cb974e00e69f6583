// Integer over GMP. Every GMP call goes through the module's GmpTable, so the same code runs on
// the GMP shared library or on the linked GMP.
#include "foundation/Integer.h"

#include <climits>
#include <cstdlib>
#include <utility>

#include "foundation/OutputSink.h"

namespace {

// |v| as unsigned; well defined also for INT_MIN, whose negation overflows an int.
unsigned long Magnitude(int v) {
    return v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
}

bool IsTextBase(int base) { return base >= 2 && base <= 36; }

// One step of the schoolbook remainder over 32-bit words: (r * 2^32 + word) mod d.
uint32_t ModStep(uint32_t r, uint32_t word, uint32_t d) {
    return static_cast<uint32_t>(((static_cast<uint64_t>(r) << 32) | word) % d);
}

}  // namespace

Integer::Integer() { GmpTable.__gmpz_init2(mpz, 255); }

Integer::Integer(int v) { GmpTable.__gmpz_init_set_si(mpz, v); }

Integer::Integer(const Integer& other) { GmpTable.__gmpz_init_set(mpz, other.mpz); }

Integer::Integer(Integer&& other) noexcept {
    mpz[0] = other.mpz[0];
    GmpTable.__gmpz_init(other.mpz);  // the source stays a valid 0
}

Integer::~Integer() { GmpTable.__gmpz_clear(mpz); }

Integer& Integer::operator=(const Integer& other) {
    if (this != &other) GmpTable.__gmpz_set(mpz, other.mpz);
    return *this;
}

Integer& Integer::operator=(Integer&& other) noexcept {
    std::swap(mpz[0], other.mpz[0]);
    return *this;
}

char* Integer::Itoa(int base) const {
    if (!IsTextBase(base)) {
        PrintError("Invalid base request in Integer::Itoa text conversion function, defaulting to base-10\n");
        base = 10;
    }
    try {
        // Room for a minus sign and the NUL besides the digits.
        char* text = new char[GmpTable.__gmpz_sizeinbase(mpz, base) + 2];
        GmpTable.__gmpz_get_str(text, base, mpz);
        return text;
    } catch (...) {
        PrintError("Error allocating memory in Integer::Itoa text conversion function\n");
        throw;
    }
}

int Integer::atoI(const char* text, int base) {
    if (!IsTextBase(base)) {
        PrintError("Invalid base request in Integer::atoI text to Integer conversion function, "
                   "defaulting to base-10, which will probably fail.\n");
        base = 10;
    }
    if (text == nullptr) return -1;
    return GmpTable.__gmpz_set_str(mpz, text, base);
}

int Integer::DivRemInt(int d) {
    mpz_t remainder;
    GmpTable.__gmpz_init2(remainder, 255);
    GmpTable.__gmpz_tdiv_qr_ui(mpz, remainder, mpz, Magnitude(d));
    if (d < 0) GmpTable.__gmpz_neg(mpz, mpz);
    // |remainder| < |d| <= 2^31, so it fits an int.
    const int result = static_cast<int>(GmpTable.__gmpz_get_si(remainder));
    GmpTable.__gmpz_clear(remainder);
    return result;
}

void Integer::SetPower(int b, uint32_t e) {
    const Integer base(b);
    GmpTable.__gmpz_pow_ui(mpz, base.mpz, e);
}

uint32_t Integer::ModWord(uint32_t d) const {
    const int size = mpz->_mp_size;
    if (size == 0 || d == 1) return 0;
    // The restore-file names were defined over 32-bit limbs; walking each 64-bit limb as its
    // two 32-bit halves, high half first, gives the same remainder.
    static_assert(GMP_LIMB_BITS % 32 == 0, "limbs must split into 32-bit words");
    uint32_t r = 0;
    for (long i = std::labs(size) - 1; i >= 0; --i) {
        const mp_limb_t limb = mpz->_mp_d[i];
        for (int shift = GMP_LIMB_BITS - 32; shift >= 0; shift -= 32)
            r = ModStep(r, static_cast<uint32_t>(limb >> shift), d);
    }
    return r;
}

void Integer::ShiftBits(int n) {
    if (n >= 0)
        GmpTable.__gmpz_tdiv_q_2exp(mpz, mpz, static_cast<mp_bitcnt_t>(n));
    else
        GmpTable.__gmpz_mul_2exp(mpz, mpz, Magnitude(n));
}

Integer operator+(const Integer& a, int b) {
    Integer r;
    if (b >= 0)
        GmpTable.__gmpz_add_ui(r.mpz, a.mpz, Magnitude(b));
    else
        GmpTable.__gmpz_sub_ui(r.mpz, a.mpz, Magnitude(b));
    return r;
}

Integer operator-(const Integer& a, int b) {
    Integer r;
    if (b >= 0)
        GmpTable.__gmpz_sub_ui(r.mpz, a.mpz, Magnitude(b));
    else
        GmpTable.__gmpz_add_ui(r.mpz, a.mpz, Magnitude(b));
    return r;
}

Integer operator+(const Integer& a, const Integer& b) {
    Integer r;
    GmpTable.__gmpz_add(r.mpz, a.mpz, b.mpz);
    return r;
}

Integer operator-(const Integer& a, const Integer& b) {
    Integer r;
    GmpTable.__gmpz_sub(r.mpz, a.mpz, b.mpz);
    return r;
}

Integer operator*(const Integer& a, const Integer& b) {
    Integer r;
    GmpTable.__gmpz_mul(r.mpz, a.mpz, b.mpz);
    return r;
}

Integer abs(const Integer& a) {
    Integer r(a);
    if (r.mpz->_mp_size < 0) r.mpz->_mp_size = -r.mpz->_mp_size;
    return r;
}

uint32_t LimbsModWord(const uint32_t* limbs, uint32_t d, uint32_t count) {
    uint32_t r = 0;
    for (uint32_t i = count; i-- > 0;) r = ModStep(r, limbs[i], d);
    return r;
}
