// Small file operations on the server's work files (per-client "current.wip",
// "missing.wip" and markers, the global "missing.wip"): raw line lists in and out.
#pragma once
#include <string>
#include <vector>

namespace workfiles {

// Creates a folder; an existing one is fine.
bool MakeFolder(const std::string& path);
bool Exists(const std::string& path);
// Removes a file; false when it was not there or could not be removed.
bool Remove(const std::string& path);

// The file's lines: split at each LF, one CR just before it dropped. Text after the last
// LF is a line too when keepUnterminated is set, and dropped otherwise. False when the
// file does not open.
bool ReadLines(const std::string& path, std::vector<std::string>& lines, bool keepUnterminated);
// Writes each line followed by lineEnd, replacing the file (binary mode).
bool WriteLines(const std::string& path, const std::vector<std::string>& lines, const char* lineEnd);
// Appends each line followed by lineEnd (binary mode); with no lines the file is neither
// created nor touched.
bool AppendLines(const std::string& path, const std::vector<std::string>& lines, const char* lineEnd);
// Creates an empty file (or empties it).
bool Touch(const std::string& path);

}  // namespace workfiles
