// A hand-out from the input file becomes the client's only once the queue's new read position
// is saved, so that a crash between the two can neither hand the same lines to another client
// nor lose them. The chunk's "current.wip" and "current.FName" are first written on disk under
// pending names that also say where the file's position stands after the chunk; the settings
// save is the point of no return; then the pending files are renamed into place. At start,
// pending files that the saved position covers are completed, and all others are dropped.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace handoutstaging {

// Where the input file stands after a chunk: at a byte offset, or read to its end.
struct Position {
    bool end = false;
    int64_t offset = 0;
};

// The pending path of the client's "current.wip" for a chunk that leaves the file at pos.
std::string PendingWipPath(const std::string& dir, const Position& pos);
// Writes the pending "current.FName" (the input file's name and "\n"; not when "current.FName"
// already says so) and forces both it and an already written pending "current.wip" to disk,
// with the folder that lists them.
bool Stage(const std::string& dir, const std::string& pendingWip, const std::string& fileName);
// A hand-out of the client's own given-back items: its pending "current.wip", staged with the
// pending "missing.wip" that holds the items left there (none: the file goes). The input
// file's position has no part in it, so after a crash it is always dropped, which leaves the
// items where they were.
std::string PendingMissingWipPath(const std::string& dir);
bool StageMissing(const std::string& dir, const std::string& pendingWip, const std::vector<std::string>& left);
// Renames the pending files of dir, pendingWip the one of "current.wip", into place (after
// the position was saved). For a hand-out of given-back items "current.wip" comes first, then
// "missing.wip" loses them, then the marker "wasmissing.wip" says so: a crash in between
// leaves an item twice, never nowhere.
void Complete(const std::string& dir, const std::string& pendingWip);
// Removes the pending files of dir without using them.
void Discard(const std::string& dir);

// Whether the saved queue covers a chunk of fileName that left the file at pos.
using SavedCheck = std::function<bool(const std::string& fileName, const Position& pos)>;
// Completes or drops the pending files of every client folder under root ("data").
void Recover(const std::string& root, const SavedCheck& saved);

}  // namespace handoutstaging
