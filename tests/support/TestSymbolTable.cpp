// The test store: tables of symbols in std::map, an expression evaluator by recursive descent
// over GMP, and recording engine hooks.
#include "TestSymbolTable.h"

#include <cctype>
#include <cstring>
#include <new>
#include <utility>

#include "foundation/GmpTable.h"
#include "inputfiles/ClientGlobals.h"
#include "inputfiles/InputFile.h"
#include "inputfiles/OpenInputFile.h"
#include "inputfiles/script/ScriptFile.h"

namespace {

// Labels have no public type code; SYM_ANY finds them.
constexpr SymbolType kLabel = 0x4C4142;  // "LAB"
// Larger exponents only make a test slow; no test needs them.
constexpr long kMaxExponent = 65535;
// Scripts and fuzzed readers hand the evaluator any text. Nesting deeper than this (parentheses,
// signs and powers together) fails rather than overflowing the stack, and so does a value of
// more bits than the limit below, rather than exhausting memory: no test needs more of either.
constexpr int kMaxNesting = 256;
// The limit is 1048576 bits. Product and Power estimate the size of a result from the sizes of its
// operands and refuse before computing it, so the oversized number is never built.
constexpr size_t kMaxValueBits = size_t{1} << 20;

// Copies by length and does not stop at a NUL, so a NUL inside the text survives into the
// std::string.
std::string Text(const String& s) { return std::string(s.data, s.length); }

// Names and paths as the store keeps them: blanks and tabs around them dropped, so that a
// script's "WRITE F, S" finds S and "OPENFILEIN F, x.txt" opens x.txt.
std::string Trimmed(const String& s) {
    std::string text = Text(s);
    const size_t first = text.find_first_not_of(" \t");
    // Text of blanks only, or empty text, ends here: substr would throw std::out_of_range when
    // given npos as its start.
    if (first == std::string::npos) return "";
    // For "  F1\t" first is 2 and the last non-blank is at 3, so 3 - 2 + 1 = 2 characters are
    // kept.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Itoa hands over an array that the caller must release with delete[], so the digits are copied
// before it goes.
std::string Decimal(const Integer& value) {
    char* digits = value.Itoa(10);
    std::string text(digits);
    delete[] digits;
    return text;
}

// Recursive descent over one expression; every step returns false on a fault.
class Evaluator {
public:
    // Both arguments are kept by reference and must outlive the evaluator. Evaluate may pass a
    // temporary text because it constructs the evaluator and calls Run within one full expression.
    Evaluator(const std::string& text, const std::map<std::string, Integer>& vars)
        : text_(text), vars_(vars) {}

    // Success needs the whole text consumed: "1 2" parses 1, stops at the 2 and fails, while
    // blanks at the end are accepted. On failure out may already hold a partial value, so the
    // caller must not use it.
    bool Run(Integer& out) {
        if (!Comparison(out)) return false;
        SkipBlanks();
        return pos_ == text_.size();
    }

private:
    void SkipBlanks() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    }

    // Moves past the token only when it matches, but skips the blanks before it either way. That
    // lets callers try one token after another from the same place. At the end of the text the
    // comparison sees an empty piece, which differs from any operator, so it fails without reading
    // further.
    bool Take(const char* token) {
        SkipBlanks();
        size_t len = std::strlen(token);
        if (text_.compare(pos_, len, token) != 0) return false;
        pos_ += len;
        return true;
    }

    // The lowest precedence level, and the one that parentheses start again from. Each result
    // replaces the left operand, so "3 > 2 > 1" becomes 1 > 1 and gives 0.
    bool Comparison(Integer& out) {
        if (!Sum(out)) return false;
        for (;;) {
            // Two-character operators first, so "<=" is not read as "<".
            static const char* const kOps[] = {"==", "!=", "<>", "<=", ">=", "=", "<", ">"};
            const char* op = nullptr;
            for (const char* candidate : kOps)
                if (Take(candidate)) {
                    op = candidate;
                    break;
                }
            if (!op) return true;
            Integer rhs;
            if (!Sum(rhs)) return false;
            // Only the sign of c has a meaning; GMP does not promise -1 or 1. The last branch
            // below needs no test because ">" is the one operator left.
            int c = GmpTable.__gmpz_cmp(out.mpz, rhs.mpz);
            bool holds = (!std::strcmp(op, "==") || !std::strcmp(op, "=")) ? c == 0
                         : (!std::strcmp(op, "!=") || !std::strcmp(op, "<>")) ? c != 0
                         : !std::strcmp(op, "<=") ? c <= 0
                         : !std::strcmp(op, ">=") ? c >= 0
                         : !std::strcmp(op, "<") ? c < 0
                                                 : c > 0;
            out = Integer(holds ? 1 : 0);
        }
    }

    // A loop rather than recursion on the right operand keeps subtraction left to right: "10-3-2"
    // is 7 - 2 = 5, not 10 - 1 = 9.
    bool Sum(Integer& out) {
        if (!Product(out)) return false;
        for (;;) {
            bool add = Take("+");
            if (!add && !Take("-")) return true;
            Integer rhs;
            if (!Product(rhs)) return false;
            if (add) GmpTable.__gmpz_add(out.mpz, out.mpz, rhs.mpz);
            else GmpTable.__gmpz_sub(out.mpz, out.mpz, rhs.mpz);
        }
    }

    // Works left to right like Sum, so "7/2*2" truncates first and gives 3 * 2 = 6.
    bool Product(Integer& out) {
        if (!Unary(out)) return false;
        for (;;) {
            bool mul = Take("*");
            if (!mul && !Take("/")) return true;
            Integer rhs;
            if (!Unary(rhs)) return false;
            if (mul) {
                // A product has at most as many bits as its factors together, so this bound is
                // never too low, though it can be one too high: 2 * 3 counts 2 + 2 = 4 bits and 6
                // needs 3.
                if (Bits(out) + Bits(rhs) > kMaxValueBits) return false;
                GmpTable.__gmpz_mul(out.mpz, out.mpz, rhs.mpz);
            } else {
                // GMP stops the program on a division by zero, so a zero divisor has to be turned
                // into a failed evaluation first.
                if (GmpTable.__gmpz_cmp_si(rhs.mpz, 0) == 0) return false;
                // Truncates toward zero: -7/2 gives -3, not -4.
                GmpTable.__gmpz_tdiv_q(out.mpz, out.mpz, rhs.mpz);
            }
        }
    }

    // Every recursion of the grammar passes through here, so its depth bounds the stack.
    bool Unary(Integer& out) {
        // Even a plain number takes one level, so 255 parentheses around it pass and 256 fail. The
        // depth is lowered again on failure as well as success, so operands side by side, as in a
        // long sum, do not add up.
        if (depth_ >= kMaxNesting) return false;
        ++depth_;
        const bool ok = UnaryTerm(out);
        --depth_;
        return ok;
    }

    bool UnaryTerm(Integer& out) {
        if (Take("-")) {
            // The sign is applied after the whole operand is read, powers included, so "-2^2" is
            // -(2^2) = -4.
            if (!Unary(out)) return false;
            GmpTable.__gmpz_neg(out.mpz, out.mpz);
            return true;
        }
        if (Take("+")) return Unary(out);
        return Power(out);
    }

    bool Power(Integer& out) {
        if (!Primary(out)) return false;
        if (!Take("^")) return true;
        Integer exponent;
        // Reading the exponent through Unary makes powers group to the right, so "2^3^2" is 2^9 =
        // 512. It also lets "2^-1" parse, which the range check then rejects.
        if (!Unary(exponent)) return false;
        if (GmpTable.__gmpz_cmp_si(exponent.mpz, 0) < 0 ||
            GmpTable.__gmpz_cmp_si(exponent.mpz, kMaxExponent) > 0)
            return false;
        // The range check has to come first: it leaves 0 to 65535, which fits both conversions.
        // The size bound is bits times exponent: 2^65535 counts 2 * 65535 = 131070 bits and
        // passes, while 65536^65535 counts 17 * 65535 = 1114095 and fails.
        const auto e = static_cast<unsigned long>(GmpTable.__gmpz_get_si(exponent.mpz));
        // 0, 1 and -1 (one bit) stay small whatever the exponent.
        if (Bits(out) > 1 && Bits(out) * e > kMaxValueBits) return false;
        GmpTable.__gmpz_pow_ui(out.mpz, out.mpz, e);
        return true;
    }

    bool Primary(Integer& out) {
        if (Take("(")) return Comparison(out) && Take(")");
        SkipBlanks();
        size_t start = pos_;
        // Digits are tried before names, so a name cannot start with a digit: "2x" reads 2 and
        // leaves x over, which makes Run fail.
        if (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
            while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
            return out.atoI(text_.substr(start, pos_ - start).c_str(), 10) == 0;
        }
        while (pos_ < text_.size() &&
               (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
            ++pos_;
        // Nothing was read: the text ended, or an operator, a closing parenthesis or a foreign
        // character stands where a value is needed.
        if (pos_ == start) return false;
        auto found = vars_.find(text_.substr(start, pos_ - start));
        if (found == vars_.end()) return false;
        // A copy, since the callers compute in place in out and must not change the variable.
        out = found->second;
        return true;
    }

    // The sign is ignored and zero counts as one bit, so the result is at least 1.
    static size_t Bits(const Integer& value) { return GmpTable.__gmpz_sizeinbase(value.mpz, 2); }

    const std::string& text_;
    const std::map<std::string, Integer>& vars_;
    size_t pos_ = 0;
    int depth_ = 0;
};

}  // namespace

// One struct serves every kind of symbol; type tells which of the other members counts. The symbol
// owns its reader and its stream, so erasing, replacing or clearing it closes the file.
struct TestSymbolTable::Symbol {
    SymbolType type;
    Integer number;
    String text;
    int line = 0;
    std::unique_ptr<InputFile> reader;
    FILE* stream = nullptr;
    ~Symbol() {
        if (stream) std::fclose(stream);
    }
};

// Scripts need a working store, so the programs that run them here are the ones with this one.
TestSymbolTable::TestSymbolTable() : previous_(InstallSymbolStore(this)) { InstallScriptReader(); }

TestSymbolTable::~TestSymbolTable() {
    // Whichever store was found at construction is put back, with null passed in place of the
    // stub. Stores that overlap must therefore be destroyed in reverse order, or a later one would
    // reinstall one that is gone.
    InstallSymbolStore(previous_ == &StubSymbolStore() ? nullptr : previous_);
}

// The name is not checked; it takes effect only if it equals a string that an operation passes to
// Failing.
void TestSymbolTable::Fail(const std::string& operation) { failing_.insert(operation); }

void TestSymbolTable::ThrowBadAlloc(const std::string& operation) { throwing_.insert(operation); }

void TestSymbolTable::Heal(const std::string& operation) {
    failing_.erase(operation);
    throwing_.erase(operation);
}

// Called once at the start of an operation, since each call adds an entry to calls. The entry is
// made before the throw, so refused and throwing calls are listed too. When both are set for a
// name, throwing wins.
bool TestSymbolTable::Failing(const char* operation) {
    calls.push_back(operation);
    if (throwing_.count(operation) != 0) throw std::bad_alloc();
    return failing_.count(operation) != 0;
}

// Creates the table when it is absent, so symbols can be defined under a handle that
// AllocSymbolTable never gave out.
TestSymbolTable::Table& TestSymbolTable::TableOf(int table) { return tables_[table]; }

TestSymbolTable::Symbol* TestSymbolTable::Find(int table, const String& name, SymbolType type) {
    return const_cast<Symbol*>(std::as_const(*this).Find(table, Trimmed(name), type));
}

// Takes the name as already trimmed and creates nothing. A symbol of another type gives null just
// as a missing one does, so the getters and setters fail alike in both cases.
const TestSymbolTable::Symbol* TestSymbolTable::Find(int table, const std::string& name,
                                                     SymbolType type) const {
    auto t = tables_.find(table);
    if (t == tables_.end()) return nullptr;
    auto s = t->second.find(name);
    if (s == t->second.end()) return nullptr;
    return (type == SYM_ANY || s->second->type == type) ? s->second.get() : nullptr;
}

// All kinds share one set of names per table, so a label replaces a variable of the same name. The
// old symbol is destroyed here, and pointers to its reader or stream end with it.
void TestSymbolTable::Put(int table, const String& name, std::unique_ptr<Symbol> symbol) {
    TableOf(table)[Trimmed(name)] = std::move(symbol);
}

bool TestSymbolTable::HasSymbol(int table, const std::string& name) const {
    return Find(table, name, SYM_ANY) != nullptr;
}

std::string TestSymbolTable::IntText(int table, const std::string& name) const {
    const Symbol* s = Find(table, name, SYM_INT);
    return s ? Decimal(s->number) : "";
}

std::string TestSymbolTable::StrText(int table, const std::string& name) const {
    const Symbol* s = Find(table, name, SYM_STR);
    return s ? Text(s->text) : "";
}

size_t TestSymbolTable::SymbolCount(int table) const {
    auto t = tables_.find(table);
    return t == tables_.end() ? 0 : t->second.size();
}

int TestSymbolTable::AllocSymbolTable() {
    // Failing runs first so that the call is recorded even when no handles are left.
    if (Failing("AllocSymbolTable") || tablesLeft <= 0) return -1;
    --tablesLeft;
    // Handles are not reused and freeing does not raise tablesLeft: with the default 16, the
    // seventeenth call returns -1 even if earlier tables were freed.
    int handle = nextTable_++;
    allocated_.insert(handle);
    tables_[handle];
    return handle;
}

void TestSymbolTable::FreeSymbolTable(int table) {
    calls.push_back("FreeSymbolTable");
    // Only handles from AllocSymbolTable are dropped. Freeing any other table, or the same one
    // twice, changes nothing.
    if (allocated_.erase(table)) tables_.erase(table);
}

void TestSymbolTable::ClearSymbolTable(int table) {
    calls.push_back("ClearSymbolTable");
    TableOf(table).clear();
}

void TestSymbolTable::DefineIntVar(int table, const String& name, const Integer* initial) {
    Failing("DefineIntVar");  // recorded; it may throw, it never fails
    auto s = std::make_unique<Symbol>();
    s->type = SYM_INT;
    if (initial) s->number = *initial;
    Put(table, name, std::move(s));
}

void TestSymbolTable::DefineStrVar(int table, const String& name, String value) {
    calls.push_back("DefineStrVar");
    auto s = std::make_unique<Symbol>();
    s->type = SYM_STR;
    s->text = value;
    Put(table, name, std::move(s));
}

void TestSymbolTable::DefineLabel(int table, const String& name, int lineIndex) {
    calls.push_back("DefineLabel");
    auto s = std::make_unique<Symbol>();
    s->type = kLabel;
    s->line = lineIndex;
    Put(table, name, std::move(s));
}

void TestSymbolTable::RemoveSymbol(int table, const String& name) {
    calls.push_back("RemoveSymbol");
    TableOf(table).erase(Trimmed(name));
}

bool TestSymbolTable::SymbolExists(int table, const String& name, SymbolType type) {
    if (Failing("SymbolExists")) return false;
    return Find(table, name, type) != nullptr;
}

bool TestSymbolTable::GetIntVar(int table, const String& name, Integer* value) {
    if (Failing("GetIntVar")) return false;
    Symbol* s = Find(table, name, SYM_INT);
    if (!s) return false;
    // A null value turns the call into a test for the variable's presence; the other getters work
    // the same way.
    if (value) *value = s->number;
    return true;
}

// Changes an existing integer variable only; it neither defines a missing one nor converts a
// symbol of another type.
bool TestSymbolTable::SetIntVar(int table, const String& name, const Integer& value) {
    if (Failing("SetIntVar")) return false;
    Symbol* s = Find(table, name, SYM_INT);
    if (!s) return false;
    s->number = value;
    return true;
}

bool TestSymbolTable::GetStrVar(int table, const String& name, String* value) {
    if (Failing("GetStrVar")) return false;
    Symbol* s = Find(table, name, SYM_STR);
    if (!s) return false;
    if (value) *value = s->text;
    return true;
}

bool TestSymbolTable::SetStrVar(int table, const String& name, const String& value) {
    if (Failing("SetStrVar")) return false;
    Symbol* s = Find(table, name, SYM_STR);
    if (!s) return false;
    s->text = value;
    return true;
}

bool TestSymbolTable::GetLabelLine(int table, const String& name, int* lineIndex) {
    if (Failing("GetLabelLine")) return false;
    Symbol* s = Find(table, name, kLabel);
    if (!s) return false;
    if (lineIndex) *lineIndex = s->line;
    return true;
}

bool TestSymbolTable::GetInputFileVar(int table, const String& name, InputFile** reader) {
    if (Failing("GetInputFileVar")) return false;
    Symbol* s = Find(table, name, SYM_FILE);
    if (!s) return false;
    // The reader stays the store's: it is valid until the symbol is replaced, removed or cleared,
    // and the caller must not delete it.
    if (reader) *reader = s->reader.get();
    return true;
}

bool TestSymbolTable::GetOutputFileVar(int table, const String& name, FILE** stream) {
    if (Failing("GetOutputFileVar")) return false;
    Symbol* s = Find(table, name, SYM_LOG);
    if (!s) return false;
    // Lent like the reader: the symbol's destructor closes the stream, so a caller that closed it
    // would cause a second fclose.
    if (stream) *stream = s->stream;
    return true;
}

bool TestSymbolTable::OpenInputFileVar(int table, const String& name, const String& path,
                                       String* errorText) {
    if (Failing("OpenInputFileVar")) {
        if (errorText) *errorText = "Test store refused the file";
        return false;
    }
    char* error = nullptr;
    std::unique_ptr<InputFile> reader(OpenInputFile(Trimmed(path).c_str(), nullptr, &error));
    if (!reader) {
        if (errorText) *errorText = error;
        return false;
    }
    auto s = std::make_unique<Symbol>();
    s->type = SYM_FILE;
    s->reader = std::move(reader);
    // Reached only after a successful open, so a failed one leaves any earlier symbol of this name
    // in place.
    Put(table, name, std::move(s));
    return true;
}

bool TestSymbolTable::OpenOutputFileVar(int table, const String& name, const String& path,
                                        String* errorText, int append) {
    // Failing is asked before fopen, so a forced failure neither creates nor truncates the file.
    FILE* stream = Failing("OpenOutputFileVar") ? nullptr : std::fopen(Trimmed(path).c_str(), append ? "a" : "w");
    if (!stream) {
        if (errorText) *errorText = "Test store could not open the file";
        return false;
    }
    auto s = std::make_unique<Symbol>();
    s->type = SYM_LOG;
    s->stream = stream;
    Put(table, name, std::move(s));
    return true;
}

bool TestSymbolTable::Evaluate(const String& expression, Integer* result, int table) {
    if (Failing("Evaluate")) return false;
    // Only integer variables are offered to the evaluator, so naming a string, label or file fails
    // like an unknown name.
    std::map<std::string, Integer> vars;
    for (const auto& [name, symbol] : TableOf(table))
        if (symbol->type == SYM_INT) vars.emplace(name, symbol->number);
    // Evaluation works on a local value, which keeps result untouched when it fails partway.
    Integer value;
    if (!Evaluator(Text(expression), vars).Run(value)) return false;
    if (result) *result = value;
    return true;
}

// Copies the globals into strings at the moment of the call, so later changes to them do not alter
// the record.
TestSymbolTable::HookCall TestSymbolTable::Snapshot(const char* hook) const {
    HookCall call;
    call.hook = hook;
    call.testDescription = TestDescription;
    call.modularCondition = ModularConditionText;
    call.statusLine = Text(StatusLine);
    call.progressInterval = ProgressInterval;
    return call;
}

void TestSymbolTable::SetTestType(int type) {
    calls.push_back("SetTestType");
    HookCall call = Snapshot("SetTestType");
    call.args = {std::to_string(type)};
    hookCalls.push_back(call);
}

bool TestSymbolTable::ExpMod(const char* kind, char* description, Integer* result, Integer a,
                             Integer b, Integer c) {
    HookCall call = Snapshot("ExpMod");
    call.args = {kind ? kind : "", description ? description : "", Decimal(a), Decimal(b),
                 Decimal(c)};
    // Recorded before the failure check, so hookCalls also shows calls that are refused or throw.
    hookCalls.push_back(call);
    if (Failing("ExpMod")) return false;
    // GMP would divide by zero for a zero modulus, and a negative exponent needs an inverse that
    // may not exist, so both are refused. Otherwise 3, 4, 5 gives 81 mod 5 = 1.
    if (GmpTable.__gmpz_cmp_si(c.mpz, 0) == 0 || GmpTable.__gmpz_cmp_si(b.mpz, 0) < 0) return false;
    if (result) GmpTable.__gmpz_powm(result->mpz, a.mpz, b.mpz, c.mpz);
    return true;
}

// Nothing is factored: the number and a1 to a6 are only recorded, and the answers are those the
// test set beforehand.
void TestSymbolTable::FactorNumber(int table, Integer* number, String* factors, int a1, int a2,
                                   int a3, int a4, int a5, int a6) {
    calls.push_back("FactorNumber");
    HookCall call = Snapshot("FactorNumber");
    call.args = {number ? Decimal(*number) : "", std::to_string(a1), std::to_string(a2),
                 std::to_string(a3), std::to_string(a4), std::to_string(a5), std::to_string(a6)};
    hookCalls.push_back(call);
    if (factors) *factors = factorsText.c_str();
    if (factorQ) {
        auto q = std::make_unique<Symbol>();
        q->type = SYM_INT;
        q->number = Integer(*factorQ);
        // Put is used directly, so no DefineIntVar entry appears in calls. When factorQ is unset,
        // a _Q already in the table keeps its value.
        Put(table, String("_Q"), std::move(q));
    }
}
