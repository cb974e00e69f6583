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
// Each line followed by lineEnd.
std::string JoinLines(const std::vector<std::string>& lines, const char* lineEnd);
// Writes each line followed by lineEnd, replacing the file (binary mode).
bool WriteLines(const std::string& path, const std::vector<std::string>& lines, const char* lineEnd);
// Appends each line followed by lineEnd (binary mode); with no lines the file is neither
// created nor touched. forced: the file and its folder are forced to disk (with the open
// ForceBatch, when there is one).
bool AppendLines(const std::string& path, const std::vector<std::string>& lines, const char* lineEnd,
                 bool forced = false);
// Creates an empty file (or empties it).
bool Touch(const std::string& path);

// Work files that are written and dropped with every request ("current.wip", a chunk's
// "tmp.wip") reuse the files of earlier requests (two take turns) instead of a new one each
// time: on this file system a file made
// where many were freed in the last half minute costs a good part of a millisecond, all of it
// on the server thread. The spare of a work file is "." + its name + ".spare" in its folder.
std::string SpareOf(const std::string& path);
// Drops a work file that is done with. Its name is gone as with Remove; false when it was not
// there. The file waits beside the spare ("<spare>.retired") until the next Retire makes it
// the spare (an older spare goes): until the folder is forced, a power cut may bring the
// retired name back, so the file must not be rewritten before then. Its folder is forced
// (with the open batch), so that it is on disk by the next request.
bool Retire(const std::string& path, const std::string& spare);
// The name Retire gives the file it drops.
std::string RetiredOf(const std::string& spare);
// Writes contents as the file path (replacing it), rewriting the spare when there is one and
// then renaming it to path, so that path never holds anything but the whole contents.
bool WriteReusing(const std::string& path, const std::string& contents, const std::string& spare);

}  // namespace workfiles
