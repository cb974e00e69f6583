// Network2File: the work source of a client test program against this system's work server.
// Its control file names the server ("NETWORK2", host, port, "N[,v][,c][,r][,a]"); the lines
// it hands out come in batches fetched with "GN" over the framed protocol and kept in
// "NetWork2.wip", so that a restarted client resumes its batch. Results are kept in memory and
// in "NetWork2.don" until the server has them; nothing is dropped when the server is away.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "inputfiles/InputFile.h"

class tcpip_client2;

// The results written to "NetWork2.don" in blocks: at most this many characters are held
// back, and at most kDoneFlushIntervalMs of results. Process-wide: one Network2File reports
// at a time.
constexpr size_t kDoneStagingSize = 50000;
constexpr uint64_t kDoneFlushIntervalMs = 30000;
extern std::string DoneStaging;
extern uint64_t DoneFlushDeadline;  // platform::NowMs() scale

class Network2File : public InputFile {
public:
    // Opens the control file, loads the results not yet delivered and positions the batch
    // kept by the last run after its last reported line.
    explicit Network2File(const char* path);
    // Delivers what is pending with "LO" and keeps the unread rest of the batch; when the
    // server cannot take it, everything undelivered stays in "NetWork2.don" for the next run.
    ~Network2File() override;

    // The next work line; -1 only when the abort flag ended a wait (a batch that arrives
    // after the abort is kept for the next run, not handed out).
    int GetNextLine(String& out, Integer* value, char* valueSet) override;
    int SkipToLine(int n) override;  // nothing to position: 0
    // Stages "PR" lines for the current line: primes always, composites with ",c" (and their
    // residue from LastResidue with ",r").
    void ProcessResult(int isPrime, char* hasReport, String* report) override;
    void PrintDescription() override;
    String GetTypeName() override;
    // Reads the control file and the ini keys, then logs in (retrying while the server is
    // away and there is no batch to go on with). Throws ReaderError.
    void ParseHeader() override;

    // The expression a "PR" line reports: without "PR ", "C_" and a bracketed residue.
    static std::string ReportedExpression(const std::string& line);

private:
    bool ConnectWithRetry();
    bool SendOrWait(const char* text);
    bool WaitMinutes();
    bool WaitAfterReset();
    // One step of a wait; false when the abort flag is set after it.
    static bool WaitStep(uint32_t ms);

    void LoadDone();
    void ResumeBatch();
    // A whole control-file line without its line end, cut to room characters; false at the end.
    bool ReadControlLine(std::string& out, size_t room);
    void ReadControlFile();
    void LogIn();
    // One exchange towards the next batch (a frame of results, or a GN); the reply frame
    // once a batch arrived, null when the abort flag ended a wait.
    char* FetchBatch();
    // Sends the first frame's worth of pending results on the open connection.
    bool DeliverPendingFrame();
    bool StoreBatch(const char* frame);
    // The batch file through the factory that runs nothing; fetched: say why it does not open.
    void OpenBatch(bool fetched);
    void StageResult(const std::string& line);
    void WriteStaging();
    // The exit sequence's deliveries; true when everything reached the server.
    bool DeliverAtExit();
    // The lines the batch has not yet yielded become "NetWork2.wip" (none left: no file);
    // false, with the old batch file kept, when that cannot be done.
    bool SaveRestOfBatch();
    bool WriteRest(const std::string& rest);
    void RewriteDone(bool reopen);
    void DropOversizeLine();

    InputFile* batch = nullptr;
    tcpip_client2* client = nullptr;
    int batchSize = 5;
    int waitMinutes = 5;
    char host[256] = {};
    int port = 0;
    bool reportComposites = false;
    bool reportResidue = false;
    bool verbose = false;
    char clientName[40] = {};
    std::string pending;  // "PR" lines not yet delivered, each with its "\n"
    FILE* doneFile = nullptr;
    // ParseHeader completed: only then does the exit sequence talk to the server or touch
    // the work files.
    bool headerParsed = false;
    // The batch in hand was fetched by this run and has yielded no line yet.
    bool freshBatch = false;
};
