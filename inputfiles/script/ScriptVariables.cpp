// The script's variable and array commands: DIM, DIMS, SET, STRTOINT, SETS, ARDIM, ARDIMS,
// ARSET, ARSETS, ARGET and ARGETS.
#include "inputfiles/script/ScriptFile.h"

#include <cstring>
#include <new>

#include "inputfiles/script/ArrayBudget.h"
#include "inputfiles/script/ScriptText.h"
#include "inputfiles/script/store/SymbolTable.h"

namespace {

// Defines, changes and reads the script's variables and its integer and string arrays. Plain
// variables live in the symbol table; arrays live in fixed slot tables, where FindArray looks a
// name up and ElementIndex turns a script index into an offset. A command cuts its argument text
// in place, checks the fields, evaluates or formats the value and stores it last, so a failure
// before that leaves the old value. Array memory is charged to a shared budget: BuildElements
// charges a new array and ReplaceElement the change in one element's size.
constexpr const char* kGmpHint = "Possibly a number too big for alloca version of GMP\n";

// DIMS and SETS: the first comma splits the name from the text; spaces before the comma are
// cut from the name, spaces after it are skipped. Without a comma the text is empty (null).
char* SplitAtFirstComma(char* args) {
    // Returns null only when there is no comma. "s  , hello" gives the name "s" and the text
    // "hello", while "s," gives an empty text, which callers can tell from a missing one.
    char* comma = std::strchr(args, ',');
    if (!comma) return nullptr;
    char* end = comma;
    while (end > args && end[-1] == ' ') --end;
    *end = '\0';
    *comma = '\0';
    char* text = comma + 1;
    while (*text == ' ') ++text;
    return text;
}

// Upper-cased, as array names are compared.
std::string UpperName(const char* name) {
    std::string upper(name);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

// What the allocator keeps beside each block it hands out, counted with every value's block.
constexpr uint64_t kBlockOverhead = 16;

// Heap bytes a value holds beyond its own record.
uint64_t HeapBytes(const Integer& value) {
    // Counts the limbs allocated, not those in use, since the block has that size. Two 8-byte
    // limbs count as 32 + 16 = 48 bytes; an Integer without a block counts as 0.
    const int limbs = value.mpz[0]._mp_alloc;
    return limbs > 0 ? static_cast<uint64_t>(limbs) * sizeof(mp_limb_t) + kBlockOverhead : 0;
}

uint64_t HeapBytes(const std::string& value) {
    // Short texts are kept inside the string object itself, already counted with the element
    // records. Only when data() points outside the object is there a block to count: capacity 100
    // gives 100 + 1 for the NUL + 16 = 117.
    const char* record = reinterpret_cast<const char*>(&value);
    const bool inRecord = value.data() >= record && value.data() < record + sizeof value;
    return inRecord ? 0 : value.capacity() + 1 + kBlockOverhead;
}

// n elements of value 0. Each is moved from one zero: a moved-from Integer is set up again by
// mpz_init, which takes no memory (GMP 6.2 on), so the elements need no allocation of GMP's
// each, whose failure GMP would answer by ending the process.
void FillElements(std::vector<Integer>& storage, uint64_t n) {
    // Expects the caller to have reserved n elements, so that emplace_back never has to move the
    // ones already built.
    Integer zero;
    Integer limbs(std::move(zero));  // keeps the first allocation, zero holds none
    for (uint64_t i = 0; i < n; ++i) storage.emplace_back(std::move(zero));
}

void FillElements(std::vector<std::string>& storage, uint64_t n) { storage.resize(n); }

}  // namespace

// The initial value is optional and ends at the next comma: "DIM n, 5, 6" uses 5. It is evaluated
// before the variable is defined, so it cannot refer to the new name.
bool ScriptFile::CmdDim(char* args) {
    char* p = args;
    char* name = script::FieldToBlankOrComma(p);
    if (!name) {
        script::Error("Script-Error: Invalid variable name on line %d\n", L());
        return false;
    }
    char* initial = script::FieldToComma(p);
    if (!CheckVarName(name)) return false;
    if (SymbolExists(table, String(name), SYM_ANY)) {
        script::Error("Script-Error: Variable name already in use on line %d\n", L());
        return false;
    }
    Integer value(0);
    // A bad initial value is reported but does not stop the command: the variable is still defined
    // and the result is true.
    if (initial && !Evaluate(String(initial), &value, table))
        script::Error("Script-Error: Bad initialisation on line %d, using 0\n%s", L(), kGmpHint);
    DefineIntVar(table, String(name), &value);
    return true;
}

// The text is stored as written. Unlike SETS it does not pass through FormatText, so a '%' or a
// backslash has no special meaning here.
bool ScriptFile::CmdDimS(char* args) {
    if (!*args) {
        script::Error("Script-Error: Invalid variable name on line %d\n", L());
        return false;
    }
    char* text = SplitAtFirstComma(args);
    if (!CheckVarName(args)) return false;
    if (SymbolExists(table, String(args), SYM_ANY)) {
        script::Error("Script-Error: Variable name already in use on line %d\n", L());
        return false;
    }
    DefineStrVar(table, String(args), String(text ? text : ""));
    return true;
}

// The value is all the text after the name, blanks and commas included. It is evaluated before the
// store, so "SET n, n+1" reads the old n, and a bad expression leaves n unchanged.
bool ScriptFile::CmdSet(char* args) {
    char* p = args;
    char* name = script::FieldToBlankOrComma(p);
    if (!name) {
        script::Error("Script-Error: Invalid variable name on line %d\n", L());
        return false;
    }
    char* expression = script::RestOfLine(p);
    if (!expression) {
        script::Error("Script-Error: No value to set variable to on line %d\n", L());
        return false;
    }
    if (!CheckVarName(name)) return false;
    Integer value;
    if (!Evaluate(String(expression), &value, table)) {
        script::Error("Script-Error: Bad value on line %d\n%s", L() + 1, kGmpHint);
        return false;
    }
    // No separate existence check is made: a refusal by the store is what reports an unknown
    // variable.
    if (!SetIntVar(table, String(name), value)) {
        script::Error("Script-Error: Unknown variable name on line %d\n", L());
        return false;
    }
    return true;
}

bool ScriptFile::CmdStrToInt(char* args) { return CmdSet(args); }

// The comma is required, but the text after it may be empty: "SETS s," clears s. The variable is
// checked before the text is formatted, so an unknown name is reported ahead of any format error.
bool ScriptFile::CmdSetS(char* args) {
    char* format = *args ? SplitAtFirstComma(args) : nullptr;
    if (!format) {
        script::Error("Script-Error: Invalid variable name on line %d\n", L());
        return false;
    }
    if (!CheckVarName(args)) return false;
    if (!SymbolExists(table, String(args), SYM_STR)) {
        script::Error("Script-Error: Unknown variable name on line %d\n", L());
        return false;
    }
    std::optional<std::string> text = FormatText(format);
    if (!text) return false;
    // The store keeps the text up to its first NUL, as String(const char*) does.
    if (!SetStrVar(table, String(args), String(text->c_str()))) {
        script::Error("Script-Error: updating str variable on line %d\n", L());
        return false;
    }
    return true;
}

// Compares names without regard to ASCII case and looks only at the first count slots, the ones in
// use. Integer and string arrays have separate tables, so a name in one does not block it in the
// other.
template <class T>
ArraySlot<T>* ScriptFile::FindArray(ArraySlot<T>* slots, int count, const char* name) {
    const std::string wanted = UpperName(name);
    for (int i = 0; i < count; ++i)
        if (UpperName(slots[i].name.data) == wanted) return &slots[i];
    return nullptr;
}

// Shared by ARDIM and ARDIMS. Both bounds are inclusive and may be negative: -5 and 5 give 11
// elements. Since min must be below max, an array has at least two elements.
template <class T>
bool ScriptFile::DimArray(ArraySlot<T>* slots, int& count, int maxCount, char* args) {
    if (count >= maxCount) {
        script::Error("Script-Error: line %d, only 20 int arrays are allowed!\n", L());
        return false;
    }
    char* p = args;
    char* name = script::FieldToBlankOrComma(p);
    if (!name) {
        script::Error("Script-Error: Invalid variable name on line %d\n", L());
        return false;
    }
    char* minText = script::FieldToBlankOrComma(p);
    char* maxText = minText ? script::FieldToBlankOrComma(p) : nullptr;
    if (!maxText) {
        script::Error("Script-Error: Invalid no min size of array! line %d\n", L());
        return false;
    }
    if (FindArray(slots, count, name)) {
        script::Error("Script-Error: array name already in use in line %d\n", L());
        return false;
    }
    Integer min, max;
    if (!Evaluate(String(minText), &min, table)) {
        script::Error("Script-Error: Bad 'min' value on line %d\n%s", L() + 1, kGmpHint);
        return false;
    }
    if (!Evaluate(String(maxText), &max, table)) {
        script::Error("Script-Error: Bad 'max' value on line %d\n%s", L() + 1, kGmpHint);
        return false;
    }
    if (script::Compare(min, max) >= 0) {
        script::Error("Script-Error: Invalid min size equal or greater than max size! line %d\n", L());
        return false;
    }
    Integer n = max - min + 1;
    // The count stays below 2^32, so it fits an unsigned long of 32 bits when it is read below.
    if (script::Compare(n, script::IntegerFromU64(uint64_t{1} << 32)) >= 0) {
        script::Error("Script-Error: Range of array is limited to 2^32 elements in line %d\n", L());
        return false;
    }
    // The slot lies just past those in use and FindArray cannot see it until count grows. That
    // step comes last, so a failed allocation leaves no half-built array behind.
    ArraySlot<T>& slot = slots[count];
    if (!BuildElements(slot.elements, GmpTable.__gmpz_get_ui(n.mpz))) {
        script::Error("Script-Error: Unable to allocate an array THAT large, in line %d\n", L());
        return false;
    }
    slot.name = name;
    slot.min = min;
    slot.max = max;
    ++count;
    return true;
}

// Charges the budget, builds n elements aside and moves them into storage only when everything
// succeeded. Each failure gives back what was charged up to then. n must not be 0, because the
// last element is used to measure them all.
template <class T>
bool ScriptFile::BuildElements(std::vector<T>& storage, uint64_t n) {
    // The records first, before anything is allocated; n < 2^32, so the product fits.
    const uint64_t records = n * sizeof(T);
    // Asked before reserve, so a size the budget refuses never reaches the allocator.
    if (!TakeArrayBytes(records)) return false;
    std::vector<T> built;
    try {
        built.reserve(n);
        FillElements(built, n);
    } catch (const std::bad_alloc&) {
        GiveArrayBytes(records);
        return false;
    }
    // What each element holds besides its record (nothing with GMP 6.2 and on).
    const uint64_t held = n * HeapBytes(built.back());
    // A second charge, known only once the elements exist. If it is refused, the record bytes go
    // back and built frees its memory on return.
    if (!TakeArrayBytes(held)) {
        GiveArrayBytes(records);
        return false;
    }
    storage = std::move(built);
    return true;
}

// Charges only the growth, and does so before touching the element, so a refusal keeps the old
// value. Going from 48 to 80 heap bytes asks for 32 more. Values should be stored through here, or
// the budget misses their size.
template <class T>
bool ScriptFile::ReplaceElement(T& element, T fresh) {
    const uint64_t before = HeapBytes(element);
    const uint64_t after = HeapBytes(fresh);
    if (after > before && !TakeArrayBytes(after - before)) {
        script::Error("Script-Error: Arrays use too much memory on line %d\n", L());
        return false;
    }
    if (before > after) GiveArrayBytes(before - after);
    element = std::move(fresh);  // the old value leaves with fresh
    return true;
}

// arrayBytes is this object's share of the common budget. It grows only after the budget has
// agreed, so the two stay in step.
bool ScriptFile::TakeArrayBytes(uint64_t bytes) {
    if (!ScriptArrayBudget().Take(bytes)) return false;
    arrayBytes += bytes;
    return true;
}

// Call this only for bytes that TakeArrayBytes granted earlier, since nothing here checks the
// amount.
void ScriptFile::GiveArrayBytes(uint64_t bytes) {
    ScriptArrayBudget().Give(bytes);
    arrayBytes -= bytes;
}

bool ScriptFile::CmdArDim(char* args) {
    return DimArray(intArrays, intArrayCount, SCRIPT_MAX_INT_ARRAYS, args);
}

bool ScriptFile::CmdArDimS(char* args) {
    return DimArray(strArrays, strArrayCount, SCRIPT_MAX_STR_ARRAYS, args);
}

// Turns a script index into a zero-based offset: with min -5, index -3 gives k = 2. k is set only
// on success, and is then valid for slot.elements.
template <class T>
bool ScriptFile::ElementIndex(const ArraySlot<T>& slot, const char* indexText, uint64_t& k) {
    Integer index;
    if (!Evaluate(String(indexText), &index, table)) {
        script::Error("Script-Error: Bad array index value on line %d\n%s", L() + 1, kGmpHint);
        return false;
    }
    if (script::Compare(index, slot.min) < 0 || script::Compare(index, slot.max) > 0) {
        script::Error("Script-Error: Array index value out of range on line %d\n", L() + 1);
        return false;
    }
    // Inside the range the offset is below 2^32, so 64 bits always hold it.
    Integer offset = index - slot.min;
    k = GmpTable.__gmpz_get_ui(offset.mpz);
    return true;
}

bool ScriptFile::CmdArSet(char* args) {
    char* p = args;
    char* name = script::FieldToBlankOrComma(p);
    if (!name) {
        script::Error("Script-Error: Invalid array name on line %d\n", L());
        return false;
    }
    // The index runs to the next comma and may hold blanks, as in "ARSET a, i + 1, 5". The value
    // is all that follows, so it may contain commas.
    char* indexText = script::FieldToComma(p);
    if (!indexText) {
        script::Error("Script-Error: No array index value on line %d\n", L());
        return false;
    }
    char* expression = script::RestOfLine(p);
    if (!expression) {
        script::Error("Script-Error: No value to set to array on line %d\n", L());
        return false;
    }
    if (!CheckVarName(name)) return false;
    ArraySlot<Integer>* slot = FindArray(intArrays, intArrayCount, name);
    if (!slot) {
        script::Error("Script-Error: Unknown array name on line %d\n", L());
        return false;
    }
    uint64_t k = 0;
    if (!ElementIndex(*slot, indexText, k)) return false;
    Integer value;
    if (!Evaluate(String(expression), &value, table)) {
        script::Error("Script-Error: Bad value on line %d\n%s", L() + 1, kGmpHint);
        return false;
    }
    // A fresh copy holds just the limbs the value needs, whatever the element held before.
    return ReplaceElement(slot->elements[k], Integer(value));
}

bool ScriptFile::CmdArSetS(char* args) {
    char* p = args;
    char* name = script::FieldToBlankOrComma(p);
    if (!name) {
        script::Error("Script-Error: Invalid array name on line %d\n", L());
        return false;
    }
    // Here a blank also ends the index, so an expression must be written without blanks: "i+1",
    // not "i + 1".
    char* indexText = script::FieldToBlankOrComma(p);
    if (!indexText) {
        script::Error("Script-Error: No array index value on line %d\n", L());
        return false;
    }
    // Blanks before the text are kept, unlike in SETS, and the next comma ends it: "ARSETS
    // a,1,x,y" stores "x".
    char* format = script::FieldToComma(p);
    if (!format) {
        script::Error("Script-Error: No value to set to array on line %d\n", L());
        return false;
    }
    if (!CheckVarName(name)) return false;
    ArraySlot<std::string>* slot = FindArray(strArrays, strArrayCount, name);
    if (!slot) {
        script::Error("Script-Error: Unknown array name on line %d\n", L());
        return false;
    }
    uint64_t k = 0;
    if (!ElementIndex(*slot, indexText, k)) return false;
    std::optional<std::string> text = FormatText(format);
    if (!text) return false;
    // Cut at the first NUL, as in SETS, so ARGETS can later hand the element over as a C string
    // without losing anything.
    return ReplaceElement(slot->elements[k], std::string(text->c_str()));
}

// Shared by ARGET and ARGETS, where the target variable comes first, then the array and the index.
// Null means the error has been reported. The element is const, so callers cannot change it
// without going through ReplaceElement. variable points into args and lives only as long as that
// text.
template <class T>
const T* ScriptFile::ArGetElement(ArraySlot<T>* slots, int count, char* args, char*& variable) {
    char* p = args;
    variable = script::FieldToBlankOrComma(p);
    char* array = variable ? script::FieldToBlankOrComma(p) : nullptr;
    char* indexText = array ? script::FieldToComma(p) : nullptr;
    if (!variable) {
        script::Error("Script-Error: Invalid variable name on line %d\n", L());
        return nullptr;
    }
    if (!array) {
        script::Error("Script-Error: Invalid array name on line %d\n", L());
        return nullptr;
    }
    if (!indexText) {
        script::Error("Script-Error: No array index to on line %d\n", L());
        return nullptr;
    }
    if (!CheckVarName(variable) || !CheckVarName(array)) return nullptr;
    ArraySlot<T>* slot = FindArray(slots, count, array);
    if (!slot) {
        script::Error("Script-Error: Unknown array name on line %d\n", L());
        return nullptr;
    }
    uint64_t k = 0;
    if (!ElementIndex(*slot, indexText, k)) return nullptr;
    return &slot->elements[k];
}

bool ScriptFile::CmdArGet(char* args) {
    char* variable = nullptr;
    const Integer* element = ArGetElement(intArrays, intArrayCount, args, variable);
    if (!element) return false;
    // ArGetElement checks only the form of the target's name; whether such a variable exists shows
    // here.
    if (!SetIntVar(table, String(variable), *element)) {
        script::Error("Script-Error: Unknown variable name on line %d\n", L());
        return false;
    }
    return true;
}

bool ScriptFile::CmdArGetS(char* args) {
    char* variable = nullptr;
    const std::string* element = ArGetElement(strArrays, strArrayCount, args, variable);
    if (!element) return false;
    if (!SetStrVar(table, String(variable), String(element->c_str()))) {
        script::Error("Script-Error: Unknown variable name on line %d\n", L());
        return false;
    }
    return true;
}
