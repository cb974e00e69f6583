// What the program asks of the file system besides reading and writing files: folders, and
// whether a name is there and is a plain file.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// The folder a path names its entry in: "." for a bare name, "/" for an entry of the root.
std::string ParentFolder(const std::string& path);
// Creates the folder and forces its parent (with the open ForceBatch, if any), so that the
// folder is still there after a power cut; true also when it is already there as a folder.
bool MakeDirectory(const std::string& path);
// True when something (file, folder, ...) has this name.
bool PathExists(const std::string& path);
// True when the name is a regular file (after symbolic links), not a folder or a device.
bool IsRegularFile(const std::string& path);
// The same for an open stream; false for a null stream.
bool IsRegularFile(FILE* f);
// Cuts or extends the file of a flushed stream to size bytes.
bool TruncateFile(FILE* f, uint64_t size);
// The names in a folder ("." and ".." left out), in no particular order; false when it
// cannot be read.
bool ListDirectory(const std::string& path, std::vector<std::string>& names);

}  // namespace platform
