// Length table and capacity rule of the FFT kit.
#include "prplib/FftShape.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const std::vector<uint32_t>& Lengths() {
    static const std::vector<uint32_t> table = [] {
        std::vector<uint32_t> lengths;
        for (uint32_t odd : {1u, 3u, 5u, 7u})
            for (uint64_t l = odd; l <= kFftShapeMaxLength; l *= 2)
                if (l >= kFftShapeMinLength) lengths.push_back(static_cast<uint32_t>(l));
        std::sort(lengths.begin(), lengths.end());
        return lengths;
    }();
    return table;
}

// Double precision leaves 53 bits for an output; an output of balanced digits grows as
// 2^(2w) * sqrt(L), and the transform's error as the output times sqrt(log L). The margin
// keeps the largest round-off of full-size products near 0.02 (measured at 2^8 to
// 2^19 points), far below the trust bound also over millions of products.
constexpr double kMantissaBits = 53.0;
constexpr double kMarginBits = 4.0;

}  // namespace

double WordCapacity(uint32_t length) {
    const double lg = std::log2(static_cast<double>(length));
    return 0.5 * (kMantissaBits - kMarginBits - 0.5 * lg - 0.5 * std::log2(lg));
}

bool ChooseFftShape(size_t operandBits, double bitAdjust, uint32_t requested, FftShape& out) {
    for (uint32_t length : Lengths()) {
        if (length < requested) continue;
        const double capacity = std::min(WordCapacity(length) - bitAdjust, 30.0);
        if (!(capacity >= 1.0)) continue;
        const auto wordBits = static_cast<unsigned>(capacity);
        // As FftMultiplier::MaxOperandBits.
        const size_t holds = static_cast<size_t>(length / 2 - 1) * wordBits;
        if (holds >= operandBits) {
            out.length = length;
            out.wordBits = wordBits;
            return true;
        }
    }
    return false;
}

bool ChooseWeightedLength(uint32_t n, double k, double bitAdjust, uint32_t requested, uint32_t& length) {
    if (!(k >= 1.0)) return false;
    const double kBits = std::log2(k);
    const double bits = n + kBits;
    for (uint32_t l : Lengths()) {
        if (l < requested) continue;
        if (l > n) return false;  // every digit needs a bit at least
        const double capacity = std::min(WordCapacity(l) - bitAdjust - kWeightedMarginBits - kBits, 30.0);
        if (bits / l <= capacity) {
            length = l;
            return true;
        }
    }
    return false;
}
