// The commit of a request's results: matching against the client's outstanding items, the
// result logs, the give-back of unreported items, and the clean-up of the global
// "missing.wip" once given-back items have been handed out again.
#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/DiskFile.h"
#include "server/ClientList.h"
#include "server/ClientListRequest.h"
#include "server/ResultLogFiles.h"
#include "server/WorkFiles.h"

namespace {

constexpr char kGlobalMissing[] = "missing.wip";
constexpr char kGlobalMissingTmp[] = "missing.tmp";

// The outstanding items by text, each text with its positions not yet matched, earliest
// first: a result matches the earliest unmatched item with its text, whatever order the
// client reports in.
class ItemIndex {
public:
    explicit ItemIndex(const std::vector<std::string>& items) {
        for (size_t i = 0; i < items.size(); ++i) positions_[items[i]].push_back(i);
        for (auto& entry : positions_) std::reverse(entry.second.begin(), entry.second.end());
    }
    // Takes the earliest unmatched item equal to text; false when there is none.
    bool Take(const std::string& text, size_t& position) {
        auto it = positions_.find(text);
        if (it == positions_.end() || it->second.empty()) return false;
        position = it->second.back();
        it->second.pop_back();
        return true;
    }

private:
    std::unordered_map<std::string, std::vector<size_t>> positions_;
};

// A composite may carry its residue, " [hex]", which the item never holds.
std::string compositeKey(const std::string& text) {
    size_t bracket = text.find(" [");
    return bracket == std::string::npos ? text : text.substr(0, bracket);
}

// One result log for one commit: the caller's log, and the default log of the same kind
// when the caller's is missing or does not take the texts, so that no result is lost.
class LogTarget {
public:
    LogTarget(FILE* given, std::string defaultName) : given_(given), defaultName_(std::move(defaultName)) {}

    void Write(const std::string& text) {
        texts_.push_back(text);
        if (!given_) return;
        if (std::fputs(text.c_str(), given_) == EOF || std::fputc('\n', given_) == EOF) failed_ = true;
    }

    // Forces the log to disk; when it failed, writes this commit's texts to the default log.
    // Returns a complaint for the operator, or empty.
    std::string Finish() {
        if (texts_.empty()) return {};
        if (given_ && !failed_ && platform::ForceToDisk(given_)) return {};
        std::string complaint = std::string(given_ ? "Could not write " : "No open log for ") +
                                std::to_string(texts_.size()) + " result(s); written to " + defaultName_;
        FILE* fallback = std::fopen(defaultName_.c_str(), "a");
        bool ok = fallback != nullptr;
        for (const std::string& text : texts_) {
            if (!ok) break;
            ok = std::fputs(text.c_str(), fallback) != EOF && std::fputc('\n', fallback) != EOF;
        }
        if (fallback) {
            ok = platform::ForceToDisk(fallback) && ok;
            std::fclose(fallback);
        }
        if (!ok) {
            complaint = "Result(s) could not be logged:";
            for (const std::string& text : texts_) complaint += " " + text;
        }
        return complaint;
    }

private:
    FILE* given_;
    std::string defaultName_;
    std::vector<std::string> texts_;
    bool failed_ = false;
};

}  // namespace

void ClientList::CommitResults(ResultLogFiles& logs) { CommitResults(logs.primes, logs.composites, logs.skipped); }

void ClientList::CommitResults(FILE* primesLog, FILE* compositesLog, FILE* skippedLog) {
    if (!request_) return;
    RequestState& req = *request_;
    wipItems_.clear();
    if (HasResults()) LoadWip();

    // Blanked items are the matched ones; an item that was empty from the start is never
    // given back either.
    ItemIndex index(wipItems_);
    auto commitList = [&](const std::vector<std::string>& texts, FILE* log, const std::string& defaultName,
                          bool composites) {
        if (texts.empty()) return;
        LogTarget target(log, defaultName);
        for (const std::string& text : texts) {
            size_t position = 0;
            if (index.Take(composites ? compositeKey(text) : text, position)) wipItems_[position].clear();
            target.Write(text);
        }
        std::string complaint = target.Finish();
        if (!complaint.empty()) LogEvent(complaint);
    };
    commitList(req.composites, compositesLog, CompositesLogName(""), true);
    commitList(req.notDone, skippedLog, SkippedLogName(""), false);
    commitList(req.primes, primesLog, PrimesLogName(""), false);

    if (!wipItems_.empty()) {
        std::vector<std::string> left;
        for (const std::string& item : wipItems_)
            if (!item.empty()) left.push_back(item);
        const std::string wipPath = req.dir + "/current.wip";
        if (keepWip_) {
            if (!left.empty()) workfiles::WriteLines(wipPath, left, "\n");
        } else {
            workfiles::AppendLines(req.dir + "/missing.wip", left, "\n");
            workfiles::AppendLines(kGlobalMissing, left, "\n");
        }
        if (!keepWip_ || left.empty()) workfiles::Retire(wipPath, workfiles::SpareOf(wipPath));
        wipItems_.clear();
    }

    ScoreResults();
    req.primes.clear();
    req.composites.clear();
    req.notDone.clear();
}

namespace {

// Removes the given items from the global "missing.wip": every other line stays, written with
// "\r\n". The file is read as raw lines: it is a listing, not a reader's input.
void removeFromGlobalMissing(const std::vector<std::string>& items) {
    if (std::rename(kGlobalMissing, kGlobalMissingTmp) != 0) return;
    FILE* fresh = std::fopen(kGlobalMissing, "wb");
    if (!fresh) {
        std::rename(kGlobalMissingTmp, kGlobalMissing);
        return;
    }
    std::vector<std::string> lines;
    if (!workfiles::ReadLines(kGlobalMissingTmp, lines, true)) {
        std::fclose(fresh);
        workfiles::Remove(kGlobalMissing);
        std::rename(kGlobalMissingTmp, kGlobalMissing);
        return;
    }
    std::unordered_set<std::string> loaded(items.begin(), items.end());
    for (const std::string& line : lines)
        if (!loaded.count(line)) std::fprintf(fresh, "%s\r\n", line.c_str());
    std::fclose(fresh);
    workfiles::Remove(kGlobalMissingTmp);
}

}  // namespace

void ClientList::LoadWip() {
    wipItems_.clear();
    if (!request_) return;
    const std::string& dir = request_->dir;
    std::vector<std::string> current;
    if (!workfiles::ReadLines(dir + "/current.wip", current, false)) return;

    const std::string missingPath = dir + "/missing.wip";
    if (workfiles::ReadLines(missingPath, wipItems_, false)) workfiles::Remove(missingPath);
    wipItems_.insert(wipItems_.end(), current.begin(), current.end());

    // The items in "current.wip" came back from "missing.wip": they are out again now, so
    // the global listing no longer names them.
    if (workfiles::Remove(dir + "/wasmissing.wip")) removeFromGlobalMissing(wipItems_);
}
