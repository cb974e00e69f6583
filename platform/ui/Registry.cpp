// The built-in registry answers and their test overrides.
#include "platform/ui/Registry.h"

#include <map>
#include <mutex>

namespace ui {
namespace {

// Answers key queries from a table of overrides first and from one built-in key otherwise. Names
// are lowered both when stored and when looked up, so the two sides meet whatever their ASCII
// case. One mutex guards the table, and callers of overrides() hold it.
std::string lowered(const std::string& s) {
    std::string out = s;
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::mutex overridesLock;
std::map<std::string, bool>& overrides() {
    static std::map<std::string, bool> table;
    return table;
}

}  // namespace

bool ClassesRootKeyExists(const std::string& subKey) {
    std::string key = lowered(subKey);
    {
        std::lock_guard<std::mutex> guard(overridesLock);
        auto it = overrides().find(key);
        // The stored value decides even when false, which is how the built-in key can be made
        // missing.
        if (it != overrides().end()) return it->second;
    }
    return key == lowered(kGridTypeLibraryKey);
}

void SetRegistryKeyPresent(const std::string& subKey, bool present) {
    std::lock_guard<std::mutex> guard(overridesLock);
    overrides()[lowered(subKey)] = present;
}

void ClearRegistryOverrides() {
    std::lock_guard<std::mutex> guard(overridesLock);
    overrides().clear();
}

}  // namespace ui
