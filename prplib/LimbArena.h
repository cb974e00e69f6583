// Scratch limbs for the recursive partial products: one block sized when the modulus is set
// up, handed out and given back in stack order, so no squaring allocates.
#pragma once
#include <gmp.h>

#include <cstddef>
#include <stdexcept>
#include <vector>

class LimbArena {
public:
    explicit LimbArena(size_t limbs = 0) : block_(limbs) {}

    void Resize(size_t limbs) {
        block_.assign(limbs, 0);
        used_ = 0;
    }
    mp_limb_t* Take(size_t limbs) {
        if (limbs > block_.size() - used_) throw std::logic_error("limb arena too small");
        mp_limb_t* p = block_.data() + used_;
        used_ += limbs;
        return p;
    }
    size_t Mark() const { return used_; }
    void Release(size_t mark) { used_ = mark; }

private:
    std::vector<mp_limb_t> block_;
    size_t used_ = 0;
};

// Gives back everything taken after its construction.
class ArenaScope {
public:
    explicit ArenaScope(LimbArena& arena) : arena_(arena), mark_(arena.Mark()) {}
    ~ArenaScope() { arena_.Release(mark_); }
    ArenaScope(const ArenaScope&) = delete;
    ArenaScope& operator=(const ArenaScope&) = delete;

private:
    LimbArena& arena_;
    size_t mark_;
};
