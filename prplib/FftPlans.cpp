// The plan cache: live sets found through weak references, the last idle ones held by a small
// queue. FFTW's planner is not thread-safe; the library runs one test at a time on one thread,
// so plain containers suffice.
#include "prplib/FftPlans.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <stdexcept>
#include <tuple>

#include "prplib/FftBuffer.h"
#include "prplib/FftWisdom.h"

namespace {

uint32_t gMeasureFromLength = kDefaultMeasureFromLength;

struct PlanKey {
    uint32_t length;
    bool complex;
    bool measured;
    bool operator<(const PlanKey& o) const {
        return std::tie(length, complex, measured) < std::tie(o.length, o.complex, o.measured);
    }
};

struct Cache {
    std::map<PlanKey, std::weak_ptr<const FftPlans>> live;
    std::deque<FftPlansRef> recent;  // most recent first; at most kKeptIdlePlanSets beyond those in use
};

// Kept to the end of the process (never destroyed: numbers of a static kit may outlive it).
Cache& TheCache() {
    static auto* cache = new Cache;
    return *cache;
}

// The queue keeps `plans` at its front and drops the oldest of those nobody else holds.
void Touch(Cache& cache, const FftPlansRef& plans) {
    auto& recent = cache.recent;
    recent.erase(std::remove(recent.begin(), recent.end(), plans), recent.end());
    recent.push_front(plans);
    size_t idle = 0;
    for (auto it = recent.begin(); it != recent.end();) {
        const bool onlyHere = it->use_count() == 1;
        if (onlyHere && ++idle > kKeptIdlePlanSets)
            it = recent.erase(it);
        else
            ++it;
    }
    for (auto it = cache.live.begin(); it != cache.live.end();)
        it = it->second.expired() ? cache.live.erase(it) : std::next(it);
}

// false when a plan could not be made (with FFTW_WISDOM_ONLY: the wisdom does not hold it).
bool MakeReal(FftPlans& made, uint32_t length, unsigned effort) {
    FftRealBuffer real(length);
    FftComplexBuffer bins(length / 2 + 1);
    if (!real.data() || !bins.data()) throw std::bad_alloc();
    const int n = static_cast<int>(length);
    made.forward = fftw_plan_dft_r2c_1d(n, real.data(), bins.data(), effort);
    made.inverse = fftw_plan_dft_c2r_1d(n, bins.data(), real.data(), effort);
    return made.forward && made.inverse;
}

bool MakeComplex(FftPlans& made, uint32_t length, unsigned effort) {
    FftComplexBuffer bins(length), apart(length);
    if (!bins.data() || !apart.data()) throw std::bad_alloc();
    const int n = static_cast<int>(length);
    made.forward = fftw_plan_dft_1d(n, bins.data(), bins.data(), FFTW_FORWARD, effort);
    made.inverse = fftw_plan_dft_1d(n, bins.data(), bins.data(), FFTW_BACKWARD, effort);
    made.forwardApart = fftw_plan_dft_1d(n, apart.data(), bins.data(), FFTW_FORWARD, effort);
    return made.forward && made.inverse && made.forwardApart;
}

// The plans from the library's wisdom when it holds them, else planned afresh. Measured plans
// run up to twice as fast at large lengths. The plans are made on scratch buffers: every
// product executes them on its own buffers of the same alignment.
std::shared_ptr<FftPlans> Make(const PlanKey& key) {
    FftPlanningScope scope;
    FftPlanningScope::UseLibraryWisdom(kPlanSeconds);
    struct Timer {
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        ~Timer() {
            FftPlanningScope::AddPlanningSeconds(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    } timer;
    const unsigned effort = key.measured ? FFTW_MEASURE : FFTW_ESTIMATE;
    const auto make = key.complex ? MakeComplex : MakeReal;
    auto made = std::make_shared<FftPlans>();
    if (make(*made, key.length, effort | FFTW_WISDOM_ONLY)) return made;
    made = std::make_shared<FftPlans>();
    if (!make(*made, key.length, effort)) throw std::runtime_error("no FFTW plan for this length");
    FftPlanningScope::NoteNewWisdom();
    return made;
}

FftPlansRef Plans(const PlanKey& key) {
    Cache& cache = TheCache();
    auto it = cache.live.find(key);
    if (it != cache.live.end()) {
        if (FftPlansRef found = it->second.lock()) {
            Touch(cache, found);
            return found;
        }
    }
    FftPlansRef plans = Make(key);
    cache.live[key] = plans;
    Touch(cache, plans);
    return plans;
}

}  // namespace

FftPlans::~FftPlans() {
    for (fftw_plan plan : {forward, inverse, forwardApart})
        if (plan) fftw_destroy_plan(plan);
}

void SetMeasuredPlansFrom(uint32_t length) { gMeasureFromLength = length; }

FftPlansRef PlansForLength(uint32_t length, bool measured) {
    return Plans({length, false, measured && length >= gMeasureFromLength});
}

FftPlansRef ComplexPlansForLength(uint32_t length, bool measured) {
    return Plans({length, true, measured && 2 * length >= gMeasureFromLength});
}

size_t LivePlanSets() {
    size_t count = 0;
    for (const auto& [key, plans] : TheCache().live) count += !plans.expired();
    return count;
}
