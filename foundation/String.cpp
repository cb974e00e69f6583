// String operations: construction, appending, slicing and the signed-byte comparison.
#include "foundation/String.h"

#include <cstring>
#include <stdexcept>

namespace {

// The signed-byte walk shared by Compare and the text comparisons: bytes compare as signed
// char whatever the signedness of plain char, and the walk ends at a common NUL.
int32_t CompareBytes(const char* a, const char* b) {
    for (size_t i = 0;; ++i) {
        const signed char x = static_cast<signed char>(a[i]);
        const signed char y = static_cast<signed char>(b[i]);
        if (x < y) return -1;
        if (x > y) return 1;
        if (x == 0) return 0;
    }
}

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// A string's copy always keeps its NUL; a caller who broke the invariant cannot make the
// copy read past the source buffer.
uint32_t UsedBytes(const String& s) {
    const uint64_t used = static_cast<uint64_t>(s.length) + 1;
    return used < s.capacity ? static_cast<uint32_t>(used) : s.capacity;
}

}  // namespace

int32_t SafeStrLen(const char* text) {
    if (text == nullptr) return 0;
    const size_t n = std::strlen(text);
    if (n > static_cast<size_t>(INT32_MAX)) throw std::length_error("text longer than 2 GiB");
    return static_cast<int32_t>(n);
}

String::String() : PodArray<char>(64, 256), length(0) { data[0] = '\0'; }

String::String(const char* text) : PodArray<char>(64, 256), length(0) {
    const uint32_t n = static_cast<uint32_t>(SafeStrLen(text));
    Reserve(n + 1);
    data[n] = '\0';
    if (n > 0) std::memcpy(data, text, n);
    length = n;
}

// Only the used bytes are copied: the rest of the buffer is unspecified, and copying it would
// read bytes nobody wrote.
String::String(const String& other) : PodArray<char>(other.capacity, other.growBy), length(other.length) {
    CopyElements(other.data, UsedBytes(other));
}

String& String::operator=(const String& other) {
    if (this == &other) return *this;
    AdoptSizeOf(other);
    CopyElements(other.data, UsedBytes(other));
    length = other.length;
    return *this;
}

String& String::operator+=(const String& other) {
    if (other.length == 0) return *this;
    const uint32_t added = other.length;
    const uint64_t total = static_cast<uint64_t>(length) + added + 1;
    if (total > UINT32_MAX) throw std::length_error("string longer than 4 GiB");
    Reserve(static_cast<uint32_t>(total));
    // other.data is read only now: when other is this string, Reserve may have moved it.
    data[length + added] = '\0';
    std::memmove(data + length, other.data, added);
    length += added;
    return *this;
}

String String::operator+(const String& other) const {
    String sum(*this);
    sum += other;
    return sum;
}

String String::Mid(uint32_t start, uint32_t end) const {
    String part;
    if (start & 0x80000000u) start = 0;
    if (end > length) end = length;
    if (start >= end) return part;
    const uint32_t n = end - start;
    part.Reserve(n + 1);
    part.data[n] = '\0';
    std::memcpy(part.data, data + start, n);
    part.length = static_cast<uint32_t>(strnlen(part.data, n));
    return part;
}

String String::Left(uint32_t n) const { return Mid(0, n); }

String String::Right(uint32_t n) const { return Mid(n > length ? 0 : length - n, length); }

int32_t String::Compare(const String& other) const { return CompareBytes(data, other.data); }

int32_t String::CompareNoCase(const String& other) const {
    String a(*this);
    String b(other);
    a.MakeUpper();
    b.MakeUpper();
    return a.Compare(b);
}

void String::MakeUpper() {
    for (uint32_t i = 0; i < length; ++i) data[i] = UpperAscii(data[i]);
}

Boolean String::operator==(const String& other) const { return Boolean::Of(Compare(other) == 0); }

Boolean String::operator==(const char* text) const {
    return Boolean::Of(CompareBytes(data, text ? text : "") == 0);
}

Boolean String::operator!=(const String& other) const { return Boolean::Of(Compare(other) != 0); }

Boolean String::operator!=(const char* text) const {
    return Boolean::Of(CompareBytes(data, text ? text : "") != 0);
}
