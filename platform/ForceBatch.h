// Group commit of forced writes: while a batch is open on a thread, every file or folder that
// is to be forced to disk is only noted, and the batch forces each of them once when it is
// flushed. Requests that are ready together then share their disk flushes, and nothing that
// must come after those writes (a reply, a rename that makes them visible) runs before Flush.
// A forced replacement of a file (WriteFileAtomically, RewriteFileAtomically) made while the
// batch is open waits for the batch's flush before its rename, so a file it names is never
// ahead of the writes noted before it.
#pragma once
#include <sys/types.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace platform {

class ForceBatch {
public:
    // Opens the batch on this thread; batches do not nest.
    ForceBatch();
    // Flushes what is left.
    ~ForceBatch();
    ForceBatch(const ForceBatch&) = delete;
    ForceBatch& operator=(const ForceBatch&) = delete;

    // Begins forcing what is noted on helper threads and returns at once, so that the caller
    // can prepare what comes after (the settings' new file) while the disk works.
    void Start();
    // Forces every noted file and folder (waiting for what Start began); false when one of
    // them failed.
    bool Flush();

    // The batch open on this thread, or null.
    static ForceBatch* Current();

    // Notes the file behind a stream that has been flushed (its descriptor is duplicated, so
    // the stream may be closed before the batch is flushed). A file noted twice is forced once.
    bool NoteStream(FILE* f);
    // Notes a folder whose entries must reach the disk.
    void NoteFolder(const std::string& path);

private:
    bool collect();

    std::vector<int> files_;
    std::vector<std::pair<dev_t, ino_t>> noted_;
    std::vector<std::string> folders_;
    bool started_ = false;
    bool serialFailed_ = false;  // a force run at once (see Start) failed
};

// Forces the folder's entries (a created or renamed file in it) to disk, now or with the
// open batch.
bool ForceFolder(const std::string& path);

}  // namespace platform
