// The client registry, the request state, the result lines of a request, and the
// statistics and score kept in each client's "clientstats.ini".
#include "server/ClientList.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Clock.h"
#include "platform/ProfileFile.h"
#include "server/ClientListRequest.h"
#include "server/ServerHost.h"
#include "server/WorkFiles.h"

namespace {

constexpr char kDataFolder[] = "data";
constexpr char kStatsSection[] = "Stats";
constexpr unsigned kGrowthStep = 100;
// One byte of the name array is kept for the terminating zero.
constexpr size_t kMaxName = sizeof(ClientStats::name) - 1;  // 39

// ln 2, formed once, for the score's base-2 logarithm.
const double kLn2 = std::log(2.0);

// The exponent at which a result scores exactly 1.
constexpr double kReferenceExponent = 1200000.0;

// Changes only a to z, whatever the locale, so a client's folder name comes out the same under
// every locale setting.
char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool unfitForFileName(unsigned char c) {
    if (c < 0x20 || c == 0x7F) return true;
    // strchr would also match a zero byte, against the list's terminator, but the control
    // character test above has already taken that case.
    return std::strchr("\\/:*?\"<>|", c) != nullptr;
}

std::string firstChars(const char* name) {
    if (!name) return {};
    // strnlen looks at no more than 39 characters, so a longer name is cut there.
    return std::string(name, strnlen(name, kMaxName));
}

std::string formatted(const char* fmt, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, value);
    return buf;
}

std::string formatted(int32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%" PRId32, value);
    return buf;
}

// "PR " or "ND " and the like: the text after the command's first n characters.
std::string textAfter(const char* line, size_t n) {
    // A line shorter than the prefix gives an empty text; the length test keeps the pointer from
    // passing the line's end.
    size_t len = std::strlen(line);
    return len > n ? std::string(line + n) : std::string();
}

// The n of a "k*2^n..." text, as the score reads it: k and n decimal, "*2^" between.
bool exponentOf(const std::string& text, uint32_t& n) {
    int k = 0;
    int exponent = 0;
    // sscanf counts only the two numbers, so what follows n does not matter: "5*2^1000-1" also
    // gives 1000.
    if (std::sscanf(text.c_str(), "%d*2^%d+1", &k, &exponent) < 2) return false;
    n = static_cast<uint32_t>(exponent);
    return true;
}

}  // namespace

// Both vectors have one entry more than the capacity because records are numbered from 1. Their
// sizes are read from capacity_, which must therefore stay declared before them in the class.
ClientList::ClientList(ServerHost* host) : host_(host), records_(capacity_ + 1), folders_(capacity_ + 1) {
    workfiles::MakeFolder(kDataFolder);
}

// Defined here and not in the header, where RequestState is only declared: the unique_ptr needs
// the complete type to delete it.
ClientList::~ClientList() = default;

// For example "lab:pc" becomes "LAB_PC". Names that differ only in case, in replaced characters or
// beyond the 39th character give the same folder and so count as one client.
std::string ClientList::DirectoryName(const char* name) {
    std::string dir = firstChars(name);
    for (char& c : dir) {
        c = upperAscii(c);
        if (unfitForFileName(static_cast<unsigned char>(c))) c = '_';
    }
    return dir;
}

bool ClientList::IsAcceptableName(const char* name) {
    std::string dir = DirectoryName(name);
    // As folder names, "." and ".." would lead to the data folder itself or to its parent.
    return !dir.empty() && dir != "." && dir != "..";
}

std::string ClientList::StatsFileName(const char* name) {
    return std::string(kDataFolder) + "/" + DirectoryName(name) + "/clientstats.ini";
}

int ClientList::FindClient(const char* name) {
    if (count_ == 0) return -1;
    const std::string dir = DirectoryName(name);
    // The current client is tried first, which spares the search when the same client is looked up
    // again. A lookup that finds nothing leaves cur_ unchanged.
    if (cur_ >= 1 && folders_[cur_] == dir) return cur_;
    for (unsigned i = 1; i <= count_; ++i) {
        if (folders_[i] == dir) {
            cur_ = static_cast<int>(i);
            return cur_;
        }
    }
    return -1;
}

// Resizing can move the records, so a reference obtained from Record() must not be kept across
// AddClient. The two vectors have to grow together, as one index serves both.
void ClientList::GrowRecords() {
    capacity_ += kGrowthStep;
    records_.resize(capacity_ + 1);
    folders_.resize(capacity_ + 1);
}

void ClientList::AddClient(const char* name) {
    if (FindClient(name) != -1) return;  // a registration that arrives twice
    if (count_ == capacity_) GrowRecords();

    // The record is complete before the count shows it.
    ClientStats& rec = records_[count_ + 1];
    // Clears whatever the slot held; the copy below brings no terminator and relies on the name
    // array being zeroed.
    rec = ClientStats{};
    std::string shown = firstChars(name);
    std::memcpy(rec.name, shown.data(), shown.size());
    folders_[count_ + 1] = DirectoryName(name);
    const int32_t now = static_cast<int32_t>(NowSeconds());
    platform::ProfileFile stats(StatsFileName(name));
    if (stats.Exists()) {
        rec.Score = std::strtod(stats.GetString(kStatsSection, "Score", "0.0", 199).c_str(), nullptr);
        rec.AveRate = std::strtod(stats.GetString(kStatsSection, "AveRate", "0.0", 199).c_str(), nullptr);
        // A statistics file without this key counts as a contact made now.
        rec.tLastContact = stats.GetInt(kStatsSection, "tLastContact", now);
        rec.nWip = stats.GetInt(kStatsSection, "nWip", 0);
        rec.nDone = stats.GetInt(kStatsSection, "nDone", 0);
    } else {
        rec.AveRate = 1.0;
        rec.tLastContact = now - 2;
    }
    ++count_;
    cur_ = static_cast<int>(count_);
}

void ClientList::BeginRequest(const char* name) {
    request_ = std::make_unique<RequestState>();
    RequestState& req = *request_;
    req.name = firstChars(name);
    // Only the case is changed here; characters unfit for a file name stay in req.name and are
    // replaced only in the folder name.
    for (char& c : req.name) c = upperAscii(c);
    // The caller has just looked the client up; looking again keeps the index right even
    // if a registration ran in between.
    int found = FindClient(name);
    req.clientIndex = found > 0 ? found : cur_;
    workfiles::MakeFolder(kDataFolder);
    req.dir = std::string(kDataFolder) + "/" + DirectoryName(name);
    workfiles::MakeFolder(req.dir);
    keepWip_ = false;
    wipItems_.clear();

    FILE* f = std::fopen((req.dir + "/current.FName").c_str(), "r");
    if (f) {
        char line[256] = {};
        if (std::fgets(line, sizeof line, f)) {
            // strcspn gives the line's length when there is no line end, so the write lands on the
            // existing terminator at worst.
            line[std::strcspn(line, "\r\n")] = '\0';
            req.fileName = line;
        }
        std::fclose(f);
    }
}

void ClientList::EndRequest() {
    request_.reset();
    wipItems_.clear();
    keepWip_ = false;
}

// The pointer belongs to the request state, so it must not be used after EndRequest or the next
// BeginRequest.
const char* ClientList::CurrentFileName() const { return request_ ? request_->fileName.c_str() : ""; }

std::string ClientList::ClientDirectory() const { return request_ ? request_->dir : std::string(); }

bool ClientList::HasResults() const {
    return request_ &&
           (!request_->primes.empty() || !request_->composites.empty() || !request_->notDone.empty());
}

void ClientList::AddResult(const char* line) {
    if (!request_ || !line) return;
    // The offset is limited to the line's length, so a line under three characters is compared at
    // its terminator. "PR C_3*2^100+1" is stored as the composite "3*2^100+1", and "PR 3*2^100+1"
    // as a prime with the same text.
    if (std::strncmp(line + std::min<size_t>(std::strlen(line), 3), "C_", 2) == 0)
        request_->composites.push_back(textAfter(line, 5));
    else
        request_->primes.push_back(textAfter(line, 3));
}

void ClientList::AddNotDone(const char* line) {
    if (!request_ || !line) return;
    request_->notDone.push_back(textAfter(line, 3));
}

void ClientList::KeepWip() { keepWip_ = true; }

FrameUndo ClientList::TakeUndo() {
    if (!request_) return FrameUndo();
    return std::move(request_->undo);
}

void ClientList::HoldStats() {
    if (request_) request_->holdStats = true;
}

void ClientList::WriteHeldStats(bool changed) {
    if (!request_ || !(request_->statsDue || changed)) return;
    request_->statsDue = false;
    // The hold is lifted for this one call, since UpdateStats would otherwise only mark the
    // statistics as due again. The delta is 0.0 because the score was already added to the record
    // when the write was held back.
    request_->holdStats = false;
    UpdateStats(request_->name.c_str(), request_->clientIndex, 0.0);
    request_->holdStats = true;
}

void ClientList::ScoreResults() {
    if (!request_) return;
    uint64_t count = 0;
    uint64_t sum = 0;  // 64 bits: thousands of n near 10^6 overflow 32
    for (const auto* list : {&request_->composites, &request_->primes}) {
        for (const std::string& text : *list) {
            uint32_t n = 0;
            // A text of another form counts neither in the number of results nor in the mean.
            if (!exponentOf(text, n)) continue;
            ++count;
            sum += n;
        }
    }
    double delta = 0.0;
    // Without a usable exponent the mean would divide by zero or the logarithm would get an
    // infinite value; the score then gains nothing, but the statistics are still updated.
    if (count != 0 && sum != 0) {
        double mean = static_cast<double>(sum) / static_cast<double>(count);
        // This equals count times the square of mean / 1200000. Two results with a mean n of
        // 600000 give log2(2) = 1, so 2 / 4 = 0.5.
        delta = static_cast<double>(count) / std::pow(4.0, std::log(kReferenceExponent / mean) / kLn2);
    }
    UpdateStats(request_->name.c_str(), request_->clientIndex, delta);
}

void ClientList::UpdateStats(const char* name, int index, double delta) {
    if (index < 1 || static_cast<unsigned>(index) > count_) return;
    ClientStats& rec = records_[static_cast<size_t>(index)];
    // The score is added in memory before the hold is looked at, so a held write loses nothing.
    // The hold covers only the client of the current request; another index is written at once.
    rec.Score += delta;
    if (request_ && request_->holdStats && request_->clientIndex == index) {
        request_->statsDue = true;
        return;
    }
    workfiles::MakeFolder(kDataFolder);
    workfiles::MakeFolder(std::string(kDataFolder) + "/" + DirectoryName(name));
    // A figure, not work: it is replaced whole but not waited for, so that a reply does not
    // wait for it either.
    platform::ProfileFile stats(StatsFileName(name), false);
    // One rewrite of the file for the five keys, in this order.
    stats.WriteStrings(kStatsSection, {{"Score", formatted("%0.9f", rec.Score)},
                                       {"AveRate", formatted("%0.4f", rec.AveRate)},
                                       {"tLastContact", formatted(rec.tLastContact)},
                                       {"nWip", formatted(rec.nWip)},
                                       {"nDone", formatted(rec.nDone)}});
    stats.Flush();
}

std::string ClientList::LogName(const std::string& name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string shown;
    for (char ch : name) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // Bytes from 0x80 up pass unchanged, so names in other character sets stay as they were
        // sent.
        if (c >= 0x20 && c != 0x7F) {
            shown += ch;
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\t') {
            shown += "\\t";
        } else {
            shown += "\\x";
            // The high half of the byte comes first: 0x1B gives "\x1B".
            shown += kHex[c >> 4];
            shown += kHex[c & 15];
        }
    }
    return shown;
}

void ClientList::LogEvent(const std::string& text) {
    if (host_)
        host_->LogEvent(text.c_str());
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}

void ClientList::ShowMessage(const char* text, const char* caption) {
    if (host_)
        host_->ShowMessage(text, caption);
    else
        std::fprintf(stderr, "%s: %s\n", caption, text);
}

int64_t ClientList::NowSeconds() const { return host_ ? host_->NowSeconds() : platform::WallSeconds(); }
