// Moving values between Integers and kit numbers.
#pragma once
#include <cstddef>

class Integer;
class KitNumber;

// out = x's value (reduced modulo N), given room for bitsOfN + 64 bits. False when the kit
// reports more limbs than that room; out then holds 2^(bitsOfN + 64).
bool KitNumberValue(const KitNumber* x, size_t bitsOfN, Integer& out);

// x = |v| reduced modulo N.
void KitFromInteger(const Integer& v, KitNumber* x);
