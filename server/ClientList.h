// The server's registry of clients, the state of the request being served, and each
// client's work bookkeeping: the hand-out of work into its "current.wip", the commit of its
// results into the result logs, the give-back of unreported items through "missing.wip",
// and its statistics file "data/<NAME>/clientstats.ini".
//
// A request, as the server thread drives it: FindClient (AddClient when -1), BeginRequest,
// then per line AddResult / AddNotDone / Login / KeepWip; after the lines CommitResults when
// there are results, and only then HandOutWork for the first "GN" line (so the results meet
// the items they answer, never the new chunk); EndRequest when the connection closes.
// Every work file and log the request changes is first noted in its FrameUndo, so that a
// request whose writes failed can be taken back whole and left unanswered.
//
// Threads: the server thread calls everything under the server's lock (the core's
// serverLock, which the Clients grid's sort takes too); the registry has no lock of its own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/ClientStats.h"
#include "server/FrameUndo.h"

class ServerHost;
class ResultLogFiles;

// Sends one whole reply frame; false when it could not be sent.
using ReplySender = std::function<bool(const void* data, size_t size)>;

// Most items one hand-out gives and most characters of its text (header line and line
// ends included): the reply then fills exactly the largest payload a client accepts.
constexpr unsigned kMaxHandOutItems = 75000;
constexpr size_t kMaxChunkText = 0x3FFFF;

class ClientList {
public:
    // Creates the folder "data" in the working folder. host may be null (tests): events
    // then go to standard error and the wall clock is the system's.
    explicit ClientList(ServerHost* host = nullptr);
    ~ClientList();
    ClientList(const ClientList&) = delete;
    ClientList& operator=(const ClientList&) = delete;

    // --- Client names -----------------------------------------------------------------
    // The folder name of a client: its first 39 characters, a-z upper-cased, and each
    // character a file name cannot hold (\ / : * ? " < > | and control characters)
    // replaced by '_'.
    static std::string DirectoryName(const char* name);
    // False for a name that must never reach the registry: empty, or one whose folder
    // name is "." or "..".
    static bool IsAcceptableName(const char* name);
    // A name as log texts show it: control characters escaped ("\n", "\r", "\t", "\xHH"),
    // so that a name can never end a log line or forge the next one.
    static std::string LogName(const std::string& name);

    // --- Registry ---------------------------------------------------------------------
    // The record index (1..Count()) of the client, or -1. Clients are told apart by their
    // folder name, so one folder always belongs to one record. The found record becomes
    // the current one.
    int FindClient(const char* name);
    // Registers a client, loading its statistics file when there is one; a name that is
    // already registered is left alone. The record becomes the current one.
    void AddClient(const char* name);
    unsigned Count() const { return count_; }
    // The record found or added last; 0 before any.
    int Current() const { return cur_; }
    // Record 1..Count(); the server thread updates its counters after each request.
    ClientStats& Record(int index) { return records_[static_cast<size_t>(index)]; }
    const ClientStats& Record(int index) const { return records_[static_cast<size_t>(index)]; }
    // Records allocated beyond record 0 (grows by 100).
    unsigned Capacity() const { return capacity_; }

    // --- Request state ----------------------------------------------------------------
    // Starts the request of a registered client: its record, its folder (created when
    // missing) and the input file its last hand-out was credited to.
    void BeginRequest(const char* name);
    // Frees the request state; nothing when there is none.
    void EndRequest();
    bool InRequest() const { return request_ != nullptr; }
    // The first line of the client's "current.FName" (empty when there is none). A
    // hand-out from the input file updates it.
    const char* CurrentFileName() const;
    // "data/<NAME>" of the request's client.
    std::string ClientDirectory() const;
    // Result lines collected and not yet committed.
    bool HasResults() const;
    // What the request has changed in the work files and logs so far (the journal starts
    // empty again): Restore takes it all back.
    FrameUndo TakeUndo();
    // While held, the statistics file is not written by the commit but by WriteHeldStats, so
    // that the server thread writes it once, after the request's hand-out: when the commit
    // asked for it or changed is set.
    void HoldStats();
    void WriteHeldStats(bool changed);

    // --- Line commands of a request ----------------------------------------------------
    // A "PR" line: "PR C_text" is a composite, any other "PR text" a probable prime.
    void AddResult(const char* line);
    // An "ND text" line: work the client did not do.
    void AddNotDone(const char* line);
    // "LI": nothing to do.
    void Login() {}
    // "LO": the client logs out; its unreported items stay in its "current.wip".
    void KeepWip();

    // --- Hand-out -----------------------------------------------------------------------
    // Where a hand-out takes its work from.
    struct HandOutSource {
        unsigned requested = 0;            // the n of "GN n" (above 75000: 75000)
        FILE** file = nullptr;             // slot 0's open input file; null (or *file null): none
        bool compress = false;             // the client takes a deflated reply
        bool hasHeader = false;            // the file has a NewPGen, ABC or ABCD header ...
        std::string* headerLine = nullptr; // ... this one; an ABCD start value is carried on in it
        std::string fileName;              // slot 0's FileName
    };
    // What a hand-out took and the reply it composed; nothing is sent yet.
    struct HandOutResult {
        std::vector<unsigned char> reply;
        unsigned items = 0;     // items taken from the input file
        bool eof = false;       // the file reached its end; it is closed and *file is null
        unsigned skipped = 0;   // lines dropped as too long for any reply, or passed over
        // Work taken from the input file waits in pending files until the queue's new
        // position is saved (CompleteHandOut); given-back items are recorded at once.
        bool staged = false;
        std::string pendingWip;  // its staged "current.wip"
        std::string dir;        // the client's folder
        std::string name;       // the client's name, for the log
        bool fromMissing = false;
        std::vector<std::string> missingTaken;  // items taken from the client's "missing.wip"
        std::vector<std::string> missingLeft;   // its items beyond the request, kept there
        // False when the hand-out's work files could not be written: nothing of it may be
        // sent, and nothing of it is left (the file's position, headerLine and the client's
        // files are as before; the reply is empty).
        bool written = true;
    };
    // Answers a "GN" line: up to the requested items from the client's own "missing.wip"
    // first, else from the input file. Lines under a NewPGen, ABC or ABCD header go out raw
    // under the header, while "current.wip" keeps the expanded expressions. The reply is
    // deflated when the client allows it and that is shorter; with nothing to give and no
    // file it is the "NoData\n" reply. Lines too long to ever fit a reply are dropped and
    // logged. For an ABCD file headerLine is the only record of where the running values
    // stand: the caller keeps it with the queue's settings, beside nCurOffset.
    //
    // The reply must not be sent before the queue's position and counters are saved and
    // CompleteHandOut has run: then no crash can hand its items to two clients.
    HandOutResult HandOutWork(const HandOutSource& source);
    // The staged work files of a hand-out become the client's.
    static void CompleteHandOut(const HandOutResult& result);
    // A hand-out whose reply is withheld before it was completed: its staged files go.
    static void DropHandOut(const HandOutResult& result);
    // A reply that could not be sent: its items go back to the client's "missing.wip" (and,
    // when new, to the global one) so that none is lost. False (and the items named in the
    // log) when they could not be written.
    bool GiveBack(const HandOutResult& result);
    // The whole exchange at once, for callers without a queue to save: on return *n is the
    // number of items taken from the input file, *eof is set when the file reached its end,
    // and *skipped (when given) counts the lines dropped or passed over.
    void HandOutWork(unsigned* n, const ReplySender& send, FILE*& file, bool* eof, bool compress,
                     bool hasHeader, std::string& headerLine, const char* fileName,
                     unsigned* skipped = nullptr);

    // --- Commit -------------------------------------------------------------------------
    // Matches the collected results against the client's outstanding items, appends each
    // to its log (a log that is null or fails to take it falls back to the default log of
    // that kind, with an event), gives the unreported items back (or keeps them in
    // "current.wip" after "LO"), scores the results and writes the statistics file. The
    // collected results are cleared, so a later commit in the same request adds only the
    // lines read after this one. Only results that answer an outstanding item count: a
    // repeat (delivery is at least once) is logged again but answers nothing.
    struct CommitOutcome {
        bool written = true;   // false: not every result was logged, or the give-back failed
        unsigned done = 0;     // "PR" results that answered an item
        unsigned skipped = 0;  // "ND" results that answered an item
    };
    CommitOutcome CommitResults(FILE* primesLog, FILE* compositesLog, FILE* skippedLog);
    CommitOutcome CommitResults(ResultLogFiles& logs);
    // Loads the client's outstanding items (its "missing.wip", then "current.wip") and,
    // when they came back from "missing.wip", removes them from the global "missing.wip".
    // False when that listing could not be rewritten.
    bool LoadWip();
    const std::vector<std::string>& WipItems() const { return wipItems_; }

    // Scores the request's results (k*2^n forms, by their n) and writes the statistics.
    void ScoreResults();
    // Adds delta to the record's score and writes "data/<NAME>/clientstats.ini".
    void UpdateStats(const char* name, int index, double delta);

    // The statistics file of a client name.
    static std::string StatsFileName(const char* name);

private:
    struct RequestState;

    void LogEvent(const std::string& text);
    void ShowMessage(const char* text, const char* caption);
    int64_t NowSeconds() const;
    void GrowRecords();
    // Writes the hand-out into wipPath ("current.wip" or its pending name): given-back items
    // as they are, a plain chunk with every line ended, a chunk under a header expanded into
    // its expressions.
    bool RecordHandOut(const std::string& wipPath, const std::vector<std::string>& missingTaken,
                       const std::string& text, bool hasHeader);
    // Unreported items of the client's last hand-out go back to it before a new one (its reply
    // may never have arrived); false when they could not be written.
    bool GiveBackUnreported();
    // Appends items to the client's "missing.wip" and, when listed, to the global one.
    bool AppendGivenBack(const std::vector<std::string>& items, bool listGlobally);
    // Retires the request's "current.wip"; once it has moved, taking the frame back renames it
    // back, which a full disk allows where a rewrite would fail.
    bool RetireWip(const std::string& wipPath);

    ServerHost* host_ = nullptr;
    unsigned count_ = 0;
    int cur_ = 0;
    unsigned capacity_ = 100;
    std::vector<ClientStats> records_;  // capacity_ + 1; record 0 is never used
    std::vector<std::string> folders_;  // each record's folder name, the key of a lookup
    std::unique_ptr<RequestState> request_;

    // The commit's view of the outstanding items (filled by LoadWip).
    std::vector<std::string> wipItems_;
    size_t wipFromMissing_ = 0;  // the first items came from the client's "missing.wip"
    bool wipWasMissing_ = false; // the last hand-out came from it (the listing is cleaned)
    bool keepWip_ = false;
};
