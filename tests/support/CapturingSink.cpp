// Recording sink for tests; thread-safe, since server and client threads print at once.
#include "CapturingSink.h"

#include <cstdio>

namespace {

// Texts printed through the sink are expanded in full, then appended to one list under a mutex;
// the readers take the same mutex and copy or search that list. Formatting runs before the lock is
// taken, so threads wait only for the append. Installing swaps the global sink pointer and
// remembers the old one for the destructor.
std::string FormatToString(const char* fmt, va_list* args) {
    va_list probe;
    // Formatting takes two passes, one to measure and one to write, and vsnprintf uses up the list
    // it is given. Each pass works on its own copy, which leaves the caller's list unread.
    va_copy(probe, *args);
    int n = vsnprintf(nullptr, 0, fmt, probe);
    va_end(probe);
    if (n < 0) return std::string();
    std::string text(static_cast<size_t>(n) + 1, '\0');
    va_list ap;
    va_copy(ap, *args);
    vsnprintf(text.data(), text.size(), fmt, ap);
    va_end(ap);
    // Drops the terminator that the buffer had to make room for.
    text.resize(static_cast<size_t>(n));
    return text;
}

}  // namespace

CapturingSink::CapturingSink(bool install) : installed_(install), previous_(nullptr) {
    if (installed_) previous_ = GlobalOutputSink.exchange(this);
}

CapturingSink::~CapturingSink() {
    if (installed_) {
        OutputSink* self = this;
        // Puts the old sink back only while this one is still installed; a sink installed later
        // stays. The exchange needs a local pointer because a failed attempt overwrites it.
        GlobalOutputSink.compare_exchange_strong(self, previous_);
    }
}

void CapturingSink::EraseLine(int nChars) {
    std::lock_guard<std::mutex> lock(mutex_);
    erases_.push_back(nChars);
}

int CapturingSink::Aux(int) { return 0; }

int CapturingSink::VPrintError(const char* fmt, va_list* args) {
    // Reading and clearing in one step keeps two threads from both recording the same request as
    // forced.
    bool forced = ForceNextError.exchange(false);
    std::string text = FormatToString(fmt, args);
    Record(Kind::Error, text, forced);
    return static_cast<int>(text.size());
}

int CapturingSink::VPrintInfo(const char* fmt, va_list* args) {
    std::string text = FormatToString(fmt, args);
    Record(Kind::Info, text, false);
    return static_cast<int>(text.size());
}

void CapturingSink::Record(Kind kind, const std::string& text, bool forced) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(Entry{kind, text, forced});
}

std::vector<CapturingSink::Entry> CapturingSink::Entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}

std::vector<std::string> CapturingSink::Errors() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const Entry& e : entries_)
        if (e.kind == Kind::Error) out.push_back(e.text);
    return out;
}

std::vector<std::string> CapturingSink::Infos() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const Entry& e : entries_)
        if (e.kind == Kind::Info) out.push_back(e.text);
    return out;
}

std::vector<int> CapturingSink::Erases() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return erases_;
}

std::string CapturingSink::AllText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string all;
    // No separator is added: "ab" followed by "c" gives "abc".
    for (const Entry& e : entries_) all += e.text;
    return all;
}

bool CapturingSink::Contains(const std::string& part) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Looks inside single entries, so a phrase printed in two calls is not found here, though
    // AllText shows it whole.
    for (const Entry& e : entries_)
        if (e.text.find(part) != std::string::npos) return true;
    return false;
}

size_t CapturingSink::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

void CapturingSink::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
    erases_.clear();
}
