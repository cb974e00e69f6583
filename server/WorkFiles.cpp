// Raw line lists in and out of the server's work files.
#include "server/WorkFiles.h"

#include <cstdio>

#include "platform/DeferredRelease.h"
#include "platform/DiskFile.h"
#include "platform/FileSystem.h"
#include "platform/ForceBatch.h"

namespace workfiles {

// Wraps the platform's file calls for line-based work files and reports failure through a bool.
// Reading loads the whole file before splitting it; writing joins the lines first and hands them
// over in one fwrite. A file rewritten often alternates between two names: Retire renames it to
// its spare, and WriteReusing fills that spare and renames it back.
bool MakeFolder(const std::string& path) { return platform::MakeDirectory(path); }

bool Exists(const std::string& path) { return platform::PathExists(path); }

bool Remove(const std::string& path) { return platform::RemoveFile(path); }

bool ReadLines(const std::string& path, std::vector<std::string>& lines, bool keepUnterminated) {
    lines.clear();
    std::string text;
    if (!platform::ReadWholeFile(path, text)) return false;
    size_t start = 0;
    // "a\r\nb" yields "a", then "b" only with keepUnterminated. A final LF leaves start at the
    // text's size, so no extra empty line follows it.
    while (start < text.size()) {
        size_t lf = text.find('\n', start);
        if (lf == std::string::npos) {
            if (keepUnterminated) lines.push_back(text.substr(start));
            break;
        }
        size_t end = lf;
        // An empty first line has end 0, where end - 1 would fall before the text.
        if (end > start && text[end - 1] == '\r') --end;
        lines.push_back(text.substr(start, end - start));
        start = lf + 1;
    }
    return true;
}

std::string JoinLines(const std::vector<std::string>& lines, const char* lineEnd) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += lineEnd;
    }
    return text;
}

namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool writeAll(const std::string& path, const char* mode, const std::vector<std::string>& lines,
              const char* lineEnd, bool forced = false) {
    FILE* f = std::fopen(path.c_str(), mode);
    if (!f) return false;
    const std::string text = JoinLines(lines, lineEnd);
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (forced) ok = ok && platform::ForceToDisk(f);
    ok = std::fclose(f) == 0 && ok;
    return forced ? ok && platform::ForceFolder(folderOf(path)) : ok;
}

}  // namespace

bool WriteLines(const std::string& path, const std::vector<std::string>& lines, const char* lineEnd) {
    return writeAll(path, "wb", lines, lineEnd);
}

bool AppendLines(const std::string& path, const std::vector<std::string>& lines, const char* lineEnd,
                 bool forced) {
    if (lines.empty()) return true;
    return writeAll(path, "ab", lines, lineEnd, forced);
}

bool Touch(const std::string& path) { return writeAll(path, "wb", {}, ""); }

std::string SpareOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return "." + path + ".spare";
    // "a/tmp.wip" gives "a/.tmp.wip.spare"; staying in the same folder lets a plain rename swap
    // the two.
    return path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".spare";
}

std::string RetiredOf(const std::string& spare) { return spare + ".retired"; }

bool Retire(const std::string& path, const std::string& spare) {
    // The file retired last time is no longer named anything but a spare on disk: the batch
    // of its request forced the folder.
    const std::string retired = RetiredOf(spare);
    if (platform::PathExists(retired)) platform::RenameFile(retired, spare);
    if (!platform::RenameFile(path, retired)) return false;
    return platform::ForceFolder(platform::ParentFolder(path));
}

bool WriteReusing(const std::string& path, const std::string& contents, const std::string& spare) {
    // "r+b" rewrites the spare in place; a missing spare (or one that will not open) means a
    // new file under the spare's name. Written whole first, renamed after: a crash in between
    // leaves only the spare.
    FILE* f = std::fopen(spare.c_str(), "r+b");
    if (!f) f = std::fopen(spare.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(contents.data(), 1, contents.size(), f) == contents.size();
    ok = std::fflush(f) == 0 && ok;
    // Cuts what a longer old spare leaves behind: 60 bytes written over 100 would keep 40 stale
    // ones. The flush comes first so that the buffered bytes are in the file before its size is
    // set.
    ok = ok && platform::TruncateFile(f, contents.size());
    ok = std::fclose(f) == 0 && ok;
    // After any failure the rename is skipped and path keeps its former contents.
    return ok && platform::RenameFile(spare, path);
}

}  // namespace workfiles
