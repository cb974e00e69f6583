// The commit of a request's results: matching against the client's outstanding items, the
// result logs, the give-back of unreported items, and the clean-up of the global
// "missing.wip" once given-back items have been handed out again.
#include <algorithm>
#include <stdio_ext.h>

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
// when the caller's is missing or does not take the texts, so that no result is lost. Both
// are noted in the request's undo before they are written to.
class LogTarget {
public:
    LogTarget(FILE* given, std::string defaultName, FrameUndo& undo)
        : given_(given), defaultName_(std::move(defaultName)), undo_(undo) {
        undo_.KeepStream(given_);
    }

    void Write(const std::string& text) {
        texts_.push_back(text);
        if (!given_ || failed_) return;
        if (std::fputs(text.c_str(), given_) == EOF || std::fputc('\n', given_) == EOF) failed_ = true;
    }

    // Forces the log to disk; when it failed, writes this commit's texts to the default log.
    // False when they are in neither; complaint then names them for the operator (it may
    // also say where they went instead).
    bool Finish(std::string& complaint) {
        complaint.clear();
        if (texts_.empty()) return true;
        if (given_ && !failed_ && platform::ForceToDisk(given_)) return true;
        // What the stream could not write must not reach the file later, after the commit
        // was taken back.
        if (given_) {
            __fpurge(given_);
            std::clearerr(given_);
        }
        complaint = std::string(given_ ? "Could not write " : "No open log for ") + std::to_string(texts_.size()) +
                    " result(s); written to " + defaultName_;
        undo_.KeepSize(defaultName_);
        FILE* fallback = std::fopen(defaultName_.c_str(), "a");
        bool ok = fallback != nullptr;
        for (const std::string& text : texts_) {
            if (!ok) break;
            ok = std::fputs(text.c_str(), fallback) != EOF && std::fputc('\n', fallback) != EOF;
        }
        if (fallback) {
            ok = ok && platform::ForceToDisk(fallback);
            if (!ok) __fpurge(fallback);
            std::fclose(fallback);
        }
        if (!ok) {
            complaint = "Result(s) could not be logged:";
            for (const std::string& text : texts_) complaint += " " + text;
        }
        return ok;
    }

private:
    FILE* given_;
    std::string defaultName_;
    FrameUndo& undo_;
    std::vector<std::string> texts_;
    bool failed_ = false;
};

// Removes the given items from the global "missing.wip": every other line stays, written with
// "\r\n", through one atomic replace. The file is read as raw lines: it is a listing, not a
// reader's input. True also when there is no listing.
bool removeFromGlobalMissing(const std::vector<std::string>& items, FrameUndo& undo) {
    if (items.empty() || !workfiles::Exists(kGlobalMissing)) return true;
    std::vector<std::string> lines;
    if (!workfiles::ReadLines(kGlobalMissing, lines, true)) return false;
    std::unordered_set<std::string> loaded(items.begin(), items.end());
    std::vector<std::string> kept;
    for (const std::string& line : lines)
        if (!loaded.count(line)) kept.push_back(line);
    if (kept.size() == lines.size()) return true;
    undo.KeepFile(kGlobalMissing);
    return platform::WriteFileAtomically(kGlobalMissing, workfiles::JoinLines(kept, "\r\n"));
}

}  // namespace

ClientList::CommitOutcome ClientList::CommitResults(ResultLogFiles& logs) {
    return CommitResults(logs.primes, logs.composites, logs.skipped);
}

ClientList::CommitOutcome ClientList::CommitResults(FILE* primesLog, FILE* compositesLog, FILE* skippedLog) {
    CommitOutcome outcome;
    if (!request_) return outcome;
    RequestState& req = *request_;
    FrameUndo& undo = req.undo;
    wipItems_.clear();
    wipFromMissing_ = 0;
    wipWasMissing_ = false;
    if (HasResults() && !LoadWip()) {
        LogEvent("Could not rewrite the global missing.wip for " + LogName(req.name));
        outcome.written = false;
    }

    // Each outstanding item answers one result at most; an item that was empty from the
    // start is never given back either.
    std::vector<bool> answered(wipItems_.size(), false);
    ItemIndex index(wipItems_);
    auto commitList = [&](const std::vector<std::string>& texts, FILE* log, const std::string& defaultName,
                          bool composites) {
        unsigned matched = 0;
        if (texts.empty() || !outcome.written) return matched;
        LogTarget target(log, defaultName, undo);
        for (const std::string& text : texts) {
            size_t position = 0;
            if (index.Take(composites ? compositeKey(text) : text, position)) {
                answered[position] = true;
                ++matched;
            }
            target.Write(text);
        }
        std::string complaint;
        if (!target.Finish(complaint)) outcome.written = false;
        if (!complaint.empty()) LogEvent(complaint);
        return matched;
    };
    outcome.done += commitList(req.composites, compositesLog, CompositesLogName(""), true);
    outcome.skipped += commitList(req.notDone, skippedLog, SkippedLogName(""), false);
    outcome.done += commitList(req.primes, primesLog, PrimesLogName(""), false);

    if (outcome.written && !wipItems_.empty()) {
        // Items loaded from the client's "missing.wip" are still in the global listing unless
        // the last hand-out came from there (LoadWip has then taken them out of it).
        const bool listed = !wipWasMissing_;
        std::vector<std::string> left, leftUnlisted, answeredListed;
        for (size_t i = 0; i < wipItems_.size(); ++i) {
            const std::string& item = wipItems_[i];
            if (item.empty()) continue;
            const bool inListing = listed && i < wipFromMissing_;
            if (answered[i]) {
                if (inListing) answeredListed.push_back(item);
                continue;
            }
            left.push_back(item);
            if (!inListing) leftUnlisted.push_back(item);
        }
        const std::string wipPath = req.dir + "/current.wip";
        bool ok = removeFromGlobalMissing(answeredListed, undo);
        undo.KeepFile(wipPath);
        if (keepWip_) {
            if (!left.empty()) ok = ok && workfiles::WriteLines(wipPath, left, "\n");
        } else {
            ok = ok && AppendGivenBack(left, false);
            undo.KeepSize(kGlobalMissing);
            ok = ok && workfiles::AppendLines(kGlobalMissing, leftUnlisted, "\n", true);
        }
        if (ok && (!keepWip_ || left.empty()) && workfiles::Exists(wipPath)) ok = RetireWip(wipPath);
        if (!ok) {
            LogEvent("Could not give back the unreported items of " + LogName(req.name));
            outcome.written = false;
        }
    }
    wipItems_.clear();

    if (outcome.written) ScoreResults();
    req.primes.clear();
    req.composites.clear();
    req.notDone.clear();
    return outcome;
}

bool ClientList::AppendGivenBack(const std::vector<std::string>& items, bool listGlobally) {
    const std::string path = request_->dir + "/missing.wip";
    request_->undo.KeepSize(path);
    bool ok = workfiles::AppendLines(path, items, "\n", true);
    if (listGlobally) {
        request_->undo.KeepSize(kGlobalMissing);
        ok = ok && workfiles::AppendLines(kGlobalMissing, items, "\n", true);
    }
    return ok;
}

bool ClientList::RetireWip(const std::string& wipPath) {
    const std::string spare = workfiles::SpareOf(wipPath);
    const bool retired = workfiles::Retire(wipPath, spare);
    // Noted only once moved: an older retired file must never come back in its place.
    if (!workfiles::Exists(wipPath)) request_->undo.KeepMove(wipPath, workfiles::RetiredOf(spare));
    return retired;
}

bool ClientList::LoadWip() {
    wipItems_.clear();
    wipFromMissing_ = 0;
    wipWasMissing_ = false;
    if (!request_) return true;
    const std::string& dir = request_->dir;
    FrameUndo& undo = request_->undo;
    std::vector<std::string> current;
    workfiles::ReadLines(dir + "/current.wip", current, false);

    // Given-back items are outstanding too, also once "current.wip" is gone (a commit without
    // a new hand-out): a result that answers one must not leave it to be handed out again.
    const std::string missingPath = dir + "/missing.wip";
    if (workfiles::ReadLines(missingPath, wipItems_, false)) {
        undo.KeepFile(missingPath);
        workfiles::Remove(missingPath);
    }
    wipFromMissing_ = wipItems_.size();
    wipItems_.insert(wipItems_.end(), current.begin(), current.end());

    // The items in "current.wip" came back from "missing.wip": they are out again now, so
    // the global listing no longer names them.
    const std::string marker = dir + "/wasmissing.wip";
    if (!workfiles::Exists(marker)) return true;
    undo.KeepFile(marker);
    workfiles::Remove(marker);
    wipWasMissing_ = true;
    return removeFromGlobalMissing(wipItems_, undo);
}
