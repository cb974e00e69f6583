// Recursive-descent evaluation of expression texts over mpz_t, used only by tests.
#include "support/ExprEval.h"

#include <gmp.h>

#include <cctype>

namespace {

// Evaluation runs down one method per precedence level: Sum, Product, Unary, Power, Postfix and
// Primary, which returns to Sum inside parentheses. The levels share the read position and build
// their value in the caller's number. A false result passes straight up to EvalExpr, which then
// discards the partly built value and returns nullopt.
constexpr unsigned long kMaxExponent = 1ul << 24;
constexpr unsigned long kMaxPostfixArgument = 10000000ul;

// An mpz_t that frees itself.
struct Value {
    Value() { mpz_init(v); }
    ~Value() { mpz_clear(v); }
    // A copy would share the same limbs, and both destructors would clear them.
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    mpz_t v;
};

class Parser {
public:
    explicit Parser(const std::string& text) : s_(text) {}

    bool Parse(mpz_t out) {
        if (!Sum(out)) return false;
        SkipBlanks();
        // Leftover text makes the whole expression invalid: "2)" parses 2 and then fails here.
        return pos_ == s_.size();
    }

private:
    void SkipBlanks() {
        while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
    }
    bool Take(char c) {
        SkipBlanks();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    bool Sum(mpz_t out) {
        if (!Product(out)) return false;
        for (;;) {
            bool plus = Take('+');
            // Folding each term into out as it is read groups from the left: 10-3-2 gives 7, then
            // 5.
            if (!plus && !Take('-')) return true;
            Value rhs;
            if (!Product(rhs.v)) return false;
            if (plus) mpz_add(out, out, rhs.v);
            else mpz_sub(out, out, rhs.v);
        }
    }

    bool Product(mpz_t out) {
        if (!Unary(out)) return false;
        for (;;) {
            bool times = Take('*');
            if (!times && !Take('/')) return true;
            Value rhs;
            if (!Unary(rhs.v)) return false;
            if (times) {
                mpz_mul(out, out, rhs.v);
            } else {
                if (mpz_sgn(rhs.v) == 0) return false;
                // Truncates toward zero, so -7/2 is -3.
                mpz_tdiv_q(out, out, rhs.v);
            }
        }
    }

    // The sign is applied after the power has been computed, so -2^2 is -4, while (-2)^2 is 4.
    bool Unary(mpz_t out) {
        if (Take('-')) {
            if (!Unary(out)) return false;
            mpz_neg(out, out);
            return true;
        }
        if (Take('+')) return Unary(out);
        return Power(out);
    }

    // base ^ exponent, the exponent itself a unary term, so 2^3^2 = 2^9.
    bool Power(mpz_t out) {
        if (!Postfix(out)) return false;
        if (!Take('^')) return true;
        Value e;
        if (!Unary(e.v)) return false;
        // Must come before mpz_get_ui, which returns only the low bits of a number too large for
        // it and ignores the sign.
        if (mpz_sgn(e.v) < 0 || mpz_cmp_ui(e.v, kMaxExponent) > 0) return false;
        mpz_pow_ui(out, out, mpz_get_ui(e.v));
        return true;
    }

    bool Postfix(mpz_t out) {
        if (!Primary(out)) return false;
        // Suffixes apply one after another, with the limit tested each time: 3!! is (3!)! = 720,
        // not a double factorial.
        for (;;) {
            bool primorial = Take('#');
            if (!primorial && !Take('!')) return true;
            if (mpz_sgn(out) < 0 || mpz_cmp_ui(out, kMaxPostfixArgument) > 0) return false;
            unsigned long n = mpz_get_ui(out);
            if (primorial) mpz_primorial_ui(out, n);
            else mpz_fac_ui(out, n);
        }
    }

    bool Primary(mpz_t out) {
        if (Take('(')) return Sum(out) && Take(')');
        SkipBlanks();
        size_t start = pos_;
        while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
        // No digit where an operand is due, as at the end of "2+", is a failure.
        if (pos_ == start) return false;
        return mpz_set_str(out, s_.substr(start, pos_ - start).c_str(), 10) == 0;
    }

    // Held by reference, so the text must outlive the parser.
    const std::string& s_;
    size_t pos_ = 0;
};

}  // namespace

std::optional<std::string> EvalExpr(const std::string& text) {
    Value result;
    Parser parser(text);
    if (!parser.Parse(result.v)) return std::nullopt;
    char* digits = mpz_get_str(nullptr, 10, result.v);
    std::string decimal(digits);
    void (*release)(void*, size_t);
    mp_get_memory_functions(nullptr, nullptr, &release);
    // GMP allocated the digits, so they go back through its own release function, which is told
    // the size including the terminator.
    release(digits, decimal.size() + 1);
    return decimal;
}
