// PtrList: an array of pointers with a count of the elements in use; OwningPtrList also
// deletes its elements when it is destroyed (the ini store's line list is one).
#pragma once
#include <cstdint>
#include "foundation/Boolean.h"
#include "foundation/PodArray.h"

template <typename T>
class PtrList : public PodArray<T*> {
public:
    int32_t count = 0;  // elements in use

    explicit PtrList(uint32_t initialCapacity = 64, int32_t growStep = 256)
        : PodArray<T*>(initialCapacity, growStep) {}
    PtrList(const PtrList&) = default;
    PtrList& operator=(const PtrList&) = default;
    ~PtrList() override = default;
};

template <typename T>
class OwningPtrList : public PtrList<T> {
public:
    Boolean owns;  // when true the destructor deletes the first count elements

    explicit OwningPtrList(Boolean ownsElements, uint32_t initialCapacity = 64, int32_t growStep = 256)
        : PtrList<T>(initialCapacity, growStep), owns(ownsElements) {}

    // A copy would delete the same elements twice.
    OwningPtrList(const OwningPtrList&) = delete;
    OwningPtrList& operator=(const OwningPtrList&) = delete;

    ~OwningPtrList() override {
        if (!owns.IsTrue()) return;
        uint32_t n = this->count < 0 ? 0 : static_cast<uint32_t>(this->count);
        if (n > this->capacity) n = this->capacity;
        for (uint32_t i = 0; i < n; ++i) delete this->data[i];
    }
};
