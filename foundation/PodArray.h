// PodArray: a DynArray of plain bytes or pointers that grows, shifts and copies with block
// moves and compares with memcmp. Strings and pointer lists are built on it.
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>
#include "foundation/DynArray.h"

template <typename T>
class PodArray : public DynArray<T> {
    static_assert(std::is_trivially_copyable_v<T>, "PodArray moves its elements as bytes");

public:
    using DynArray<T>::growBy;
    using DynArray<T>::data;
    using DynArray<T>::capacity;

    explicit PodArray(uint32_t initialCapacity = 64, int32_t growStep = 256)
        : DynArray<T>(initialCapacity, growStep) {}

    // Takes the source's capacity and growBy and copies its whole buffer.
    PodArray(const PodArray& other) : DynArray<T>(other.capacity, other.growBy) {
        CopyElements(other.data, other.capacity);
    }

    // Keeps this buffer (and its capacity and growBy) when it is at least as large as the
    // source's, else takes the source's capacity and growBy; then copies the source's buffer.
    PodArray& operator=(const PodArray& other) {
        if (this == &other) return *this;
        AdoptSizeOf(other);
        CopyElements(other.data, other.capacity);
        return *this;
    }

    ~PodArray() override = default;

    void Reserve(uint32_t n) override {
        if (capacity >= n) return;
        const uint32_t c = dynarray_detail::GrownCapacity(capacity, growBy, n);
        T* fresh = new T[c]();
        std::memcpy(fresh, data, static_cast<size_t>(capacity) * sizeof(T));
        delete[] data;
        data = fresh;
        capacity = c;
    }

    void ShiftUp(uint32_t from, uint32_t to) override {
        to = this->ShiftEnd(to);
        if (to - 1 <= from) return;
        std::memmove(data + from + 1, data + from, static_cast<size_t>(to - 1 - from) * sizeof(T));
    }

    void ShiftDown(uint32_t from, uint32_t to) override {
        to = this->ShiftEnd(to);
        if (to - 1 <= from) return;
        std::memmove(data + from, data + from + 1, static_cast<size_t>(to - 1 - from) * sizeof(T));
    }

    int32_t Find(const T* pattern, uint32_t len, uint32_t count) override {
        if (len == 0) return 0;
        if (len > count) return -1;
        const size_t bytes = static_cast<size_t>(len) * sizeof(T);
        for (uint32_t i = 0; i + len <= count; ++i)
            if (std::memcmp(data + i, pattern, bytes) == 0) return static_cast<int32_t>(i);
        return -1;
    }

protected:
    // Before an assignment: a buffer smaller than the source's is replaced by one of the
    // source's capacity, and the source's growBy comes with it.
    void AdoptSizeOf(const PodArray& other) {
        if (capacity >= other.capacity) return;
        T* fresh = new T[other.capacity]();
        delete[] data;
        data = fresh;
        capacity = other.capacity;
        growBy = other.growBy;
    }

    void CopyElements(const T* from, uint32_t n) {
        if (n > capacity) n = capacity;
        std::memcpy(data, from, static_cast<size_t>(n) * sizeof(T));
    }
};
