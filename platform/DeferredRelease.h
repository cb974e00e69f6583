// Removing or replacing a file without waiting for its space to be given back. On a file
// system that discards freed blocks as they are freed (mounted with "discard", as this
// machine's disk is), dropping the last name of a file that is on disk waits for the device,
// a good part of a millisecond each time. These calls keep a descriptor of such a file, so
// that dropping the name is only a directory change, and a helper thread closes it, which is
// when the blocks are freed. What the caller sees of the names is the same as std::remove
// and std::rename.
#pragma once
#include <cstddef>
#include <string>

namespace platform {

// std::remove(path), with the space of a removed file freed later.
bool RemoveFile(const std::string& path);
// std::rename(from, to), with the space of a file that was named to freed later.
bool RenameFile(const std::string& from, const std::string& to);

// Hands a descriptor of a file whose last name was just dropped to the helper thread, which
// closes it; closes it at once when the helper already holds its most.
void ReleaseLater(int fd);
// Waits until the helper has closed everything handed to it so far.
void WaitForReleases();
// Descriptors handed over and not yet closed.
size_t PendingReleases();

}  // namespace platform
