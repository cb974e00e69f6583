// DynArray: a growable array that grows, shifts, copies and compares element by element.
// PodArray (block moves) and String build on it; the virtual operations let those override.
#pragma once
#include <cstdint>
#include <stdexcept>

namespace dynarray_detail {

// The capacity that Reserve(n) grows `capacity` to: whole steps of growBy, or doubling when
// growBy is not positive. Worked in 64 bits so that a request near 2^32 cannot wrap into a
// buffer smaller than asked for; a result beyond 32 bits is refused.
inline uint32_t GrownCapacity(uint32_t capacity, int32_t growBy, uint32_t n) {
    uint64_t c;
    if (growBy > 0) {
        const uint64_t step = static_cast<uint64_t>(growBy);
        const uint64_t steps = (step + n - capacity - 1) / step;
        c = capacity + step * steps;
    } else {
        c = capacity > 0 ? capacity : 1;  // doubling from 0 would never reach n
        while (c < n) c *= 2;
    }
    if (c > UINT32_MAX) throw std::length_error("array capacity beyond 32 bits");
    return static_cast<uint32_t>(c);
}

}  // namespace dynarray_detail

template <typename T>
class DynArray {
public:
    int32_t growBy;     // growth step in elements; 0 doubles the capacity
    T* data;            // capacity elements, owned
    uint32_t capacity;

    explicit DynArray(uint32_t initialCapacity = 64, int32_t growStep = 256)
        : growBy(growStep), data(new T[initialCapacity]()), capacity(initialCapacity) {}

    DynArray(const DynArray& other)
        : growBy(other.growBy), data(new T[other.capacity]()), capacity(other.capacity) {
        for (uint32_t i = 0; i < capacity; ++i) data[i] = other.data[i];
    }

    DynArray& operator=(const DynArray& other) {
        if (this == &other) return *this;
        if (capacity < other.capacity) {
            T* fresh = new T[other.capacity]();
            delete[] data;
            data = fresh;
            capacity = other.capacity;
            growBy = other.growBy;
        }
        for (uint32_t i = 0; i < other.capacity; ++i) data[i] = other.data[i];
        return *this;
    }

    virtual ~DynArray() { delete[] data; }

    // Makes room for at least n elements; on return capacity >= n, or it threw.
    virtual void Reserve(uint32_t n) {
        if (capacity >= n) return;
        const uint32_t c = dynarray_detail::GrownCapacity(capacity, growBy, n);
        T* fresh = new T[c]();
        for (uint32_t i = 0; i < capacity; ++i) fresh[i] = data[i];
        delete[] data;
        data = fresh;
        capacity = c;
    }

    // Elements from..to-2 move one place up (from the top down); element from keeps its value.
    // A `to` of 0 stands for the capacity.
    virtual void ShiftUp(uint32_t from, uint32_t to) {
        to = ShiftEnd(to);
        if (to - 1 <= from) return;
        for (uint32_t i = to - 1; i > from; --i) data[i] = data[i - 1];
    }

    // Elements from+1..to-1 move one place down (from the bottom up); element to-1 keeps its value.
    virtual void ShiftDown(uint32_t from, uint32_t to) {
        to = ShiftEnd(to);
        if (to - 1 <= from) return;
        for (uint32_t i = from; i + 1 < to; ++i) data[i] = data[i + 1];
    }

    // First index i with i + len <= count whose len elements equal pattern; 0 for len 0,
    // -1 when there is none.
    virtual int32_t Find(const T* pattern, uint32_t len, uint32_t count) {
        if (len == 0) return 0;
        if (len > count) return -1;
        for (uint32_t i = 0; i + len <= count; ++i) {
            uint32_t j = 0;
            while (j < len && data[i + j] == pattern[j]) ++j;
            if (j == len) return static_cast<int32_t>(i);
        }
        return -1;
    }

    // Address of element index after making room for it.
    T* At(uint32_t index) {
        if (index == UINT32_MAX) throw std::length_error("array index beyond 32 bits");
        Reserve(index + 1);
        return data + index;
    }

protected:
    // The end of a shift range: 0 means the capacity; an end past the buffer is a caller's bug
    // that would write outside it.
    uint32_t ShiftEnd(uint32_t to) const {
        if (to == 0) return capacity;
        if (to > capacity) throw std::out_of_range("shift beyond the array");
        return to;
    }
};
