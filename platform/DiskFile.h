// Files forced to disk: what the Windows code did with "commit" modes and
// duplicate-handle closes is fflush + fsync here.
#pragma once
#include <cstdio>
#include <string>

namespace platform {

// Flushes the stream's buffer and asks the kernel to put the file on disk.
bool ForceToDisk(FILE* f);

// Replaces path by contents without a moment where the old file is lost: writes a
// temporary file beside it, forces it to disk, renames it over path, forces the
// folder. On failure path is untouched and false is returned. A symbolic link is written
// through to its target (the link stays), and an existing file keeps its mode. Without force
// the file is still replaced whole (a crashed process leaves the old or the new file), but
// nothing waits for the disk. With a ForceBatch open on this thread, a forced replace first
// forces what the batch noted (and fails, leaving path untouched, when that fails).
bool WriteFileAtomically(const std::string& path, const std::string& contents, bool force = true);

// The same for a file rewritten again and again (settings, statistics), without a file
// created and one freed for each rewrite, which on this file system cost far more than the
// write: the contents go into a spare file beside it, "." + its name + ".spare", which is then
// swapped with it in one step, so that the spare holds the old contents for the next rewrite.
// Callers serialise their rewrites of one file (the spare is shared).
bool RewriteFileAtomically(const std::string& path, const std::string& contents, bool force = true);

// The steps of WriteFileAtomically and RewriteFileAtomically, for a test that makes one of
// them fail.
enum class AtomicWriteStep { Write, Sync, Rename };
// Asked before each step; false makes that step fail as a full disk would. Null (the default)
// lets every step run. For tests.
using AtomicWriteFault = bool (*)(AtomicWriteStep step);
void SetAtomicWriteFault(AtomicWriteFault fault);

// Creates path with contents, forced to disk, only when no file of that name exists (O_EXCL).
// On failure no half-written file is left behind and errno says why (EEXIST: it exists).
bool CreateNewFile(const std::string& path, const std::string& contents);

// Reads a whole file; false when it cannot be opened or a read fails (never taken
// for end of file).
bool ReadWholeFile(const std::string& path, std::string& contents);

// "\r\n" -> "\n", as Windows text mode presents a file to its reader.
std::string TextModeView(const std::string& raw);

}  // namespace platform
