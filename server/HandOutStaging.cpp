// Pending names: "current.wip.<offset>" (or "current.wip.end") and "current.FName.pending";
// for given-back items "current.wip.missing" and "missing.wip.pending".
// The position in the name is what the start-up check compares with the saved queue, so no
// other file is needed; the renames keep "current.wip" and "current.FName" byte for byte.
#include "server/HandOutStaging.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/DeferredRelease.h"
#include "platform/DiskFile.h"
#include "platform/FileSystem.h"
#include "platform/ForceBatch.h"
#include "server/WorkFiles.h"

namespace handoutstaging {
namespace {

constexpr char kWipPrefix[] = "current.wip.";
constexpr char kPendingName[] = "current.FName.pending";
constexpr char kEnd[] = "end";
constexpr char kMissingTail[] = "missing";
constexpr char kMissingPending[] = "missing.wip.pending";

// The pending "current.wip" names in dir (normally at most one).
std::vector<std::string> pendingWips(const std::string& dir) {
    std::vector<std::string> names, wips;
    platform::ListDirectory(dir, names);
    for (const std::string& name : names)
        if (name.compare(0, std::strlen(kWipPrefix), kWipPrefix) == 0) wips.push_back(name);
    return wips;
}

bool parsePosition(const std::string& name, Position& pos) {
    const std::string tail = name.substr(std::strlen(kWipPrefix));
    if (tail == kEnd) {
        pos = Position{true, 0};
        return true;
    }
    if (tail.empty() || tail.find_first_not_of("0123456789") != std::string::npos) return false;
    pos = Position{false, static_cast<int64_t>(std::strtoll(tail.c_str(), nullptr, 10))};
    return true;
}

bool forceFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb+");
    if (!f) return false;
    bool ok = platform::ForceToDisk(f);
    return std::fclose(f) == 0 && ok;
}

std::string firstLine(const std::string& path) {
    std::vector<std::string> lines;
    workfiles::ReadLines(path, lines, true);
    return lines.empty() ? std::string() : lines[0];
}

}  // namespace

std::string PendingWipPath(const std::string& dir, const Position& pos) {
    return dir + "/" + kWipPrefix + (pos.end ? std::string(kEnd) : std::to_string(pos.offset));
}

bool Stage(const std::string& dir, const std::string& pendingWip, const std::string& fileName) {
    bool ok = true;
    // Most hand-outs credit the same file as the last one: its name is then left as it is.
    std::string current;
    const std::string expected = fileName + "\n";
    if (!platform::ReadWholeFile(dir + "/current.FName", current) || current != expected) {
        FILE* f = std::fopen((dir + "/" + kPendingName).c_str(), "w");
        if (!f) return false;
        ok = std::fputs(expected.c_str(), f) >= 0;
        ok = platform::ForceToDisk(f) && ok;
        ok = std::fclose(f) == 0 && ok;
    }
    ok = forceFile(pendingWip) && ok;
    return platform::ForceFolder(dir) && ok;
}

std::string PendingMissingWipPath(const std::string& dir) { return dir + "/" + kWipPrefix + kMissingTail; }

bool StageMissing(const std::string& dir, const std::string& pendingWip, const std::vector<std::string>& left) {
    const std::string text = workfiles::JoinLines(left, "\n");
    FILE* f = std::fopen((dir + "/" + kMissingPending).c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = ok && platform::ForceToDisk(f);
    ok = std::fclose(f) == 0 && ok;
    ok = ok && forceFile(pendingWip);
    return ok && platform::ForceFolder(dir);
}

void Complete(const std::string& dir, const std::string& pendingWip) {
    if (pendingWip == PendingMissingWipPath(dir)) {
        platform::RenameFile(pendingWip, dir + "/current.wip");
        const std::string left = dir + "/" + kMissingPending;
        std::string rest;
        if (platform::ReadWholeFile(left, rest) && rest.empty()) {
            workfiles::Remove(dir + "/missing.wip");
            workfiles::Remove(left);
        } else {
            platform::RenameFile(left, dir + "/missing.wip");
        }
        workfiles::Touch(dir + "/wasmissing.wip");
        return;
    }
    // The name first: once no pending "current.wip" is left, the hand-out is whole.
    const std::string name = dir + "/" + kPendingName;
    if (workfiles::Exists(name)) platform::RenameFile(name, dir + "/current.FName");
    platform::RenameFile(pendingWip, dir + "/current.wip");
}

void Discard(const std::string& dir) {
    workfiles::Remove(dir + "/" + kPendingName);
    workfiles::Remove(dir + "/" + kMissingPending);
    for (const std::string& wip : pendingWips(dir)) workfiles::Remove(dir + "/" + wip);
}

void Recover(const std::string& root, const SavedCheck& saved) {
    std::vector<std::string> names;
    if (!platform::ListDirectory(root, names)) return;
    for (const std::string& entry : names) {
        if (entry[0] == '.') continue;
        const std::string dir = root + "/" + entry;
        std::vector<std::string> wips = pendingWips(dir);
        if (wips.empty()) {
            workfiles::Remove(dir + "/" + kPendingName);
            workfiles::Remove(dir + "/" + kMissingPending);
            continue;
        }
        // A crash inside Complete may have renamed the name already.
        std::string name = dir + "/" + kPendingName;
        if (!workfiles::Exists(name)) name = dir + "/current.FName";
        Position pos;
        const bool whole = wips.size() == 1 && parsePosition(wips[0], pos) && workfiles::Exists(name);
        if (whole && saved(firstLine(name), pos))
            Complete(dir, dir + "/" + wips[0]);
        else
            Discard(dir);
    }
}

}  // namespace handoutstaging
